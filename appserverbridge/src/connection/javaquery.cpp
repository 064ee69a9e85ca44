/*
 * Opens a cursor on the application server, loads its rows into the dataset and executes commands
 * and blocks. PerformRefreshDefinitions opens the cursor, and that one answer brings the cursor
 * id, the column description and the first rows. The description becomes the field definitions,
 * while the rows wait in firstBatch_ until the first fetch hands them over; later fetches ask the
 * server by cursor id. An empty cursorId_ means there is nothing to read on or close, so the
 * fetch, close and refresh code test it. loadDriver_ and loadTypes_ are set only while a batch is
 * appended and steer the row conversion methods.
 */
#include "connection/javaquery.h"

#include <cstdio>
#include <typeinfo>

#include "servercalls/functionutils.h"
#include "appserverbridge/javaasync.h"
#include "connection/javadatabus.h"
#include "appserverbridge/javafunctions.h"
#include "mwhost/serverconnection.h"
#include "connection/sqltypes.h"
#include "appserverbridge/wscommands.h"
#include "core/log.h"
#include "dataschema/codevalue.h"
#include "dataschema/fieldtypes.h"
#include "middleware/exceptions.h"
#include "middleware/pool.h"

namespace apsbridge {

const char* const STooManyFields = "Превышено максимальное возможное количество полей в результате выполнения запроса.";

TJavaFieldType JavaColumnFieldType(const std::string& typeName) {
  using namespace stmtree;
  if (typeName == "NUMBER") return {ftFMTBcd, dataschema::kFieldTypeFloat, false};
  if (typeName == "VARCHAR2" || typeName == "CHAR") return {ftString, dataschema::kFieldTypeString, true};
  if (typeName == "RAW") return {ftVarBytes, dataschema::kFieldTypeCode, true};
  if (typeName == "DATE" || typeName == "TIMESTAMP") return {ftDateTime, dataschema::kFieldTypeDateTime, false};
  if (typeName == "ROWID") return {ftString, dataschema::kFieldTypeString, false};
  if (typeName == "CLOB") return {ftMemo, dataschema::kFieldTypeMemo, false};
  if (typeName == "BLOB") return {ftBlob, dataschema::kFieldTypeBlob, false};
  if (typeName == "BINARY_DOUBLE") return {ftFloat, dataschema::kFieldTypeFloat, false};
  return {ftVarBytes, dataschema::kFieldTypeCode, true};
}

TkbmMWJavaDBQuery::TkbmMWJavaDBQuery(ui::TDravoConnection* connection)
    : mwhost::TkbmMWCustomServerDBQuery(connection) {}

// The parts of derived classes are already destroyed here, so virtual calls made by Close cannot
// reach their overrides.
TkbmMWJavaDBQuery::~TkbmMWJavaDBQuery() { Close(); }

void TkbmMWJavaDBQuery::SetSessionID(const std::string& id) {
  if (id == sessionId_) return;
  sessionId_ = id;
  Close();
  description_.Columns.clear();
}

void TkbmMWJavaDBQuery::SetCursorID(const std::string& id) {
  if (id == cursorId_) return;
  cursorId_ = id;
  Close();
  description_.Columns.clear();
}

mwhost::TSimpleServerDBusDriver& TkbmMWJavaDBQuery::GetExtDataBusDriver() {
  if (dynamic_cast<mwhost::TDravoDBkbmMWServer_Connection*>(GetDBConnection()))
    return mwhost::TkbmMWCustomServerDBQuery::GetExtDataBusDriver();
  // One driver object is shared by all datasets that take this branch.
  static TJavaServerDBusDriver driver;
  return driver;
}

stmtree::TFieldType TkbmMWJavaDBQuery::JavaFieldDataType(int index) const {
  if (index < 0 || index >= static_cast<int>(fieldDataTypes_.size())) return stmtree::ftUnknown;
  return fieldDataTypes_[index];
}

// Lends the client a pooled connection for the length of call and gives it back on both the normal
// and the failing path. The client holds only a raw pointer, so the transport is detached before
// the connection returns to the pool, where another caller may take it. A nested WithClient leaves
// the client without a transport, so the outer call must not use the client after it.
void TkbmMWJavaDBQuery::WithClient(const std::function<void()>& call, bool clearSession) {
  mw::TkbmMWClientConnectionPool* pool = ConnectionPool();
  core::Contract(pool != nullptr, "Пул соединений набора данных не задан");
  std::unique_ptr<mw::TkbmMWLocalClientTransport> connection = pool->AcquireConnection();
  client_.SetTransport(connection.get());
  client_.SetSessionText(sessionId_);
  try {
    call();
  } catch (...) {
    client_.SetTransport(nullptr);
    if (clearSession) client_.SetSessionText({});
    pool->ReleaseConnection(std::move(connection));
    throw;
  }
  client_.SetTransport(nullptr);
  if (clearSession) client_.SetSessionText({});
  pool->ReleaseConnection(std::move(connection));
}

// ---- cursor -----------------------------------------------------------------------------------

void TkbmMWJavaDBQuery::OpenJavaCursor() {
  core::Variant javaParams;
  DataSetInputParamsToJavaParams(javaParams);
  const int limit = GetFetchLimit();
  // Marked before the server is asked and whatever cursor id comes back, because a result may
  // arrive with rows but an empty id. The flag then still lets the fetch deliver those rows and
  // keeps a second refresh from opening the cursor again. InternalOpen resets it when the open
  // fails.
  firstBatchPending_ = true;
  firstBatch_ = core::Variant::Null();
  SetAllRowsFetched(false);
  const std::string text = GetJavaQueryText();
  if (asyncManager_)
    cursorId_ = AsyncOpenJavaDBQuery(*asyncManager_, sessionId_, text, limit, javaParams, firstBatch_, description_);
  else
    cursorId_ = OpenJavaDBQuery(client_, text, limit, javaParams, firstBatch_, description_);
}

void TkbmMWJavaDBQuery::CloseJavaCursor() {
  if (cursorId_.empty()) return;
  const std::string cursor = cursorId_;
  // Forgotten before the server is called, so a close that fails is not tried again by the next
  // one; the copy serves the call.
  cursorId_.clear();
  // A manager without a container cannot carry the request, so the close then goes through a
  // pooled connection.
  if (asyncManager_ && asyncManager_->Container()) {
    wsCloseCursor(*asyncManager_->Container(), sessionId_, cursor);
    return;
  }
  WithClient([&] { CloseJavaDBCursor(client_, cursor); }, true);
}

void TkbmMWJavaDBQuery::InternalOpen() {
  try {
    mwhost::TkbmMWCustomServerDBQuery::InternalOpen();
  } catch (...) {
    firstBatchPending_ = false;
    firstBatch_ = core::Variant::Null();
    description_.Columns.clear();
    if (CloseCursorOnClose() && !cursorId_.empty()) {
      // The cursor may already be open when a later step fails. An error from this close is only
      // logged, so that the caller gets the exception that made the open fail.
      try {
        CloseJavaCursor();
      } catch (const std::exception& e) {
        core::LogException(e);
      }
    }
    throw;
  }
}

void TkbmMWJavaDBQuery::InternalClose() {
  // A cursor read to its end has had its id cleared by InternalFetchNextRecords, so no close is
  // sent for it.
  if (CloseCursorOnClose() && !cursorId_.empty()) CloseJavaCursor();
  mwhost::TkbmMWCustomServerDBQuery::InternalClose();
}

void TkbmMWJavaDBQuery::PerformRefreshDefinitions(bool flag) {
  if (flag) return;
  WithClient(
      [&] {
        // Three cases: without a cursor or waiting rows the cursor is opened; a cursor id set from
        // outside without a description has its columns asked for; with a description at hand the
        // server is not called.
        if (cursorId_.empty() && !firstBatchPending_)
          OpenJavaCursor();
        else if (description_.Columns.empty())
          description_ = GetCursorDescription(client_, cursorId_);
      },
      true);
  ui::TFieldInfoList defs;
  fieldDataTypes_.clear();
  for (const mwhost::TJavaDBColumnDescription& column : description_.Columns) {
    ui::TFieldInfo def;
    InternalSetupFieldDef(def, column);
    // A field the dictionary describes converts by its value type, not the column's.
    fieldDataTypes_.push_back(def.Spec ? stmtree::ftUnknown : JavaColumnFieldType(column.TypeName).DataType);
    defs.push_back(std::move(def));
    // Tested after the push, so 512 columns pass and the 513th throws, before SetFieldDefs is
    // given the new list.
    if (static_cast<int>(defs.size()) > kMaxQueryFields) throw mw::EkbmMWException(kMWErrTooManyFields, STooManyFields);
  }
  SetFieldDefs(defs);
}

void TkbmMWJavaDBQuery::InternalSetupFieldDef(ui::TFieldInfo& fieldDef,
                                              const mwhost::TJavaDBColumnDescription& column) {
  // An override may name the field before calling this method; only an empty name takes the
  // column's label.
  if (fieldDef.Name.empty()) fieldDef.Name = column.ColumnLabel;
  const TJavaFieldType type = JavaColumnFieldType(column.TypeName);
  fieldDef.TypeId = type.TypeId;
  // A VARCHAR2 column of size 40 gives a field of size 40, while a NUMBER column gives 0 whatever
  // size it reports.
  fieldDef.Size = type.Sized ? column.Size : 0;
}

void TkbmMWJavaDBQuery::PerformQuery() {
  WithClient([&] { InternalFetchNextRecords(); });
}

int TkbmMWJavaDBQuery::PerformFetchNextRecords() {
  // -1 tells the absence of both a cursor and waiting rows apart from 0, a fetch that brought no
  // rows.
  if (cursorId_.empty() && !firstBatchPending_) return -1;
  return InternalFetchNextRecords();
}

int TkbmMWJavaDBQuery::InternalFetchNextRecords() {
  int n = 0;
  const int limit = GetFetchLimit();
  if (firstBatchPending_) {
    // The batch is taken out and the flag cleared before copying, so rows whose copying throws are
    // not delivered a second time.
    core::Variant batch = std::move(firstBatch_);
    firstBatch_ = core::Variant::Null();
    firstBatchPending_ = false;
    n = CopyJavaRecords(std::move(batch));
    // With a limit of 100, a first batch of 100 rows and a cursor id mean more may follow; 37
    // rows, or no cursor id, end the reading.
    if (n < limit || cursorId_.empty()) SetAllRowsFetched(true);
    return n;
  }
  if (limit < 1 || cursorId_.empty()) return 0;
  core::Variant rows;
  bool came = false;
  if (asyncManager_)
    came = AsyncFetchJavaDBCursor(*asyncManager_, sessionId_, cursorId_, limit, rows);
  else
    WithClient([&] { came = FetchJavaDBCursor(client_, cursorId_, limit, rows); });
  if (came) n = CopyJavaRecords(std::move(rows));
  // If no rows came, n is still 0, which is below the limit because limits under 1 returned
  // earlier, so that case ends the reading too.
  if (n < limit) {
    SetAllRowsFetched(true);
    // The server ends a cursor whose batch came short.
    cursorId_.clear();
  }
  return n;
}

int TkbmMWJavaDBQuery::CopyJavaRecords(core::Variant&& rows) {
  if (rows.IsEmptyOrNull()) return 0;
  mwhost::TSimpleServerDBusDriver& driver = GetExtDataBusDriver();
  loadDriver_ = &driver;
  loadTypes_.clear();
  // A driver of another class converts as it likes: only the bridge's own takes the types.
  if (typeid(driver) == typeid(TJavaServerDBusDriver))
    for (int i = 0; i < FieldCount(); ++i) {
      loadTypes_.push_back(TJavaServerDBusDriver::ServerValueTypeOf(Fields(i)));
      loadTypes_.back().WholeNumbersPass = TakesFetchedRecords();
    }
  // A destructor does the reset so that it also happens when the conversion or AppendRows throws.
  // Otherwise RowValue would go on using the load's driver and types for values that do not belong
  // to it.
  struct TLoadEnd {
    TkbmMWJavaDBQuery& q;
    ~TLoadEnd() {
      q.loadDriver_ = nullptr;
      q.loadTypes_.clear();
    }
  } loadEnd{*this};
  // Values are converted inside the batch first, before AppendRows takes the array; without types
  // this step is skipped and RowValue falls back on the driver.
  if (rows.Type() == core::VarType::Array && !loadTypes_.empty())
    TJavaServerDBusDriver::MakeValuesInPlace(rows.AsArray(), loadTypes_);
  return AppendRows(std::move(rows.AsArray()));
}

core::Variant TkbmMWJavaDBQuery::RowValue(const ui::TField& field, core::Variant&& value) {
  // Outside a load the base class converts. During one, a field with an entry in loadTypes_ uses
  // its prepared type, and any other goes through the driver's general conversion.
  if (!loadDriver_) return mwhost::TkbmMWCustomServerDBQuery::RowValue(field, std::move(value));
  const int index = field.Index();
  if (index >= 0 && index < static_cast<int>(loadTypes_.size()))
    return TJavaServerDBusDriver::ServerValue(field, std::move(value), loadTypes_[index]);
  return loadDriver_->MakeServerInnerFormValue(field, std::move(value));
}

std::uint32_t TkbmMWJavaDBQuery::RowValueFieldConversionKinds(const ui::TField& field) const {
  using namespace stmtree;
  const int index = field.Index();
  if (!loadDriver_ || index < 0 || index >= static_cast<int>(loadTypes_.size())) return 0;
  // These masks must agree with what ServerValue converts: a kind it has to change for a column
  // type must have its bit cleared here. For a NUMBER column that is Double; for date types it is
  // both Int and Double.
  switch (loadTypes_[index].JavaType) {
    case ftFMTBcd: return kEveryKind & ~KindBit(core::VarType::Double);
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
    case ftOraTimeStamp: return kEveryKind & ~(KindBit(core::VarType::Int) | KindBit(core::VarType::Double));
    default: return kEveryKind;
  }
}

std::uint32_t TkbmMWJavaDBQuery::RowValueKeptKinds(const ui::TField& field) const {
  const int index = field.Index();
  if (!loadDriver_ || index < 0 || index >= static_cast<int>(loadTypes_.size())) return 0;
  const TJavaServerDBusDriver::TServerValueType& type = loadTypes_[index];
  std::uint32_t kinds = 0;
  // ServerValue's whole numbers of a NUMBER column that pass as they came.
  if (type.JavaType == stmtree::ftFMTBcd && type.RealField && type.PlainField && type.WholeNumbersPass)
    kinds |= KindBit(core::VarType::Int);
  if (type.RealsMade) kinds |= KindBit(core::VarType::Double);
  return kinds;
}

// ---- parameters and execute -------------------------------------------------------------------

core::Variant TkbmMWJavaDBQuery::ConvertParamValueToJavaParam(const mwhost::TServerParam& param) {
  using namespace stmtree;
  // Null is answered before the switch, so none of the typed reads below meets it.
  if (param.IsNull()) return core::Variant::Null();
  switch (param.DataType) {
    case ftBoolean: return core::Variant(param.Value.AsBool());
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
    case ftOraTimeStamp: return core::Variant(DateTimeToJavaTime(param.Value.AsDateTime()));
    case ftBytes:
    case ftVarBytes:
      // Raw bytes travel as hexadecimal text; a value of another kind is sent as its string form
      // without being encoded again.
      return core::Variant(param.Value.Type() == core::VarType::Bytes ? dataschema::BytesToHex(param.Value.AsBytes())
                                                                      : param.Value.AsString());
    case ftString:
    case ftMemo: return core::Variant(ConvStrToAppServer(param.Value.AsString()));
    case ftBlob:
      if (param.Value.Type() == core::VarType::Bytes) return param.Value;
      {
        // Text for a blob is copied byte for byte, without the ConvStrToAppServer conversion that
        // strings and memos get.
        const std::string text = param.Value.AsString();
        return core::Variant(core::Bytes(text.begin(), text.end()));
      }
    default: return param.Value;
  }
}

void TkbmMWJavaDBQuery::DBParamsToJavaParams(const mwhost::TServerParams& params, core::Variant& javaParams) {
  core::VariantArray triples;
  for (const mwhost::TServerParam& p : params) {
    if (p.Kind != stmtree::ptUnknown && p.Kind != stmtree::ptInput && p.Kind != stmtree::ptInputOutput) continue;
    triples.push_back(
        core::Variant(core::VariantArray{core::Variant(ConvStrToAppServer(p.Name)), ConvertParamValueToJavaParam(p),
                                         core::Variant(DBTypeToJavaSQLType(p.DataType))}));
  }
  javaParams = core::Variant(std::move(triples));
}

core::Variant TkbmMWJavaDBQuery::OutParamsDescription(const mwhost::TServerParams& params) {
  core::VariantArray pairs;
  for (const mwhost::TServerParam& p : params) {
    // Must select the same kinds as JavaParamsToDataSetParams, because the answers carry no names
    // and are matched by position. With A input, B output and C input-output, the pairs are B and
    // C, so values[0] goes to B and values[1] to C.
    if (p.Kind != stmtree::ptOutput && p.Kind != stmtree::ptInputOutput && p.Kind != stmtree::ptResult) continue;
    pairs.push_back(core::Variant(
        core::VariantArray{core::Variant(ConvStrToAppServer(p.Name)), core::Variant(DBTypeToJavaSQLType(p.DataType))}));
  }
  if (pairs.empty()) return core::Variant::Null();
  return core::Variant(std::move(pairs));
}

void TkbmMWJavaDBQuery::DataSetInputParamsToJavaParams(core::Variant& javaParams) {
  DBParamsToJavaParams(Params(), javaParams);
}

void TkbmMWJavaDBQuery::JavaParamsToDataSetParams(const core::VariantArray& values, mwhost::TServerParams& params) {
  std::size_t i = 0;
  for (mwhost::TServerParam& p : params) {
    if (p.Kind != stmtree::ptOutput && p.Kind != stmtree::ptInputOutput && p.Kind != stmtree::ptResult) continue;
    // When the server answers fewer values than there are output parameters, the remaining ones
    // keep what they had.
    if (i >= values.size()) break;
    p.Value = ConvertJavaValue(values[i++]);
  }
}

void TkbmMWJavaDBQuery::PerformExecute() {
  core::Variant javaParams;
  DataSetInputParamsToJavaParams(javaParams);
  const core::Variant outDescr = OutParamsDescription(Params());
  const std::string text = GetJavaQueryText();
  core::VariantArray values;
  // A block reports no row count, so only the command branch sets RowsAffected; after a block the
  // earlier count is left alone.
  if (executeAsCallable_) {
    if (asyncManager_)
      values = AsyncExecuteJavaPlSqlBlock(*asyncManager_, sessionId_, text, javaParams, outDescr);
    else
      WithClient([&] { values = ExecuteJavaPlSqlBlock(client_, text, javaParams, outDescr); });
  } else {
    int rowsAffected = 0;
    if (asyncManager_)
      values =
          AsyncExecuteJavaDBCommand(*asyncManager_, sessionId_, text, javaParams, outDescr, rowsAffected, WaitFlag());
    else
      WithClient([&] { values = ExecuteJavaDBCommand(client_, text, javaParams, outDescr, rowsAffected); });
    SetRowsAffected(rowsAffected);
  }
  // Reached only when the call succeeded, so a failed execute leaves the parameters unchanged.
  JavaParamsToDataSetParams(values, Params());
}

void TkbmMWJavaDBQuery::ExecuteCallableStatement() {
  // The earlier setting is put back on success and on failure, so a dataset switched by
  // SetExecuteAsCallable keeps its mode after this one call.
  const bool previous = executeAsCallable_;
  executeAsCallable_ = true;
  try {
    Execute();
  } catch (...) {
    executeAsCallable_ = previous;
    throw;
  }
  executeAsCallable_ = previous;
}

}  // namespace apsbridge
