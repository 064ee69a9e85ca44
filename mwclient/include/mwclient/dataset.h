// TDravoDBkbmMW_DataSet: the dataset of the middleware client connection (connection.h). A
// client query of the middleware platform (mw::TkbmMWClientQuery) that takes its statement as
// a query tree, sends it to the connection's data service, fetches rows in batches, and sends
// each post or delete back inside a transaction of the connection.
//
// Request attributes: "TABLENAME" and "SCHEMA" with open and fetch; "CLIENT_DATASET_CONTEXT"
// (ui::GetDataSetContextText) with open and resolve, left set; "CURSORID",
// "CURSORDESCRIPTION" and "FIELDSDESCRIPTION" (the open's answer) with a fetch;
// "ObjectQuery" with open and execute when the dataset has a request: the dataset's query
// container (a clone of the request, ui::TSqlObjectContainer) as a core::Variant object
// handle, which the in-process service reads and which goes empty once the dataset drops the
// container; "ATTRIBUTES" with resolve (the dataset's value attributes as core/attrtext.h
// writes them; the answer's "ATTRIBUTES" become the dataset's, so that what the server's
// triggers set comes back). The connection's running-request counter is raised around open,
// fetch, execute and resolve, also when they raise. An execute's "OUTPUTPARAMS" answer
// ([name, value] pairs) sets the values of the statement's parameters of those names.
//
// Record re-reads: SyncByRecID and SyncByKeyValue open the dataset again on the records of
// its table that the server finds by "SYNCQUERY" = "SYNCQUERY", "SYNCKEYNAME" (absent for
// the record id) and "SYNCKEYVALUE" (the serialised record id, or the key value as text,
// a code in hexadecimal); the server answers every field of the table. A re-read by
// record id also sends "FIELDSDESCRIPTION" when the dataset has fields; one by key leaves
// that attribute as it was. The dataset's own request stays for the next open. A key the
// server refuses leaves the dataset closed.
//
// Fetch policy: batches of 100 rows, 1000 while going to the last record; a fetch never asks
// for more than FetchMaxRecords less the records held. A fetch after the connection logged
// out and in again finds the cursor gone with the old session: it sends the object event
// "IZHOSVG58" on the dataset, whose default raises EkbmMWDataSetCursorWasClosed; a handler
// that answers it makes the fetch bring nothing.
//
// Writes: an edit that changed no field is cancelled, not sent. The error table a resolve
// answers is mapped by row type: 0 core::EError, 2 a middleware exception 0x200FFFE, 4
// ERecordModifiedOrDeletedByOtherUser, 5 EUniqueFieldDuplicate (message and data), 3
// ui::ECompoundError (a compound key of the server found a duplicate: its message, and the
// key's table as a fourth element of the row when given); any other type fails the write
// with an error naming the type. A failed write leaves the dataset as before the post:
// the record unchanged, the edit state and buffer kept.
//
// Database objects: ResolveObjectChange sends one change of a database object's record as
// "RESOLVE" under the object's name, with the object's field names, its value attributes
// and its contexts; the server writes it through its own object dataset (its triggers
// around the parts' writes) and the answer's record and attributes come back as a post's.
//
// Re-read after a post: unless the request was forced on the dataset (a table builds its
// own), each post reads the record again from the server (SafeRefresh), so that what the
// server stored (empty values for absent ones, what its triggers set) shows at once; a
// record the server no longer finds then stays as posted.
//
// Fields: the dataset answers its own "DHFUMHV6X" (ui::evDataSetBindFields) when new
// fields are bound, except while it takes them from the server's description at open.
//
// Closing sends "CLOSECURSOR" [cursor id] while the session that opened the cursor is still
// the connection's; a closed session is ignored.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "middleware/clientquery.h"
#include "ui/sqlobjectcontainer.h"

namespace mwclient {

class TDravoDBkbmMW_Connection;

extern const char* const evCursorWasClosed;  // "IZHOSVG58"
// The text of ERecordModifiedOrDeletedByOtherUser when a re-read finds no record (id, table).
extern const char* const SRecordGone;
extern const char* const evExtractTableSpec;  // "II0L3L4FT"

// Payload of "II0L3L4FT": the dataset asked about and its table description.
struct TExtractTableSpecData {
  ui::TDataSet* DataSet = nullptr;
  dataschema::ITableSpecPtr TableSpec;
};

// Request attributes of the dataset.
extern const char* const kAttrTableName;             // "TABLENAME"
extern const char* const kAttrSchema;                // "SCHEMA"
extern const char* const kAttrClientDataSetContext;  // "CLIENT_DATASET_CONTEXT"
extern const char* const kAttrCursorDescription;     // "CURSORDESCRIPTION"
extern const char* const kAttrObjectQuery;           // "ObjectQuery"
extern const char* const kAttrAttributes;            // "ATTRIBUTES"
extern const char* const kAttrOutputParams;          // "OUTPUTPARAMS"
extern const char* const kAttrSyncQuery;             // "SYNCQUERY" (also its value)
extern const char* const kAttrSyncKeyName;           // "SYNCKEYNAME"
extern const char* const kAttrSyncKeyValue;          // "SYNCKEYVALUE"

// Error-table row types.
constexpr int kErrorRowGeneral = 0;
constexpr int kErrorRowMiddleware = 2;
constexpr int kErrorRowCompound = 3;
constexpr int kErrorRowModifiedByOther = 4;
constexpr int kErrorRowUniqueDuplicate = 5;

class TDravoDBkbmMW_DataSet : public mw::TkbmMWClientQuery {
 public:
  explicit TDravoDBkbmMW_DataSet(ui::TDravoConnection* connection = nullptr);
  ~TDravoDBkbmMW_DataSet() override;
  const char* ClassName() const override { return "TDravoDBkbmMW_DataSet"; }

  TDravoDBkbmMW_Connection* Connection() const;
  // The connection's session id when the dataset last opened.
  const std::string& SessionIdAtOpen() const { return sessionIdAtOpen_; }
  // The container "ObjectQuery" refers to (nullptr before the first open with a request).
  ui::TSqlObjectContainer* QueryContainer() const { return container_.get(); }

  core::Variant Execute() override;
  void Resolve() override;
  // The change of object (ui::IDBObjectWriteConnection::WriteDBObjectChange): answers the
  // record as the server wrote it, in the object's field order (empty after a delete).
  std::vector<core::Variant> ResolveObjectChange(ui::TDataSet& object, ui::TTriggerOperation operation,
                                                 const std::vector<core::Variant>& before,
                                                 const std::vector<core::Variant>& after);

  void SyncByRecID(const std::string& recId) override;
  void SyncByKeyValue(const std::string& keyName, const core::Variant& value) override;

  // Re-read of the record just posted (true from construction); a dataset whose request
  // was forced on it never re-reads.
  bool GetRefreshAfterPost() const { return refreshAfterPost_; }
  void SetRefreshAfterPost(bool on) { refreshAfterPost_ = on; }
  // Reads the current record again from the server by its record id (all fields of the
  // table, the dataset's taken by name); nothing without a current record. The dataset
  // must read its table by name: no request of its own and a table name (contract). A
  // record the server no longer has leaves the record held as it is and raises
  // ERecordModifiedOrDeletedByOtherUser.
  virtual void SafeRefresh();

 protected:
  void PerformQuery() override;
  int PerformFetchNextRecords(int count) override;
  void PerformProcessErrorTable(const core::VariantArray& errorTable) override;
  void InternalClose() override;
  bool PostNeeded() const override;
  void AfterPerformExecute(const core::Variant& result) override;
  // The fields come from the server's description while the dataset's own "DHFUMHV6X"
  // handler is away, so that handlers of the event see the binding unanswered.
  void InternalCreateFieldsOnOpen() override;
  // After a post: the re-read of the record (GetRefreshAfterPost).
  void AfterWrite(ui::TTriggerOperation operation) override;
  // The first record of source as a row of this dataset's fields, taken by name (Null
  // for a field source lacks); Null when source holds no record.
  core::Variant RowOfFields(TDravoDBkbmMW_DataSet& source);
  // Reads the current record again; raiseWhenGone false keeps a record the server does
  // not find as it is. Nothing without a current record or without a record id.
  virtual void RefreshCurrentRecord(bool raiseWhenGone);

 private:
  // Pool, service, state id and session of the connection, before a request.
  void ApplyConnectionSettings();
  // After a resolve: the written record of its one change (writtenRow_) and what the
  // server's triggers left in the attributes, which become holder's.
  void TakeResolveAnswer(int fieldCount, core::TWBaseClass& holder);
  void SerializeObjectQueryAsAttribute();
  void SetCommonAttributes();
  // Opens again on the records the server finds by the key (empty keyName: the record id).
  void SyncByKey(const std::string& keyName, const std::string& keyValue);
  void hnd_ExtractTableSpec(core::TComEvent& event);
  // "DHFUMHV6X" of the dataset itself: answers the binding of new fields.
  void hnd_DataSet_BindFields(core::TComEvent& event);

  std::string sessionIdAtOpen_;
  std::string fieldsDescription_;  // the open's answer, sent with each fetch
  std::unique_ptr<ui::TSqlObjectContainer> container_;
  bool syncOpen_ = false;  // the open of a re-read: "FIELDSDESCRIPTION" stays as set
  bool refreshAfterPost_ = true;
  core::Variant writtenRow_;  // the last post's record as the server wrote it
};

// Installs (true) or removes (false) the unit's "3WWJBGIO9" handler: the dictionary of any
// middleware client connection or of the connection of a dataset bound to one.
void SetupExtractSchemaSpecHandler(bool install);

}  // namespace mwclient
