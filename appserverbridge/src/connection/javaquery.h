// TkbmMWJavaDBQuery: the server dataset over a cursor of the application server. It opens
// the cursor with its query text and parameters, copies the rows of each batch into its
// memory table through the connection's value driver, describes the columns as field
// definitions, and executes its text as a command or a PL/SQL block. Each call goes
// through the asynchronous manager when the dataset has one, else through its own plain
// client, bound to a connection of the pool only for the call and carrying the session.
//
// Field types of the columns (by the server's type name, compared exactly):
//   NUMBER            FMT BCD  (value type FLOAT)
//   VARCHAR2, CHAR    string of the column's size
//   RAW, any other    var bytes of the column's size (value type CODE)
//   DATE, TIMESTAMP   date-time
//   ROWID             string without a size
//   CLOB              memo;  BLOB blob;  BINARY_DOUBLE float
// More than 512 columns are refused (code 33619962).
//
// Parameters go out as [name, value, java.sql.Types code] triples (unknown, input and
// input-output kinds); output, input-output and result parameters take the values the
// server answers, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "connection/javadatabus.h"
#include "core/variant.h"
#include "middleware/client.h"
#include "mwhost/records.h"
#include "mwhost/serverdataset.h"

namespace apsbridge {

class TJavaSrvAsyncManager;

constexpr int kMWErrTooManyFields = 33619962;
constexpr int kMaxQueryFields = 512;
extern const char* const STooManyFields;  // "Превышено максимальное возможное количество полей ..."

// The field type and value type of a column of the server.
struct TJavaFieldType {
  stmtree::TFieldType DataType = stmtree::ftUnknown;
  std::string TypeId;
  bool Sized = false;  // the field takes the column's size
};
TJavaFieldType JavaColumnFieldType(const std::string& typeName);

class TkbmMWJavaDBQuery : public mwhost::TkbmMWCustomServerDBQuery {
 public:
  explicit TkbmMWJavaDBQuery(ui::TDravoConnection* connection = nullptr);
  ~TkbmMWJavaDBQuery() override;
  const char* ClassName() const override { return "TkbmMWJavaDBQuery"; }

  TJavaSrvAsyncManager* AsyncManager() const { return asyncManager_; }
  void SetAsyncManager(TJavaSrvAsyncManager* manager) { asyncManager_ = manager; }
  const std::string& SessionId() const { return sessionId_; }
  const std::string& CursorId() const { return cursorId_; }
  // A changed value closes the dataset and forgets the description.
  void SetSessionID(const std::string& id);
  void SetCursorID(const std::string& id);
  const mwhost::TJavaDBCursorDescription& Description() const { return description_; }
  // The columns of the cursor as described elsewhere (a later batch of a cursor another
  // dataset opened), so the open does not ask the server again.
  void SetDescription(mwhost::TJavaDBCursorDescription description) { description_ = std::move(description); }
  bool ExecuteAsCallable() const { return executeAsCallable_; }
  void SetExecuteAsCallable(bool on) { executeAsCallable_ = on; }
  // The field type of field index as the server described its column.
  stmtree::TFieldType JavaFieldDataType(int index) const;

  // The connection's driver; the bridge's own when the dataset has no server connection.
  mwhost::TSimpleServerDBusDriver& GetExtDataBusDriver() override;

  // Executes the text as a PL/SQL block.
  void ExecuteCallableStatement();
  void CloseJavaCursor();

  // The parameter's value as the server takes it.
  static core::Variant ConvertParamValueToJavaParam(const mwhost::TServerParam& param);
  // The [name, value, type] triples of the input parameters (an empty array when none).
  static void DBParamsToJavaParams(const mwhost::TServerParams& params, core::Variant& javaParams);
  // The [name, type] pairs of the output parameters; Null when there are none.
  static core::Variant OutParamsDescription(const mwhost::TServerParams& params);

 protected:
  // A failed open forgets the cursor's description and first rows (and closes the cursor
  // when the dataset closes its cursors), so the next open starts afresh.
  void InternalOpen() override;
  void InternalClose() override;
  void PerformQuery() override;
  void PerformExecute() override;
  void PerformRefreshDefinitions(bool flag) override;
  int PerformFetchNextRecords() override;
  int InternalFetchNextRecords() override;

  virtual void InternalSetupFieldDef(ui::TFieldInfo& fieldDef, const mwhost::TJavaDBColumnDescription& column);
  virtual void JavaParamsToDataSetParams(const core::VariantArray& values, mwhost::TServerParams& params);
  virtual void DataSetInputParamsToJavaParams(core::Variant& javaParams);
  virtual std::string GetJavaQueryText() { return QueryText(); }

  void OpenJavaCursor();
  // Moves the server's rows into the store; the driver and each field's server type are
  // found once for the rows, not for every value.
  int CopyJavaRecords(core::Variant&& rows);
  core::Variant RowValue(const ui::TField& field, core::Variant&& value) override;
  // While the bridge's own driver loads: every kind of value but the numbers a NUMBER
  // column sends as reals and dates sent as milliseconds (ServerValue converts those).
  std::uint32_t RowValueFieldConversionKinds(const ui::TField& field) const override;
  std::uint32_t RowValueKeptKinds(const ui::TField& field) const override;
  // Runs call with the dataset's client bound to a connection of the pool.
  // clearSession: the session text is cleared after the call too.
  void WithClient(const std::function<void()>& call, bool clearSession = false);
  mw::TkbmMWSimpleClient& Client() { return client_; }

 private:
  TJavaSrvAsyncManager* asyncManager_ = nullptr;
  std::string sessionId_;
  std::string cursorId_;
  mwhost::TJavaDBCursorDescription description_;
  bool firstBatchPending_ = false;
  core::Variant firstBatch_ = core::Variant::Null();
  bool executeAsCallable_ = false;
  mw::TkbmMWSimpleClient client_;
  std::vector<stmtree::TFieldType> fieldDataTypes_;
  // While CopyJavaRecords appends: the driver, and the server type of each field when the
  // driver is the bridge's own (none otherwise).
  mwhost::TSimpleServerDBusDriver* loadDriver_ = nullptr;
  std::vector<TJavaServerDBusDriver::TServerValueType> loadTypes_;
};

}  // namespace apsbridge
