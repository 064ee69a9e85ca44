/*
 * Ties the Java query dataset to its connection, to the dictionary and to the database writes.
 * Attaching a connection passes on its pool, session and async manager; opening builds the
 * fetch-record query first and takes over the field definitions afterwards. A write goes to the
 * database through a resolver before the memory table changes, when commitDataChange_ is on. The
 * support objects work on the dataset they belong to, and the dataset's overrides forward to them,
 * so they call its Base or qualified methods where a plain call would come straight back.
 */
#include "connection/javadataset.h"

#include "appserverbridge/javaconnection.h"
#include "connection/javaresolver.h"
#include "core/casefold.h"
#include "core/events.h"
#include "dataschema/fieldtypes.h"
#include "mwhost/serverconnection.h"
#include "sqlmodel/stmtree.h"
#include "ui/connection.h"

namespace apsbridge {

namespace {

// "3WWJBGIO9" for any Java dataset or connection: the connection's schema description.
void ExtractJavaSchemaSpec(void*, core::TComEvent& event) {
  auto* data = event.DataAs<mwhost::TExtractSchemaSpecData>();
  if (!data || !data->Object) return;
  TDravoDBJava_Connection* connection = nullptr;
  if (auto* dataSet = dynamic_cast<TDravoDBJava_DataSet*>(data->Object))
    connection = dataSet->GetDravoDBJavaConnection();
  else
    connection = dynamic_cast<TDravoDBJava_Connection*>(data->Object);
  // A dataset without a Java connection, or an object of another kind, leaves the event unhandled
  // for other handlers.
  if (!connection) return;
  data->SchemaSpec = connection->GetDBSchemaSpec();
  event.Handled = true;
}

}  // namespace

void SetupJavaSchemaSpecHandler(bool install) {
  // Both branches build the handler from the same function, so removal names the same handler that
  // installation added.
  const core::TEventHandler handler = core::ProcToEventHandler(&ExtractJavaSchemaSpec);
  if (install)
    core::InstallAppEventHandler(mwhost::TDravoDBkbmMWServer_Connection::evExtractDBSchemaSpec, handler);
  else
    core::RemoveAppEventHandler(mwhost::TDravoDBkbmMWServer_Connection::evExtractDBSchemaSpec, handler);
}

// ---- dataset support ---------------------------------------------------------------------------

TkbmMWJavaServerDravoDataSetSupport::~TkbmMWJavaServerDravoDataSetSupport() = default;

void TkbmMWJavaServerDravoDataSetSupport::SetDBConnection(ui::TDravoConnection* connection) {
  // The Base method is needed because the dataset's SetDBConnection forwards here and would
  // recurse without end. It also comes first, so that Connection() already answers the new
  // connection.
  dataSet_.BaseSetDBConnection(connection);
  auto* java = dynamic_cast<TDravoDBJava_Connection*>(connection);
  // For a null or non-Java connection the pool, session and async manager stay as they were.
  if (!java) return;
  dataSet_.SetConnectionPool(java->ConnectionPool());
  dataSet_.SetSessionID(java->JavaSessionId());
  dataSet_.SetAsyncManager(java->JavaAsyncManager());
}

ui::TDravoConnection* TkbmMWJavaServerDravoDataSetSupport::Connection() const { return dataSet_.GetDBConnection(); }

std::string TkbmMWJavaServerDravoDataSetSupport::GetTableName() const {
  // Qualified for the same reason: the dataset's own GetTableName calls this method.
  return dataSet_.TkbmMWJavaDBQuery::GetTableName();
}

void TkbmMWJavaServerDravoDataSetSupport::SetTableName(const std::string& name) { dataSet_.BaseSetTableName(name); }

void TkbmMWJavaServerDravoDataSetSupport::CreateFetchRecordQuery() {
  // Dropped first, so a query made for an earlier table does not survive when the present one has
  // no description.
  fetchRecordQuery_.reset();
  if (dataschema::ITableSpecPtr table = dataSet_.GetTableSpec())
    fetchRecordQuery_ = ui::MakeFetchRecordQuery(*table, dataSet_.Layout());
}

// ---- fields support ----------------------------------------------------------------------------

bool TkbmMWServerDataSetDravoFieldsSupport::TryPrepareFieldDef(ui::TFieldInfo& fieldDef,
                                                               const mwhost::TJavaDBColumnDescription& column) const {
  dataschema::ITableSpecPtr table = dataSet_.GetTableSpec();
  if (!table) return false;
  // The dictionary name is tried first. Only if it finds nothing are the native names compared,
  // and the first match is kept, since the test of spec stops later ones from replacing it.
  dataschema::IFieldSpecPtr spec = table->FindField(column.ColumnLabel);
  // A column read without an alias comes labelled with its native name; the dataset's
  // field takes the dictionary's name all the same, which its writes and record id use.
  for (const dataschema::IFieldSpecPtr& field : table->Fields())
    if (!spec && core::SameText(field->NativeName(), column.ColumnLabel)) spec = field;
  // A false answer leaves fieldDef untouched, and InternalSetupFieldDef then lets the base class
  // describe the column.
  if (!spec) return false;
  fieldDef = ui::TFieldInfo::FromSpec(spec);
  return true;
}

void TkbmMWServerDataSetDravoFieldsSupport::PrepareFields() { fields_ = dataSet_.FieldDefs(); }

// ---- commit-data-change support ---------------------------------------------------------------

TkbmMWServerICommitDataChangeSupport::TkbmMWServerICommitDataChangeSupport(TDravoDBJava_DataSet& dataSet)
    : dataSet_(dataSet) {}

TkbmMWServerICommitDataChangeSupport::~TkbmMWServerICommitDataChangeSupport() = default;

void TkbmMWServerICommitDataChangeSupport::CommitDataChange(ui::TTriggerOperation operation, core::VariantArray before,
                                                            core::VariantArray after) {
  memtable::TDeltaEntry change;
  // Any operation other than insert or update counts as a delete.
  change.Kind = operation == ui::toInsert   ? memtable::TChangeKind::Inserted
                : operation == ui::toUpdate ? memtable::TChangeKind::Modified
                                            : memtable::TChangeKind::Deleted;
  change.OldValues = std::move(before);
  change.NewValues = std::move(after);
  // The resolver is made at the first change and kept for the following ones, so a dataset that is
  // only read never creates it.
  if (!resolver_) resolver_ = std::make_unique<TkbmMWDravoJavaDBResolver>(dataSet_);
  resolver_->ResolveChange(change);
}

// ---- common SQL wrapper ------------------------------------------------------------------------

stmtree::TSqlQuery* TCommonSQLDataSetWrapper::GetRequest() { return dataSet_.GetRequest(); }
// The wrapper keeps no copy of these settings, so both sides always see the same values. The
// request's ownership passes on to the dataset.
void TCommonSQLDataSetWrapper::SetRequest(std::unique_ptr<stmtree::TCursorSpecification> request) {
  dataSet_.SetRequest(std::move(request));
}
bool TCommonSQLDataSetWrapper::GetForceRequest() const { return dataSet_.GetForceRequest(); }
void TCommonSQLDataSetWrapper::SetForceRequest(bool on) { dataSet_.SetForceRequest(on); }
int TCommonSQLDataSetWrapper::GetFetchLimit() const { return dataSet_.GetFetchLimit(); }
void TCommonSQLDataSetWrapper::SetFetchLimit(int limit) { dataSet_.SetFetchLimit(limit); }
bool TCommonSQLDataSetWrapper::GetUniDirectional() const { return dataSet_.GetUniDirectional(); }
void TCommonSQLDataSetWrapper::SetUniDirectional(bool on) { dataSet_.SetUniDirectional(on); }

// ---- dataset -----------------------------------------------------------------------------------

TDravoDBJava_DataSet::TDravoDBJava_DataSet(ui::TDravoConnection* connection)
    : TkbmMWJavaDBQuery(connection), support_(std::make_unique<TkbmMWJavaServerDravoDataSetSupport>(*this)) {
  // The base constructor has the connection already, but the pool, session and async manager are
  // handed over only by this call.
  if (connection) support_->SetDBConnection(connection);
}

// Closing must happen here: once the base destructor runs, virtual calls no longer reach this
// class's InternalClose, and the support members are gone.
TDravoDBJava_DataSet::~TDravoDBJava_DataSet() { Close(); }

TDravoDBJava_Connection* TDravoDBJava_DataSet::GetDravoDBJavaConnection() const {
  return dynamic_cast<TDravoDBJava_Connection*>(support_->Connection());
}

void TDravoDBJava_DataSet::SetDBConnection(ui::TDravoConnection* connection) { support_->SetDBConnection(connection); }

std::string TDravoDBJava_DataSet::GetTableName() const { return support_->GetTableName(); }

void TDravoDBJava_DataSet::SetTableName(const std::string& name) { support_->SetTableName(name); }

bool TDravoDBJava_DataSet::GetFieldData(const ui::TField& field, core::Variant* value) {
  const core::Variant own = field.get_Value();
  // A caller that wants the value gets it as stored, and the result then tells only whether that
  // value is empty or NULL. The stricter test below serves pure null tests on a database without
  // standard nulls. For a number field holding 0, a call with a pointer gives 0 and true, while a
  // call without one can answer false.
  if (value || UseStandartNulls() || inGetFieldData_) {
    if (value) *value = own;
    return !own.IsEmptyOrNull();
  }
  // SFieldIsNull may ask the field for its data again. The flag makes such a nested call answer
  // from the stored value instead of recursing. It is one flag for the whole dataset, not one per
  // field.
  inGetFieldData_ = true;
  bool hasData = !own.IsEmptyOrNull();
  try {
    // Booleans are left out of the test, because their empty value, false, is a real answer.
    if (hasData && !dataschema::IsBooleanDataType(field.DataType()) && ui::SFieldIsNull(field)) hasData = false;
  } catch (...) {
    // Without this reset, one exception would leave all later null tests of the dataset on the
    // stored-value path.
    inGetFieldData_ = false;
    throw;
  }
  inGetFieldData_ = false;
  return hasData;
}

void TDravoDBJava_DataSet::DoBeforeOpen() {
  TkbmMWJavaDBQuery::DoBeforeOpen();
  support_->CreateFetchRecordQuery();
}

void TDravoDBJava_DataSet::InternalOpen() {
  TkbmMWJavaDBQuery::InternalOpen();
  // The definitions are taken after the base open, which is when the columns are known.
  fieldsSupport_.PrepareFields();
}

void TDravoDBJava_DataSet::InternalClose() {
  // The reverse order of opening: the support's field list is emptied before the base closes.
  fieldsSupport_.Clear();
  TkbmMWJavaDBQuery::InternalClose();
}

void* TDravoDBJava_DataSet::GetInterface(std::string_view iid) {
  // The cast to the interface comes before the conversion to void*, because the interface's
  // address may differ from the object's. The caller must cast back to that same interface type.
  if (iid == ui::IWriteAtOnceDataSet::kIID) return static_cast<ui::IWriteAtOnceDataSet*>(this);
  return TkbmMWJavaDBQuery::GetInterface(iid);
}

void TDravoDBJava_DataSet::InternalWrite(ui::TTriggerOperation operation) {
  if (commitDataChange_) {
    // The database first: when it refuses, the memory table has not changed.
    core::VariantArray before, after;
    // An insert has no earlier record and a delete has no new one, so that side stays empty; an
    // update sends both. The arrays moved on are local, so the base write still finds its own
    // buffer.
    if (operation != ui::toInsert) before = CurrentRecord();
    if (operation != ui::toDelete) after = EditBuffer();
    commitSupport_.CommitDataChange(operation, std::move(before), std::move(after));
  }
  // Reached only if the database accepted the change, since an exception above skips it. With
  // commitDataChange_ off, this is the only step and no change is sent from here.
  TkbmMWJavaDBQuery::InternalWrite(operation);
}

void TDravoDBJava_DataSet::InternalSetupFieldDef(ui::TFieldInfo& fieldDef,
                                                 const mwhost::TJavaDBColumnDescription& column) {
  // The dictionary's description wins over the one the base class makes from the server's column.
  if (fieldsSupport_.TryPrepareFieldDef(fieldDef, column)) return;
  TkbmMWJavaDBQuery::InternalSetupFieldDef(fieldDef, column);
}

}  // namespace apsbridge
