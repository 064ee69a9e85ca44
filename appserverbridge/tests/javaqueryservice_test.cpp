// The embedded server's data and management services in process: a raw pooled client of
// the middleware calls "JAVADB" and "JAVA_SERVER_MANAGEMENT" on TJavaDBStmtreeServerHelper,
// whose "JavaService" reaches the application server over a fixture database. Covers the
// login answer, transactions, datasets in batches, custom functions (direct, waited,
// started and collected), the idle ping's values, the management functions, bad input,
// and the server connection's application-event handlers.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "appserver/callargs.h"
#include "appserver/procedures.h"
#include "appserverbridge/init.h"
#include "appserverbridge/javaserverhelper.h"
#include "appserverbridge/rowchecks.h"
#include "connection/cursortext.h"
#include "connection/javastmtree.h"
#include "core/attrtext.h"
#include "core/casefold.h"
#include "core/clock.h"
#include "core/events.h"
#include "dataschema/recid.h"
#include "dataschema/schematext.h"
#include "dataschema/sqlitedb.h"
#include "engine_fixture_trees.h"
#include "middleware/client.h"
#include "mwhost/queryservice.h"
#include "sqlmodel/fluent.h"
#include "servercalls/javaerrors.h"
#include "service/javaqueryservice.h"
#include "service/serverevents.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/dbobjectspec.h"
#include "ui/field.h"
#include "ui/interfaces.h"
#include "ui/servereventdata.h"
#include "ui/sqlobjectcontainer.h"
#include "ui/translators.h"
#include "ui/triggers.h"

namespace appserver_test {
namespace {

using core::Variant;
using core::VariantArray;

// Stands between "JavaService" and the server: counts functions, holds "convert-to-sql"
// while the gate is closed, and sends "ping" under a session the server does not know
// while pings are made to fail.
class TGateCaller : public appserver::IJavaCaller {
 public:
  // Keeps a reference, not ownership: the wrapped server has to outlive every call made through
  // this object.
  explicit TGateCaller(appserver::IJavaCaller& inner) : inner_(inner) {}
  // The call is counted before it can be held at the gate, so a test can wait for the count and
  // know that the function has arrived but not yet reached the server. The arguments are copied
  // because the failing ping changes one of them.
  Variant ProcessRequest(const std::string& funcName, const Variant& args) override {
    Variant sent = args;
    {
      std::unique_lock lock(mutex_);
      ++counts_[funcName];
      if (funcName == "ping" && failPings_)
        sent.AsArray()[appserver::kCallSessionArg] = "00000000000000000000000000000000";
      // The wait gives up the mutex while it blocks, so other functions such as "cancel-request"
      // or "ping" still get through and SetOpen can take the lock.
      if (funcName == "convert-to-sql") opened_.wait(lock, [this] { return open_; });
    }
    // Forwarded after the lock is released; otherwise one slow server call would block the
    // counters and every other function.
    return inner_.ProcessRequest(funcName, sent);
  }
  void SetLogCallback(appserver::TJavaLogCallback callback) override { inner_.SetLogCallback(std::move(callback)); }
  int Count(const std::string& funcName) {
    std::lock_guard lock(mutex_);
    // A function that was not called yet is entered here with 0, so tests can compare with zero
    // without a special case.
    return counts_[funcName];
  }
  void SetOpen(bool open) {
    std::lock_guard lock(mutex_);
    open_ = open;
    // Wakes all held calls, since several threads may be waiting at the gate at once.
    opened_.notify_all();
  }
  void SetFailPings(bool on) {
    std::lock_guard lock(mutex_);
    failPings_ = on;
  }
  // Waits (up to ten seconds) until function was called count more times than now.
  bool WaitCalls(const std::string& function, int more) { return WaitCount(function, Count(function) + more); }
  // Waits (up to ten seconds) until function was called target times in all.
  bool WaitCount(const std::string& function, int target) {
    // Polls in steps of 10 ms because ProcessRequest notifies nobody when it raises a count; the
    // condition variable is signalled for the gate alone.
    for (int i = 0; i < 1000; ++i) {
      if (Count(function) >= target) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  appserver::IJavaCaller& inner_;
  // Guards the counters and both switches, which the test thread changes while ping and async
  // threads are inside ProcessRequest.
  std::mutex mutex_;
  std::condition_variable opened_;
  std::map<std::string, int> counts_;
  bool open_ = true;
  bool failPings_ = false;
};

// Requests run from a pooled client through the helper's services to TGateCaller and on to the
// fixture's server. Tests drive the client side, then compare answers with the call counts in
// caller_ and with the rows in the database file.
class JavaDBServices : public EngineTrees {
 protected:
  // The order matters: the bridge is initialized before the helper exists, and the server is built
  // before the caller that refers to it.
  void SetUp() override {
    EngineTrees::SetUp();
    apsbridge::Initialize();
    Server([](appserver::TAppServerSettings& s) { s.AnnouncementPollMs = 0; });
    const dataschema::ITableSpecPtr users = UsersTable();
    // Gives USERS its one row, which the login test expects back with 7 as the first value. Table
    // and column names are taken from the dictionary because SQL needs the native ones.
    db_.Exec("INSERT INTO \"" + users->NativeName() + "\"(\"" + users->FindField("ЛичныйКод")->NativeName() + "\", \"" +
             users->FindField("КодПольз.")->NativeName() + "\") VALUES (7, '0101')");
    caller_ = std::make_shared<TGateCaller>(*server_);
    helper_ = std::make_unique<apsbridge::TJavaDBStmtreeServerHelper>(caller_);
    // A short period lets tests that wait for two pings finish in a fraction of a second, well
    // within the ten-second limit of WaitCount.
    helper_->SetPingPeriodMs(50);
    helper_->StartServer();
  }
  // The gate is opened first so that no thread stays held while the helper is torn down. The clock
  // is put back afterwards, so a fixed clock installed by one test does not carry over into the
  // next.
  void TearDown() override {
    caller_->SetOpen(true);
    helper_.reset();
    core::SetClock(nullptr);
    apsbridge::Finalize();
    EngineTrees::TearDown();
  }

  dataschema::ITableSpecPtr UsersTable() {
    dataschema::ITableSpecPtr users;
    EXPECT_TRUE(db_.Dictionary()->TryGetTableSpec("USERS", users));
    return users;
  }

  std::unique_ptr<mw::TkbmMWPooledSimpleClient> Client() {
    auto client = std::make_unique<mw::TkbmMWPooledSimpleClient>(&helper_->Pool());
    // Requests to the data service name their schema; BadInputIsRefusedWithCodesAndChangesNothing
    // shows that another value is refused. The client has no session until LOGIN.
    client->RequestAttributes().Set(mwhost::kAttrSchema, "NAX");
    return client;
  }
  // A logged-in client; its answer in answer.
  std::unique_ptr<mw::TkbmMWPooledSimpleClient> LoggedIn(Variant* answer = nullptr) {
    // Every call makes a new client with its own session, which is how tests get a second,
    // unrelated session to compare against.
    auto client = Client();
    Variant r = Data(*client, "LOGIN", {"user", kUserPassword});
    if (answer) *answer = r;
    return client;
  }
  // Further input goes in the client's request attributes, set before this call, and further
  // output is read from its result attributes afterwards. Request attributes stay set until
  // removed, so tests take them off again.
  static Variant Data(mw::TkbmMWCustomSimpleClient& client, const std::string& function, VariantArray args = {}) {
    return client.Request(apsbridge::kJavaDBServiceName, "", function, args);
  }
  // Uses a fresh client with neither schema nor login, so functions about a certain session get
  // its id as an argument.
  Variant Management(const std::string& function, VariantArray args = {}) {
    mw::TkbmMWPooledSimpleClient client(&helper_->Pool());
    return client.Request(apsbridge::kJavaManagementServiceName, "", function, args);
  }
  // The code of the middleware error the call raised; 0 when it succeeded.
  static int CodeOf(const std::function<void()>& call, std::string* message = nullptr) {
    // Middleware exceptions alone are turned into a code. Any other exception type escapes and
    // fails the test, so a result of 0 really means that the call returned. The message is left
    // untouched on success.
    try {
      call();
    } catch (const mw::EkbmMWException& e) {
      if (message) *message = e.what();
      return e.ErrorCode();
    }
    return 0;
  }
  std::string SessionOf(const Variant& loginAnswer) { return loginAnswer.AsArray().at(0).AsString(); }

  std::shared_ptr<TGateCaller> caller_;
  std::unique_ptr<apsbridge::TJavaDBStmtreeServerHelper> helper_;
};

TEST_F(JavaDBServices, LoginAnswersEightElementsAndCreatesTheServerFeatures) {
  std::vector<std::string> features;
  std::vector<const ui::TDravoConnection*> featureConnections;
  // Collects the code and the connection of each feature event. The handler refers to local
  // vectors, so it is removed right after the login, before they can go out of scope.
  core::TEventHandler onFeature([&](core::TComEvent& e) {
    auto* feature = e.DataAs<ui::TDBFeature>();
    features.push_back(feature->Code());
    featureConnections.push_back(&feature->Connection());
  });
  core::InstallAppEventHandler(ui::evDBFeatureCreate, onFeature);
  auto client = Client();
  // The attribute holds a list separated by "|": "X|Y" must produce two events, X first and then
  // Y.
  client->RequestAttributes().Set(mwhost::kAttrDBFeaturesServer, "X|Y");
  const Variant answer = Data(*client, "LOGIN", {"user", kUserPassword});
  core::RemoveAppEventHandler(ui::evDBFeatureCreate, onFeature);

  const VariantArray& r = answer.AsArray();
  // Fatal on purpose: the lines below index up to element 7.
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[0].AsString().size(), 32u);
  // The id in the answer names the server's session, while the StateID is the middleware's own
  // mark that this client now has one.
  EXPECT_NE(client->StateID(), mw::kNoStateID);
  ASSERT_EQ(r[1].AsArray().size(), 1u);
  // The dictionary travels as text; loading it and finding PERSONS proves that it can be parsed,
  // not merely that something was sent.
  dataschema::IDBSchemaSpecPtr dictionary = dataschema::LoadSchemaSpecFromText(r[1].AsArray()[0].AsString());
  dataschema::ITableSpecPtr persons;
  EXPECT_TRUE(dictionary->TryGetTableSpec("PERSONS", persons));
  EXPECT_EQ(r[2].AsArray().at(0).AsString(), db_.Dictionary()->Version());
  // USERS: the one row, every field in the dictionary's order.
  ASSERT_EQ(r[3].AsArray().size(), 1u);
  // The row is as wide as the table has fields, and 7 is the value SetUp inserted for the
  // dictionary's first field.
  const VariantArray& row = r[3].AsArray()[0].AsArray();
  ASSERT_EQ(row.size(), UsersTable()->Fields().size());
  EXPECT_EQ(row[0].AsInt64(), 7);
  EXPECT_EQ(r[4].AsBool(), false);
  EXPECT_EQ(r[5].AsString(), "");
  EXPECT_EQ(r[6].AsString(), "");
  EXPECT_EQ(r[7].AsString(), "");

  EXPECT_EQ(features, (std::vector<std::string>{"X", "Y"}));
  ASSERT_EQ(featureConnections.size(), 2u);
  EXPECT_EQ(featureConnections[0], helper_->Connection()) << "on the session's server connection";
  EXPECT_EQ(helper_->DataServiceDefinition()->SessionCount(), 1u);

  // A wrong password: the server's code, and no session kept.
  auto refused = Client();
  // The refused login must leave no trace: no StateID on the client, and the count stays at the
  // one session opened above.
  EXPECT_EQ(CodeOf([&] { Data(*refused, "LOGIN", {"user", "не тот"}); }), apsbridge::kJavaErrAuth);
  EXPECT_EQ(refused->StateID(), mw::kNoStateID);
  EXPECT_EQ(helper_->DataServiceDefinition()->SessionCount(), 1u);

  // LOGOUT ends the session on both sides.
  Data(*client, "LOGOUT");
  EXPECT_EQ(helper_->DataServiceDefinition()->SessionCount(), 0u);
  // Looked up in the server itself by the id from the login answer, so the session is gone there
  // and not just in the data service.
  EXPECT_FALSE(server_->FindSessionInfo(r[0].AsString()).has_value());
}

// A helper whose connections run the client-update check as an old program.
class TCheckingHelper : public apsbridge::TJavaDBStmtreeServerHelper {
 public:
  using apsbridge::TJavaDBStmtreeServerHelper::TJavaDBStmtreeServerHelper;
  // Changes nothing but two settings on the connection the base class made. Version 1.0.0 lies
  // below the 9.0.0 that the test's server demands, so the update check refuses the login.
  std::unique_ptr<apsbridge::TDravoDBJava_Connection> CreateDBConnection() override {
    auto connection = apsbridge::TJavaDBStmtreeServerHelper::CreateDBConnection();
    connection->SetCheckClientUpdates(true);
    connection->SetProgramVersionText("1.0.0");
    return connection;
  }
};

TEST_F(JavaDBServices, ProgramRefusedByTheUpdateCheckGetsTheTextsAndNoSession) {
  // The helper goes first because its caller refers to the old server, which is replaced a few
  // lines below.
  helper_.reset();
  // The same database (its account kept) under a server that wants a newer program.
  appserver::TAppServerSettings settings = ServerSettings(db_);
  settings.MinClientVersion = "9.0.0";
  server_ = std::make_unique<appserver::TAppServer>(settings);
  // A new caller for the new server. Its counters start from zero, so the single "close" expected
  // at the end belongs to this login.
  caller_ = std::make_shared<TGateCaller>(*server_);
  helper_ = std::make_unique<TCheckingHelper>(caller_);
  helper_->StartServer();
  auto client = Client();
  const Variant answer = Data(*client, "LOGIN", {"user", kUserPassword});
  const VariantArray& r = answer.AsArray();
  ASSERT_EQ(r.size(), 8u);
  // A refused program gets the same eight elements, but with a null session id, the update texts
  // in place of the dictionary array, and no USERS rows.
  EXPECT_TRUE(r[0].IsNull());
  EXPECT_FALSE(r[1].AsString().empty()) << "the update texts";
  EXPECT_TRUE(r[3].IsNull());
  EXPECT_FALSE(r[4].AsBool());
  for (int i = 5; i < 8; ++i) EXPECT_EQ(r[i].AsString(), "") << i;
  EXPECT_EQ(client->StateID(), mw::kNoStateID);
  EXPECT_EQ(helper_->DataServiceDefinition()->SessionCount(), 0u);
  EXPECT_EQ(caller_->Count("close"), 1) << "the session the login opened is closed again";
}

TEST_F(JavaDBServices, TransactionLevelsReachTheServerOnlyAtTheOutermost) {
  auto client = LoggedIn();
  Data(*client, "STARTTRANSACTION");
  Data(*client, "STARTTRANSACTION");
  // The management client has no session of its own and still sees the level, 2 after two starts.
  EXPECT_EQ(Management("GET_TRANSACTION_LEVEL").AsInt(), 2);
  Data(*client, "COMMIT");
  // Going from level 2 to 1 only lowers the counter. The COMMIT that takes it from 1 to 0 is the
  // one sent to the server.
  EXPECT_EQ(caller_->Count("commit"), 0);
  EXPECT_EQ(Management("GET_TRANSACTION_LEVEL").AsInt(), 1);
  Data(*client, "COMMIT");
  EXPECT_EQ(caller_->Count("commit"), 1);
  EXPECT_EQ(Management("GET_TRANSACTION_LEVEL").AsInt(), 0);

  Data(*client, "STARTTRANSACTION");
  Data(*client, "ROLLBACK");
  EXPECT_EQ(caller_->Count("rollback"), 1);

  // LOGOUT rolls an open transaction back; afterwards the level has no connection.
  Data(*client, "STARTTRANSACTION");
  Data(*client, "LOGOUT");
  // The count is a running total: one from the ROLLBACK above and one that LOGOUT caused.
  EXPECT_EQ(caller_->Count("rollback"), 2);
  EXPECT_EQ(Management("GET_TRANSACTION_LEVEL").AsInt(), 0);
}

TEST_F(JavaDBServices, DatasetOpensWithItsFirstBatchAndFetchesTheRest) {
  auto client = LoggedIn();
  using namespace stmtree;
  // The fixture's PERSONS holds 250 rows, which arrive as 100, 100 and 50; the checks below depend
  // on that number.
  ISelectPtr select = QuerySelect()->Column(QRName("p", "ID"))->Column(QRName("p", "NAME"))->From("PERSONS", "p");
  // The request attribute refers to this container, so it has to live until the request has
  // returned. The attribute is removed right after, or the later QUERY by table name would still
  // carry this statement.
  ui::TSqlObjectContainer container(Cursor()->SetSelect(select)->Build());
  client->RequestAttributes().Set(mwhost::kAttrObjectQuery, Variant::FromObject(&container));
  const Variant first = Data(*client, "QUERY");
  client->RequestAttributes().Remove(mwhost::kAttrObjectQuery);
  // The answer is a pair: the rows, and a flag telling whether the last row has been fetched.
  EXPECT_EQ(first.AsArray().at(0).AsArray().size(), 100u);
  EXPECT_FALSE(first.AsArray().at(1).AsBool());
  const std::string cursor = client->ResultAttributes().Get(mwhost::kAttrCursorId).AsString();
  ASSERT_FALSE(cursor.empty());
  // The client keeps the column description and sends it back with later batches, which spares the
  // service a "cursor-description" call to the server.
  const std::string description = client->ResultAttributes().Get(apsbridge::kAttrCursorDescription).AsString();
  mwhost::TJavaDBCursorDescription parsed;
  apsbridge::ParseCursorDescription(description, parsed);
  ASSERT_EQ(parsed.Columns.size(), 2u);
  EXPECT_EQ(parsed.Columns[0].ColumnLabel, "ID");
  EXPECT_FALSE(client->ResultAttributes().Get(mwhost::kAttrFieldsDescription).AsString().empty());

  // The later batches: 100, then the last 50 with every row fetched.
  client->RequestAttributes().Set(apsbridge::kAttrCursorDescription, description);
  // Starts at ID 101, so the batch continues where the first one ended, without a gap or a
  // repeated row.
  const Variant second = Data(*client, "QUERYMORE", {cursor, 100});
  EXPECT_EQ(second.AsArray().at(0).AsArray().size(), 100u);
  EXPECT_EQ(second.AsArray().at(0).AsArray().at(0).AsArray().at(0).AsInt(), 101);
  EXPECT_FALSE(second.AsArray().at(1).AsBool());
  // Without a row count the default batch applies. It takes the 50 rows left, and the flag turns
  // true in the same answer.
  const Variant third = Data(*client, "QUERYMORE", {cursor});
  EXPECT_EQ(third.AsArray().at(0).AsArray().size(), 50u);
  EXPECT_TRUE(third.AsArray().at(1).AsBool());
  EXPECT_EQ(caller_->Count("cursor-description"), 0) << "the description came with the request";

  // By table name alone: a dataset of the dictionary table.
  client->RequestAttributes().Set(mwhost::kAttrTableName, "SECRETS");
  const Variant table = Data(*client, "QUERY");
  EXPECT_EQ(table.AsArray().at(0).AsArray().size(), 1u);
  EXPECT_TRUE(table.AsArray().at(1).AsBool());
  client->RequestAttributes().Remove(mwhost::kAttrTableName);

  Data(*client, "CLOSECURSOR", {cursor});
  EXPECT_EQ(caller_->Count("cursor-close"), 1);
  // The first close forgot the id, so closing again is reported as an unknown cursor and not
  // passed over in silence.
  EXPECT_EQ(CodeOf([&] { Data(*client, "CLOSECURSOR", {cursor}); }), mwhost::kMWErrUnknownCursor);
}

TEST_F(JavaDBServices, BadInputIsRefusedWithCodesAndChangesNothing) {
  // Has the right schema but never logged in, so the refusal can come from the missing session
  // alone.
  auto outsider = Client();
  EXPECT_EQ(CodeOf([&] { Data(*outsider, "STARTTRANSACTION"); }), mwhost::kMWErrNoSession);
  EXPECT_EQ(CodeOf([&] { Data(*outsider, "JAVA_convert-to-sql", {"{}"}); }), mwhost::kMWErrNoSession);
  auto badSchema = Client();
  badSchema->RequestAttributes().Set(mwhost::kAttrSchema, "NAX; DROP");
  EXPECT_EQ(CodeOf([&] { Data(*badSchema, "LOGIN", {"user", kUserPassword}); }), mwhost::kMWErrSchemaRefused);

  // A session with an open cursor and a transaction is prepared first; the end of the test uses
  // both to show that no refused request disturbed them.
  auto client = LoggedIn();
  using namespace stmtree;
  ui::TSqlObjectContainer container(
      Cursor()->SetSelect(QuerySelect()->Column(QRName("p", "ID"))->From("PERSONS", "p"))->Build());
  client->RequestAttributes().Set(mwhost::kAttrObjectQuery, Variant::FromObject(&container));
  Data(*client, "QUERY");
  client->RequestAttributes().Remove(mwhost::kAttrObjectQuery);
  const std::string cursor = client->ResultAttributes().Get(mwhost::kAttrCursorId).AsString();
  const std::string description = client->ResultAttributes().Get(apsbridge::kAttrCursorDescription).AsString();
  Data(*client, "STARTTRANSACTION");

  // A row holds one bad request. Its attributes are set for that request and taken off again, so
  // the rows do not influence each other.
  struct Case {
    const char* what;
    std::string function;
    VariantArray args;
    std::map<std::string, Variant> attributes;
    int code;
  } cases[] = {
      {"unknown function", "FROBNICATE", {}, {}, mw::kMWErrUnknownFunction},
      {"cursor id missing", "CLOSECURSOR", {}, {}, mwhost::kMWErrBadArguments},
      {"cursor id not text", "CLOSECURSOR", {Variant(5)}, {}, mwhost::kMWErrBadArguments},
      {"unknown cursor", "CLOSECURSOR", {"nope"}, {}, mwhost::kMWErrUnknownCursor},
      {"unknown cursor fetched", "QUERYMORE", {"nope"}, {}, mwhost::kMWErrUnknownCursor},
      {"rows wanted not a number", "QUERYMORE", {cursor, "10"}, {}, mwhost::kMWErrBadArguments},
      {"no rows wanted", "QUERYMORE", {cursor, 0}, {}, mwhost::kMWErrBadArguments},
      {"fewer than no rows wanted", "QUERYMORE", {cursor, -5}, {}, mwhost::kMWErrBadArguments},
      {"async id missing", "CHECK_ASYNC_FUNC_RESULT", {}, {}, mwhost::kMWErrBadArguments},
      {"unknown async id", "CHECK_ASYNC_FUNC_RESULT", {"nope"}, {}, apsbridge::kMWErrUnknownAsyncRequest},
      {"another schema", "STARTTRANSACTION", {}, {{mwhost::kAttrSchema, "OTHER"}}, mwhost::kMWErrSchemaRefused},
      {"neither query nor table", "QUERY", {}, {}, mwhost::kMWErrBadArguments},
      {"description of 7 fields",
       "QUERYMORE",
       {cursor},
       {{apsbridge::kAttrCursorDescription, std::string("ID\0ID\0"
                                                        "2\0NUMBER\0"
                                                        "0\0"
                                                        "0\0"
                                                        "0",
                                                        19)}},
       mwhost::kMWErrBadArguments},
      {"description with a non-numeric size",
       "QUERYMORE",
       {cursor},
       {{apsbridge::kAttrCursorDescription, std::string("ID\0ID\0"
                                                        "2\0NUMBER\0x\0"
                                                        "0\0"
                                                        "0\0"
                                                        "0",
                                                        21)}},
       mwhost::kMWErrBadArguments},
      {"flag not Boolean",
       "JAVA_convert-to-sql",
       {"{}"},
       {{apsbridge::kAttrStartAsyncCustomFunc, "vielleicht"}},
       mwhost::kMWErrBadArguments},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, value] : c.attributes) client->RequestAttributes().Set(name, value);
    std::string message;
    EXPECT_EQ(CodeOf([&] { Data(*client, c.function, c.args); }, &message), c.code);
    EXPECT_FALSE(message.empty());
    for (const auto& [name, value] : c.attributes) client->RequestAttributes().Remove(name);
    // The "another schema" row overwrote the value Client() had set, and the cleanup then removed
    // it, so it is put back for the requests that follow.
    client->RequestAttributes().Set(mwhost::kAttrSchema, "NAX");
  }
  // The session, its transaction and its cursor are as they were.
  EXPECT_EQ(Management("GET_TRANSACTION_LEVEL").AsInt(), 1);
  client->RequestAttributes().Set(apsbridge::kAttrCursorDescription, description);
  // After the first 100 of 250 rows, 150 are left. A full batch of 100 shows that none of the
  // refused fetches used up a batch; otherwise 50 would remain.
  EXPECT_EQ(Data(*client, "QUERYMORE", {cursor}).AsArray().at(0).AsArray().size(), 100u);
  EXPECT_EQ(caller_->Count("rollback"), 0);
}

TEST_F(JavaDBServices, UnknownNamesGoToTheServerFunctionsEvent) {
  auto client = LoggedIn();
  std::string seenName;
  const ui::TDravoConnection* seenConnection = nullptr;
  // A handler answers by filling Result and setting Done. For other names it just notes the call,
  // and leaving Done unset is what turns the request into an unknown-function error.
  core::TEventHandler handler([&](core::TComEvent& e) {
    auto* data = e.DataAs<mwhost::TServerFunctionData>();
    seenName = data->FuncName;
    seenConnection = data->Connection;
    if (data->FuncName == "Domain_Answer") {
      // Answers with the number of arguments, so the 3 expected below proves that all of them were
      // handed over.
      data->Result = Variant(data->Args->size());
      data->Done = true;
    }
  });
  core::InstallAppEventHandler(mwhost::evServerFunction, handler);
  EXPECT_EQ(Data(*client, "Domain_Answer", {1, 2, 3}).AsInt(), 3);
  EXPECT_EQ(seenConnection, helper_->Connection());
  // Unanswered: the handler saw it, the client gets the unknown-function error.
  EXPECT_EQ(CodeOf([&] { Data(*client, "Nobody_Answers"); }), mw::kMWErrUnknownFunction);
  EXPECT_EQ(seenName, "Nobody_Answers");
  // The handler holds references to locals of this test, so it must not stay installed after they
  // are gone.
  core::RemoveAppEventHandler(mwhost::evServerFunction, handler);
}

TEST_F(JavaDBServices, CustomFunctionsDirectWaitedAndStarted) {
  auto client = LoggedIn();
  const std::string tree = Tree("SELECT p.ID FROM PERSONS p");
  // The prefix without regard to case; the rest keeps the client's case.
  const Variant sql = Data(*client, "java_convert-to-sql", {tree});
  EXPECT_NE(sql.AsString().find("SELECT"), std::string::npos) << sql.AsString();
  EXPECT_EQ(caller_->Count("convert-to-sql"), 1);
  EXPECT_EQ(CodeOf([&] { Data(*client, "JAVA_no-such-function"); }), apsbridge::kJavaErrServerUnknownFunction);
  // The same function with other capitals is unknown to the server, because nothing after the
  // prefix is changed on the way.
  EXPECT_EQ(CodeOf([&] { Data(*client, "JAVA_Convert-To-Sql", {tree}); }), apsbridge::kJavaErrServerUnknownFunction);

  // The function runs as an async request, but the client blocks until it is done, so the answer
  // has to equal the direct call's text.
  client->RequestAttributes().Set(apsbridge::kAttrStartAndWaitAsyncCustomFunc, true);
  EXPECT_EQ(Data(*client, "JAVA_convert-to-sql", {tree}).AsString(), sql.AsString());
  client->RequestAttributes().Remove(apsbridge::kAttrStartAndWaitAsyncCustomFunc);

  // Started: the request id at once, status 0 while it runs, then 1 with the value once.
  caller_->SetOpen(false);
  // Stays set until the end of the test, so the failing function further down is started in the
  // background as well.
  client->RequestAttributes().Set(apsbridge::kAttrStartAsyncCustomFunc, true);
  const std::string id = Data(*client, "JAVA_convert-to-sql", {tree}).AsString();
  ASSERT_FALSE(id.empty());
  const Variant running = Data(*client, "CHECK_ASYNC_FUNC_RESULT", {id});
  EXPECT_EQ(running.AsArray().at(0).AsInt(), 0);
  EXPECT_EQ(running.AsArray().size(), 1u) << "no value while it runs";

  // Another session neither collects nor cancels it.
  auto other = LoggedIn();
  // A foreign id gets the same code as one that does not exist, so the answer does not reveal that
  // the request is there.
  EXPECT_EQ(CodeOf([&] { Data(*other, "CHECK_ASYNC_FUNC_RESULT", {id}); }), apsbridge::kMWErrUnknownAsyncRequest);
  Variant otherLogin;
  auto third = LoggedIn(&otherLogin);
  // The id is real but paired with another session, so the result is null and no cancel is sent.
  // The zero count of "cancel-request" further down confirms it.
  EXPECT_TRUE(Management("CANCEL_ASYNC_QUERY", {SessionOf(otherLogin), id}).IsNull());
  caller_->SetOpen(true);

  Variant done;
  // Up to 500 tries 10 ms apart, about five seconds. The loop stops at status 1, and the assertion
  // after it reports a function that did not finish.
  for (int i = 0; i < 500; ++i) {
    done = Data(*client, "CHECK_ASYNC_FUNC_RESULT", {id});
    if (done.AsArray().at(0).AsInt() == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(done.AsArray().at(0).AsInt(), 1);
  EXPECT_EQ(done.AsArray().at(1).AsString(), sql.AsString());
  // Collecting the value also forgets the request, so the second check finds nothing under the id.
  EXPECT_EQ(CodeOf([&] { Data(*client, "CHECK_ASYNC_FUNC_RESULT", {id}); }), apsbridge::kMWErrUnknownAsyncRequest);
  EXPECT_EQ(caller_->Count("cancel-request"), 0);

  // A function that failed raises its error at the check.
  const std::string failing = Data(*client, "JAVA_no-such-function").AsString();
  int code = 0;
  // CodeOf gives 0 while the function is still running, so the loop goes on until the check raises
  // the stored error or the tries are used up.
  for (int i = 0; i < 500 && code == 0; ++i) {
    code = CodeOf([&] {
      if (Data(*client, "CHECK_ASYNC_FUNC_RESULT", {failing}).AsArray().at(0).AsInt() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
  }
  EXPECT_EQ(code, apsbridge::kJavaErrServerUnknownFunction);
}

TEST_F(JavaDBServices, CancelAsyncQueryCancelsOnlyARunningOperationOfTheNamedSession) {
  Variant login;
  auto client = LoggedIn(&login);
  const std::string tree = Tree("SELECT p.ID FROM PERSONS p");
  client->RequestAttributes().Set(apsbridge::kAttrStartAsyncCustomFunc, true);
  const std::string finished = Data(*client, "JAVA_convert-to-sql", {tree}).AsString();
  // Waits on the result store directly. CHECK_ASYNC_FUNC_RESULT would hand out the value and
  // forget the id, and the cancel below is meant to meet a finished request that nobody has
  // collected.
  for (int i = 0; i < 500; ++i) {
    bool over = false;
    if (!helper_->AsyncManager().Results().Check(SessionOf(login), finished, over) || over) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(Management("CANCEL_ASYNC_QUERY", {SessionOf(login), finished}).IsNull()) << "finished";
  EXPECT_TRUE(Management("CANCEL_ASYNC_QUERY", {SessionOf(login), "unknown"}).IsNull());

  // Held at the gate, the second function is sure to be running when the cancel arrives.
  caller_->SetOpen(false);
  const std::string running = Data(*client, "JAVA_convert-to-sql", {tree}).AsString();
  const Variant cancel = Management("CANCEL_ASYNC_QUERY", {SessionOf(login), running});
  EXPECT_FALSE(cancel.AsString().empty()) << "the cancel's request id";
  // Waits for a total of 1 and not for one more call, because the cancel may have been counted
  // already before the wait begins.
  EXPECT_TRUE(caller_->WaitCount("cancel-request", 1));
  caller_->SetOpen(true);
}

TEST_F(JavaDBServices, CancelAllReachesAWaitedFunctionItsCallerRuns) {
  auto client = LoggedIn();
  const std::string tree = Tree("SELECT p.ID FROM PERSONS p");
  caller_->SetOpen(false);
  client->RequestAttributes().Set(apsbridge::kAttrStartAndWaitAsyncCustomFunc, true);
  // Taken before the thread starts. Read later, it could already include the new call, and the
  // wait for one more would run into its limit.
  const int opened = caller_->Count("convert-to-sql");
  // The waited call does not return while the gate is closed, so it needs a thread of its own to
  // leave the test free to cancel it.
  auto waited =
      std::async(std::launch::async, [&] { return CodeOf([&] { Data(*client, "JAVA_convert-to-sql", {tree}); }); });
  ASSERT_TRUE(caller_->WaitCount("convert-to-sql", opened + 1));
  // Being counted at the gate shows that the function has left the manager, so exactly one
  // operation must be listed as running.
  EXPECT_EQ(helper_->AsyncManager().RunningCount(), 1);
  // The caller is busy running it: the mark itself sends the cancel, at once.
  Management("CANCEL_ALL_ASYNC_QUERIES");
  // Still true, because the held operation goes on running after its first cancel. The second
  // request to cancel must not send another "cancel-request", which the count at the end checks.
  EXPECT_TRUE(helper_->AsyncManager().CancelAll());
  EXPECT_TRUE(caller_->WaitCount("cancel-request", 1));
  // The gate has to open before get(), which would otherwise wait for a function that cannot
  // finish.
  caller_->SetOpen(true);
  waited.get();
  EXPECT_EQ(helper_->AsyncManager().RunningCount(), 0);
  EXPECT_EQ(caller_->Count("cancel-request"), 1) << "one cancel for the one operation";
}

TEST_F(JavaDBServices, ManagementAnswersShutdownNotificationsAndVersions) {
  Variant login;
  auto client = LoggedIn(&login);
  // Three elements: whether a shutdown is announced, its text and its time. With nothing announced
  // they are false, empty and 0.
  const Variant idle = Management("CHECK_SHUTDOWN");
  EXPECT_EQ(idle.AsArray().at(0).AsBool(), false);
  EXPECT_EQ(idle.AsArray().at(1).AsString(), "");
  EXPECT_EQ(idle.AsArray().at(2).AsInt(), 0);
  EXPECT_TRUE(Management("GET_SERVER_NOTIFICATIONS").IsNull()) << "no command list in process";
  EXPECT_EQ(Management("GET_SERVER_VERSION", {SessionOf(login)}).AsString(), "0.2.0 (sqlite)");
  EXPECT_TRUE(Management("PING_SERVER", {SessionOf(login)}).IsNull());
  // Pinging a session that does not exist answers null just like a good ping; no error reaches the
  // caller.
  EXPECT_TRUE(Management("PING_SERVER", {"00000000000000000000000000000000"}).IsNull()) << "a closed session";
  EXPECT_GE(Management("GET_CLIENT_COUNT", {"", ""}).AsInt(), 1);
  Management("CANCEL_ALL_ASYNC_QUERIES");
  // CancelAll tells whether there was anything to cancel: false here, true in the test with a held
  // function.
  EXPECT_FALSE(helper_->AsyncManager().CancelAll()) << "nothing ran";
  EXPECT_EQ(CodeOf([&] { Management("NO_SUCH"); }), mw::kMWErrUnknownFunction);
  EXPECT_EQ(CodeOf([&] { Management("CANCEL_ASYNC_QUERY", {"only one"}); }), mwhost::kMWErrBadArguments);

  EXPECT_GE(Management("GET_JOB_COUNT", {"", ""}).AsInt(), 0);
  EXPECT_TRUE(Management("UNLOCK_CLIENTS", {"", ""}).IsNull());
  EXPECT_EQ(caller_->Count("unlock-clients"), 1);
  // The second argument has to be a date value; a text in its place is refused, and the
  // announcement is not made.
  EXPECT_EQ(CodeOf([&] {
              Management("NOTIFY_SHUTDOWN", {"Профилактика", "не дата", "", ""});
            }),
            mwhost::kMWErrBadArguments);

  // Maintenance announced through the management service: the next ping cycle brings it
  // to CHECK_SHUTDOWN.
  EXPECT_TRUE(Management("NOTIFY_SHUTDOWN", {"Профилактика", Variant::FromDateTime(46000.5), "", ""}).IsNull());
  // Two more pings, because a ping is counted as it begins: once the second is counted, the first,
  // which started after the announcement, has come back with it.
  ASSERT_TRUE(caller_->WaitCalls("ping", 2));
  const Variant announced = Management("CHECK_SHUTDOWN");
  EXPECT_EQ(announced.AsArray().at(0).AsBool(), true);
  EXPECT_EQ(announced.AsArray().at(1).AsString(), "Профилактика");
  EXPECT_NE(announced.AsArray().at(2).AsDateTime(), 0);
  EXPECT_TRUE(helper_->ShutdownStarted());
}

TEST_F(JavaDBServices, IdlePingKeepsTheFirstClosedTickAndResetsOnSuccess) {
  // Time stands still except where the test calls SetTick, so exact ticks can be compared. The
  // clock is installed before the login, ahead of the first ping of this session.
  auto clock = std::make_shared<core::FixedClock>(45000.0);
  core::SetClock(clock);
  clock->SetTick(1000);
  auto client = LoggedIn();
  ASSERT_TRUE(caller_->WaitCalls("ping", 2)) << "the ping runs while the session is open";
  // Before any closed-session ping: the current tick as the third element.
  Variant params = Data(*client, "GET_CLOSED_SESSION_ERROR_PARAMS");
  // Element 1 is the tick of the last ping that succeeded. Element 2 is the tick of the first ping
  // that found the session closed, or the current tick when there is none.
  ASSERT_EQ(params.AsArray().size(), 3u);
  EXPECT_EQ(params.AsArray().at(1).AsInt64(), 1000);
  EXPECT_EQ(params.AsArray().at(2).AsInt64(), 1000);

  // A ping that failed is forgotten once one succeeds (made to fail here under a session
  // the server does not know).
  caller_->SetFailPings(true);
  clock->SetTick(2000);
  // Two pings after each change of tick make sure that at least one ran completely under the new
  // values before the result is read.
  ASSERT_TRUE(caller_->WaitCalls("ping", 2));
  EXPECT_EQ(Data(*client, "GET_CLOSED_SESSION_ERROR_PARAMS").AsArray().at(2).AsInt64(), 2000);
  caller_->SetFailPings(false);
  // The first successful ping clears the remembered failure. Element 2 then falls back to the
  // current tick, 3000, and no longer shows 2000.
  clock->SetTick(3000);
  ASSERT_TRUE(caller_->WaitCalls("ping", 2));
  params = Data(*client, "GET_CLOSED_SESSION_ERROR_PARAMS");
  EXPECT_EQ(params.AsArray().at(1).AsInt64(), 3000);
  EXPECT_EQ(params.AsArray().at(2).AsInt64(), 3000) << "reset: the current tick again";

  // The server ends the session once it was idle for its setting: the first ping after
  // that keeps its tick, later ones leave it.
  const std::int64_t expired = 3000 + static_cast<std::int64_t>(server_->Settings().SessionIdleSeconds) * 1000;
  clock->SetTick(expired);
  ASSERT_TRUE(caller_->WaitCalls("ping", 2));
  // Time moves on by another 5000 while the session stays closed. If every failing ping stored its
  // tick, element 2 would now be expired + 5000.
  clock->SetTick(expired + 5000);
  ASSERT_TRUE(caller_->WaitCalls("ping", 2));
  params = Data(*client, "GET_CLOSED_SESSION_ERROR_PARAMS");
  EXPECT_EQ(params.AsArray().at(2).AsInt64(), expired) << "the first closed ping's tick is kept";
  EXPECT_LT(params.AsArray().at(1).AsInt64(), expired + 5000) << "no ping succeeded since";
  // The ping thread ends with the session.
  Data(*client, "LOGOUT");
  const int pings = caller_->Count("ping");
  // Six ping periods of 50 ms: a thread that outlived the session would raise the count in that
  // time.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(caller_->Count("ping"), pings);
}

TEST_F(JavaDBServices, ConnectionEventsMakeDatasetsAndConvertRequests) {
  auto client = LoggedIn();
  ui::TDravoConnection* connection = helper_->Connection();
  ASSERT_NE(connection, nullptr);

  // The event is a request: the sender fills in connection and table name, and the connection's
  // handler puts the new dataset into Result. SendEvent returns true when a handler answered.
  ui::TCreateDataSetEventData persons;
  persons.Connection = connection;
  persons.TableName = "PERSONS";
  EXPECT_TRUE(core::SendEvent(nullptr, ui::evCreateDataSet, &persons));
  ASSERT_NE(persons.Result, nullptr);
  EXPECT_NE(dynamic_cast<apsbridge::TDravoDBJavaStmtree_DataSet*>(persons.Result.get()), nullptr);
  EXPECT_EQ(persons.Result->GetTableName(), "PERSONS");

  ui::TCreateDataSetEventData unknown;
  unknown.Connection = connection;
  unknown.TableName = "NO_SUCH_TABLE";
  // A name known neither to the schema nor as a database object is left unanswered: SendEvent
  // gives false and Result stays null, with no exception.
  EXPECT_FALSE(core::SendEvent(nullptr, ui::evCreateDataSet, &unknown));
  EXPECT_EQ(unknown.Result, nullptr);

  // A name the schema lacks but a database object of the connection has: the object's dataset.
  ui::RegisterDBObjectSpecClasses();
  ui::RegisterDBObjectSpec(*connection, ui::ReadDBObjectSpec(R"({"id": "{0D3C5E44-6A51-4C1B-9E0F-3B7A2D14C981}",
      "component": {"class": "TDBObjectSpec", "name": "object_Persons",
                    "properties": {"ObjectName": "OBJECT_PERSONS", "BasePartSpec": "PART_PERSONS"},
                    "children": [{"class": "TDBObjectTablePartSpec", "name": "PART_PERSONS",
                                  "properties": {"TableName": "PERSONS"}}]}})",
                                                             "OBJECT_PERSONS"));
  ui::TCreateDataSetEventData object;
  object.Connection = connection;
  object.TableName = "OBJECT_PERSONS";
  EXPECT_TRUE(core::SendEvent(nullptr, ui::evCreateDataSet, &object));
  ASSERT_NE(dynamic_cast<ui::TDBObject*>(object.Result.get()), nullptr);
  EXPECT_EQ(object.Result->GetTableName(), "OBJECT_PERSONS");
  EXPECT_EQ(object.Result->GetDBConnection(), connection);
  // The object's dataset is released while its spec classes are still registered.
  object.Result.reset();
  ui::UnregisterDBObjectSpecClasses();

  ui::TConvertToSqlEventData convert;
  convert.Connection = connection;
  convert.Text = Tree("SELECT p.NAME FROM PERSONS p");
  EXPECT_TRUE(core::SendEvent(nullptr, ui::evConvertToSql, &convert));
  EXPECT_NE(convert.Result.AsString().find("SELECT"), std::string::npos);

  // A connection of another kind is left to other handlers.
  for (const char* id : {ui::evStartStats, ui::evStopStats, ui::evLastStats}) {
    // No connection is filled in, so the handler of the Java connection has no reason to take the
    // event, and Done stays false for all three ids.
    ui::TServerStatsEventData stats;
    EXPECT_FALSE(core::SendEvent(nullptr, id, &stats)) << id;
    EXPECT_FALSE(stats.Done);
  }
  ui::TCreateDataSetEventData noConnection;
  noConnection.TableName = "PERSONS";
  EXPECT_FALSE(core::SendEvent(nullptr, ui::evCreateDataSet, &noConnection));
}

// The rows of PERSONS whose ID is in [from, to], read on a connection of the test's own,
// as "ID=NAME/NUM;" texts.
std::string PersonsBetween(const std::string& path, int from, int to) {
  // A separate read-only connection sees committed data alone. A change that is still inside an
  // open transaction therefore does not show up in the text.
  dataschema::SqliteDb db = dataschema::OpenDatabase(path, dataschema::TOpenMode::ReadOnly);
  sqlite3_stmt* statement = nullptr;
  const std::string sql = "SELECT ID, NAME, NUM FROM PERSONS WHERE ID BETWEEN " + std::to_string(from) + " AND " +
                          std::to_string(to) + " ORDER BY ID";
  // Not fatal: if preparing fails, the statement stays null, sqlite3_step returns an error and not
  // a row, and the caller gets an empty text next to the reported failure.
  EXPECT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
  std::string all;
  while (sqlite3_step(statement) == SQLITE_ROW)
    all += std::to_string(sqlite3_column_int(statement, 0)) + "=" +
           reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)) + "/" +
           std::to_string(sqlite3_column_int(statement, 2)) + ";";
  sqlite3_finalize(statement);
  return all;
}

// PERSONS rows in the dictionary's field order (ID, NAME, NUM, BORN, KOD): BORN and KOD
// (required) are copied from a row the fixture holds.
class TPersonRows {
 public:
  explicit TPersonRows(VariantArray model) : model_(std::move(model)) {}
  Variant operator()(int id, const std::string& name, int num) const {
    // Works on a copy, so the model row keeps its values and the rows built from it do not affect
    // one another.
    VariantArray row = model_;
    row.at(0) = id;
    row.at(1) = name;
    row.at(2) = num;
    return Variant(std::move(row));
  }

 private:
  VariantArray model_;
};

TEST_F(JavaDBServices, ExecuteAnswersTheRowsTheStatementChanged) {
  auto client = LoggedIn();
  using namespace stmtree;
  // Puts the statement into a container that lives until the answer is back, and removes the
  // attribute so that the next request starts without it.
  auto execute = [&](std::unique_ptr<TSqlObject> statement) {
    ui::TSqlObjectContainer container(std::move(statement));
    client->RequestAttributes().Set(mwhost::kAttrObjectQuery, Variant::FromObject(&container));
    const Variant answer = Data(*client, "EXECUTE");
    client->RequestAttributes().Remove(mwhost::kAttrObjectQuery);
    return answer;
  };
  // Matches the IDs 1, 2 and 3, hence the answer 3. Row 4 is read back as well to show that the
  // condition stopped there.
  const Variant changed = execute(QueryUpdate("PERSONS")
                                      ->SetR("NAME", Value(Variant("Другое"), "STRING"))
                                      ->Where(Compare(QRName("", "ID"), coLessEqual, Value(Variant(3), "INTEGER")))
                                      ->Build());
  EXPECT_EQ(changed.AsInt(), 3);
  EXPECT_EQ(PersonsBetween(db_.Path(), 1, 4), "1=Другое/1001;2=Другое/1002;3=Другое/1003;4=Лицо 4/1004;");
  const Variant none = execute(
      QueryDeleteFrom("PERSONS")->Where(Compare(QRName("", "ID"), coEqual, Value(Variant(9999), "INTEGER")))->Build());
  // A statement that matches no row is no error; the answer is simply 0.
  EXPECT_EQ(none.AsInt(), 0);
}

TEST_F(JavaDBServices, ExecuteAnswersTheOutputParameters) {
  auto client = LoggedIn();
  using namespace stmtree;
  auto execute = [&](std::unique_ptr<TSqlObject> statement) {
    ui::TSqlObjectContainer container(std::move(statement));
    client->RequestAttributes().Set(mwhost::kAttrObjectQuery, Variant::FromObject(&container));
    Data(*client, "EXECUTE");
    client->RequestAttributes().Remove(mwhost::kAttrObjectQuery);
    // Output parameters come back in a result attribute and not in the answer of EXECUTE.
    return client->ResultAttributes().Get(mwhost::kAttrOutputParams);
  };
  // The password procedure answers 0 in its output parameter when it changed the password.
  const Variant outputs = execute(QueryCallProc(appserver::kChangeOwnPasswordProcedure)
                                      ->Params(ParamIn("OLDPWD", kUserPassword, "STRING")
                                                   ->ParamIn("NEWPWD", kUserPassword, "STRING")
                                                   ->Param("R", 9, "INTEGER", ptOutput))
                                      ->SPArgs({Parameter("OLDPWD"), Parameter("NEWPWD"), Parameter("R")})
                                      ->Build());
  ASSERT_EQ(outputs.Type(), core::VarType::Array);
  ASSERT_EQ(outputs.AsArray().size(), 1u) << "only the output, not the inputs";
  // An output parameter is answered as a pair of name and value.
  EXPECT_EQ(outputs.AsArray()[0], Variant(VariantArray{"R", 0}));
  // A statement without output parameters answers none.
  EXPECT_TRUE(execute(QueryUpdate("PERSONS")
                          ->SetR("NAME", Value(Variant("Другое"), "STRING"))
                          ->Where(Compare(QRName("", "ID"), coEqual, Value(Variant(1), "INTEGER")))
                          ->Build())
                  .IsEmpty());
}

// The fixture's row of PERSONS with the ID, as the data service reads it.
VariantArray ReadPerson(mw::TkbmMWCustomSimpleClient& client, int id) {
  // The sync attributes turn QUERY into the reading of a single record named by its serialized
  // record id. All three are removed again, or the caller's next QUERY would be a re-read too.
  client.RequestAttributes().Set(mwhost::kAttrTableName, "PERSONS");
  client.RequestAttributes().Set(mwhost::kAttrSyncQuery, "SYNCQUERY");
  client.RequestAttributes().Set(mwhost::kAttrSyncKeyValue, dataschema::TRecIdValueWrapper({Variant(id)}).Serialized());
  const Variant answer = client.Request(apsbridge::kJavaDBServiceName, "", "QUERY", {});
  for (const char* name : {mwhost::kAttrTableName, mwhost::kAttrSyncQuery, mwhost::kAttrSyncKeyValue})
    client.RequestAttributes().Remove(name);
  // First element of the answer, first row. at() throws when the record is missing, so a test does
  // not go on with an empty model.
  return answer.AsArray().at(0).AsArray().at(0).AsArray();
}

TEST_F(JavaDBServices, ResolveWritesAllChangesOrNoneAndAnswersTheErrorTable) {
  auto client = LoggedIn();
  // Row 1 serves as the model because BORN and KOD are required and an insert has to bring valid
  // values for them.
  const TPersonRows Person(ReadPerson(*client, 1));
  // A change is an array of kind, old values and new values: 0 inserts with null old values, 1
  // updates with both, 2 deletes with null new values. The answer lists the failed changes and is
  // empty when all were written.
  auto resolve = [&](VariantArray delta) {
    return Data(*client, "RESOLVE", {"PERSONS", Variant(std::move(delta))}).AsArray();
  };
  // An insert, an update and a delete, all written.
  const VariantArray ok = resolve({
      Variant(VariantArray{0, Variant::Null(), Person(1001, "Новый", 5001)}),
      Variant(VariantArray{1, Person(1, "Лицо 1", 1001), Person(1, "Правка", 1001)}),
      Variant(VariantArray{2, Person(2, "Лицо 2", 1002), Variant::Null()}),
  });
  EXPECT_TRUE(ok.empty()) << (ok.empty() ? std::string() : ok[0].AsArray().at(1).AsString());
  EXPECT_EQ(PersonsBetween(db_.Path(), 1, 3), "1=Правка/1001;3=Лицо 3/1003;");
  EXPECT_EQ(PersonsBetween(db_.Path(), 1000, 1100), "1001=Новый/5001;");

  // The second row breaks the unique NUM: the first is not kept either, and only the
  // second has an error row, of type 5, with its values.
  const VariantArray failed = resolve({
      Variant(VariantArray{0, Variant::Null(), Person(1002, "Первый", 5002)}),
      Variant(VariantArray{0, Variant::Null(), Person(1003, "Дубль", 1003)}),
  });
  ASSERT_EQ(failed.size(), 1u);
  // An error row holds the type, the server's message and the values of the change, here starting
  // with the ID 1003.
  const VariantArray& error = failed[0].AsArray();
  ASSERT_EQ(error.size(), 3u);
  EXPECT_EQ(error[0].AsInt(), mwhost::kResolveErrorUniqueViolation);
  EXPECT_NE(error[1].AsString().find("ORA-00001"), std::string::npos) << error[1].AsString();
  EXPECT_EQ(error[2].AsArray().at(0).AsInt(), 1003);
  // ID 1002 is missing although its own insert was valid: one failure takes back the whole delta.
  EXPECT_EQ(PersonsBetween(db_.Path(), 1000, 1100), "1001=Новый/5001;");
  EXPECT_EQ(Management("GET_TRANSACTION_LEVEL").AsInt(), 0) << "the resolve's own transaction ended";

  // Inside a client transaction the changes are the client's to commit or roll back.
  Data(*client, "STARTTRANSACTION");
  EXPECT_TRUE(resolve({Variant(VariantArray{0, Variant::Null(), Person(1004, "Отменён", 5004)})}).empty());
  // The level stays at 1, so RESOLVE joined the client's transaction and did not commit it. That
  // is why the ROLLBACK below can still remove row 1004.
  EXPECT_EQ(Management("GET_TRANSACTION_LEVEL").AsInt(), 1);
  Data(*client, "ROLLBACK");
  EXPECT_EQ(PersonsBetween(db_.Path(), 1000, 1100), "1001=Новый/5001;");
}

TEST_F(JavaDBServices, ResolveTakesTheClientsFieldList) {
  auto client = LoggedIn();
  const TPersonRows Person(ReadPerson(*client, 1));
  // The client's fields: NUM first, a computed field the table lacks, and ID; the other
  // fields of the table are not sent.
  const Variant fields(VariantArray{"NUM", "ВЫЧИСЛ", "id", "NAME"});
  auto resolve = [&](VariantArray delta) {
    return Data(*client, "RESOLVE", {"PERSONS", Variant(std::move(delta)), fields}).AsArray();
  };
  // Builds values in the order of the field list above, so ID is the third value here and not the
  // first.
  auto values = [](int num, int id, const std::string& name) {
    return Variant(VariantArray{num, "не пишется", id, name});
  };
  // BORN and KOD are required: an insert goes with the dictionary's order.
  EXPECT_TRUE(
      Data(*client, "RESOLVE",
           {"PERSONS", Variant(VariantArray{Variant(VariantArray{0, Variant::Null(), Person(1001, "Новый", 5001)})})})
          .AsArray()
          .empty());
  const VariantArray ok = resolve({
      Variant(VariantArray{1, values(1001, 1, "Лицо 1"), values(7001, 1, "Правка")}),
      Variant(VariantArray{1, values(5001, 1001, "Новый"), values(5001, 1001, "Тоже правка")}),
      Variant(VariantArray{2, values(1002, 2, "Лицо 2"), Variant::Null()}),
  });
  EXPECT_TRUE(ok.empty()) << (ok.empty() ? std::string() : ok[0].AsArray().at(1).AsString());
  // Row 1 got its new NUM 7001 from the first position of the list, and row 2 was found by the ID
  // in the third.
  EXPECT_EQ(PersonsBetween(db_.Path(), 1, 3), "1=Правка/7001;3=Лицо 3/1003;");
  EXPECT_EQ(PersonsBetween(db_.Path(), 1000, 1100), "1001=Тоже правка/5001;");

  // A failed change's error row carries its values as the client sent them.
  const VariantArray failed = resolve({Variant(VariantArray{1, values(1003, 3, "Лицо 3"), values(1004, 3, "x")})});
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].AsArray().at(0).AsInt(), mwhost::kResolveErrorUniqueViolation);
  // Returned in the client's order and with the computed value still in place, so the client can
  // match the error to its own row.
  EXPECT_EQ(failed[0].AsArray().at(2), values(1004, 3, "x"));

  // Bad lists are refused before anything is written.
  const Variant change(VariantArray{1, values(1003, 3, "Лицо 3"), values(1003, 3, "Иное")});
  // Three values against a list of four names; the width is checked against the list that was
  // sent, not against the table.
  const Variant narrow(VariantArray{1, Variant(VariantArray{1003, "", 3}), Variant(VariantArray{1003, "", 3})});
  struct Case {
    const char* what;
    Variant fields;
    Variant row;
  } cases[] = {
      {"not an array", "NUM;ID", change},
      {"a name not text", Variant(VariantArray{"NUM", 5, "ID", "NAME"}), change},
      {"a field twice", Variant(VariantArray{"NUM", "ВЫЧИСЛ", "ID", "num"}), change},
      {"values narrower than the list", fields, narrow},
  };
  // "NUM" and "num" count as the same field, which makes that list a duplicate. The name in
  // another row fails because it is a number and not text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CodeOf([&] {
                Data(*client, "RESOLVE", {"PERSONS", Variant(VariantArray{c.row}), c.fields});
              }),
              mwhost::kMWErrBadArguments);
  }
  EXPECT_EQ(PersonsBetween(db_.Path(), 3, 3), "3=Лицо 3/1003;");
}

// Renames PERSONS to SECRETS for a dataset with the context "ARCHIVE" = "SECRETS".
class TPersonsToSecrets : public ui::TSqlQueryTableNameTranslator {
 protected:
  std::string TranslateTableName(const std::string& name, const std::string& value,
                                 const dataschema::IDBSchemaSpec*) override {
    // Both the table and the context value have to match; any other name is returned as it came,
    // so the rest of the query is left alone.
    return core::SameText(name, "PERSONS") && value == "SECRETS" ? std::string("SECRETS") : name;
  }
};

TEST_F(JavaDBServices, ClientDatasetContextsRewriteQueriesAndResolves) {
  ui::RegisterTranslators("ARCHIVE", {[] { return std::make_unique<TPersonsToSecrets>(); }});
  // Unregisters the translators when the test ends, also when an ASSERT leaves it early, so other
  // tests do not inherit the renaming.
  struct TUnregister {
    ~TUnregister() { ui::UnRegisterTranslators("ARCHIVE"); }
  } unregister;
  auto client = LoggedIn();
  using namespace stmtree;
  // One container serves several queries. The 100 rows read at the end show that the renaming for
  // "ARCHIVE" did not stick to the caller's own statement.
  ui::TSqlObjectContainer container(
      Cursor()->SetSelect(QuerySelect()->Column(QRName("p", "ID"))->From("PERSONS", "p"))->Build());
  auto rowsRead = [&](const Variant& context) {
    client->RequestAttributes().Set(mwhost::kAttrObjectQuery, Variant::FromObject(&container));
    client->RequestAttributes().Set(mwhost::kAttrClientDataSetContext, context);
    const Variant answer = Data(*client, "QUERY");
    client->RequestAttributes().Remove(mwhost::kAttrObjectQuery);
    client->RequestAttributes().Remove(mwhost::kAttrClientDataSetContext);
    return answer.AsArray().at(0).AsArray().size();
  };
  EXPECT_EQ(rowsRead(Variant()), 100u) << "PERSONS, its first batch";
  // Id and value are separated by a zero byte, so the length is given: 7 + 1 + 7 = 15. Without it
  // the text would end after "ARCHIVE".
  EXPECT_EQ(rowsRead(std::string("ARCHIVE\0SECRETS", 15)), 1u) << "SECRETS";
  EXPECT_EQ(rowsRead(std::string("OTHER\0x", 7)), 100u) << "a context without translators";

  // The resolve of PERSONS writes to SECRETS.
  client->RequestAttributes().Set(mwhost::kAttrClientDataSetContext, std::string("ARCHIVE\0SECRETS", 15));
  const VariantArray errors =
      Data(*client, "RESOLVE",
           {"PERSONS", Variant(VariantArray{Variant(VariantArray{0, Variant::Null(), Variant(VariantArray{77})})}),
            Variant(VariantArray{"ID"})})
          .AsArray();
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? std::string() : errors[0].AsArray().at(1).AsString());
  // The fixture's own row 77 would have been the target of a clash if the insert had gone to
  // PERSONS.
  EXPECT_EQ(PersonsBetween(db_.Path(), 77, 77), "77=Лицо 77/1077;") << "PERSONS unchanged";

  // A context text with an id and no value is refused.
  client->RequestAttributes().Set(mwhost::kAttrClientDataSetContext, "ARCHIVE");
  client->RequestAttributes().Set(mwhost::kAttrObjectQuery, Variant::FromObject(&container));
  // The lone id is refused for QUERY and, below, for RESOLVE, even though that RESOLVE has no
  // changes to write.
  EXPECT_EQ(CodeOf([&] { Data(*client, "QUERY"); }), mwhost::kMWErrBadArguments);
  client->RequestAttributes().Remove(mwhost::kAttrObjectQuery);
  EXPECT_EQ(CodeOf([&] {
              Data(*client, "RESOLVE", {"PERSONS", Variant(VariantArray{}), Variant(VariantArray{"ID"})});
            }),
            mwhost::kMWErrBadArguments);
  client->RequestAttributes().Remove(mwhost::kAttrClientDataSetContext);
  // A look at the file through a separate connection, which proves that the row was committed to
  // SECRETS.
  dataschema::SqliteDb db = dataschema::OpenDatabase(db_.Path(), dataschema::TOpenMode::ReadOnly);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db.get(), "SELECT COUNT(*) FROM SECRETS WHERE ID = 77", -1, &statement, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), 1) << "the row went to SECRETS";
  sqlite3_finalize(statement);
}

TEST_F(JavaDBServices, ResolveCarriesTheDatasetAttributesToTheTriggersAndBack) {
  auto client = LoggedIn();
  const TPersonRows Person(ReadPerson(*client, 1));
  // Triggers are registered on the session's server connection, since that is where RESOLVE writes
  // its rows.
  auto* triggers = ui::Supports<ui::ITriggerRegistry>(helper_->Connection());
  ASSERT_NE(triggers, nullptr);
  // The trigger refuses NAME "Отказ" after it set its mark; otherwise it counts the
  // writes it saw in "COUNT0001", drops "DROP00001" and passes the write on.
  std::vector<Variant> seen;
  core::TEventHandler trigger([&](core::TComEvent& e) {
    ui::TDataSet& record = *e.DataAs<ui::TTriggerEventData>()->DataSet;
    // Noted before the refusal, so the vector also counts the row that fails: three entries for
    // three changes.
    seen.push_back(record.get_Attr("GIVEN0001"));
    const Variant count = record.get_Attr("COUNT0001");
    // Row 1 sets 1. Row 2 sets 2 and then fails, which takes its attributes back to 1. Row 3
    // therefore sets 2 again, the value the client gets.
    record.set_Attr("COUNT0001", Variant(count.IsEmptyOrNull() ? 1 : count.AsInt() + 1));
    record.DeleteAttr("DROP00001");
    if (record.FieldByName("NAME").get_Value() == Variant("Отказ")) {
      record.set_Attr("FAILED001", Variant(true));
      // Thrown before PassEvent, so the row is not written and becomes an error row. RESOLVE
      // itself returns normally and goes on to the next change.
      throw core::EError("Отказ триггера");
    }
    core::PassEvent(e);
  });
  triggers->RegisterTableTrigger("PERSONS", trigger);

  core::TWBaseClass sent;
  // One attribute that should travel to the trigger and back unchanged, and one that the trigger
  // deletes.
  sent.set_Attr("GIVEN0001", Variant("с клиента"));
  sent.set_Attr("DROP00001", Variant(1));
  client->RequestAttributes().Set(mwhost::kAttrAttributes, core::WriteAttributesText(sent));
  const VariantArray errors =
      Data(*client, "RESOLVE",
           {"PERSONS", Variant(VariantArray{Variant(VariantArray{0, Variant::Null(), Person(1001, "А", 5001)}),
                                            Variant(VariantArray{0, Variant::Null(), Person(1002, "Отказ", 5002)}),
                                            Variant(VariantArray{0, Variant::Null(), Person(1003, "Б", 5003)})})})
          .AsArray();
  client->RequestAttributes().Remove(mwhost::kAttrAttributes);
  // Read into an empty object, so whatever it holds came from the answer. A deleted attribute must
  // be missing there, not merely empty.
  core::TWBaseClass back;
  core::ReadAttributesText(client->ResultAttributes().Get(mwhost::kAttrAttributes).AsString(), back);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(seen, (std::vector<Variant>{Variant("с клиента"), Variant("с клиента"), Variant("с клиента")}));
  EXPECT_EQ(back.get_Attr("GIVEN0001").AsString(), "с клиента");
  EXPECT_EQ(back.get_Attr("COUNT0001").AsInt(), 2) << "the two written changes; the refused one set nothing";
  EXPECT_FALSE(back.HasAttr("FAILED001"));
  EXPECT_FALSE(back.HasAttr("DROP00001"));

  // A malformed text is refused before anything is written.
  client->RequestAttributes().Set(mwhost::kAttrAttributes, "{\"A\":");
  EXPECT_EQ(
      CodeOf([&] {
        Data(*client, "RESOLVE",
             {"PERSONS", Variant(VariantArray{Variant(VariantArray{0, Variant::Null(), Person(1004, "В", 5004)})})});
      }),
      mwhost::kMWErrBadArguments);
  client->RequestAttributes().Remove(mwhost::kAttrAttributes);
  // Still three, so the text was refused before any trigger ran.
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(PersonsBetween(db_.Path(), 1000, 1100), "") << "nothing written: one change failed, then the refusal";
}

// A client's change of a database object is written by the server's object dataset: the
// object's triggers around it, its part's triggers and the client row checks around the
// part's row, none of them for a row a trigger writes; the record and the attributes come back.
TEST_F(JavaDBServices, ResolveOfADatabaseObjectRunsTheObjectsTriggersAroundItsParts) {
  auto client = LoggedIn();
  // Ties the registration of the spec classes to the scope of the test, so they are unregistered
  // on every way out.
  struct TSpecClasses {
    TSpecClasses() { ui::RegisterDBObjectSpecClasses(); }
    ~TSpecClasses() { ui::UnregisterDBObjectSpecClasses(); }
  } classes;
  ui::TDravoConnection& server = *helper_->Connection();
  // The object has a single part, PERSON, stored in PERSONS. A change of OBJECT_PERSONS therefore
  // ends as a change of one PERSONS row.
  ui::RegisterDBObjectSpec(server, ui::ReadDBObjectSpec(R"({"id": "{QS-OBJECT}", "component": {"class": "TDBObjectSpec",
      "name": "s", "properties": {"ObjectName": "OBJECT_PERSONS"}, "children": [{"class": "TDBObjectTablePartSpec",
      "name": "PERSON", "properties": {"TableName": "PERSONS"}}]}})",
                                                        "{QS-OBJECT}"));
  auto* triggers = ui::Supports<ui::ITriggerRegistry>(&server);
  ASSERT_NE(triggers, nullptr);
  std::vector<std::string> steps;
  // The object's trigger sees the plot-like attribute, sets a field of the record and
  // writes a row of its own; the part's trigger notes each part row.
  triggers->RegisterTableTrigger("OBJECT_PERSONS", core::TEventHandler([&](core::TComEvent& e) {
    auto& data = *e.DataAs<ui::TTriggerEventData>();
    steps.push_back("object " + std::to_string(data.Operation) + " " + data.DataSet->get_Attr("GIVEN0001").AsString());
    // The client sends NUM as 0. Being set before PassEvent, 7777 is what the part writes and what
    // the client gets back.
    if (data.Operation == ui::toInsert) data.DataSet->FieldByName("NUM").set_Value(Variant(7777));
    core::PassEvent(e);
    if (data.Operation == ui::toInsert) {
      std::unique_ptr<ui::TDataSet> own = ui::CreateDataSet(server, "PERSONS");
      // Makes the row go to the database on Post, with no separate resolve for this dataset.
      ui::WriteAtOnce(*own);
      // No row has the ID -1, so the dataset opens with its fields but empty, ready for Append.
      own->SetRequest(stmtree::Cursor()->SetSelect(stmtree::QuerySelect()->Column(stmtree::SAsterisk("p"))->From("PERSONS", "p")
                                                        ->Where(stmtree::Compare(stmtree::QRName("p", "ID"), stmtree::coEqual,
                                                                                 stmtree::Value(Variant(-1), "INTEGER")))));
      own->Open();
      own->Append();
      own->FieldByName("ID").set_Value(Variant(1102));
      own->FieldByName("NAME").set_Value(Variant("Триггер"));
      own->FieldByName("NUM").set_Value(Variant(7778));
      own->Post();
    }
    // Set after the parts were written, to show that attributes from this late stage still reach
    // the client.
    data.DataSet->set_Attr("BACK00001", Variant("из триггера"));
  }));
  triggers->RegisterTableTrigger("PERSONS", core::TEventHandler([&](core::TComEvent& e) {
    steps.push_back("part " + e.DataAs<ui::TTriggerEventData>()->DataSet->FieldByName("NAME").AsString());
    core::PassEvent(e);
  }));
  std::vector<std::string> checked;
  // Registered under a name because it outlives the test's session; the last line of the test
  // removes it by that name. Throwing here refuses the part's row, which is used below to stop a
  // delete.
  apsbridge::AddClientRowCheck("qs object test", [&](const apsbridge::TClientRowChange& row) {
    checked.push_back(row.TableName + " " + std::to_string(row.Operation));
    if (row.Operation == ui::toDelete) throw core::EError("Удаление запрещено");
  });
  // The last name is no field of the object. Its value is not written but has to come back in its
  // place.
  const VariantArray names{"ID", "NAME", "NUM", "ЛИШНЕЕ"};
  // Sends a single change with the attribute the object's trigger reads, and returns the error
  // rows.
  auto resolve = [&](int kind, Variant before, Variant after) {
    core::TWBaseClass sent;
    sent.set_Attr("GIVEN0001", Variant("фабула"));
    client->RequestAttributes().Set(mwhost::kAttrAttributes, core::WriteAttributesText(sent));
    const VariantArray errors =
        Data(*client, "RESOLVE", {"OBJECT_PERSONS", Variant(VariantArray{Variant(VariantArray{kind, before, after})}),
                                  Variant(names)})
            .AsArray();
    client->RequestAttributes().Remove(mwhost::kAttrAttributes);
    return errors;
  };
  const Variant inserted(VariantArray{1101, "Объект", 0, "не поле"});
  EXPECT_EQ(resolve(0, Variant::Null(), inserted).size(), 0u);
  EXPECT_EQ(PersonsBetween(db_.Path(), 1101, 1102), "1101=Объект/7777;1102=Триггер/7778;");
  // The object's trigger comes first, then its part. The trigger's own insert still fires the
  // PERSONS trigger, while the row check below sees only the client's row.
  EXPECT_EQ(steps, (std::vector<std::string>{"object 0 фабула", "part Объект", "part Триггер"}));
  EXPECT_EQ(checked, std::vector<std::string>{"PERSONS 0"}) << "the trigger's own row is no client's";
  core::TWBaseClass back;
  core::ReadAttributesText(client->ResultAttributes().Get(mwhost::kAttrAttributes).AsString(), back);
  EXPECT_EQ(back.get_Attr("BACK00001").AsString(), "из триггера");
  // Holds the records as they were written, in the order of the client's names, so index 2 is NUM
  // and index 3 the extra name.
  const Variant written = client->ResultAttributes().Get("WRITTENROWS");
  ASSERT_EQ(written.Type(), core::VarType::Array);
  EXPECT_EQ(written.AsArray().at(0).AsArray().at(2).AsInt(), 7777) << "the value the object's trigger set";
  EXPECT_EQ(written.AsArray().at(0).AsArray().at(3).AsString(), "не поле");

  steps.clear();
  const Variant stored(VariantArray{1101, "Объект", 7777, "не поле"});
  EXPECT_EQ(resolve(1, stored, Variant(VariantArray{1101, "Изменён", 7777, "не поле"})).size(), 0u);
  EXPECT_EQ(PersonsBetween(db_.Path(), 1101, 1101), "1101=Изменён/7777;");
  EXPECT_EQ(steps, (std::vector<std::string>{"object 1 фабула", "part Изменён"}));
  // A change that changed nothing still runs the triggers (the card forced it for them).
  steps.clear();
  const Variant changed(VariantArray{1101, "Изменён", 7777, "не поле"});
  // Old and new values are the same. Dropping such a change as empty would skip the triggers.
  EXPECT_EQ(resolve(1, changed, changed).size(), 0u);
  EXPECT_EQ(steps, (std::vector<std::string>{"object 1 фабула", "part Изменён"}));

  // A refused part row fails the change whole; a record that is gone is reported as such.
  const VariantArray refused = resolve(2, changed, Variant::Null());
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].AsArray().at(1).AsString(), "Удаление запрещено");
  EXPECT_EQ(PersonsBetween(db_.Path(), 1101, 1101), "1101=Изменён/7777;");
  // No record has the ID 1999, so the update finds nothing to change and gets its own error type,
  // apart from a refused one.
  const VariantArray gone = resolve(1, Variant(VariantArray{1999, "Нет", 1, ""}), Variant(VariantArray{1999, "Нет", 2, ""}));
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].AsArray().at(0).AsInt(), mwhost::kResolveErrorRowNotFound);
  apsbridge::RemoveClientRowCheck("qs object test");
}

TEST_F(JavaDBServices, RecordReReadAnswersTheRecordOfItsKey) {
  auto client = LoggedIn();
  // Key name and value together choose the record. All four attributes are removed after the
  // request, so a case leaves nothing behind for the next.
  auto reread = [&](const Variant& keyName, const std::string& keyValue) {
    client->RequestAttributes().Set(mwhost::kAttrTableName, "PERSONS");
    client->RequestAttributes().Set(mwhost::kAttrSyncQuery, "SYNCQUERY");
    client->RequestAttributes().Set(mwhost::kAttrSyncKeyName, keyName);
    client->RequestAttributes().Set(mwhost::kAttrSyncKeyValue, keyValue);
    const Variant answer = Data(*client, "QUERY");
    for (const char* name :
         {mwhost::kAttrTableName, mwhost::kAttrSyncQuery, mwhost::kAttrSyncKeyName, mwhost::kAttrSyncKeyValue})
      client->RequestAttributes().Remove(name);
    return answer.AsArray();
  };
  // A record id is sent in serialized form, while a key given by field name, as with "NUM", is
  // sent as plain text.
  const std::string recId = dataschema::TRecIdValueWrapper({Variant(7)}).Serialized();
  struct Case {
    const char* what;
    Variant keyName;
    std::string keyValue;
    std::vector<int> ids;
  } cases[] = {
      {"by record id", Variant::Null(), recId, {7}},
      {"by record id, empty key name", "", recId, {7}},
      {"by another field", "NUM", "1010", {10}},
      {"no such record", Variant::Null(), dataschema::TRecIdValueWrapper({Variant(9999)}).Serialized(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const VariantArray answer = reread(c.keyName, c.keyValue);
    const VariantArray& rows = answer.at(0).AsArray();
    // An unknown key gives an empty row list and no error. NUM 1010 has to find the record with ID
    // 10, since the fixture's NUM is 1000 + ID.
    ASSERT_EQ(rows.size(), c.ids.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].AsArray().at(0).AsInt(), c.ids[i]);
      EXPECT_EQ(rows[i].AsArray().at(1).AsString(), "Лицо " + std::to_string(c.ids[i]));
    }
    // True even when nothing was found: a re-read has no later batches to fetch.
    EXPECT_TRUE(answer.at(1).AsBool());
  }
}

TEST_F(JavaDBServices, BadDatasetRequestsAreRefusedAndChangeNothing) {
  auto outsider = Client();
  EXPECT_EQ(CodeOf([&] { Data(*outsider, "EXECUTE"); }), mwhost::kMWErrNoSession);
  EXPECT_EQ(CodeOf([&] { Data(*outsider, "RESOLVE", {"PERSONS", Variant(VariantArray{})}); }), mwhost::kMWErrNoSession);

  auto client = LoggedIn();
  const TPersonRows Person(ReadPerson(*client, 1));
  using namespace stmtree;
  ui::TSqlObjectContainer container(
      Cursor()->SetSelect(QuerySelect()->Column(QRName("p", "ID"))->From("PERSONS", "p"))->Build());
  client->RequestAttributes().Set(mwhost::kAttrObjectQuery, Variant::FromObject(&container));
  Data(*client, "QUERY");
  client->RequestAttributes().Remove(mwhost::kAttrObjectQuery);
  const std::string cursor = client->ResultAttributes().Get(mwhost::kAttrCursorId).AsString();
  const std::string description = client->ResultAttributes().Get(apsbridge::kAttrCursorDescription).AsString();
  Data(*client, "STARTTRANSACTION");
  // Taken up to ID 2000, so it covers the fixture's rows and also the IDs 1001 and 1002 that the
  // refused changes try to insert.
  const std::string before = PersonsBetween(db_.Path(), 1, 2000);

  // A valid insert placed ahead of the faulty change in several deltas. If the rows were written
  // one by one while being checked, ID 1001 would be left behind.
  const Variant good = Variant(VariantArray{0, Variant::Null(), Person(1001, "Новый", 5001)});
  const std::map<std::string, Variant> sync = {{mwhost::kAttrSyncQuery, "SYNCQUERY"},
                                               {mwhost::kAttrTableName, "PERSONS"}};
  // Takes the map by value and returns the changed copy, so the shared sync attributes stay the
  // same for every case.
  auto with = [](std::map<std::string, Variant> attributes, const std::string& name, const Variant& value) {
    attributes[name] = value;
    return attributes;
  };
  struct Case {
    const char* what;
    std::string function;
    VariantArray args;
    std::map<std::string, Variant> attributes;
    int code;
  } cases[] = {
      {"execute without a statement", "EXECUTE", {}, {}, mwhost::kMWErrBadArguments},
      {"resolve without arguments", "RESOLVE", {}, {}, mwhost::kMWErrBadArguments},
      {"resolve table not text", "RESOLVE", {Variant(5), Variant(VariantArray{good})}, {}, mwhost::kMWErrBadArguments},
      {"resolve without a delta", "RESOLVE", {"PERSONS"}, {}, mwhost::kMWErrBadArguments},
      {"resolve delta not an array", "RESOLVE", {"PERSONS", "x"}, {}, mwhost::kMWErrBadArguments},
      {"resolve unknown table", "RESOLVE", {"NOSUCH", Variant(VariantArray{good})}, {}, mwhost::kMWErrBadArguments},
      {"resolve row too narrow",
       "RESOLVE",
       {"PERSONS",
        Variant(VariantArray{good, Variant(VariantArray{0, Variant::Null(), Variant(VariantArray{1002, "x"})})})},
       {},
       mwhost::kMWErrBadArguments},
      {"resolve unknown change kind",
       "RESOLVE",
       {"PERSONS", Variant(VariantArray{good, Variant(VariantArray{7, Variant::Null(), Person(1002, "x", 5002)})})},
       {},
       mwhost::kMWErrBadArguments},
      {"resolve update without old values",
       "RESOLVE",
       {"PERSONS", Variant(VariantArray{good, Variant(VariantArray{1, Variant::Null(), Person(1, "x", 1001)})})},
       {},
       mwhost::kMWErrBadArguments},
      {"re-read without a table", "QUERY", {}, with(sync, mwhost::kAttrTableName, ""), mwhost::kMWErrBadArguments},
      {"re-read without a key value", "QUERY", {}, sync, mwhost::kMWErrBadArguments},
      {"re-read of a corrupt record id",
       "QUERY",
       {},
       with(sync, mwhost::kAttrSyncKeyValue, "[[[ "),
       mwhost::kMWErrBadArguments},
      {"re-read by an unknown field",
       "QUERY",
       {},
       with(with(sync, mwhost::kAttrSyncKeyValue, "1"), mwhost::kAttrSyncKeyName, "NOSUCH"),
       mwhost::kMWErrBadArguments},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, value] : c.attributes) client->RequestAttributes().Set(name, value);
    std::string message;
    EXPECT_EQ(CodeOf([&] { Data(*client, c.function, c.args); }, &message), c.code);
    EXPECT_FALSE(message.empty());
    // Without this the sync attributes of one case would still be set when the next one sends its
    // request.
    for (const auto& [name, value] : c.attributes) client->RequestAttributes().Remove(name);
  }
  // Nothing was written; the session, its transaction and its cursor are as they were.
  EXPECT_EQ(PersonsBetween(db_.Path(), 1, 2000), before);
  EXPECT_EQ(Management("GET_TRANSACTION_LEVEL").AsInt(), 1);
  client->RequestAttributes().Set(apsbridge::kAttrCursorDescription, description);
  // The cursor opened before the refusals still delivers its next full batch.
  EXPECT_EQ(Data(*client, "QUERYMORE", {cursor}).AsArray().at(0).AsArray().size(), 100u);
}

}  // namespace
}  // namespace appserver_test
