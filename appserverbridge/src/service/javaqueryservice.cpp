/*
 * Answers the requests of two services that share one helper with its connection pool and async
 * manager. The data service passes functions with the custom prefix to the Java side and leaves
 * the usual ones to its base class. CreateServiceConnection prepares a connection and the
 * session's ping thread, OpenConnection starts that thread and CloseConnection stops it. Rows
 * travel in batches: DoQueryDataFromDB leaves a cursor and its description with the client, which
 * sends them back for OpenDataSetForPerformMoreData. The management service handles cancelling,
 * shutdown notices, counts and server state.
 */
#include "service/javaqueryservice.h"

#include "appserverbridge/javaasync.h"
#include "appserverbridge/javaconnection.h"
#include "appserverbridge/javafunctions.h"
#include "appserverbridge/javaserverhelper.h"
#include "appserverbridge/wscommands.h"
#include "connection/cursortext.h"
#include "connection/javaquery.h"
#include "connection/javaresolver.h"
#include "core/casefold.h"
#include "core/clock.h"
#include "core/format.h"
#include "middleware/client.h"
#include "mwhost/errors.h"

namespace apsbridge {

const char* const kJavaDBServiceName = "JAVADB";
const char* const kJavaManagementServiceName = "JAVA_SERVER_MANAGEMENT";
const char* const kJavaServicesVersion = "1.0";
// Request attributes read as flags: the first two choose how CustomFunction runs a call, the third
// is handed to the query before it executes.
const char* const kAttrStartAsyncCustomFunc = "START_ASYNC_CUSTOM_FUNC_FLAG";
const char* const kAttrStartAndWaitAsyncCustomFunc = "START_AND_WAIT_ASYNC_CUSTOM_FUNC_FLAG";
const char* const kAttrExecuteAsCallable = "EXECUTESQLASCALLABLESTATEMENT";

namespace {

const char* const kCustomFuncPrefix = "JAVA_";
const char* const SUnknownAsyncRequest = "Асинхронный запрос %s не найден в этом сеансе";
const char* const SBadFlagAttribute = "Атрибут запроса %s не является логическим значением";

// A request attribute read as a Boolean (absent: false).
bool AttributeFlag(const mw::TkbmMWAttributes& attributes, const char* name) {
  const core::Variant value = attributes.Get(name);
  if (value.IsEmptyOrNull()) return false;
  // A value with no Boolean form is treated as the caller's mistake, so the conversion failure
  // becomes a bad-arguments error that names the attribute.
  try {
    return value.AsBool();
  } catch (const std::exception&) {
    throw mw::EkbmMWException(mwhost::kMWErrBadArguments, core::Format(SBadFlagAttribute, {name}));
  }
}

// The size is tested before the element is touched, and a value of another type is refused instead
// of being converted.
std::string TextArgument(const core::VariantArray& args, std::size_t index, const std::string& function) {
  if (args.size() <= index || args[index].Type() != core::VarType::String)
    throw mw::EkbmMWException(mwhost::kMWErrBadArguments, core::Format("Неверные аргументы функции %s", {function}));
  return args[index].AsString();
}

// The cast is unchecked, so both services must be registered with a
// TkbmMWJavaDBQueryServiceDefinition; a definition without a helper is caught by the contract.
TJavaDBServerHelper& HelperOf(mw::TkbmMWServiceDefinition& definition) {
  auto* helper = static_cast<TkbmMWJavaDBQueryServiceDefinition&>(definition).Helper();
  core::Contract(helper != nullptr, "Сервис зарегистрирован без объекта сервера");
  return *helper;
}

}  // namespace

// The thread writes into the ping values of this same object, so it has to be stopped before they
// are destroyed.
TJavaDBSessionData::~TJavaDBSessionData() {
  if (PingThread) PingThread->Stop();
}

// ---- data service ---------------------------------------------------------------------------

std::string TkbmMWJavaDBQueryService::GetPrefServiceName() const { return kJavaDBServiceName; }
std::string TkbmMWJavaDBQueryService::GetVersion() const { return kJavaServicesVersion; }

TJavaDBServerHelper& TkbmMWJavaDBQueryService::Helper() const { return HelperOf(Definition()); }

// The unchecked cast holds because CreateServiceConnection makes connections of this class. A
// connection must already exist.
TDravoDBJava_Connection& TkbmMWJavaDBQueryService::JavaConnection() const {
  return static_cast<TDravoDBJava_Connection&>(*Connection());
}

// Dereferences the session's data without a test; OpenConnection and CloseConnection, which may
// run without it, look first.
TJavaDBSessionData& TkbmMWJavaDBQueryService::SessionData() const {
  return static_cast<TJavaDBSessionData&>(*Session()->Data);
}

TJavaSrvAsyncManager& TkbmMWJavaDBQueryService::Manager() const { return Helper().AsyncManager(); }

core::Variant TkbmMWJavaDBQueryService::ProcessRequest(mw::TkbmMWRequestContext& context, const std::string& function,
                                                       const core::VariantArray& args) {
  // The upper-case name is for matching alone. What follows the prefix is cut from the original,
  // so "java_GetRate" calls "GetRate" with its case kept.
  const std::string name = core::UpperCaseLatin(function);
  if (name.rfind(kCustomFuncPrefix, 0) == 0)
    return InSession(context,
                     [&] { return CustomFunction(function.substr(std::string(kCustomFuncPrefix).size()), args); });
  if (name == "GET_CLOSED_SESSION_ERROR_PARAMS") return InSession(context, [&] { return ClosedSessionErrorParams(); });
  return mwhost::TkbmMWCustomDravoStmtreeQueryService::ProcessRequest(context, function, args);
}

// The start flag is looked at first and wins if both are set: its answer is what StartAsyncOper
// returns, and the outcome is asked for later through CheckAsyncFuncResult. With neither flag the
// call goes directly through the connection.
core::Variant TkbmMWJavaDBQueryService::CustomFunction(const std::string& function, const core::VariantArray& args) {
  const mw::TkbmMWAttributes& attributes = Context().RequestAttributes();
  const std::string& session = JavaConnection().JavaSessionId();
  if (AttributeFlag(attributes, kAttrStartAsyncCustomFunc))
    return Manager().StartAsyncOper(std::make_unique<TJavaSrvAsyncCustomFunc>(function, args), session);
  if (AttributeFlag(attributes, kAttrStartAndWaitAsyncCustomFunc))
    return AsyncCustomFunc(Manager(), session, function, args);
  return JavaConnection().RequestService(function, args);
}

// Answers the last ping's time and tick and the tick of the closed session, or the present tick
// when no ping has met a closed session. With a last ping at 1000 and a closed tick of 61000 the
// client can work out a gap of 60000. The closed tick is read once, so the ping thread cannot
// change it between the test and its use.
core::Variant TkbmMWJavaDBQueryService::ClosedSessionErrorParams() {
  TJavaDBSessionData& data = SessionData();
  const std::uint32_t closed = data.ClosedSessionTick.Value();
  return core::Variant(core::VariantArray{core::Variant::FromDateTime(data.LastPingTime.Value()),
                                          static_cast<std::int64_t>(data.LastPingTick.Value()),
                                          static_cast<std::int64_t>(closed != 0 ? closed : core::TickCount32())});
}

void TkbmMWJavaDBQueryService::PrepareDataSetForPerformExecute(mwhost::TkbmMWCustomServerDBQuery& dataSet) {
  mwhost::TkbmMWCustomDravoStmtreeQueryService::PrepareDataSetForPerformExecute(dataSet);
  // Datasets of another class are left alone; an absent attribute sets the flag to false.
  if (auto* query = dynamic_cast<TkbmMWJavaDBQuery*>(&dataSet))
    query->SetExecuteAsCallable(AttributeFlag(Context().RequestAttributes(), kAttrExecuteAsCallable));
}

std::unique_ptr<mwhost::TkbmMWCustomServerStmtreeDBResolver> TkbmMWJavaDBQueryService::CreateResolver(
    mwhost::TkbmMWCustomServerDBQuery& dataSet) {
  auto* query = dynamic_cast<TkbmMWJavaDBQuery*>(&dataSet);
  // The resolver takes a TkbmMWJavaDBQuery by reference, so another kind of dataset is stopped
  // here before the null pointer is used.
  core::Contract(query != nullptr, "Соединение создало набор данных не того вида");
  return std::make_unique<TkbmMWDravoJavaDBResolver>(*query);
}

// Answers {0} while the operation runs and {1, value} once it has finished. An id is looked up
// under the caller's own session, so one that belongs to another session counts as unknown.
core::Variant TkbmMWJavaDBQueryService::CheckAsyncFuncResult(const core::VariantArray& args) {
  const std::string id = TextArgument(args, 0, "CHECK_ASYNC_FUNC_RESULT");
  const std::string& session = JavaConnection().JavaSessionId();
  bool finished = false;
  if (!Manager().Results().Check(session, id, finished))
    throw mw::EkbmMWException(kMWErrUnknownAsyncRequest, core::Format(SUnknownAsyncRequest, {id}));
  if (!finished) return core::Variant(core::VariantArray{0});
  std::unique_ptr<mwhost::TSrvAsyncOpResult> result = Manager().Results().Take(session, id);
  // A null from Take is reported exactly like an id that Check does not know.
  if (!result) throw mw::EkbmMWException(kMWErrUnknownAsyncRequest, core::Format(SUnknownAsyncRequest, {id}));
  result->Check();
  // An operation of another kind (a cancel) leaves no value.
  auto* data = dynamic_cast<TJavaSrvAsyncCustomFuncResData*>(result->Data.get());
  return core::Variant(core::VariantArray{1, data ? data->Value : core::Variant::Null()});
}

// Builds the connection together with the session data that the ping thread works on. The thread
// is created here but not started, and it keeps references to the connection and to the values in
// the data, so both must outlive its run.
std::unique_ptr<mwhost::TDravoDBkbmMWServer_Connection> TkbmMWJavaDBQueryService::CreateServiceConnection() {
  TJavaDBServerHelper& helper = Helper();
  std::unique_ptr<TDravoDBJava_Connection> connection = helper.CreateDBConnection();
  connection->SetConnectionPool(&helper.Pool());
  if (QueryDefinition().AsyncMode()) connection->SetAsyncManager(&helper.AsyncManager());
  // The helper gets a plain pointer without ownership, and a newer connection replaces it.
  // CloseConnection has to take it back.
  helper.SetConnection(connection.get());
  auto data = std::make_unique<TJavaDBSessionData>();
  // Start values for ClosedSessionErrorParams, which may be asked before the first ping has been
  // made.
  data->LastPingTime.SetValue(core::Now());
  data->LastPingTick.SetValue(core::TickCount32());
  data->ClosedSessionTick.SetValue(0);
  data->PingThread =
      std::make_unique<TkbmMWIdlePingServerThread>(*connection, helper.ShutdownStatus(), data->LastPingTime,
                                                   data->LastPingTick, data->ClosedSessionTick, helper.PingPeriodMs());
  // Moving the pointer does not move the object, so the thread's references to the ping values
  // stay good.
  Session()->Data = std::move(data);
  return connection;
}

void TkbmMWJavaDBQueryService::OpenConnection() {
  mwhost::TkbmMWCustomDravoStmtreeQueryService::OpenConnection();
  // Started once the login has set the session id the ping reads.
  if (Session()->Data) SessionData().PingThread->Start();
}

void TkbmMWJavaDBQueryService::CloseConnection() {
  // Stopped first, because a ping still running would use the connection that the base class is
  // about to close.
  if (Session()->Data) SessionData().PingThread->Stop();
  TJavaDBServerHelper& helper = Helper();
  // Cleared only if the helper still points at this connection; a session opened later may have
  // put its own there.
  if (helper.Connection() == Connection()) helper.SetConnection(nullptr);
  mwhost::TkbmMWCustomDravoStmtreeQueryService::CloseConnection();
}

// In websocket mode the container carries the request; otherwise a pooled client does, and it must
// be given the session id first because pooled connections are not tied to this session.
void TkbmMWJavaDBQueryService::CloseCursor(const std::string& cursorId) {
  TDravoDBJava_Connection& connection = JavaConnection();
  if (TWebSocketContainer* container = Manager().Container()) {
    wsCloseCursor(*container, connection.JavaSessionId(), cursorId);
    return;
  }
  mw::TkbmMWPooledSimpleClient client(&Helper().Pool());
  client.SetSessionText(connection.JavaSessionId());
  CloseJavaDBCursor(client, cursorId);
}

// Runs the query for its first batch and reports through the output parameters. The dataset must
// be a TkbmMWJavaDBQuery, as the cast is unchecked.
void TkbmMWJavaDBQueryService::DoQueryDataFromDB(mwhost::TkbmMWCustomServerDBQuery& dataSet, bool& allFetched,
                                                 ui::TFieldInfoList& fieldInfo, std::string& cursorId) {
  auto& query = static_cast<TkbmMWJavaDBQuery&>(dataSet);
  // Emptied first, so that a failure in Open does not leave the caller with an old id.
  cursorId.clear();
  query.SetForceRequest(true);
  // The cursor outlives the dataset: the client fetches the rest later.
  query.SetCloseCursorOnClose(false);
  // std::stoi throws if the fetch size text does not begin with a number. The options have to be
  // set before Open, which uses them.
  query.SetFetchLimit(std::stoi(FetchSizeText()));
  query.Open();
  allFetched = query.AllRowsFetched();
  cursorId = query.CursorId();
  // The description goes to the client only when a cursor remains to be read; it comes back with
  // the request for more rows.
  if (!cursorId.empty())
    Context().ResultAttributes().Set(kAttrCursorDescription, SerializeCursorDescription(query.Description()));
  fieldInfo = FieldInfoOf(query);
}

// Continues a cursor from what the client sends: the id and, if present, the description text.
// Without a description the dataset is opened on the id alone; one of the wrong type, or one that
// cannot be parsed, ends in a bad-arguments error.
std::unique_ptr<mwhost::TkbmMWCustomServerDBQuery> TkbmMWJavaDBQueryService::OpenDataSetForPerformMoreData(
    const std::string& cursorId, ui::TFieldInfoList& fieldInfo, bool& allFetched) {
  const core::Variant text = Context().RequestAttributes().Get(kAttrCursorDescription);
  mwhost::TJavaDBCursorDescription description;
  description.CursorId = cursorId;
  if (!text.IsEmptyOrNull()) {
    if (text.Type() != core::VarType::String)
      throw mw::EkbmMWException(mwhost::kMWErrBadArguments, "Неверное описание курсора");
    try {
      ParseCursorDescription(text.AsString(), description);
    } catch (const ECursorDescriptionError& e) {
      throw mw::EkbmMWException(mwhost::kMWErrBadArguments, e.what());
    }
  }
  std::unique_ptr<ui::TDataSet> made = Connection()->CreateDataSet();
  // Ownership passes straight from the base pointer to the derived one, with nothing in between
  // that could throw. The cast relies on the connection making datasets of this class.
  std::unique_ptr<TkbmMWJavaDBQuery> dataSet(static_cast<TkbmMWJavaDBQuery*>(made.release()));
  dataSet->SetCursorID(cursorId);
  if (!text.IsEmptyOrNull()) dataSet->SetDescription(description);
  dataSet->SetForceRequest(true);
  dataSet->SetCloseCursorOnClose(false);
  dataSet->SetFetchLimit(std::stoi(FetchSizeText()));
  dataSet->SetTakesFetchedRecords(true);  // the batch is answered whole, then the dataset closes
  dataSet->Open();
  allFetched = dataSet->AllRowsFetched();
  fieldInfo = FieldInfoOf(*dataSet);
  return dataSet;
}

// ---- management service ---------------------------------------------------------------------

std::string TkbmMWJavaServerManagementService::GetPrefServiceName() const { return kJavaManagementServiceName; }
std::string TkbmMWJavaServerManagementService::GetVersion() const { return kJavaServicesVersion; }

TJavaDBServerHelper& TkbmMWJavaServerManagementService::Helper() const { return HelperOf(Definition()); }

// Compares the upper-case name with the functions handled here and passes the rest, with the name
// as it was received, to the base class. The pooled client is shared by the branches that talk to
// the server.
core::Variant TkbmMWJavaServerManagementService::ProcessRequest(mw::TkbmMWRequestContext& context,
                                                                const std::string& function,
                                                                const core::VariantArray& args) {
  const std::string name = core::UpperCaseLatin(function);
  TJavaDBServerHelper& helper = Helper();
  mw::TkbmMWPooledSimpleClient client(&helper.Pool());
  if (name == "CANCEL_ASYNC_QUERY") {
    const std::string session = TextArgument(args, 0, name);
    const std::string id = TextArgument(args, 1, name);
    // Only an operation that runs under the session named: a finished one, or another
    // session's, is not cancelled.
    bool finished = false;
    if (!helper.AsyncManager().Results().Check(session, id, finished) || finished) return core::Variant::Null();
    // The cancel is itself an asynchronous operation, started under the session whose operation it
    // ends, and the caller gets what StartAsyncOper returns.
    return helper.AsyncManager().StartAsyncOper(std::make_unique<TJavaSrvAsyncCancelOp>(id), session);
  }
  if (name == "NOTIFY_SHUTDOWN") {
    // The count is tested before args[1] is read. The expected order is text, date and time, text,
    // text; TextArgument checks the three texts.
    if (args.size() < 4 || args[1].Type() != core::VarType::DateTime)
      throw mw::EkbmMWException(mwhost::kMWErrBadArguments, "Неверные аргументы функции NOTIFY_SHUTDOWN");
    NotifyJavaServerShutdown(client, TextArgument(args, 0, name), args[1].AsDateTime(), TextArgument(args, 2, name),
                             TextArgument(args, 3, name));
    return core::Variant::Null();
  }
  if (name == "GET_CLIENT_COUNT")
    return GetJavaClientCount(client, TextArgument(args, 0, name), TextArgument(args, 1, name));
  if (name == "GET_JOB_COUNT") return GetJavaJobCount(client, TextArgument(args, 0, name), TextArgument(args, 1, name));
  if (name == "UNLOCK_CLIENTS") {
    UnlockJavaClients(client, TextArgument(args, 0, name), TextArgument(args, 1, name));
    return core::Variant::Null();
  }
  if (name == "PING_SERVER") {
    // The session pinged is the one named in the request. The answer is null whether it is alive
    // or closed, as a closed session still proves that the server replied; other failures go on to
    // the caller. The status received is dropped, so the shared one stays as it was.
    client.SetSessionText(TextArgument(args, 0, name));
    try {
      mwhost::TDBServiceShutdownStatus status;
      PingJavaServer(client, status);
    } catch (const mwhost::EServerDBException& e) {
      if (!IsClosedSessionException(e)) throw;
    }
    return core::Variant::Null();
  }
  // Keeps the lowest byte of the state: 258 (0x102) is answered as 2.
  if (name == "GET_SCHEDULER_STATE") return GetSchedulerState(client, args) & 0xFF;
  return mwhost::TkbmMWCustomDravoAsyncQueryManagementService::ProcessRequest(context, function, args);
}

core::Variant TkbmMWJavaServerManagementService::GetServerVersion(const core::VariantArray& args) {
  mw::TkbmMWPooledSimpleClient client(&Helper().Pool());
  client.SetSessionText(TextArgument(args, 0, "GET_SERVER_VERSION"));
  return GetJavaServiceVersions(client).ServerVersion;
}

// Reads the connection that the helper currently points at, the last one created and not yet
// closed, and answers 0 when there is none.
core::Variant TkbmMWJavaServerManagementService::GetTransactionLevel() {
  TDravoDBJava_Connection* connection = Helper().Connection();
  return connection ? connection->TransactionLevel() : 0;
}

core::Variant TkbmMWJavaServerManagementService::CheckShutdown() {
  // Copied in one read, so the flag, message and time belong together even if a ping thread
  // publishes a new status meanwhile. The answer has three elements in both cases.
  const mwhost::TDBServiceShutdownStatus status = Helper().ShutdownStatus().Value();
  if (status.Active)
    return core::Variant(core::VariantArray{true, status.Message, core::Variant::FromDateTime(status.Time)});
  return core::Variant(core::VariantArray{false, "", 0});
}

// Null stands for both no list and an empty one. Otherwise each item becomes a pair of its name
// and the array of its values.
core::Variant TkbmMWJavaServerManagementService::GetServerNotifications() {
  std::optional<std::vector<TServerCommandItem>> items = Helper().GetServerCommandList();
  if (!items || items->empty()) return core::Variant::Null();
  core::VariantArray out;
  for (const TServerCommandItem& item : *items)
    out.push_back(core::Variant(core::VariantArray{item.Name, core::Variant(item.Values)}));
  return core::Variant(std::move(out));
}

// With nothing running the manager is left untouched, and no cancel flag is set.
void TkbmMWJavaServerManagementService::CancelAllAsyncQueries() {
  TJavaSrvAsyncManager& manager = Helper().AsyncManager();
  if (manager.RunningCount() > 0) manager.SetCancelAll(true);
}

}  // namespace apsbridge
