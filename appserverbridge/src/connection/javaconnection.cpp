/*
 * Opens a session on the Java application server and gives the framework datasets, commands and
 * transactions that run in it. Most requests take one of two links: the websocket container when
 * Container() answers one, otherwise a pooled client carrying the session text. The session id is
 * the shared state: OpenPhysConnection sets it, later requests send it, and ClosePhysConnection
 * clears it. Connecting has a fixed order: the base connect, then the driver id, then the schema
 * description stored in the database, and a failure in the last two steps closes the session
 * again.
 */
#include "appserverbridge/javaconnection.h"

#include "connection/javadataset.h"
#include "connection/javadatabus.h"
#include "servercalls/javaerrors.h"
#include "appserverbridge/javafunctions.h"
#include "connection/javaquery.h"
#include "appserverbridge/javaservice.h"
#include "connection/javastmtree.h"
#include "appserverbridge/wscommands.h"
#include "core/format.h"
#include "core/log.h"
#include "dataschema/programdictionary.h"
#include "dataschema/schemastore.h"
#include "dataschema/schematext.h"
#include "mwhost/errors.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/params.h"
#include "sqlmodel/stmtree.h"
#include "sqlmodel/store_json.h"
#include "sqlmodel/writer_registry.h"

namespace apsbridge {

const char* const SLoginDenied = "Вход в систему не выполнен: сервер приложений не открыл сессию.";
const char* const SDatabaseNewerThanProgram =
    "Версия описания базы данных %s новее версии программы %s. Обновите программу.";
const char* const SFixControlStatement = "alter session set \"_fix_control\"='399198:off'";

namespace {

// The framework's code of the warning level: the server sends lines of it and worse.
constexpr int kCallbackLoggingEventCode = 3;

const char* const kSettingsKeyField = "КлючНастр";
const char* const kSettingsTextField = "ЗначТекст";
const char* const kSettingsBlobField = "BinData";

// The driver id in the server version "get-versions" answers ("1.0 (sqlite)").
std::string DriverIdOfServerVersion(const std::string& serverVersion) {
  // For "1.0 (sqlite)" close is 11 and open is 4, so substr(5, 6) gives "sqlite". The search for
  // '(' runs backwards from the last ')', so earlier parentheses in the text do not matter. Text
  // without a pair gives an empty id, which RegisterDriverId refuses.
  const std::size_t close = serverVersion.rfind(')');
  const std::size_t open = serverVersion.rfind('(', close);
  if (close == std::string::npos || open == std::string::npos) return {};
  return serverVersion.substr(open + 1, close - open - 1);
}

// Whether the server's database keeps NULLs. The system's SQLite and PostgreSQL databases
// do not: the engine writes an empty value as its type's empty value (one blank for a
// text, 0, the empty date, a zero code), as the system's databases have always stored
// them, so the IS NULL tests of a request are rewritten for those values and a dataset's
// null test reads them as null. A database of another kind keeps NULLs as written.
bool UsesStandardNulls(const std::string& driverId) { return driverId != "sqlite" && driverId != "pg"; }

// The JSON text of a request for every SETTINGS row (key, text, binary value), written
// with the native names of the program's dictionary, which the database shares.
std::string SettingsRequestText() {
  using namespace stmtree;
  // LoadStoredSchemaSpec reads these columns by position: 0 is the key, 1 the text, 2 the binary
  // value. A change of order here must be made there too.
  ISelectPtr select = QuerySelect()
                          ->Column(QRName("s", kSettingsKeyField))
                          ->Column(QRName("s", kSettingsTextField))
                          ->Column(QRName("s", kSettingsBlobField))
                          ->From(dataschema::kSettingsTable, "s");
  std::unique_ptr<TSqlObject> built = Cursor()->SetSelect(select)->Build();
  auto* query = dynamic_cast<TSqlQuery*>(built.get());
  core::Contract(query != nullptr, "Запрос настроек не построен");
  // The program's built-in schema serves here because the database's own description is what this
  // request goes to fetch.
  std::unique_ptr<TSqlQuery> distilled =
      DistilateQuery(query, dataschema::BuiltinProgramDictionary().Schema, "sqlite", false);
  return SerializeToJson(distilled.get());
}

// A command through the connection: the statement distilled for it, sent as JSON text.
class TJavaSQLCommand : public ui::ISQLCommand {
 public:
  explicit TJavaSQLCommand(TDravoDBJava_Connection& connection) : connection_(connection) {}
  void SetCommand(std::unique_ptr<stmtree::TSqlObject> command) override { command_ = std::move(command); }
  // Answers null when no command is set, when it is not a query, or when the query has no
  // parameters, so callers must test the result.
  stmtree::TQueryParams* GetParametrs() override {
    auto* query = dynamic_cast<stmtree::TSqlQuery*>(command_.get());
    stmtree::TQueryParams* params = nullptr;
    return query && query->TryGetParams(params) ? params : nullptr;
  }
  void Execute() override {
    auto* query = dynamic_cast<stmtree::TSqlQuery*>(command_.get());
    core::Contract(query != nullptr, "Команда не задана");
    // A procedure call leaves before the distilling step, since its output values have to be
    // brought back into the parameters of the original tree.
    if (dynamic_cast<stmtree::TCallStoredProcedure*>(query)) return ExecuteCall(*query);
    std::unique_ptr<stmtree::TSqlQuery> distilled = stmtree::DistilateQuery(query, &connection_);
    std::unique_ptr<ui::TDataSet> dataSet = connection_.CreateDataSet();
    // The cast is unchecked: it relies on CreateDataSet answering a TkbmMWJavaDBQuery, which
    // TDravoDBJava_DataSet is. A dataset of another base would be undefined behaviour here.
    auto& javaQuery = static_cast<TkbmMWJavaDBQuery&>(*dataSet);
    javaQuery.SetQueryText(stmtree::SerializeToJson(distilled.get()));
    javaQuery.Execute();
  }

 private:
  // A procedure call goes as one (a dataset of the query-tree kind sends it), and its
  // output values come back into the command's parameters.
  void ExecuteCall(const stmtree::TSqlQuery& call) {
    std::unique_ptr<ui::TDataSet> dataSet = connection_.CreateDataSet();
    auto* caller = dynamic_cast<TDravoDBJavaStmtree_DataSet*>(dataSet.get());
    core::Contract(caller != nullptr, "Соединение не вызывает процедуры деревом запроса");
    // The dataset takes ownership of what it is given, so it gets a clone. The command keeps its
    // own tree, whose parameters receive the answers below.
    caller->SetCommand(stmtree::CloneSqlObject(&call));
    caller->Execute();
    stmtree::TQueryParams* params = GetParametrs();
    if (!params) return;
    for (stmtree::TQueryParam* param : params->GetEnumerator()) {
      auto* valued = dynamic_cast<stmtree::TParamWithValue*>(param);
      const mwhost::TServerParam* answer = caller->Params().FindParam(param->get_ParameterName());
      // Values are matched by parameter name. A parameter the server did not answer keeps the
      // value it had, and one that cannot hold a value is passed over.
      if (valued && answer) valued->set_Value(answer->Value);
    }
  }

  // Held by reference: the connection must outlive every command it creates.
  TDravoDBJava_Connection& connection_;
  std::unique_ptr<stmtree::TSqlObject> command_;
};

}  // namespace

TDravoDBJava_Connection::TDravoDBJava_Connection()
    : programVersion_(dataschema::BuiltinProgramDictionary().Schema->Version()) {
  SetExtDataBusDriver(std::make_unique<TJavaServerDBusDriver>());
  // The handler is kept in a field so that the destructor removes the very one that was installed.
  schemaSpecHandler_ = core::EventMethod(this, &TDravoDBJava_Connection::hnd_ExtractDBSchemaSpec);
  core::InstallAppEventHandler(evExtractDBSchemaSpec, schemaSpecHandler_);
}

TDravoDBJava_Connection::~TDravoDBJava_Connection() {
  // The handler goes first, so no schema event can reach an object that is being taken apart.
  // Disconnect may throw, and an exception leaving a destructor would end the program, so it is
  // only logged. The driver id is registered under this object's address and must not outlive it.
  core::RemoveAppEventHandler(evExtractDBSchemaSpec, schemaSpecHandler_);
  try {
    Disconnect();
  } catch (const std::exception& e) {
    core::LogException(e);
  }
  stmtree::UnRegister_Dbc_DriverId(this);
}

TJavaSrvAsyncManager* TDravoDBJava_Connection::JavaAsyncManager() const {
  return dynamic_cast<TJavaSrvAsyncManager*>(AsyncManager());
}

std::unique_ptr<mw::TkbmMWPooledSimpleClient> TDravoDBJava_Connection::SessionClient() const {
  // Each call makes a new client owned by the caller. It carries the session id of that moment,
  // which is empty before login.
  auto client = std::make_unique<mw::TkbmMWPooledSimpleClient>(ConnectionPool());
  client->SetSessionText(JavaSessionId());
  return client;
}

void TDravoDBJava_Connection::PhysConnection_Connect() {
  // The base connect comes first because the settings request needs an open session.
  // RegisterDriverId follows, so the null mode is set before the first rows are read.
  mwhost::TDravoDBkbmMWServer_Connection::PhysConnection_Connect();
  try {
    RegisterDriverId();
    LoadStoredSchemaSpec();
  } catch (...) {
    try {
      // A failure while closing is logged and not thrown, so the caller gets the error that
      // stopped the connect.
      ClosePhysConnection();
    } catch (const std::exception& e) {
      core::LogException(e);
    }
    throw;
  }
}

void TDravoDBJava_Connection::OpenPhysConnection() {
  const std::string login = get_Param(mwhost::kParamLogin);
  const std::string password = get_Param(mwhost::kParamPassword);
  const std::string schema = get_Param(mwhost::kParamSchema);
  if (const std::shared_ptr<TWebSocketContainer> container = Container()) {
    SetJavaSessionId(ConnectToAppServer(*container, login, password, schema));
  } else {
    // The server's log lines of warning level and worse come to the system's event log.
    if (IsEventLogInUse()) RequestService("set-callback-logging", {core::Variant(kCallbackLoggingEventCode)});
    // SessionClient is of no use yet, as there is no session. ConnectToJavaServer leaves the new
    // session's text in this client, and it is read back from there.
    mw::TkbmMWPooledSimpleClient client(ConnectionPool());
    ConnectToJavaServer(client, login, password, schema);
    SetJavaSessionId(client.SessionText());
  }
  if (CheckClientUpdates() && !JavaSessionId().empty()) {
    try {
      auto client = SessionClient();
      try {
        // The qualified name is needed: inside the class, the plain name finds the member function
        // that only tells whether the check is wanted.
        apsbridge::CheckClientUpdates(*client, programVersionText_, login, MutableClientUpdatesResults());
      } catch (const EServerUnknownFunctionException&) {
        // a server without the check lets every program in
      }
      if (ClientUpdatesResults().UpdateRequired)
        throw EkbmMWClientUpdateRequired(ClientUpdatesResults().Text1, ClientUpdatesResults());
    } catch (...) {
      // A program that may not work leaves no session behind.
      try {
        // This must run while the session id is still set, because ClosePhysConnection returns at
        // once for an empty one.
        ClosePhysConnection();
      } catch (const std::exception& e) {
        core::LogException(e);
      }
      SetJavaSessionId({});
      throw;
    }
  }
  // An empty id skips the update check above and is refused here, so a normal return means that a
  // session is open.
  if (JavaSessionId().empty()) throw EkbmMWServerAuthError(SLoginDenied);
}

void TDravoDBJava_Connection::PreparePhysConnection() {
  // Runs one fixed statement in the session, so the session id must be set already. The count of
  // affected rows is required by the websocket call and is not used.
  if (const std::shared_ptr<TWebSocketContainer> container = Container()) {
    std::int64_t affected = 0;
    wsExecuteCommand(*container, JavaSessionId(), SFixControlStatement, GetJavaRequestId(), core::Variant::Null(),
                     affected);
    return;
  }
  auto client = SessionClient();
  ExecuteJavaDBCommand(*client, SFixControlStatement, core::Variant::Null(), core::Variant::Null());
}

void TDravoDBJava_Connection::RegisterDriverId() {
  std::string serverVersion;
  if (const std::shared_ptr<TWebSocketContainer> container = Container()) {
    const core::VariantArray versions = wsGetVersions(*container);
    // The server version is the second element. A shorter answer leaves the text empty, which ends
    // in the error below.
    if (versions.size() > 1) serverVersion = versions[1].AsString();
  } else {
    mw::TkbmMWPooledSimpleClient client(ConnectionPool());
    serverVersion = GetJavaServiceVersions(client).ServerVersion;
  }
  driverId_ = DriverIdOfServerVersion(serverVersion);
  if (driverId_.empty())
    throw core::EError(core::Format("Сервер приложений не назвал свою СУБД: \"%s\"", {serverVersion}));
  stmtree::Register_Dbc_DriverId(this, driverId_);
  // With "1.0 (sqlite)" the id is "sqlite" and standard nulls are off, which makes
  // TDravoDBJava_DataSet::GetFieldData test for empty values as well.
  set_UseStandartNulls(UsesStandardNulls(driverId_));
}

void TDravoDBJava_Connection::LoadStoredSchemaSpec() {
  // This query is a plain one, so the pool, session and async manager are set by hand. For a
  // TDravoDBJava_DataSet, SetDBConnection does the same.
  TkbmMWJavaDBQuery settings(this);
  settings.SetConnectionPool(ConnectionPool());
  settings.SetSessionID(JavaSessionId());
  settings.SetAsyncManager(JavaAsyncManager());
  settings.SetQueryText(SettingsRequestText());
  settings.Open();
  std::string dictionary;
  std::string version;
  // All rows are read, as the request has no filter. If a key came twice, the later row would win.
  for (; !settings.Eof(); settings.Next()) {
    const std::string key = settings.Fields(0).AsString();
    if (key == dataschema::kDictionarySettingKey) {
      const core::Variant value = settings.Fields(2).get_Value();
      if (value.Type() == core::VarType::Bytes)
        dictionary.assign(value.AsBytes().begin(), value.AsBytes().end());
      else
        dictionary = value.AsString();
    } else if (key == dataschema::kDictionaryVersionKey) {
      version = settings.Fields(1).AsString();
    }
  }
  settings.Close();
  // The version is tested before the dictionary, so a newer database is reported as such even if
  // its description is missing. An equal or older version passes, and so does a database with no
  // version row.
  if (!version.empty() && dataschema::CompareSchemaVersions(version, programVersion_) > 0)
    throw ENewerDatabaseVersion(core::Format(SDatabaseNewerThanProgram, {version, programVersion_}));
  if (dictionary.empty()) throw core::EError("В базе данных нет описания базы данных (настройка \"dbd\")");
  SetDBSchemaSpec(dataschema::LoadSchemaSpecFromText(dictionary));
}

void TDravoDBJava_Connection::ClosePhysConnection() {
  // Makes a second close harmless: without a session there is nothing to send.
  if (JavaSessionId().empty()) return;
  try {
    if (const std::shared_ptr<TWebSocketContainer> container = Container()) {
      wsCloseSession(*container, JavaSessionId());
    } else {
      auto client = SessionClient();
      DisconnectJavaServer(*client);
    }
  } catch (const mwhost::EServerConnectionIsClosed&) {
    // the server has closed the session already
  } catch (...) {
    // The id is dropped even when the server fails to close the session, so no later call uses it
    // and a new connect starts clean.
    SetJavaSessionId({});
    throw;
  }
  SetJavaSessionId({});
}

void TDravoDBJava_Connection::DoFinishTransaction(ui::TTransactionFinishMode mode) {
  if (const std::shared_ptr<TWebSocketContainer> container = Container()) {
    // The websocket link ends the transaction as a command of the session.
    std::int64_t affected = 0;
    // Any mode other than tfmCommit rolls back, on both links.
    wsExecuteCommand(*container, JavaSessionId(), mode == ui::tfmCommit ? "commit" : "rollback", GetJavaRequestId(),
                     core::Variant::Null(), affected);
    return;
  }
  auto client = SessionClient();
  if (mode == ui::tfmCommit)
    JavaDBCommit(*client);
  else
    JavaDBRollback(*client);
}

std::unique_ptr<ui::TDataSet> TDravoDBJava_Connection::CreateDataSet() {
  // The constructor attaches the dataset to this connection, handing it the pool, the session id
  // and the async manager as they are now.
  auto dataSet = std::make_unique<TDravoDBJava_DataSet>(this);
  dataSet->SetCloseCursorOnClose(true);
  return dataSet;
}

std::unique_ptr<ui::ISQLCommand> TDravoDBJava_Connection::CreateSQLCommand() {
  return std::make_unique<TJavaSQLCommand>(*this);
}

core::Variant TDravoDBJava_Connection::RequestService(const std::string& funcName, const core::VariantArray& args) {
  // Goes through the pooled client even when the session runs over a websocket container.
  auto client = SessionClient();
  return RequestJavaServer(*client, funcName, funcName, args, core::Variant::Null(), false, {});
}

bool TDravoDBJava_Connection::IsPerformingAsyncRequest() const {
  // Without an async manager nothing can be running, so the answer is false.
  return AsyncManager() != nullptr && AsyncManager()->RunningCount() > 0;
}

void TDravoDBJava_Connection::hnd_ExtractDBSchemaSpec(core::TComEvent& event) {
  auto* data = event.DataAs<mwhost::TExtractSchemaSpecData>();
  // Several connections can listen to this one application event. Each answers for itself and its
  // own datasets and leaves other objects' events untouched for the next handler. Handled stays
  // false while no description is loaded.
  if (!data || !data->Object) return;
  if (data->Object == this) {
    data->SchemaSpec = GetDBSchemaSpec();
    event.Handled = data->SchemaSpec != nullptr;
    return;
  }
  auto* dataSet = dynamic_cast<TDravoDBJava_DataSet*>(data->Object);
  if (dataSet && dataSet->GetDBConnection() == this) {
    data->SchemaSpec = GetDBSchemaSpec();
    event.Handled = data->SchemaSpec != nullptr;
  }
}

}  // namespace apsbridge
