// TDataSet: the dataset both connection kinds derive from. It holds the request (a
// query tree), the fields and the fetched records, the state and the cursor, and makes
// changes through its connection; the connection kind supplies the cursor and the
// physical write (the protected Internal... operations).
//
//   auto ds = connection.CreateDataSet();
//   ds->SetRequest(Cursor()->SetSelect(QuerySelect()->...->From("SETTINGS", "s")));
//   ds->Open();
//   for (; !ds->Eof(); ds->Next()) use(ds->FieldByName("КлючНастр").AsString());
//
// States: dsInactive (closed), dsBrowse, dsEdit, dsInsert. Insert/Append/Edit start an
// edit buffer; Post writes it, Cancel drops it; Delete removes the current record.
// A post or delete runs inside a transaction scope of the connection, through the
// connection's trigger registry when it offers one (triggers.h); a post first runs the
// compound keys registered under the dataset's name (compoundkeys.h), before that scope
// opens, so a refused duplicate leaves a caller's transaction usable; when anything raises,
// the transaction rolls back, the dataset keeps its state and its edit buffer, and the
// exception reaches the caller unchanged. Object events sent on the dataset:
// "E7V0KUIXJ" new record and "CW4PKB1OP" after insert (Insert/Append), "DU2TRKJT4"
// before post (a handler may still set fields or refuse), "6IB5XT53S" after post,
// "74WDSJ22H" after open, "KMYLGMPQY" after Rebuild; for data links (datalink.h):
// "DLNHWO289" after the cursor stood on another record (open, moves, delete, a
// cancelled insert, a sync), "J2DSFLDCH" after a field of the edit buffer was written
// (payload the TField*) and "J2DSSTATE" after the state changed; "DHFUMHV6X" when the
// fields are made (flag true) or dropped to make others (flag false). A dataset in a
// temporary state (SetTempState) sends none of these three.
//
// Calculated fields: a handler adds one (AddCalculatedField, usually from "DHFUMHV6X" with
// flag true, as the fields made anew drop those added before); each read of it sends
// "FQ7UXR3UX" on the dataset, whose handlers write the values of the record the dataset
// stands on or edits through the calculated fields' set_Value (only there: elsewhere a write
// raises EFieldError). They are read-only, hold nothing of the records and are not written to
// the database: FieldCount, Fields and the records count only the fields of the request,
// FindField and FieldByName find both.
//
// Fetching: records come in batches of 100 as the cursor moves (1000 while going to
// the last record), never more than FetchMaxRecords in all; a UniDirectional dataset
// drops the records it has passed.
// A dataset is bound to one connection at a time: binding another closes it, and the
// connection's close ("7GDP7VROA") and destruction ("9XPB7LCKW") close it too.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/saferef.h"
#include "core/variant.h"
#include "core/wbase.h"
#include "dataschema/field.h"
#include "dataschema/schemaspec.h"
#include "sqlmodel/fluent.h"
#include "ui/field.h"
#include "ui/interfaces.h"
#include "ui/triggers.h"

namespace stmtree {
class TSqlObject;
class TSqlQuery;
class TCursorSpecification;
class TQueryParams;
}  // namespace stmtree

namespace core {
struct TComEvent;
}

namespace ui {

class TDravoConnection;
class TDataSetContext;

extern const char* const evDataSetBeforePost;   // "DU2TRKJT4"
extern const char* const evDataSetAfterPost;    // "6IB5XT53S"
extern const char* const evDataSetNewRecord;    // "E7V0KUIXJ"
extern const char* const evDataSetAfterInsert;  // "CW4PKB1OP"
extern const char* const evDataSetAfterOpen;    // "74WDSJ22H"
extern const char* const evDataSetRebuild;      // "KMYLGMPQY"
extern const char* const evDataSetAfterScroll;  // "DLNHWO289"
extern const char* const evDataSetFieldChange;  // "J2DSFLDCH" (payload TField*)
// Object event of a dataset after one of its rows was deleted: the rows it shows changed
// (a post has "6IB5XT53S"); no payload. Sections that show the dataset re-read what depends
// on its rows.
extern const char* const evDataSetRowsChanged;  // "CJDBE4JEX"
extern const char* const evDataSetStateChange;  // "J2DSSTATE"
// An edit or insert was cancelled (after the state change and, for an insert, the scroll).
extern const char* const evDataSetAfterCancel;  // "J2DSCANCL"
// A new record is about to be started (Insert, Append), in browse state still: a
// handler that raises refuses it.
extern const char* const evDataSetBeforeInsert;  // "DTTRXIJ13"
// Object event: the dataset binds its fields (payload TDataSetBindFieldsData*).
extern const char* const evDataSetBindFields;  // "DHFUMHV6X"
// Object event: the values of the calculated fields are asked for the current record; no payload.
extern const char* const evDataSetCalcFields;  // "FQ7UXR3UX"

struct TDataSetBindFieldsData {
  // True once new fields are made; false before the fields the dataset had are dropped.
  bool Flag = false;
};

// A refusal of a dataset operation in the state it is in.
class EDataSetError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EDataSetError"; }
};

enum TDataSetState : std::uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert };

// The dataset interface of the framework: request, fields, connection, table and
// record identity.
class IDBDataSet {
 public:
  virtual ~IDBDataSet() = default;
  virtual void SetFieldsInfo(const dataschema::IFieldSpecArray& fieldSpecs) = 0;
  virtual dataschema::IFieldSpecArray GetFieldsInfo() const = 0;
  virtual void SetCommand(std::unique_ptr<stmtree::TSqlObject> command) = 0;
  virtual bool GetForceRequest() const = 0;
  virtual void SetForceRequest(bool on) = 0;
  virtual stmtree::TQueryParams* GetParametrs() = 0;
  virtual bool GetUniDirectional() const = 0;
  virtual void SetUniDirectional(bool on) = 0;
  virtual std::int32_t GetFetchMaxRecords() const = 0;
  virtual void SetFetchMaxRecords(std::int32_t count) = 0;
  virtual void SetRequest(std::unique_ptr<stmtree::TCursorSpecification> request) = 0;
  virtual void SetRequest(const stmtree::ICursorSpecificationPtr& request) = 0;
  virtual std::unique_ptr<stmtree::TCursorSpecification> ExtractRequest() = 0;
  virtual stmtree::TSqlQuery* GetRequest() = 0;
  virtual void SyncByRecID(const std::string& recId) = 0;
  virtual void SyncByKeyValue(const std::string& keyName, const core::Variant& value) = 0;
  virtual TDravoConnection* GetDBConnection() const = 0;
  virtual void SetDBConnection(TDravoConnection* connection) = 0;
  virtual std::string GetTableName() const = 0;
  virtual void SetTableName(const std::string& name) = 0;
  virtual std::string GetRecId() const = 0;
};

// Re-running a dataset's request (interface id {1F5691C8-77DA-4F8B-AB38-BD70F873BFB3}).
class IRequeryDataSet {
 public:
  static constexpr const char* kIID = "{1F5691C8-77DA-4F8B-AB38-BD70F873BFB3}";
  virtual ~IRequeryDataSet() = default;
  // Closes and opens again with the same request; a requery called from inside its own
  // run fails a contract.
  virtual void Requery() = 0;
};

// The table a dataset reads (interface id {AE888DED-5735-4255-9AC4-CE2B01298DB5}): offered by
// a dataset that names a table or database object, not by one that reads none.
class ITableNameDataSet {
 public:
  static constexpr const char* kIID = "{AE888DED-5735-4255-9AC4-CE2B01298DB5}";
  virtual ~ITableNameDataSet() = default;
  virtual std::string GetTableName() const = 0;
};

// A dataset that keeps its posts and deletes in memory until a later resolve (a server
// dataset of the application server's connection) answers this interface id. Switched on,
// each post and delete is written to the database at once, in the post's transaction and
// through the connection's triggers, as code that writes records on that connection needs.
class IWriteAtOnceDataSet {
 public:
  static constexpr const char* kIID = "{6E1B7F0A-3C52-4D8E-9A41-2F7C5B0D8E13}";
  virtual ~IWriteAtOnceDataSet() = default;
  virtual void SetWriteAtOnce(bool on) = 0;
};
// Switches a dataset that answers IWriteAtOnceDataSet to writing at once; other datasets
// write at once anyway.
void WriteAtOnce(TDataSet& dataSet);

class TDataSet : public core::TWBaseClass,
                 public IDBDataSet,
                 public IRequeryDataSet,
                 public ITableNameDataSet,
                 public dataschema::IFieldSource,
                 public IInterfaceProvider {
 public:
  static constexpr std::int32_t kUnlimitedRecords = std::numeric_limits<std::int32_t>::max();
  static constexpr int kFetchBatch = 100;
  static constexpr int kFetchBatchToLast = 1000;  // while going to the last record

  explicit TDataSet(TDravoConnection* connection = nullptr);
  ~TDataSet() override;
  const char* ClassName() const override { return "TDataSet"; }

  // ---- connection and table
  TDravoConnection* GetDBConnection() const override { return connection_.Get(); }
  void SetDBConnection(TDravoConnection* connection) override;
  // The connection's NULL convention (true when there is no connection).
  bool UseStandartNulls() const;
  std::string GetTableName() const override { return tableName_; }
  // Looks the table up in the connection's dictionary when it has one.
  void SetTableName(const std::string& name) override;
  dataschema::ITableSpecPtr GetTableSpec() const { return tableSpec_; }

  // ---- request
  void SetRequest(std::unique_ptr<stmtree::TCursorSpecification> request) override;
  void SetRequest(const stmtree::ICursorSpecificationPtr& request) override;
  std::unique_ptr<stmtree::TCursorSpecification> ExtractRequest() override;
  stmtree::TSqlQuery* GetRequest() override;
  void SetCommand(std::unique_ptr<stmtree::TSqlObject> command) override;
  stmtree::TSqlObject* GetCommand() const { return command_.get(); }
  stmtree::TQueryParams* GetParametrs() override;
  bool GetForceRequest() const override { return forceRequest_; }
  void SetForceRequest(bool on) override { forceRequest_ = on; }
  bool GetUniDirectional() const override { return uniDirectional_; }
  void SetUniDirectional(bool on) override { uniDirectional_ = on; }
  std::int32_t GetFetchMaxRecords() const override { return fetchMaxRecords_; }
  void SetFetchMaxRecords(std::int32_t count) override { fetchMaxRecords_ = count; }

  // ---- fields
  void SetFieldsInfo(const dataschema::IFieldSpecArray& fieldSpecs) override;
  dataschema::IFieldSpecArray GetFieldsInfo() const override;
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Fields(int index) const;
  TField* FindField(std::string_view name) const override;
  // Raises core::EError "Поле %s не найдено" when there is no such field.
  TField& FieldByName(std::string_view name) const override;
  // A calculated field of the description (its TableName and Spec are left empty); it lives
  // until the fields are made anew. A field of that name already there fails a contract.
  TField& AddCalculatedField(TFieldInfo info);
  int CalculatedFieldCount() const { return static_cast<int>(calculated_.size()); }
  TField& CalculatedFields(int index) const;
  bool IsCalculatedField(const TField& field) const;

  // ---- state and cursor
  TDataSetState State() const { return state_; }
  bool Active() const { return state_ != dsInactive; }
  void Open();
  void Close();
  // Opens with the structure only: no record is fetched.
  void OpenEmpty();
  void Requery() override;
  // Requery, then "KMYLGMPQY" on the dataset.
  void Rebuild();
  void First();
  void Next();
  void Prior();
  // Fetches up to FetchMaxRecords and stands on the last record.
  void Last();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  bool IsEmpty() const { return records_.empty(); }
  // The number of records held (fetched and not dropped).
  int RecordCount() const { return static_cast<int>(records_.size()); }
  // 1-based number of the current record counted from the first record fetched; 0 when none.
  int RecNo() const;

  // ---- changes
  void Insert();
  void Append();
  void Edit();
  void Post();
  void Cancel();
  // The edit under way counts as a change even when no value differs: its post writes
  // (and runs the write's triggers) instead of being dropped as empty.
  void ForceModified();
  void Delete();
  // Drops the current record from the records held without deleting it in the database.
  void ExcludeRow();

  // ---- record identity
  // The serialised record id of the current record (record-id fields of the table description);
  // "" when there is no current record or no table description.
  std::string GetRecId() const override;
  // The table's single record-id field; "" when not connected or the id is compound.
  std::string GetRecIDFieldName() const;
  // Replace the records by the one record of the table whose record id (key field) has
  // the value; the dataset's own request stays.
  void SyncByRecID(const std::string& recId) override;
  void SyncByKeyValue(const std::string& keyName, const core::Variant& value) override;

  // ---- contexts that travel with the dataset's requests (datasetcontext.h)
  void AddContext(std::unique_ptr<TDataSetContext> context);
  // Removes the context of that id; false when the dataset has none.
  bool RemoveContext(const std::string& id);
  const std::vector<std::unique_ptr<TDataSetContext>>& Contexts() const { return contexts_; }

  void* GetInterface(std::string_view iid) override;

  // ---- what TField reads and writes
  core::Variant FieldValue(int index) const;
  core::Variant FieldOldValue(int index) const;
  void SetFieldValue(int index, core::Variant value);
  // A calculated field's value: written only while "FQ7UXR3UX" is being answered.
  void SetCalculatedValue(int index, core::Variant value);

 protected:
  // ---- what a connection kind supplies
  // Prepares the cursor of GetRequest() (or of the command); sets the fields with
  // SetupFields unless they are to stay as they are.
  virtual void InternalOpen() = 0;
  // Appends up to count records with AppendFetchedRecord; returns how many it appended
  // (fewer than count: the cursor has ended).
  virtual int InternalFetch(int count) = 0;
  virtual void InternalClose() {}
  // Writes the edit buffer (toInsert, toUpdate) or deletes the current record
  // (toDelete) in the database. An insert may put generated key values into the buffer
  // with SetBufferValue.
  virtual void InternalWrite(TTriggerOperation operation) = 0;
  // Runs before InternalOpen (a table builds its request here).
  virtual void DoBeforeOpen() {}
  // The field object of a description: time fields and byte fields get their kinds.
  virtual std::unique_ptr<TField> CreateField(const TFieldInfo& info, int index);

  void SetupFields(const TFieldInfoList& infos);
  const TFieldInfoList& FieldInfos() const { return fieldInfos_; }
  void AppendFetchedRecord(const std::vector<core::Variant>& values);
  void AppendFetchedRecord(std::vector<core::Variant>&& values);
  // Room for count more records before a batch of them is appended.
  void ReserveFetchedRecords(int count);
  // The edit buffer's values (insert or edit state) and the current record's.
  const std::vector<core::Variant>& EditBuffer() const { return buffer_; }
  void SetBufferValue(int index, core::Variant value);
  const std::vector<core::Variant>& CurrentRecord() const;
  // Takes a request the dataset built itself (ForceRequest unchanged).
  void SetBuiltRequest(std::unique_ptr<stmtree::TSqlQuery> query);
  // True once the cursor has given its last record.
  bool CursorEnded() const { return cursorEnded_; }
  // True while OpenEmpty opens the dataset.
  bool OpeningEmpty() const { return openingEmpty_; }
  // Whether a post of the edit state writes; false cancels the edit instead (a connection
  // kind that sends each write to a server skips an edit that changed nothing).
  virtual bool PostNeeded() const { return true; }
  bool ForcedModified() const { return forcedModified_; }
  // After a post or delete has written (the total count of a table follows it).
  virtual void AfterWrite(TTriggerOperation operation) {}
  // Tells the connection that records of the dataset's table changed ("759SGJBMK", a
  // notice of kind 0 followed by the table name), after every post and delete.
  void NoticeRecordsChanged();
  // Builds a one-record request of the table for SyncBy...; the connection kind may
  // answer it differently.
  virtual void SyncByCondition(const std::vector<std::string>& keyFields, const std::vector<core::Variant>& values);
  // Opens the dataset again on that request, once: its own request stays for later opens.
  void OpenOnceWith(std::unique_ptr<stmtree::TSqlObject> request);

  // ---- for a dataset that keeps its records in a store of its own (a memory table)
  // The index of the current record among the records held; -1 when there is none.
  int CurrentIndex() const { return current_; }
  // In insert state: the index among the records held at which a post puts the record.
  int InsertIndex() const;
  // Records held were dropped without a write (ExcludeRow, or a UniDirectional dataset
  // passing them); first is the index of the first of them before the drop.
  virtual void HeldRecordsRemoved(int first, int count) {}
  // Above 0 while the dataset holds one batch of records at a time: it fetches that many
  // at once, and the records it holds go once the next batch has come (RecNo keeps
  // counting; First is then refused as on a UniDirectional dataset). 0: all are kept.
  virtual int KeptBatchSize() const { return 0; }
  // A post or delete failed after its transaction began (a trigger, the write or the
  // commit raised): whatever InternalWrite already did must be undone.
  virtual void WriteFailed(TTriggerOperation operation) {}
  // Puts the dataset into a state without events, triggers or writes, for code that fills
  // the edit buffer itself through the fields (dsInsert: a buffer of Nulls); answers the
  // state it was in, which RestoreState puts back (dropping the buffer).
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState previous);
  // The edit buffer filled in a temporary state, moved out: RestoreState then follows.
  std::vector<core::Variant> TakeEditBuffer() { return std::move(buffer_); }
  // Replaces the records held (the dataset's own store changed under them) and stands on
  // the record at index current (clamped; none when there are no records); the cursor
  // may still give more.
  void ReplaceHeldRecords(std::vector<std::vector<core::Variant>> records, int current);
  // Moves the records held out, for a dataset that hands them on whole before it closes:
  // it then holds none and stands on no record (the cursor may still give more). Only in
  // browse state; HeldRecordsRemoved is not called (the caller tidies its own store).
  std::vector<std::vector<core::Variant>> TakeHeldRecords();
  // The values of the record held at index, for a store that lends its records' values to
  // the dataset instead of copying them, and takes them back.
  std::vector<core::Variant>& HeldRecordValues(int index) { return records_.at(static_cast<std::size_t>(index)); }
  // Close (and an Open that fails) is about to drop every record held: a store that lent
  // them takes their values back here (HeldRecordValues).
  virtual void HeldRecordsDropping() {}

 private:
  void CheckActive() const;
  void CheckBrowseMode();
  // The data-link events; none in a temporary state.
  void SetState(TDataSetState state);
  void NotifyScrolled();
  bool FetchMore(int batchSize = kFetchBatch);
  void DropPassedRecords();
  void WriteThroughConnection(TTriggerOperation operation);
  void SetObjectQuery(std::unique_ptr<stmtree::TSqlQuery> query);
  void OnCloseConnection(core::TComEvent& event);
  void OnTerminateConnection(core::TComEvent& event);
  // Index of a field among the calculated ones; -1 for a field of the request.
  int CalculatedIndex(int fieldIndex) const;
  core::Variant CalculatedValue(int calculated) const;

  core::TSafeRef<TDravoConnection> connection_;
  std::string tableName_;
  dataschema::ITableSpecPtr tableSpec_;
  std::unique_ptr<stmtree::TSqlQuery> query_;
  std::unique_ptr<stmtree::TSqlObject> command_;
  bool forceRequest_ = false;
  bool uniDirectional_ = false;
  bool forcedModified_ = false;  // ForceModified for the edit under way
  std::int32_t fetchMaxRecords_ = kUnlimitedRecords;
  dataschema::IFieldSpecArray fieldSpecs_;
  TFieldInfoList fieldInfos_;
  std::vector<std::unique_ptr<TField>> fields_;
  std::vector<std::unique_ptr<TField>> calculated_;
  // The values the last "FQ7UXR3UX" gave; being written while calculating_.
  mutable std::vector<core::Variant> calculatedValues_;
  mutable bool calculating_ = false;
  std::vector<std::vector<core::Variant>> records_;
  std::vector<core::Variant> buffer_;
  int current_ = -1;
  int dropped_ = 0;
  int insertAt_ = -1;
  bool eof_ = true;
  bool bof_ = true;
  bool cursorEnded_ = true;
  bool requerying_ = false;
  bool openingEmpty_ = false;
  bool tempState_ = false;
  TDataSetState state_ = dsInactive;
  std::vector<std::unique_ptr<TDataSetContext>> contexts_;
};

}  // namespace ui
