/*
 * Holds the rows of a query or table in memory and moves a cursor, an edit buffer and a state over
 * them. Open runs InternalOpen and then FetchMore, which pulls rows through InternalFetch into
 * records_; Next and Last pull further batches when they need them. Field reads go through
 * FieldValue, which answers from buffer_ during an edit or insert and from records_[current_]
 * otherwise. Post and Delete write first, inside a transaction on the connection, and change
 * records_ after the write has succeeded. current_ indexes the held rows while dropped_ counts
 * rows already let go, so code that erases from the front must adjust both.
 */
#include "ui/dataset.h"

#include <algorithm>

#include "messages.h"
#include "core/casefold.h"
#include "core/containers.h"
#include "core/events.h"
#include "core/format.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/recid.h"
#include "sqlmodel/exprutil_params.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/statements.h"
#include "ui/compoundkeys.h"
#include "ui/connection.h"
#include "ui/datasetcontext.h"
#include "ui/layout.h"
#include "ui/table.h"
#include "ui/transaction.h"

namespace ui {

// Of the events sent here, evDataSetFieldChange carries a TField pointer and evDataSetBindFields a
// TDataSetBindFieldsData; the others pass no payload, so a handler works from the sending dataset.
const char* const evDataSetBeforePost = "DU2TRKJT4";
const char* const evDataSetAfterPost = "6IB5XT53S";
const char* const evDataSetRowsChanged = "CJDBE4JEX";
const char* const evDataSetNewRecord = "E7V0KUIXJ";
const char* const evDataSetAfterInsert = "CW4PKB1OP";
const char* const evDataSetAfterOpen = "74WDSJ22H";
const char* const evDataSetRebuild = "KMYLGMPQY";
const char* const evDataSetBeforeInsert = "DTTRXIJ13";
const char* const evDataSetAfterScroll = "DLNHWO289";
const char* const evDataSetFieldChange = "J2DSFLDCH";
const char* const evDataSetStateChange = "J2DSSTATE";
const char* const evDataSetAfterCancel = "J2DSCANCL";
const char* const evDataSetBindFields = "DHFUMHV6X";
const char* const evDataSetCalcFields = "FQ7UXR3UX";

namespace {

const char* const kNotEditing = "Набор данных не находится в режиме вставки или редактирования";
const char* const kNotActive = "Набор данных закрыт";
const char* const kRecordWidth = "Число значений записи не равно числу полей";
const char* const kNoConnection = "Набор данных не связан с соединением с базой данных";
const char* const kNoRecord = "Нет текущей записи";
const char* const kUniDirectional = "Набор данных однонаправленный: переход назад невозможен";
const char* const kNoTable = "Для набора данных не задана таблица";
const char* const kBadRecId = "Некорректный идентификатор записи \"%s\" таблицы \"%s\"";
const char* const kCalculatedWrite = "Поле \"%s\" вычисляемое: его значение задаёт расчёт полей набора данных";

using namespace stmtree;

}  // namespace

TDataSet::TDataSet(TDravoConnection* connection) {
  if (connection) SetDBConnection(connection);
}

// Subscribers hear of the destruction first, while the members still exist. The two connection
// handlers must then go, because the connection may outlive the dataset and would call into a
// destroyed object.
TDataSet::~TDataSet() {
  NotifyDestroying();
  if (TDravoConnection* c = connection_.Get()) {
    core::RemoveEventHandler(c, evCloseConnection, core::EventMethod(this, &TDataSet::OnCloseConnection));
    core::RemoveEventHandler(c, core::evObjectDestroying, core::EventMethod(this, &TDataSet::OnTerminateConnection));
  }
}

// ---- connection and table -----------------------------------------------------------------

void TDataSet::SetDBConnection(TDravoConnection* connection) {
  // Setting the same connection again changes nothing, so an open dataset stays open. A real
  // change closes the dataset first, since its cursor belongs to the old connection.
  TDravoConnection* old = connection_.Get();
  if (old == connection) return;
  if (old) {
    core::RemoveEventHandler(old, evCloseConnection, core::EventMethod(this, &TDataSet::OnCloseConnection));
    core::RemoveEventHandler(old, core::evObjectDestroying, core::EventMethod(this, &TDataSet::OnTerminateConnection));
    Close();
  }
  connection_ = connection;
  if (connection) {
    core::InstallEventHandler(connection, evCloseConnection, core::EventMethod(this, &TDataSet::OnCloseConnection));
    core::InstallEventHandler(connection, core::evObjectDestroying,
                              core::EventMethod(this, &TDataSet::OnTerminateConnection));
  }
  // The same table name is looked up again in the new connection's schema; with a null connection
  // this just clears tableSpec_.
  SetTableName(tableName_);
}

// A close event whose Flag is set is ignored and the dataset stays open. Otherwise the rows and
// the table spec go, but tableName_ stays, so a later SetTableName or change of connection can
// find the spec again.
void TDataSet::OnCloseConnection(core::TComEvent& event) {
  auto* data = event.DataAs<TCloseConnectionData>();
  if (data && data->Flag) return;
  Close();
  tableSpec_.reset();
}

// connection_ is cleared last, so whatever runs during Close can still reach the connection.
// Afterwards Open fails with kNoConnection until another connection is set.
void TDataSet::OnTerminateConnection(core::TComEvent&) {
  Close();
  tableSpec_.reset();
  connection_.Clear();
}

// Without a connection the answer is true, which makes TField::IsNull treat just empty or null
// variants as null, not zeros or blank strings.
bool TDataSet::UseStandartNulls() const {
  TDravoConnection* c = connection_.Get();
  return c ? c->get_UseStandartNulls() : true;
}

// The name is kept even when no spec can be found now, so tableSpec_ may be null beside a
// non-empty name; methods that need the spec have to test it.
void TDataSet::SetTableName(const std::string& name) {
  tableName_ = name;
  tableSpec_.reset();
  TDravoConnection* c = connection_.Get();
  if (name.empty() || !c) return;
  if (auto schema = c->GetDBSchemaSpec()) schema->TryGetTableSpec(name, tableSpec_);
}

// ---- request ------------------------------------------------------------------------------

void TDataSet::SetObjectQuery(std::unique_ptr<TSqlQuery> query) {
  core::Contract(query != nullptr, "Запрос набора данных не задан");
  // query_ and command_ exclude each other, so both are dropped before the new query is prepared.
  query_.reset();
  command_.reset();
  BuildQueryParamsClause(query.get());  // a failure frees the query; the dataset holds none
  query_ = std::move(query);
  std::string table;
  TDravoConnection* c = connection_.Get();
  dataschema::ITableSpecPtr spec;
  // The dataset takes over the table of the request if the connection's schema knows it; otherwise
  // the earlier table name and spec stay as they were.
  if (TryGetRequestTableName(query_.get(), table) && c && c->GetDBSchemaSpec() &&
      c->GetDBSchemaSpec()->TryGetTableSpec(table, spec))
    SetTableName(table);
}

void TDataSet::SetBuiltRequest(std::unique_ptr<TSqlQuery> query) { SetObjectQuery(std::move(query)); }

void TDataSet::SetRequest(std::unique_ptr<TCursorSpecification> request) {
  SetObjectQuery(std::move(request));
  // Set after SetObjectQuery has returned, so a request that fails to prepare leaves the flag
  // unchanged. CloneDataSet copies a request when the source reports it as forced.
  forceRequest_ = true;
}

void TDataSet::SetRequest(const ICursorSpecificationPtr& request) {
  core::Contract(request != nullptr, "Запрос набора данных не задан");
  std::unique_ptr<TSqlObject> built = request->Build();
  // The type is checked before the pointer is released and downcast; if the check fails, the built
  // object is still owned here and is freed.
  core::Contract(built && built->IsA<TCursorSpecification>(), "Запрос набора данных должен быть курсором");
  SetRequest(std::unique_ptr<TCursorSpecification>(static_cast<TCursorSpecification*>(built.release())));
}

// Ownership passes to the caller and the dataset is left without a query. The cursor check comes
// before the release, so a failed check leaves the query in place.
std::unique_ptr<TCursorSpecification> TDataSet::ExtractRequest() {
  if (!query_) return nullptr;
  core::Contract(query_->IsA<TCursorSpecification>(), "Запрос набора данных не является курсором");
  return std::unique_ptr<TCursorSpecification>(static_cast<TCursorSpecification*>(query_.release()));
}

TSqlQuery* TDataSet::GetRequest() { return query_.get(); }

void TDataSet::SetCommand(std::unique_ptr<TSqlObject> command) {
  core::Contract(command != nullptr, "Команда набора данных не задана");
  // A command that is itself a query takes the same path as a request, with parameters and table
  // name handled there. Any other statement goes to command_ and displaces the query.
  if (command->IsA<TSqlQuery>()) {
    SetObjectQuery(std::unique_ptr<TSqlQuery>(static_cast<TSqlQuery*>(command.release())));
    return;
  }
  query_.reset();
  command_ = std::move(command);
}

TQueryParams* TDataSet::GetParametrs() { return query_ ? query_->NewParams() : nullptr; }

// ---- fields -------------------------------------------------------------------------------

void TDataSet::SetFieldsInfo(const dataschema::IFieldSpecArray& fieldSpecs) { fieldSpecs_ = fieldSpecs; }

// Before fields are set up this returns the specs given to SetFieldsInfo. Afterwards it returns
// the specs of the actual fields and skips those without one, such as joined fields, so the result
// can be shorter than FieldCount().
dataschema::IFieldSpecArray TDataSet::GetFieldsInfo() const {
  if (fieldInfos_.empty()) return fieldSpecs_;
  dataschema::IFieldSpecArray result;
  for (const TFieldInfo& info : fieldInfos_)
    if (info.Spec) result.push_back(info.Spec);
  return result;
}

std::unique_ptr<TField> TDataSet::CreateField(const TFieldInfo& info, int index) {
  // The time type is tested before the code types, so it wins if a type would match both. The
  // index passed on is the field's place in each record and is what the field later hands to
  // FieldValue.
  if (dataschema::FieldTypeIDIs(info.TypeId, {dataschema::kFieldTypeTime}))
    return std::make_unique<TDravoDB_TimeField>(*this, info, index);
  if (dataschema::IsCodeDataType(info.TypeId)) return std::make_unique<TDravoDB_BytesField>(*this, info, index);
  return std::make_unique<TField>(*this, info, index);
}

void TDataSet::SetupFields(const TFieldInfoList& infos) {
  // Held rows are as wide as the old field list and are read by position, so the list may change
  // just while the dataset is inactive or holds no rows.
  core::Contract(!Active() || records_.empty(), "Поля набора данных меняются при открытом наборе");
  // Handlers get the unbind event while the old TField objects still exist, so they can drop their
  // pointers before fields_.clear() destroys them. The bind event below follows once the new ones
  // are ready.
  if (!fields_.empty() && CarriesHandlers()) {
    TDataSetBindFieldsData unbind{false};
    core::SendEvent(this, evDataSetBindFields, &unbind);
  }
  fieldInfos_ = infos;
  // A table dataset's joined fields come under column aliases: they take their qualified
  // names, which the browser's columns use.
  if (auto* layout = static_cast<ILayoutDataSet*>(GetInterface(ILayoutDataSet::kIID));
      layout && !layout->Layout().JoinedFields().empty())
    for (TFieldInfo& info : fieldInfos_) {
      std::string joined = JoinedFieldOfColumn(layout->Layout(), info.Name);
      if (joined.empty()) continue;
      info.Name = std::move(joined);
      info.Spec = nullptr;  // no field of the dataset's table: writes leave it out
    }
  fields_.clear();
  // Calculated fields are numbered after the data fields, so a new field list makes their indexes
  // stale. They are destroyed too and have to be added again.
  calculated_.clear();
  calculatedValues_.clear();
  for (size_t i = 0; i < fieldInfos_.size(); ++i) fields_.push_back(CreateField(fieldInfos_[i], static_cast<int>(i)));
  if (CarriesHandlers()) {
    TDataSetBindFieldsData bind{true};
    core::SendEvent(this, evDataSetBindFields, &bind);
  }
}

TField& TDataSet::Fields(int index) const {
  core::Contract(index >= 0 && index < FieldCount(), "Номер поля вне диапазона");
  return *fields_[index];
}

TField* TDataSet::FindField(std::string_view name) const {
  // Data fields are searched before calculated ones. AddCalculatedField refuses a name already
  // found here, so a calculated field added through it cannot be hidden by an existing field.
  for (const auto& f : fields_)
    if (core::SameText(f->FieldName(), name)) return f.get();
  for (const auto& f : calculated_)
    if (core::SameText(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField& TDataSet::AddCalculatedField(TFieldInfo info) {
  core::Contract(!FindField(info.Name), core::Format("Поле %s уже есть в наборе данных", {info.Name}));
  info.TableName.clear();
  info.Spec = nullptr;
  info.Required = false;
  // Calculated fields continue the numbering of the data fields: with 5 data fields and 1
  // calculated field already added, the next one gets index 6.
  const int index = static_cast<int>(fieldInfos_.size() + calculated_.size());
  calculated_.push_back(CreateField(info, index));
  calculated_.back()->SetReadOnly(true);
  return *calculated_.back();
}

TField& TDataSet::CalculatedFields(int index) const {
  core::Contract(index >= 0 && index < CalculatedFieldCount(), "Номер поля вне диапазона");
  return *calculated_[static_cast<std::size_t>(index)];
}

// The index alone is not enough, because a field of another dataset may have the same one; the
// pointer comparison settles it.
bool TDataSet::IsCalculatedField(const TField& field) const {
  const int calculated = CalculatedIndex(field.Index());
  return calculated >= 0 && calculated_[static_cast<std::size_t>(calculated)].get() == &field;
}

// Turns a field index into a position in calculated_, or -1 for a data field or an index out of
// range. With 5 data fields and 2 calculated ones, 5 gives 0, 6 gives 1, and 4 or 7 gives -1.
int TDataSet::CalculatedIndex(int fieldIndex) const {
  const int first = static_cast<int>(fieldInfos_.size());
  return fieldIndex >= first && fieldIndex < first + CalculatedFieldCount() ? fieldIndex - first : -1;
}

core::Variant TDataSet::CalculatedValue(int calculated) const {
  // A handler that reads a calculated field during the calculation lands here again with
  // calculating_ set. It then gets the value set so far, or Null, instead of starting the event
  // anew and recursing without end.
  if (!calculating_) {
    calculatedValues_.assign(calculated_.size(), core::Variant::Null());
    // With no current record or no handlers the event is skipped and the result is Null.
    const bool onRecord = state_ == dsEdit || state_ == dsInsert || (Active() && current_ >= 0);
    if (onRecord && CarriesHandlers()) {
      // The values are computed afresh on each read, so they always follow the record and its edits.
      calculating_ = true;
      try {
        core::SendEvent(const_cast<TDataSet*>(this), evDataSetCalcFields);
      } catch (...) {
        calculating_ = false;
        throw;
      }
      calculating_ = false;
    }
  }
  return calculatedValues_.at(static_cast<std::size_t>(calculated));
}

void TDataSet::SetCalculatedValue(int index, core::Variant value) {
  const int calculated = CalculatedIndex(index);
  core::Contract(calculated >= 0, "Номер поля вне диапазона");
  // Values are accepted just while CalculatedValue is sending evDataSetCalcFields. One set at
  // another time would be lost, since the next read resets the whole list to Null.
  if (!calculating_)
    throw EFieldError(core::Format(kCalculatedWrite, {calculated_[static_cast<std::size_t>(calculated)]->FieldName()}));
  calculatedValues_.at(static_cast<std::size_t>(calculated)) = std::move(value);
}

TField& TDataSet::FieldByName(std::string_view name) const {
  // The downcast relies on this source handing out TField objects, which is what CreateField makes
  // and FindField returns.
  return static_cast<TField&>(dataschema::IFieldSource::FieldByName(name));
}

core::Variant TDataSet::FieldValue(int index) const {
  // The order matters: calculated indexes lie beyond the width of buffer_ and of the records, so
  // at() would throw for them. During an edit the buffer hides the stored row.
  if (const int calculated = CalculatedIndex(index); calculated >= 0) return CalculatedValue(calculated);
  if (state_ == dsEdit || state_ == dsInsert) return buffer_.at(index);
  if (current_ >= 0) return records_[current_].at(index);
  return core::Variant::Null();
}

// Edit copies the row into buffer_ and leaves records_ alone until Post, so the stored row still
// holds the old values. An insert has no old row and gives Null.
core::Variant TDataSet::FieldOldValue(int index) const {
  if (state_ == dsInsert || current_ < 0 || CalculatedIndex(index) >= 0) return core::Variant::Null();
  return records_[current_].at(index);
}

void TDataSet::SetFieldValue(int index, core::Variant value) {
  if (state_ != dsEdit && state_ != dsInsert) throw EDataSetError(kNotEditing);
  // The value is stored as given; conversion to the field's type happens earlier, in
  // TField::set_Value. Callers that come here directly must pass a value already of the right
  // type.
  buffer_.at(index) = std::move(value);
  if (!tempState_ && CarriesHandlers()) core::SendEvent(this, evDataSetFieldChange, fields_.at(index).get());
}

void TDataSet::SetBufferValue(int index, core::Variant value) { SetFieldValue(index, std::move(value)); }

const std::vector<core::Variant>& TDataSet::CurrentRecord() const {
  core::Contract(current_ >= 0, kNoRecord);
  return records_[current_];
}

void TDataSet::AppendFetchedRecord(const std::vector<core::Variant>& values) {
  // Each record must have one value per data field, in field order, because FieldValue reads by
  // index. Calculated fields are not stored in records.
  core::Contract(static_cast<int>(values.size()) == FieldCount(), kRecordWidth);
  records_.push_back(values);
}

void TDataSet::AppendFetchedRecord(std::vector<core::Variant>&& values) {
  core::Contract(static_cast<int>(values.size()) == FieldCount(), kRecordWidth);
  records_.push_back(std::move(values));
}

void TDataSet::ReserveFetchedRecords(int count) {
  if (count > 0) core::ReserveMore(records_, static_cast<std::size_t>(count));
}

// ---- open, fetch and move ----------------------------------------------------------------------

void TDataSet::CheckActive() const {
  if (!Active()) throw EDataSetError(kNotActive);
}

void TDataSet::SetState(TDataSetState state) {
  if (state_ == state) return;
  // A forced modification lasts for one edit: returning to browse or closing clears it, so the
  // next edit is judged by its own changes.
  if (state == dsBrowse || state == dsInactive) forcedModified_ = false;
  state_ = state;
  if (!tempState_ && CarriesHandlers()) core::SendEvent(this, evDataSetStateChange);
}

void TDataSet::NotifyScrolled() {
  if (!tempState_ && Active() && CarriesHandlers()) core::SendEvent(this, evDataSetAfterScroll);
}

// Moving, inserting and excluding start here, so a pending edit is saved by them, not dropped. If
// Post throws, the exception leaves the caller before it has moved anything.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  if (state_ == dsEdit || state_ == dsInsert) Post();
}

void TDataSet::Open() {
  if (Active()) return;
  TDravoConnection* c = connection_.Get();
  if (!c) throw EDataSetError(kNoConnection);
  if (!c->Connected()) throw EDataSetError(kNotConnected);
  records_.clear();
  dropped_ = 0;
  try {
    DoBeforeOpen();
    InternalOpen();
    // state_ is set directly, without an event, so that the first batch is fetched in browse state
    // while subscribers are not yet told.
    state_ = dsBrowse;
    cursorEnded_ = false;
    FetchMore();
  } catch (...) {
    state_ = dsInactive;
    HeldRecordsDropping();
    records_.clear();
    cursorEnded_ = true;
    InternalClose();
    throw;
  }
  current_ = records_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = records_.empty();
  // SetState returns early when the state is unchanged. Stepping back to dsInactive makes it send
  // the state event now, when the rows and cursor position are in place.
  state_ = dsInactive;
  SetState(dsBrowse);
  core::SendEvent(this, evDataSetAfterOpen);
  NotifyScrolled();
}

void TDataSet::Close() {
  if (!Active()) return;
  // An unsaved edit is discarded without a cancel event. The state event goes out while records_
  // is still filled, and HeldRecordsDropping gets its chance before the rows go.
  buffer_.clear();
  SetState(dsInactive);
  HeldRecordsDropping();
  records_.clear();
  current_ = -1;
  dropped_ = 0;
  eof_ = bof_ = true;
  cursorEnded_ = true;
  InternalClose();
}

void TDataSet::OpenEmpty() {
  Close();
  const std::int32_t saved = fetchMaxRecords_;
  // With a limit of 0 FetchMore finds no room and returns before calling InternalFetch, so the
  // dataset opens with its fields and no rows. Limit and flag are put back on success and on
  // failure.
  fetchMaxRecords_ = 0;
  openingEmpty_ = true;
  try {
    Open();
  } catch (...) {
    fetchMaxRecords_ = saved;
    openingEmpty_ = false;
    throw;
  }
  fetchMaxRecords_ = saved;
  openingEmpty_ = false;
}

void TDataSet::Requery() {
  // Close and Open send events, and a handler that calls Requery again would close the dataset in
  // the middle of its reopening. If Open fails, the dataset stays closed and the guard is
  // released.
  core::Contract(!requerying_, "Набор данных уже обновляется (повторный вызов Requery)");
  requerying_ = true;
  try {
    Close();
    Open();
  } catch (...) {
    requerying_ = false;
    throw;
  }
  requerying_ = false;
}

void TDataSet::Rebuild() {
  Requery();
  core::SendEvent(this, evDataSetRebuild);
}

// Fetches one batch and reports whether rows arrived. The limit counts rows held now: with a limit
// of 1000, 990 held and a batch of 50, the batch becomes 10. A positive KeptBatchSize() overrides
// the size asked for.
bool TDataSet::FetchMore(int batchSize) {
  if (cursorEnded_) return false;
  const int kept = KeptBatchSize();
  if (kept > 0) batchSize = kept;
  const std::int64_t held = static_cast<std::int64_t>(records_.size());
  const std::int64_t room = static_cast<std::int64_t>(fetchMaxRecords_) - held;
  const int batch = static_cast<int>(std::min<std::int64_t>(batchSize, room));
  if (batch <= 0) return false;
  const int before = static_cast<int>(records_.size());
  const bool dropBatch = kept > 0 && before > 0;
  const int fetched = InternalFetch(batch);
  // Fewer rows than asked for means the source is exhausted. A full batch leaves the question
  // open, and the next call may then fetch nothing.
  if (fetched < batch) cursorEnded_ = true;
  if (fetched > 0 && dropBatch) {
    // The records fetched before leave; the caller steps from the one before the new.
    records_.erase(records_.begin(), records_.begin() + before);
    dropped_ += before;
    // With 3 old rows and the cursor on the last, current_ goes from 2 to -1; Next then steps it
    // to 0, the first new row. dropped_ has grown by 3, so RecNo() moves from 3 to 4.
    current_ -= before;
    HeldRecordsRemoved(0, before);
  }
  return fetched > 0;
}

// A one-way dataset keeps nothing before the current row. With current_ 4 and dropped_ 10, four
// rows go and the values become 0 and 14, so RecNo() is 15 before and after.
void TDataSet::DropPassedRecords() {
  if (!uniDirectional_ || current_ <= 0) return;
  const int count = current_;
  records_.erase(records_.begin(), records_.begin() + count);
  dropped_ += count;
  current_ = 0;
  HeldRecordsRemoved(0, count);
}

void TDataSet::First() {
  CheckBrowseMode();
  // Once rows have been let go the first one is no longer held, so returning to it is refused.
  // Before that, First works on a one-way dataset as well.
  if (dropped_ > 0) throw EDataSetError(kUniDirectional);
  current_ = records_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = records_.empty();
  NotifyScrolled();
}

void TDataSet::Next() {
  CheckBrowseMode();
  // FetchMore may shift current_ when it drops the old batch, so the increment has to come after
  // it. If no row follows, the cursor stays on the last row and eof_ alone changes.
  if (current_ + 1 < static_cast<int>(records_.size()) || FetchMore()) {
    ++current_;
    bof_ = eof_ = false;
    DropPassedRecords();
    NotifyScrolled();
  } else {
    eof_ = true;
  }
}

void TDataSet::Prior() {
  CheckBrowseMode();
  if (uniDirectional_) throw EDataSetError(kUniDirectional);
  if (current_ > 0) {
    --current_;
    bof_ = eof_ = false;
    NotifyScrolled();
  } else {
    bof_ = true;
  }
}

void TDataSet::Last() {
  CheckBrowseMode();
  while (FetchMore(kFetchBatchToLast)) {
    // Passed rows are released after each batch, so reading a long one-way result to its end does
    // not pile it up in memory.
    if (uniDirectional_ && records_.size() > 1) {
      current_ = static_cast<int>(records_.size()) - 1;
      DropPassedRecords();
    }
  }
  current_ = static_cast<int>(records_.size()) - 1;
  DropPassedRecords();
  eof_ = true;
  bof_ = records_.empty();
  NotifyScrolled();
}

// Counts from 1 over the rows let go as well as those held; 0 means there is no current record.
int TDataSet::RecNo() const { return current_ < 0 ? 0 : dropped_ + current_ + 1; }

// ---- changes -----------------------------------------------------------------------------

void TDataSet::Insert() {
  CheckBrowseMode();
  core::SendEvent(this, evDataSetBeforeInsert);
  // The new row will take the place of the current one and push it down. current_ itself stays
  // put, so Cancel returns to the same record.
  insertAt_ = current_ < 0 ? 0 : current_;
  buffer_.assign(fields_.size(), core::Variant::Null());
  SetState(dsInsert);
  try {
    // Sent after the switch to dsInsert, since handlers may set field values just in that state.
    // If one throws, the half-started insert is cancelled.
    core::SendEvent(this, evDataSetNewRecord);
  } catch (...) {
    Cancel();
    throw;
  }
  core::SendEvent(this, evDataSetAfterInsert);
}

void TDataSet::Append() {
  CheckBrowseMode();
  core::SendEvent(this, evDataSetBeforeInsert);
  // Last fetches the remaining rows up to the limit, so the insert position below is the end of
  // what the dataset can hold, not of the first batch.
  Last();
  insertAt_ = static_cast<int>(records_.size());
  buffer_.assign(fields_.size(), core::Variant::Null());
  SetState(dsInsert);
  try {
    core::SendEvent(this, evDataSetNewRecord);
  } catch (...) {
    Cancel();
    throw;
  }
  core::SendEvent(this, evDataSetAfterInsert);
}

void TDataSet::Edit() {
  CheckActive();
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (current_ < 0) throw EDataSetError(kNoRecord);
  buffer_ = records_[current_];
  SetState(dsEdit);
}

void TDataSet::ForceModified() {
  if (state_ != dsEdit && state_ != dsInsert) throw EDataSetError(kNotEditing);
  forcedModified_ = true;
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  // Remembered because SetState overwrites state_. Leaving an insert puts the cursor back on the
  // earlier record, which subscribers see as a scroll; leaving an edit stays on the same row.
  const bool wasInsert = state_ == dsInsert;
  buffer_.clear();
  SetState(dsBrowse);
  if (wasInsert) NotifyScrolled();
  if (!tempState_ && CarriesHandlers()) core::SendEvent(this, evDataSetAfterCancel);
}

void TDataSet::WriteThroughConnection(TTriggerOperation operation) {
  TDravoConnection* c = connection_.Get();
  if (!c) throw EDataSetError(kNoConnection);
  // A duplicate is refused before the transaction opens, so that the refusal leaves a
  // transaction the caller holds usable (a nested rollback would doom it).
  if (operation != toDelete) CheckKeyDuplicates(*this);
  try {
    TTransaction transaction(*c);
    if (ITriggerRegistry* registry = Supports<ITriggerRegistry>(c))
      registry->ExecuteWithTriggers(*this, operation, [&] { InternalWrite(operation); });
    else
      InternalWrite(operation);
    transaction.Commit();
  } catch (const core::EWException& e) {
    WriteFailed(operation);
    if (operation != toDelete)
      if (TCompoundKey* key = FindKeyOfViolatedConstraint(*this, e.what()))
        throw ViolatedConstraintError(*key, e.what(), this);
    throw;
  } catch (...) {
    WriteFailed(operation);
    throw;
  }
}

void TDataSet::Post() {
  if (state_ != dsEdit && state_ != dsInsert) throw EDataSetError(kNotEditing);
  core::SendEvent(this, evDataSetBeforePost);
  // An edit that changed nothing ends as a cancel, with no write and no after-post event, though
  // handlers have already received evDataSetBeforePost. ForceModified makes such an edit be
  // written anyway.
  if (state_ == dsEdit && !forcedModified_ && !PostNeeded()) {
    Cancel();
    return;
  }
  const TTriggerOperation operation = state_ == dsInsert ? toInsert : toUpdate;
  // If this throws, nothing below runs: the state and buffer_ stay as they are, and the user can
  // correct the values and post again.
  WriteThroughConnection(operation);
  if (operation == toInsert) {
    // Handlers and triggers may have removed held rows since the insert began. A position of 5
    // with 3 rows left becomes 3, the end.
    insertAt_ = std::clamp(insertAt_, 0, static_cast<int>(records_.size()));
    records_.insert(records_.begin() + insertAt_, buffer_);
    current_ = insertAt_;
  } else {
    records_[current_] = buffer_;
  }
  buffer_.clear();
  SetState(dsBrowse);
  bof_ = eof_ = false;
  AfterWrite(operation);
  NoticeRecordsChanged();
  core::SendEvent(this, evDataSetAfterPost);
}

// During an insert there is no stored row, so deleting just abandons the new one. During an edit
// the changes are dropped first and the stored row is then deleted.
void TDataSet::Delete() {
  CheckActive();
  if (state_ == dsInsert) {
    Cancel();
    return;
  }
  Cancel();
  if (current_ < 0) throw EDataSetError(kNoRecord);
  WriteThroughConnection(toDelete);
  records_.erase(records_.begin() + current_);
  // The cursor moves to the row that follows, or to the new last one: deleting index 2 of 3 rows
  // leaves 1, and deleting the sole row leaves -1.
  if (current_ >= static_cast<int>(records_.size())) current_ = static_cast<int>(records_.size()) - 1;
  eof_ = records_.empty();
  AfterWrite(toDelete);
  NoticeRecordsChanged();
  core::SendEvent(this, evDataSetRowsChanged);
  NotifyScrolled();
}

void TDataSet::NoticeRecordsChanged() {
  TDravoConnection* connection = connection_.Get();
  if (!connection) return;
  // The notice is a zero character followed by the table name; its length therefore has to be
  // taken from the string object, not found by scanning for a terminator.
  std::string notice(1, '\0');
  notice += GetTableName();
  core::SendEvent(connection, evConnectionDataNotice, &notice);
}

// Takes the current row out of memory without deleting it from the database. Neither a transaction
// nor the after-delete events are involved, but HeldRecordsRemoved is told which index went.
void TDataSet::ExcludeRow() {
  CheckBrowseMode();
  if (current_ < 0) return;
  const int removed = current_;
  records_.erase(records_.begin() + current_);
  if (current_ >= static_cast<int>(records_.size())) current_ = static_cast<int>(records_.size()) - 1;
  eof_ = records_.empty();
  HeldRecordsRemoved(removed, 1);
}

// ---- a store of the dataset's own ------------------------------------------------------------

int TDataSet::InsertIndex() const {
  core::Contract(state_ == dsInsert, kNotEditing);
  // The same clamp as in Post, so a store asking during the write gets the position the row will
  // take, provided records_ does not change in between.
  return std::clamp(insertAt_, 0, static_cast<int>(records_.size()));
}

// Switches the state without events and with an empty buffer. While tempState_ is set, state,
// scroll, field-change and after-cancel events are held back. The returned state must go to
// RestoreState, which ends this mode.
TDataSetState TDataSet::SetTempState(TDataSetState state) {
  core::Contract(state_ != dsEdit && state_ != dsInsert, "Набор данных уже в режиме вставки или редактирования");
  const TDataSetState previous = state_;
  state_ = state;
  tempState_ = true;
  if (state == dsInsert || state == dsEdit) buffer_.assign(fields_.size(), core::Variant::Null());
  return previous;
}

void TDataSet::RestoreState(TDataSetState previous) {
  buffer_.clear();
  state_ = previous;
  tempState_ = false;
}

std::vector<std::vector<core::Variant>> TDataSet::TakeHeldRecords() {
  core::Contract(State() == dsBrowse, "Записи набора данных забираются не в режиме просмотра");
  std::vector<std::vector<core::Variant>> taken = std::move(records_);
  records_.clear();
  // The rows taken count as passed, so numbering goes on: after 10 rows are taken from a fresh
  // dataset, Next fetches more, moves current_ from -1 to 0, and RecNo() gives 11.
  dropped_ += static_cast<int>(taken.size());
  current_ = -1;
  bof_ = eof_ = true;
  return taken;
}

void TDataSet::ReplaceHeldRecords(std::vector<std::vector<core::Variant>> records, int current) {
  core::Contract(Active(), kNotActive);
  // Every row is checked before anything is replaced, so a row of the wrong width leaves the held
  // records as they were.
  for (const auto& values : records)
    core::Contract(static_cast<int>(values.size()) == FieldCount(), "Число значений записи не равно числу полей");
  records_ = std::move(records);
  dropped_ = 0;
  // Lets FetchMore ask the source again after the given rows; numbering restarts at 1 because
  // dropped_ is 0.
  cursorEnded_ = false;
  current_ = records_.empty() ? -1 : std::clamp(current, 0, static_cast<int>(records_.size()) - 1);
  bof_ = current_ <= 0;
  eof_ = records_.empty();
}

// ---- record identity ----------------------------------------------------------------------

std::string TDataSet::GetRecId() const {
  // An insert has values in its buffer even when current_ is -1, so it may still yield an id.
  // Values are read through the fields, so an edit in progress shows its new key values.
  if (!tableSpec_ || (current_ < 0 && state_ != dsInsert)) return {};
  std::vector<core::Variant> values;
  for (const std::string& name : tableSpec_->RecordIdFieldNames()) {
    TField* field = FindField(name);
    // An id with a part missing would identify the wrong row or none, so one absent key field
    // makes the whole result empty.
    if (!field) return {};
    values.push_back(field->get_Value());
  }
  if (values.empty()) return {};
  return dataschema::TRecIdValueWrapper(std::move(values)).Serialized();
}

std::string TDataSet::GetRecIDFieldName() const {
  TDravoConnection* c = connection_.Get();
  // A name is returned just for a key of one field; a compound key gives an empty string, as does
  // a dataset without a connected connection or a table spec.
  if (!c || !c->Connected() || !tableSpec_ || tableSpec_->RecordIdFieldNames().size() != 1) return {};
  return tableSpec_->RecordIdFieldNames().front();
}

void TDataSet::SyncByRecID(const std::string& recId) {
  if (!tableSpec_) throw EDataSetError(kNoTable);
  const auto& keys = tableSpec_->RecordIdFieldNames();
  dataschema::TRecIdValueWrapper wrapper;
  try {
    wrapper.SetSerialized(recId);
  } catch (const core::EWException&) {
    throw EDataSetError(core::Format(kBadRecId, {recId, tableName_}));
  }
  // The number of values has to match the number of key fields, because SyncByCondition pairs them
  // by position.
  if (keys.empty() || wrapper.Count() != static_cast<int>(keys.size()))
    throw EDataSetError(core::Format(kBadRecId, {recId, tableName_}));
  SyncByCondition(keys, wrapper.Values());
}

void TDataSet::SyncByKeyValue(const std::string& keyName, const core::Variant& value) {
  if (!tableSpec_) throw EDataSetError(kNoTable);
  tableSpec_->FieldByName(keyName);  // an unknown key field is refused here
  SyncByCondition({keyName}, {value});
}

// Reopens the dataset on the rows whose key fields equal the given values. Callers must have
// checked tableSpec_ and passed equally long lists. Two key fields give two comparisons joined by
// And, with parameters K1 and K2.
void TDataSet::SyncByCondition(const std::vector<std::string>& keyFields, const std::vector<core::Variant>& values) {
  const std::string alias = "t";
  ISelectPtr select = QuerySelect();
  bool anyColumn = false;
  for (const TFieldInfo& info : fieldInfos_)
    if (info.Spec && core::SameText(info.TableName, tableSpec_->Name())) {
      select->Column(QRName(alias, info.Name));
      anyColumn = true;
    }
  if (!anyColumn) select->Column(SAsterisk(alias));
  select->From(tableSpec_->Name(), alias);
  TPredicateArray conditions;
  for (size_t i = 0; i < keyFields.size(); ++i) {
    auto spec = tableSpec_->FieldByName(keyFields[i]);
    conditions.push_back(Compare(QRName(alias, spec->Name()), coEqual,
                                 Parameter("K" + std::to_string(i + 1), Value(values[i], spec->TypeId()))));
  }
  select->Where(And(conditions));
  OpenOnceWith(Cursor()->SetSelect(select)->Build());
}

void TDataSet::OpenOnceWith(std::unique_ptr<TSqlObject> built) {
  // The usual request is set aside and returned on both paths, so a later Requery runs it and not
  // the one-off query. A failure while preparing parameters comes before Close and leaves the open
  // rows alone.
  std::unique_ptr<TSqlQuery> saved = std::move(query_);
  const bool savedForce = forceRequest_;
  auto restore = [&] {
    query_ = std::move(saved);
    forceRequest_ = savedForce;
  };
  try {
    query_.reset(static_cast<TSqlQuery*>(built.release()));
    BuildQueryParamsClause(query_.get());
    forceRequest_ = true;
    Close();
    Open();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// ---- contexts and interfaces ----------------------------------------------------------------

void TDataSet::AddContext(std::unique_ptr<TDataSetContext> context) {
  core::Contract(context != nullptr, "Контекст набора данных не задан");
  // Ids are unique in the list: a context with a known id replaces the old one in place and keeps
  // its position, which is the order GetDataSetContextText writes.
  for (auto& c : contexts_)
    if (c->Id() == context->Id()) {
      c = std::move(context);
      return;
    }
  contexts_.push_back(std::move(context));
}

bool TDataSet::RemoveContext(const std::string& id) {
  for (auto it = contexts_.begin(); it != contexts_.end(); ++it)
    if ((*it)->Id() == id) {
      contexts_.erase(it);
      return true;
    }
  return false;
}

void WriteAtOnce(TDataSet& dataSet) {
  // Datasets that do not offer the interface are left as they are, with no error.
  if (IWriteAtOnceDataSet* writer = Supports<IWriteAtOnceDataSet>(&dataSet)) writer->SetWriteAtOnce(true);
}

void* TDataSet::GetInterface(std::string_view iid) {
  // The caller casts the void pointer back to the interface type, so each branch must first
  // convert to exactly that base; returning this unconverted could point at the wrong subobject.
  // The table-name interface is offered just while a name is set, so callers should ask anew
  // instead of keeping an earlier refusal.
  if (iid == IRequeryDataSet::kIID) return static_cast<IRequeryDataSet*>(this);
  if (iid == ITableNameDataSet::kIID && !GetTableName().empty()) return static_cast<ITableNameDataSet*>(this);
  return nullptr;
}

}  // namespace ui
