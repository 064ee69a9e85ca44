// TkbmMemTable: a dataset whose records live in memory. The server datasets fill it
// from a cursor in batches, the client datasets keep the rows they fetched in it, and a
// resolver reads its versioning delta to write the changes made to it.
//
//   memtable::TkbmMemTable table(&connection);
//   table.SetFieldDefs(fields);                     // or SetFieldsInfo(descriptions)
//   table.LoadAll([&] { return source.NextBatch(); });  // rows as arrays of values
//   table.Open();
//   table.SetEnableVersioning(true);
//   table.Edit(); table.FieldByName("Name").set_Value("x"); table.Post();
//   for (const auto& change : table.Delta()) resolve(change);
//   table.Commit();                                 // or Rollback()
//
// Records: the store holds the records in order; each has a record id, unique in its
// store and never given twice (RecordID; not the dictionary record id of GetRecId).
// RecNo is the record's number among the records held, so the numbers after a deleted
// record move down by one while the ids stay. The dataset holds the store's records in
// store order and fetches them in the framework's batches; Close keeps the store. The
// records a UniDirectional table passes, and those ExcludeRow drops, leave the store.
// A table alone on its store moves the values of the records it fetches into its dataset
// instead of copying them, and puts them back before the store is read again (a close, a
// re-read, a write of the record, another table attached).
//
// Writes: Post and Delete run through the connection's transaction and triggers as for
// every dataset; the write itself changes the store. When the post or delete fails after
// the store changed (a trigger or the commit raised), the change is undone exactly. A
// derived dataset that overrides the protected operations below calls this class's.
//
// Versioning (mode 1, all versions since the last commit): while it is on, every insert,
// edit and delete is kept in the delta with the record's values before and after it.
// Commit accepts the delta (the records stay as they are); Rollback undoes it in reverse
// order, so the records, their order and their ids are exactly those of the last commit.
// Loading rows is never versioned.
//
// Shared data: AttachTo makes a table use another's store. Every read and write of the
// store takes its lock (LockSharedData holds it for a caller); a table is used by one
// thread at a time, and the records a table holds are re-read from the shared store when
// it opens or Resync is called, so another table's changes show after that. The delta
// belongs to the store: a commit or rollback through one table covers the changes made
// through every table of it.
//
// Bad rows: a row of the wrong width or a value its field cannot take raises (the row
// width EMemTableError, the value ui::EFieldError); the load stops, the records it had
// appended are removed, and the store is as before.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/exceptions.h"
#include "core/variant.h"
#include "memtable/delta.h"
#include "ui/dataset.h"
#include "ui/field.h"

namespace memtable {

class TMemTableData;

// A row or a use of the memory table it cannot take.
class EMemTableError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EMemTableError"; }
};

// The rows LoadAll appends: each call answers the next batch (each row an array of field
// values in field order); an empty batch ends the load.
using TRowSource = std::function<core::VariantArray()>;

// The lock of a store; held, no other thread reads or writes the store.
using TSharedDataLock = std::unique_lock<std::recursive_mutex>;

class TkbmMemTable : public ui::TDataSet {
 public:
  explicit TkbmMemTable(ui::TDravoConnection* connection = nullptr);
  ~TkbmMemTable() override;
  const char* ClassName() const override { return "TkbmMemTable"; }

  // ---- field definitions (those of the store). Without them, the field descriptions given
  // by SetFieldsInfo define the fields when the table opens.
  void SetFieldDefs(const ui::TFieldInfoList& defs);
  ui::TFieldInfoList FieldDefs() const;

  // ---- shared data
  // Uses master's store from now on (this table must be closed).
  void AttachTo(TkbmMemTable& master);
  bool SharesDataWith(const TkbmMemTable& other) const { return data_ == other.data_; }
  TSharedDataLock LockSharedData() const;

  // ---- records
  // The memory table's id of the current record; 0 when there is none (or inserting).
  std::int64_t RecordID() const;
  // The records in the store (the table may hold fewer: fetch limits, not yet fetched).
  int StoredRecordCount() const;
  // Appends every row of the source to the store, as one change: on any error the
  // records it appended are removed. Answers the number of rows appended; an open table
  // then holds the store's records again. Not while editing (contract).
  int LoadAll(const TRowSource& source);
  // Removes every record and the delta.
  void EmptyTable();
  // The records held, moved out as rows (arrays of values in field order) and gone from
  // the store, for a dataset that answers them whole and then closes; the table then
  // holds none. Only in browse state.
  core::VariantArray TakeHeldRows();
  // For a table whose records are answered whole (TakeHeldRows) and then closed: each
  // record the dataset fetches moves out of the store instead of being copied, so the
  // store keeps only the records not fetched yet. Such a table is not edited, re-read or
  // rolled back (contract). Set while the table is closed.
  void SetTakesFetchedRecords(bool on);
  bool TakesFetchedRecords() const { return takesFetched_; }
  // Sets of value kinds (RowValueFieldConversionKinds).
  static constexpr std::uint32_t KindBit(core::VarType kind) { return 1u << static_cast<unsigned>(kind); }
  static constexpr std::uint32_t kEveryKind = 0xFFFFFFFFu;
  // The kinds a field of the framework's own class keeps whatever the value is: those of
  // its value type's text, real or date-time (ui::TField::KeepsForWrite asks only the kind
  // there). A load keeps such values without a call where RowValue is the field's own
  // conversion for the kind.
  static std::uint32_t PlainFieldKeptKinds(const ui::TField& field);
  // Re-reads the records held from the store, staying on the current record when it is
  // still there (else on the same number). Only in browse state.
  void Resync();

  // ---- versioning
  void SetEnableVersioning(bool on);
  bool EnableVersioning() const;
  TDelta Delta() const;
  // Accepts the delta. Rollback first cancels an edit, then undoes the delta and re-reads
  // the records held.
  void Commit();
  void Rollback();

 protected:
  void InternalOpen() override;
  int InternalFetch(int count) override;
  void InternalClose() override;
  // The memory table's own post or delete: the edit buffer into the store, or the
  // current record out of it (into the delta when versioning is on).
  void InternalWrite(ui::TTriggerOperation operation) override;
  void AfterWrite(ui::TTriggerOperation operation) override;
  void WriteFailed(ui::TTriggerOperation operation) override;
  void HeldRecordsRemoved(int first, int count) override;
  void HeldRecordsDropping() override;

  // Appends rows to the store with the store locked: each value that is not Null becomes
  // what its field stores through RowValue (Null and Empty are stored as Null); each
  // record gets the next record id. A failure removes what this call appended and
  // propagates. Not versioned, and the records held are not changed (InternalFetch of a
  // table filled from a cursor appends, then lets this class fetch them). Not while
  // editing (contract). Answers the number of rows. Rows given up are moved into the
  // store, not copied.
  int AppendRows(const core::VariantArray& rows);
  int AppendRows(core::VariantArray&& rows);
  // Puts the values of row (converted as AppendRows does) into the store's record of the
  // record held at heldIndex, not versioned, and re-reads the records held: a record read
  // again from its source. A row it cannot take raises and leaves the record as it was.
  void ReplaceRow(int heldIndex, const core::Variant& row);
  // One value of a row (never Null or Empty) as the store keeps it for its field: the
  // field's own conversion (TField::ValueForWrite) by default. Raises as that does for a
  // value the field cannot take.
  virtual core::Variant RowValue(const ui::TField& field, core::Variant&& value);
  // The kinds of value (KindBit of each) for which RowValue of field is the field's own
  // conversion and nothing else, so that a row given up keeps each such value the field
  // takes unchanged (ui::TField::KeepsForWrite) without a call per value. None here: a
  // derived class that knows its RowValue names the kinds where that holds.
  virtual std::uint32_t RowValueFieldConversionKinds(const ui::TField& field) const;
  // The kinds of value for which RowValue of field answers the value itself, whatever it
  // is: a row given up keeps them without asking the field. None here.
  virtual std::uint32_t RowValueKeptKinds(const ui::TField& field) const;

 private:
  struct TPendingWrite;

  void EnsureFields();
  // What a load of many rows finds once per field, not per value: the field, its
  // RowValueFieldConversionKinds and its RowValueKeptKinds.
  struct TLoadField {
    const ui::TField* Field = nullptr;
    std::uint32_t PlainKinds = 0;
    std::uint32_t KeptKinds = 0;  // RowValueKeptKinds
  };
  // A row's values as the store keeps them (rowNo names it in messages); Row is a
  // const core::Variant (values copied) or a core::Variant given up (values moved).
  // load, when given, holds the TLoadField of each field.
  template <class Row>
  core::VariantArray ConvertRow(Row& row, int rowNo, const std::vector<TLoadField>* load = nullptr);
  // Row numbers in messages count from firstRowNo; Rows as Row above.
  template <class Rows>
  int AppendRowsLocked(Rows& rows, int firstRowNo);
  // AppendRowsLocked under the table's lock; a row that fails takes back every row appended.
  template <class Rows>
  int AppendRowsWhole(Rows& rows);
  void UndoAppends(std::size_t storeSize);
  int StorePositionForInsert(int heldIndex) const;
  std::int64_t HeldRecordID(int heldIndex) const;
  // Puts the values lent to the dataset back into the store's records, moved out of the
  // records held (which then go) or copied (which stay). With the store locked.
  void ReturnLentValues(bool moveOut);
  // Room for count more records held (the dataset's and their ids) before a fetch.
  void ReserveFetched(int count);

  std::shared_ptr<TMemTableData> data_;
  std::vector<std::int64_t> heldIds_;  // the record id of each record held, in order
  std::unique_ptr<TPendingWrite> pending_;
  bool takesFetched_ = false;
  bool lent_ = false;  // some records held have their values lent by the store
};

}  // namespace memtable
