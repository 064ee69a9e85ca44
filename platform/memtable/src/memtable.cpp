/*
 * Keeps a dataset's rows in a store that several tables can share, and hands them to the dataset
 * in batches. heldIds_ runs parallel to the dataset's records: index i in both means the same
 * record, and the id finds it in the store wherever it has moved. A fetch copies, lends or gives
 * away the values; lent ones go back through ReturnLentValues. A post or delete changes the store
 * in InternalWrite and leaves the change in pending_, which AfterWrite settles or WriteFailed
 * undoes. Helpers that take no lock themselves rely on their caller holding it.
 */
#include "memtable/memtable.h"

#include <algorithm>
#include <type_traits>
#include <typeinfo>

#include "core/containers.h"
#include "core/format.h"
#include "memtabledata.h"

namespace memtable {

namespace {

const char* const kNoFields = "Для таблицы в памяти не заданы поля";
const char* const kRowNotArray = "Строка %d: ожидается массив значений полей";
// The arguments are the row number, the width found and the width expected, in that order.
const char* const kRowWidth = "Строка %d: число значений %d не равно числу полей таблицы в памяти %d";
const char* const kRecordGone = "Запись таблицы в памяти удалена другим набором данных";
const char* const kLoadWhileEditing = "Набор данных уже в режиме вставки или редактирования";
const char* const kRecordsTaken = "Записи таблицы в памяти переданы набору данных и в ней не хранятся";

}  // namespace

// The store change of a post or delete until the post or delete has completed: undone
// when it fails, and what the records held follow when it succeeds.
struct TkbmMemTable::TPendingWrite {
  TMemChange Change;
  // Noted before the write completes, so AfterWrite does not depend on which record is current by
  // then. Stays -1 for an insert or an update.
  int HeldIndex = -1;  // of the deleted record
};

TkbmMemTable::TkbmMemTable(ui::TDravoConnection* connection)
    : ui::TDataSet(connection), data_(std::make_shared<TMemTableData>()) {}

// Closed here and not left to the base destructor: by then the overrides of this class are no
// longer reached and its members are gone.
TkbmMemTable::~TkbmMemTable() { Close(); }

// ---- field definitions and shared data ------------------------------------------------------

void TkbmMemTable::SetFieldDefs(const ui::TFieldInfoList& defs) {
  core::Contract(!Active(), "Поля таблицы в памяти меняются при открытой таблице");
  TSharedDataLock lock(data_->Mutex);
  // Stored rows match the fields by position alone, so the definitions may change only while there
  // are no rows.
  core::Contract(data_->Records.empty(), "Поля таблицы в памяти меняются, когда в ней есть записи");
  data_->FieldDefs = defs;
}

ui::TFieldInfoList TkbmMemTable::FieldDefs() const {
  TSharedDataLock lock(data_->Mutex);
  return data_->FieldDefs;
}

void TkbmMemTable::AttachTo(TkbmMemTable& master) {
  core::Contract(!Active(), "Таблица в памяти присоединяется к данным другой при открытой таблице");
  {
    // A shared store holds every value itself: the master's dataset keeps copies.
    TSharedDataLock lock(master.data_->Mutex);
    // Copies, because the master may be open and its dataset goes on using the values. Once data_
    // is shared, use_count is above 1 and InternalFetch lends no more.
    master.ReturnLentValues(false);
  }
  data_ = master.data_;
}

TSharedDataLock TkbmMemTable::LockSharedData() const { return TSharedDataLock(data_->Mutex); }

// Definitions already in the store win; the field descriptions only fill an empty list. When the
// dataset already has that number of fields they are left as they are, so a load before the open
// does not make the open build them again. Callers may hold the lock already, which the recursive
// mutex allows.
void TkbmMemTable::EnsureFields() {
  TSharedDataLock lock(data_->Mutex);
  if (data_->FieldDefs.empty()) data_->FieldDefs = ui::FieldInfoListFromSpecs(GetFieldsInfo());
  if (data_->FieldDefs.empty()) throw EMemTableError(kNoFields);
  if (FieldCount() == static_cast<int>(data_->FieldDefs.size())) return;
  SetupFields(data_->FieldDefs);
}

// ---- open, fetch, close ----------------------------------------------------------------------

void TkbmMemTable::InternalOpen() {
  heldIds_.clear();
  pending_.reset();
  EnsureFields();
}

int TkbmMemTable::InternalFetch(int count) {
  TSharedDataLock lock(data_->Mutex);
  if (takesFetched_) {
    // The records fetched before have left the store: its first records are the next.
    auto& store = data_->Records;
    const int fetched = std::max(0, std::min(count, static_cast<int>(store.size())));
    ReserveFetched(fetched);
    for (int i = 0; i < fetched; ++i) {
      AppendFetchedRecord(std::move(store[i].Values));
      heldIds_.push_back(store[i].RecordID);
    }
    // Removed in one go after the loop, since removing inside it would shift the indexes. With 5
    // records and a count of 2, records 0 and 1 are moved out and 3 stay, the next fetch starting
    // at 0 again.
    data_->Discard(0, fetched);
    return fetched;
  }
  auto& records = data_->Records;
  // The records held are a prefix of the store: go on after the last of them (another
  // table of the store may have moved it).
  int from = 0;
  if (!heldIds_.empty()) {
    const int last = data_->IndexOf(heldIds_.back(), static_cast<int>(heldIds_.size()) - 1);
    // When the last held record has left the store, the number held serves as the position, capped
    // at the store's size: 10 held and 8 stored give 8, so nothing more is fetched.
    from = last >= 0 ? last + 1 : std::min(static_cast<int>(heldIds_.size()), static_cast<int>(records.size()));
  }
  const int fetched = std::max(0, std::min(count, static_cast<int>(records.size()) - from));
  // A store of this table alone lends the values to the dataset rather than copying
  // them: each row is then held once (ReturnLentValues gives them back).
  const bool lend = data_.use_count() == 1;
  ReserveFetched(fetched);
  for (int i = from; i < from + fetched; ++i) {
    TMemRecord& record = records[i];
    // The stored record keeps its place and id but its Values are now moved from; Lent marks that.
    // lent_ tells ReturnLentValues whether there is anything to look for.
    if (lend && !record.Lent) {
      AppendFetchedRecord(std::move(record.Values));
      record.Lent = true;
      lent_ = true;
    } else {
      AppendFetchedRecord(record.Values);
    }
    heldIds_.push_back(record.RecordID);
  }
  return fetched;
}

void TkbmMemTable::ReserveFetched(int count) {
  // A negative count would turn into a huge size in the cast below.
  if (count <= 0) return;
  ReserveFetchedRecords(count);
  core::ReserveMore(heldIds_, static_cast<std::size_t>(count));
}

// Must run before stored Values are read again, as those of a lent record are empty shells. With
// moveOut the held records become the shells, so the caller has to drop or replace them.
void TkbmMemTable::ReturnLentValues(bool moveOut) {
  if (!lent_) return;
  auto& records = data_->Records;
  // The records held are in store order: one walk finds them all.
  std::size_t next = 0;
  // Held ids 3, 5, 9 against stored 3, 4, 5, 9: the walk finds 3 at 0, goes on from 1, finds 5 at
  // 2 and 9 at 3. An id the walk misses is looked up in the whole store, and next stays where it
  // was.
  for (std::size_t i = 0; i < heldIds_.size(); ++i) {
    std::size_t at = next;
    while (at < records.size() && records[at].RecordID != heldIds_[i]) ++at;
    if (at < records.size()) {
      next = at + 1;
    } else {
      const int found = data_->IndexOf(heldIds_[i]);
      // The record has been removed from the store, so there is nowhere to put its values.
      if (found < 0) continue;
      at = static_cast<std::size_t>(found);
    }
    TMemRecord& record = records[at];
    // The store has its own values here, perhaps newer than the held ones, and they must not be
    // overwritten.
    if (!record.Lent) continue;
    core::VariantArray& held = HeldRecordValues(static_cast<int>(i));
    record.Values = moveOut ? std::move(held) : held;
    record.Lent = false;
  }
  lent_ = false;
}

void TkbmMemTable::HeldRecordsDropping() {
  TSharedDataLock lock(data_->Mutex);
  ReturnLentValues(true);
}

void TkbmMemTable::SetTakesFetchedRecords(bool on) {
  // InternalFetch takes its starting point from this flag (the front of the store, or after the
  // last record held), so it may not change between two fetches.
  core::Contract(!Active(), "Таблица в памяти меняет способ выборки при открытой таблице");
  takesFetched_ = on;
}

// Returns no values itself: lent ones have to be back in the store, or their records gone from it,
// before this runs.
void TkbmMemTable::InternalClose() {
  heldIds_.clear();
  pending_.reset();
  lent_ = false;
}

// ---- records -----------------------------------------------------------------------------------

std::int64_t TkbmMemTable::HeldRecordID(int heldIndex) const {
  core::Contract(heldIndex >= 0 && heldIndex < static_cast<int>(heldIds_.size()),
                 "Записи таблицы в памяти не совпадают с записями набора данных");
  return heldIds_[heldIndex];
}

std::int64_t TkbmMemTable::RecordID() const {
  // 0 stands for no record, and Resync relies on that when it looks for the current one again.
  if (State() == ui::dsInsert || CurrentIndex() < 0) return 0;
  return HeldRecordID(CurrentIndex());
}

int TkbmMemTable::StoredRecordCount() const {
  TSharedDataLock lock(data_->Mutex);
  return static_cast<int>(data_->Records.size());
}

// Reads up to the fetch limit from the start of the store, not just as many records as were held.
// Values are copied here, so none of the records held afterwards is lent until a later fetch.
void TkbmMemTable::Resync() {
  if (!Active()) return;
  core::Contract(!takesFetched_, kRecordsTaken);
  core::Contract(State() == ui::dsBrowse, "Таблица в памяти перечитывается в режиме редактирования");
  const std::int64_t current = RecordID();
  const int currentIndex = CurrentIndex();
  std::vector<core::VariantArray> records;
  std::vector<std::int64_t> ids;
  {
    TSharedDataLock lock(data_->Mutex);
    ReturnLentValues(true);  // the records held are replaced below
    const size_t count =
        std::min<size_t>(data_->Records.size(), static_cast<size_t>(std::max(0, GetFetchMaxRecords())));
    for (size_t i = 0; i < count; ++i) {
      records.push_back(data_->Records[i].Values);
      ids.push_back(data_->Records[i].RecordID);
    }
  }
  // If the current id was 7 at index 2 and the ids are now 3, 7, 9, the index becomes 1. If 7 is
  // not among them, index 2 is passed on.
  auto found = std::find(ids.begin(), ids.end(), current);
  const int index = current != 0 && found != ids.end() ? static_cast<int>(found - ids.begin()) : currentIndex;
  heldIds_ = std::move(ids);
  ReplaceHeldRecords(std::move(records), index);
}

core::VariantArray TkbmMemTable::TakeHeldRows() {
  std::vector<core::VariantArray> records = TakeHeldRecords();
  if (takesFetched_) {
    heldIds_.clear();  // they left the store when they were fetched
  } else {
    TSharedDataLock lock(data_->Mutex);
    const int count = static_cast<int>(heldIds_.size());
    // The records held are in store order: mostly one run of it, removed at once.
    const int first = count > 0 ? data_->IndexOf(heldIds_.front(), 0) : -1;
    // Held 4, 5, 6 in a store of 4, 5, 6, 7: first is 0 and record 2 has id 6, so all three go at
    // once. In a store of 4, 9, 5, 6 record 2 has id 5, and the held records are removed one by
    // one, leaving 9.
    if (first >= 0 && first + count <= static_cast<int>(data_->Records.size()) &&
        data_->Records[first + count - 1].RecordID == heldIds_.back()) {
      data_->Discard(first, count);
    } else {
      for (std::int64_t id : heldIds_) {
        const int at = data_->IndexOf(id);
        if (at >= 0) data_->Discard(at, 1);
      }
    }
    heldIds_.clear();
  }
  core::VariantArray rows;
  rows.reserve(records.size());
  for (core::VariantArray& values : records) rows.emplace_back(std::move(values));
  return rows;
}

void TkbmMemTable::EmptyTable() {
  // Resync accepts only browse state, so an edit in progress has to end first. After Clear no held
  // id is found in the store, and Resync just resets lent_.
  Cancel();
  {
    TSharedDataLock lock(data_->Mutex);
    data_->Clear();
  }
  Resync();
}

// ---- loading rows ----------------------------------------------------------------------------

core::Variant TkbmMemTable::RowValue(const ui::TField& field, core::Variant&& value) {
  return field.ValueForWrite(std::move(value));
}

// With no kind named, the mask tests in ConvertRow fail and the value goes through RowValue, so a
// class that overrides only RowValue still gets its call.
std::uint32_t TkbmMemTable::RowValueFieldConversionKinds(const ui::TField&) const { return 0; }

std::uint32_t TkbmMemTable::RowValueKeptKinds(const ui::TField&) const { return 0; }

std::uint32_t TkbmMemTable::PlainFieldKeptKinds(const ui::TField& field) {
  // A derived field class may decide by the value, and then the single sample per kind tried below
  // would prove nothing about the others.
  if (typeid(field) != typeid(ui::TField)) return 0;
  std::uint32_t kinds = 0;
  if (field.KeepsForWrite(core::Variant(std::string()))) kinds |= KindBit(core::VarType::String);
  if (field.KeepsForWrite(core::Variant(0.0))) kinds |= KindBit(core::VarType::Double);
  if (field.KeepsForWrite(core::Variant::FromDateTime(0))) kinds |= KindBit(core::VarType::DateTime);
  return kinds;
}

// Loads append at the end and hold the lock throughout, so what lies beyond the earlier size is
// theirs. The ids used up are not handed back.
void TkbmMemTable::UndoAppends(std::size_t storeSize) {
  auto& records = data_->Records;
  if (records.size() > storeSize)
    data_->Discard(static_cast<int>(storeSize), static_cast<int>(records.size() - storeSize));
}

template <class Row>
core::VariantArray TkbmMemTable::ConvertRow(Row& row, int rowNo, const std::vector<TLoadField>* load) {
  // Whether Row is const decides between moving and copying, so both kinds of load share this
  // function.
  constexpr bool kMove = !std::is_const_v<Row>;
  core::Contract(State() != ui::dsEdit && State() != ui::dsInsert, kLoadWhileEditing);
  const int width = FieldCount();
  if (row.Type() != core::VarType::Array) throw EMemTableError(core::Format(kRowNotArray, {rowNo}));
  auto& values = row.AsArray();
  if (static_cast<int>(values.size()) != width)
    throw EMemTableError(core::Format(kRowWidth, {rowNo, static_cast<int>(values.size()), width}));
  // The record is built apart and reaches the store only whole: a value that does not
  // convert leaves with it, so no half-filled record is stored. A row given up becomes
  // the record itself, each value converted in its place (no second array per row).
  if constexpr (kMove) {
    for (int i = 0; i < width; ++i) {
      core::Variant& value = values[i];
      if (value.IsEmptyOrNull()) {
        // Empty becomes Null as well, so the store has a single form for a missing value.
        if (!value.IsNull()) value = core::Variant::Null();
        continue;
      }
      const ui::TField& field = load ? *(*load)[i].Field : Fields(i);
      if (load) {
        const std::uint32_t kind = KindBit(value.Type());
        // Cheapest test first: a kept kind needs no call, a plain kind asks the field about this
        // value, and anything else is converted by RowValue.
        if (((*load)[i].KeptKinds & kind) != 0) continue;
        if (((*load)[i].PlainKinds & kind) != 0 && field.KeepsForWrite(value)) continue;
      }
      value = RowValue(field, std::move(value));
    }
    // values is a reference into the row, so without the move the whole array would be copied.
    return std::move(values);
  } else {
    core::VariantArray converted;
    converted.reserve(static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i) {
      if (values[i].IsEmptyOrNull())
        converted.push_back(core::Variant::Null());
      else
        converted.push_back(RowValue(load ? *(*load)[i].Field : Fields(i), core::Variant(values[i])));
    }
    return converted;
  }
}

template <class Rows>
int TkbmMemTable::AppendRowsLocked(Rows& rows, int firstRowNo) {
  std::vector<TLoadField> load(static_cast<std::size_t>(FieldCount()));
  for (int i = 0; i < FieldCount(); ++i) {
    const ui::TField& field = Fields(i);
    const std::uint32_t plain = RowValueFieldConversionKinds(field);
    // A kind the plain field keeps counts only where RowValue is the field's own conversion. If
    // plain names String and Double and the field keeps String and DateTime, only String is added:
    // a Double still asks the field, a DateTime goes to RowValue.
    load[i] = {&field, plain, RowValueKeptKinds(field) | (plain & PlainFieldKeptKinds(field))};
  }
  int appended = 0;
  core::ReserveMore(data_->Records, rows.size());
  for (auto& row : rows) {
    TMemRecord record;
    // Converted before the id is drawn, so a row that raises uses up no id and leaves nothing in
    // the store.
    record.Values = ConvertRow(row, firstRowNo + appended, &load);
    record.RecordID = data_->NextRecordID();
    data_->Records.push_back(std::move(record));
    ++appended;
  }
  return appended;
}

template <class Rows>
int TkbmMemTable::AppendRowsWhole(Rows& rows) {
  TSharedDataLock lock(data_->Mutex);
  EnsureFields();
  const std::size_t before = data_->Records.size();
  try {
    return AppendRowsLocked(rows, 1);
  } catch (...) {
    // Still under the lock, so no other table sees the rows of a failed load.
    UndoAppends(before);
    throw;
  }
}

// The const array makes ConvertRow copy. In the overload below, rows is a non-const lvalue inside
// the function, so the same template moves the values out.
int TkbmMemTable::AppendRows(const core::VariantArray& rows) { return AppendRowsWhole(rows); }

int TkbmMemTable::AppendRows(core::VariantArray&& rows) { return AppendRowsWhole(rows); }

void TkbmMemTable::ReplaceRow(int heldIndex, const core::Variant& row) {
  core::Contract(!takesFetched_, kRecordsTaken);
  core::Contract(State() == ui::dsBrowse, "Запись таблицы в памяти заменяется не в режиме просмотра");
  {
    TSharedDataLock lock(data_->Mutex);
    core::Contract(heldIndex >= 0 && heldIndex < static_cast<int>(heldIds_.size()), "Номер записи вне диапазона");
    const int at = data_->IndexOf(heldIds_[heldIndex], heldIndex);
    core::Contract(at >= 0, "Запись таблицы в памяти не найдена в хранилище");
    // A row that raises does so before the assignment, which leaves the old values in place.
    data_->Records[at].Values = ConvertRow(row, 1);
    // The record now has its own values. Were it still marked lent, the Resync below would put the
    // old held values back over them.
    data_->Records[at].Lent = false;
  }
  Resync();
}

int TkbmMemTable::LoadAll(const TRowSource& source) {
  core::Contract(static_cast<bool>(source), "Источник строк таблицы в памяти не задан");
  core::Contract(State() != ui::dsEdit && State() != ui::dsInsert,
                 "Таблица в памяти загружается в режиме редактирования");
  int appended = 0;
  {
    TSharedDataLock lock(data_->Mutex);
    EnsureFields();
    const std::size_t before = data_->Records.size();
    try {
      // The source is called with the store locked. Row numbers run on across batches: after a
      // first batch of 100 the next starts at 101, and a failure there takes back the first 100
      // too.
      for (core::VariantArray batch = source(); !batch.empty(); batch = source())
        appended += AppendRowsLocked(batch, appended + 1);  // the batch is ours: its values move
    } catch (...) {
      UndoAppends(before);
      throw;
    }
  }
  // Does nothing on a closed table, which will fetch the new rows once it is opened.
  Resync();
  return appended;
}

// ---- writes ----------------------------------------------------------------------------------

int TkbmMemTable::StorePositionForInsert(int heldIndex) const {
  // Turns an index among the records held into a store position; the two differ when another table
  // has inserted. Held 3, 5 and stored 3, 4, 5: index 1 means before record 5, position 2, and
  // index 2 means after it, position 3.
  const int held = static_cast<int>(heldIds_.size());
  if (heldIndex < held) {
    const int at = data_->IndexOf(heldIds_[heldIndex], heldIndex);
    if (at < 0) throw EMemTableError(kRecordGone);
    return at;
  }
  // With nothing held there is no neighbour to go by, so the record becomes the first of the
  // store.
  if (held == 0) return 0;
  const int last = data_->IndexOf(heldIds_.back(), held - 1);
  if (last < 0) throw EMemTableError(kRecordGone);
  return last + 1;
}

void TkbmMemTable::InternalWrite(ui::TTriggerOperation operation) {
  core::Contract(!takesFetched_, kRecordsTaken);
  TSharedDataLock lock(data_->Mutex);
  auto pending = std::make_unique<TPendingWrite>();
  if (operation == ui::toInsert) {
    const int position = StorePositionForInsert(InsertIndex());
    pending->Change = data_->Insert(position, TMemRecord{data_->NextRecordID(), EditBuffer()});
  } else {
    const int held = CurrentIndex();
    const int position = data_->IndexOf(HeldRecordID(held), held);
    if (position < 0) throw EMemTableError(kRecordGone);
    // A lent record has no values of its own left. Without taking them from the dataset first, the
    // delta's old values would be the emptied ones, and undoing the write would restore those.
    TMemRecord& record = data_->Records[position];
    if (record.Lent) {  // the change keeps the values before it
      record.Values = CurrentRecord();
      record.Lent = false;
    }
    if (operation == ui::toUpdate) {
      pending->Change = data_->Modify(position, EditBuffer());
    } else {
      pending->Change = data_->Remove(position);
      pending->HeldIndex = held;
    }
  }
  // Set only after the store has changed: if anything above raises, WriteFailed finds no new
  // change to undo.
  pending_ = std::move(pending);
}

// Brings heldIds_ back in step with the dataset once the write has gone through. An update keeps
// its id and place, so only pending_ is cleared.
void TkbmMemTable::AfterWrite(ui::TTriggerOperation operation) {
  if (!pending_) return;
  if (operation == ui::toInsert)
    heldIds_.insert(heldIds_.begin() + CurrentIndex(), pending_->Change.Entry.RecordID);
  else if (operation == ui::toDelete)
    heldIds_.erase(heldIds_.begin() + pending_->HeldIndex);
  pending_.reset();
}

void TkbmMemTable::WriteFailed(ui::TTriggerOperation) {
  if (!pending_) return;
  TSharedDataLock lock(data_->Mutex);
  // heldIds_ needs no repair, because only AfterWrite would have changed it.
  data_->Undo(pending_->Change);
  pending_.reset();
}

void TkbmMemTable::HeldRecordsRemoved(int first, int count) {
  TSharedDataLock lock(data_->Mutex);
  if (takesFetched_) {  // they left the store when they were fetched
    heldIds_.erase(heldIds_.begin() + first, heldIds_.begin() + first + count);
    return;
  }
  for (int i = first; i < first + count; ++i) {
    const int at = data_->IndexOf(heldIds_.at(i), i);
    if (at >= 0) data_->Discard(at, 1);
  }
  // Erased after the loop, so that i kept pointing at the right id while the records were being
  // discarded.
  heldIds_.erase(heldIds_.begin() + first, heldIds_.begin() + first + count);
}

// ---- versioning --------------------------------------------------------------------------------

void TkbmMemTable::SetEnableVersioning(bool on) {
  TSharedDataLock lock(data_->Mutex);
  // The switch belongs to the store and so holds for every table attached to it.
  data_->Versioning = on;
}

bool TkbmMemTable::EnableVersioning() const {
  TSharedDataLock lock(data_->Mutex);
  return data_->Versioning;
}

TDelta TkbmMemTable::Delta() const {
  // The caller gets a copy made under the lock and can walk it while the store changes.
  TSharedDataLock lock(data_->Mutex);
  TDelta delta;
  for (const TMemChange& change : data_->Changes()) delta.push_back(change.Entry);
  return delta;
}

void TkbmMemTable::Commit() {
  TSharedDataLock lock(data_->Mutex);
  data_->Commit();
}

void TkbmMemTable::Rollback() {
  core::Contract(!takesFetched_, kRecordsTaken);
  // Ends an edit before the store goes back, and leaves the table in the browse state that Resync
  // asks for.
  Cancel();
  {
    TSharedDataLock lock(data_->Mutex);
    data_->Rollback();
  }
  Resync();
}

}  // namespace memtable
