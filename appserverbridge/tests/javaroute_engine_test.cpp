// The whole in-process route: pooled middleware clients call the bridge's wrappers, the
// "JavaService" service hands each request to the application server's real front over a
// WAL fixture database, and failures arrive at the client as the bridge's coded
// exceptions. Checks that both sides agree on argument layouts and answer shapes.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "appserver/javatime.h"
#include "appserverbridge/init.h"
#include "appserverbridge/javafunctions.h"
#include "appserverbridge/javaservice.h"
#include "core/clock.h"
#include "engine_fixture_trees.h"
#include "middleware/pool.h"
#include "middleware/server.h"
#include "middleware/transport.h"
#include "servercalls/javaerrors.h"
#include "test_support.h"

namespace appserver_test {
namespace {

using namespace stmtree;
using core::Variant;

// Every table source of the tree renamed to table.
void RenameSources(nlohmann::json& node, const std::string& table) {
  // The is_object test must come first, because value() throws on a node that is not an object. A
  // node without "class" reads as "" and is passed over.
  if (node.is_object() && node.value("class", "") == "TSource_TableFactory") node["properties"]["Table"] = table;
  // Sources can sit at any depth, so each child is visited in turn, whether or not its parent was
  // a source itself.
  if (node.is_object() && node.contains("children"))
    for (nlohmann::json& child : node["children"]) RenameSources(child, table);
}

// Works on a parsed copy, so the caller's text stays as it was. The result is the same query over
// another table: the PERSONS select used below becomes a select from NAX_ACCOUNTS with nothing
// else altered.
std::string WithSourceTable(const std::string& tree, const std::string& table) {
  nlohmann::json j = nlohmann::json::parse(tree);
  RenameSources(j, table);
  return j.dump();
}

// Stands between the service and the server, noting each function with its request id
// and own arguments.
class TNotingCaller : public appserver::IJavaCaller {
 public:
  // Holds a reference, not ownership: the wrapped server must outlive each call made through this
  // object.
  explicit TNotingCaller(appserver::IJavaCaller& inner) : inner_(inner) {}
  // The lock covers the noting and ends before the call is passed on. If it were held during the
  // inner call, a long statement would block the "cancel-request" meant to stop it, as well as
  // CallsOf in the test's thread.
  core::Variant ProcessRequest(const std::string& funcName, const core::Variant& args) override {
    {
      std::lock_guard lock(mutex_);
      const core::VariantArray& all = args.AsArray();
      // Noted before the inner call, so a request that later fails or runs on is already in the
      // list. The leading session and request fields are cut off, so args[0] is the function's own
      // first argument.
      calls_.push_back({funcName, all.at(appserver::kCallSessionArg).AsString(),
                        all.at(appserver::kCallRequestArg).AsString(),
                        core::VariantArray(all.begin() + appserver::kCallFirstFunctionArg, all.end())});
    }
    return inner_.ProcessRequest(funcName, args);
  }
  void SetLogCallback(appserver::TJavaLogCallback callback) override { inner_.SetLogCallback(std::move(callback)); }
  // Returns copies made under the lock, because calls may still be arriving on other threads. They
  // come in the order of arrival.
  std::vector<apsbridge_test::TRecordedCall> CallsOf(const std::string& function) {
    std::lock_guard lock(mutex_);
    std::vector<apsbridge_test::TRecordedCall> out;
    for (const auto& c : calls_)
      if (c.function == function) out.push_back(c);
    return out;
  }

 private:
  appserver::IJavaCaller& inner_;
  // Guards calls_ alone; inner_ is called without it.
  std::mutex mutex_;
  std::vector<apsbridge_test::TRecordedCall> calls_;
};

// Joins the engine fixture to a local, in-process middleware route. A call runs from a pooled
// client through the local transport and the "JavaService" service to caller_, which notes it, and
// on to server_. Tests call Route or Serve first, since the members below are null until then.
class JavaRouteEngine : public EngineTrees {
 protected:
  // The bridge is initialized after the base fixture, and TearDown undoes the two in the opposite
  // order.
  void SetUp() override {
    EngineTrees::SetUp();
    apsbridge::Initialize();
  }
  void TearDown() override {
    // The route goes before the server it calls.
    if (pool_) pool_->SetActive(false);
    // The null checks serve a test that ended before Serve had built the route.
    if (mwServer_) mwServer_->SetActive(false);
    // Taken down from the client end: the pool's transport template was built over
    // serverTransport_, which was itself built over *mwServer_, so each goes before the object it
    // refers to.
    pool_.reset();
    serverTransport_.reset();
    mwServer_.reset();
    apsbridge::Finalize();
    EngineTrees::TearDown();
  }

  // The server over the fixture, registered as "JavaService"; readTimeoutMs > 0 gives the
  // pool's connections that read time-out.
  void Route(std::function<void(appserver::TAppServerSettings&)> adjust = nullptr, int readTimeoutMs = 0) {
    // Must come before Serve, which dereferences server_.
    Server(std::move(adjust));
    Serve(readTimeoutMs);
  }

  // The middleware route to server_.
  void Serve(int readTimeoutMs) {
    // Serve takes server_ as it finds it, so a test with a database of its own can set server_ and
    // call this without Route. The service shares ownership of the caller, while the fixture keeps
    // its pointer for CallsOf.
    caller_ = std::make_shared<TNotingCaller>(*server_);
    mwServer_ = std::make_unique<mw::TkbmMWServer>();
    serverTransport_ = std::make_unique<mw::TkbmMWLocalServerTransport>(*mwServer_);
    pool_ = std::make_unique<mw::TkbmMWClientConnectionPool>();
    // The service is registered before the server goes active, and the pool goes active last, once
    // it has a transport template to make connections from.
    apsbridge::RegisterJavaDBService(*mwServer_, "first", "second", "lib", caller_);
    mwServer_->SetActive(true);
    auto transport = std::make_unique<mw::TkbmMWLocalClientTransport>(*serverTransport_);
    // Set before the move on the next line: afterwards the local pointer is null and the pool owns
    // the template.
    transport->SetReadTimeoutMs(readTimeoutMs);
    pool_->SetTransportTemplate(std::move(transport));
    pool_->SetActive(true);
  }

  // Gives a new client with its own session. A refused login throws out of here, which the
  // maintenance test relies on by wrapping this call in Raised.
  std::unique_ptr<mw::TkbmMWPooledSimpleClient> LoggedIn() {
    auto client = std::make_unique<mw::TkbmMWPooledSimpleClient>(pool_.get());
    apsbridge::ConnectToJavaServer(*client, "user", kUserPassword, "NAX");
    return client;
  }

  // The client exception of the call; nullptr when it succeeded.
  static std::unique_ptr<mwhost::EServerDBException> Raised(const std::function<void()>& call) {
    // Only EServerDBException is turned into a result. An exception of another type passes through
    // and fails the test instead of being taken for a coded error.
    try {
      call();
    } catch (const mwhost::EServerDBException& e) {
      // Clone keeps the exception's real type, so tests can dynamic_cast the result to a subclass;
      // a copy by value would cut it down to the base. The downcast below is sound because the
      // object was caught as an EServerDBException, and release() hands the ownership over.
      std::unique_ptr<mw::EkbmMWException> copy = e.Clone();
      return std::unique_ptr<mwhost::EServerDBException>(static_cast<mwhost::EServerDBException*>(copy.release()));
    }
    return nullptr;
  }

  // Asks through a client of its own that has not logged in, so the count can be read while
  // another client's statement is still running.
  int JobCount() {
    mw::TkbmMWPooledSimpleClient admin(pool_.get());
    return apsbridge::GetJavaJobCount(admin, "", "");
  }

  // Members are destroyed from the last to the first, so even without the resets in TearDown the
  // pool goes before the transport, and the transport before the server.
  std::shared_ptr<TNotingCaller> caller_;
  std::unique_ptr<mw::TkbmMWServer> mwServer_;
  std::unique_ptr<mw::TkbmMWLocalServerTransport> serverTransport_;
  std::unique_ptr<mw::TkbmMWClientConnectionPool> pool_;
};

TEST_F(JavaRouteEngine, LoginRefusalsArriveWithTheirCodes) {
  Route();
  apsbridge_test::LogCapture log;
  apsbridge::SetEventLogInUse(true);
  // Called on the server directly, not over the route. It lets the server's own lines into the
  // captured log, which is searched at the end of the test.
  Call(*server_, "set-callback-logging", "", {6});
  mw::TkbmMWPooledSimpleClient client(pool_.get());
  // The first of three failed logins. The client must be left without a session after it.
  auto wrong = Raised([&] { apsbridge::ConnectToJavaServer(client, "user", "неверный-пароль", "NAX"); });
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->ErrorCode(), apsbridge::kJavaErrAuth);
  EXPECT_TRUE(client.SessionText().empty());

  // The third failure locks the account; then the right password is refused with the
  // same sentence.
  const std::regex lockSentence(
      "Запрещен вход до \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\. Количество неудачных попыток входа 3\\.");
  // The second failure, its exception dropped. With the one above and the one below the count
  // reaches 3, the number that the sentence must name.
  Raised([&] { apsbridge::ConnectToJavaServer(client, "user", "неверный-пароль", "NAX"); });
  auto third = Raised([&] { apsbridge::ConnectToJavaServer(client, "user", "неверный-пароль", "NAX"); });
  ASSERT_TRUE(third);
  // The lock's end depends on when the test runs, so the date and time are matched by shape. The
  // search allows other text around the sentence.
  EXPECT_TRUE(std::regex_search(std::string(third->what()), lockSentence)) << third->what();
  auto locked = Raised([&] { apsbridge::ConnectToJavaServer(client, "user", kUserPassword, "NAX"); });
  ASSERT_TRUE(locked);
  // The right password gets the same code as a wrong one while the lock stands; only the sentence
  // tells the two apart.
  EXPECT_EQ(locked->ErrorCode(), apsbridge::kJavaErrAuth);
  EXPECT_TRUE(std::regex_search(std::string(locked->what()), lockSentence)) << locked->what();
  EXPECT_TRUE(client.SessionText().empty());

  // The administrator lifts the lock (no session needed in process); any schema letter case.
  apsbridge::UnlockJavaClients(client, "", "");
  apsbridge::ConnectToJavaServer(client, "user", kUserPassword, "nax");
  EXPECT_EQ(client.SessionText().size(), 32u);

  // A second client, since the first now holds a live session.
  mw::TkbmMWPooledSimpleClient other(pool_.get());
  auto schema = Raised([&] { apsbridge::ConnectToJavaServer(other, "user", kUserPassword, "OTHER"); });
  ASSERT_TRUE(schema);
  EXPECT_EQ(schema->ErrorCode(), apsbridge::kJavaErrAuth);
  EXPECT_NE(std::string(schema->what()).find("Схема OTHER недоступна."), std::string::npos) << schema->what();

  const std::string logged = log.Text();
  // This has to hold for the password check below to mean anything: a log without the server's
  // lines would pass that check trivially.
  EXPECT_NE(logged.find("Отказ во входе"), std::string::npos) << "the server's lines reach the log";
  for (const char* secret : {kUserPassword, "неверный-пароль"})
    EXPECT_EQ(logged.find(secret), std::string::npos) << "a password in the log:\n" << logged;
  apsbridge::SetEventLogInUse(false);
}

TEST_F(JavaRouteEngine, MaintenanceRefusesLoginsAndPingReportsIt) {
  Route();
  // Must log in before maintenance is announced, because logins are refused after it. This session
  // then shows that an open client still gets its pings answered.
  auto working = LoggedIn();
  mw::TkbmMWPooledSimpleClient admin(pool_.get());
  // Date-times travel as UTC and come back as the caller's local time.
  const core::TDateTime start = std::floor((core::Now() - 1.0 / 1440) * 86400) / 86400;
  // A TDateTime counts days, so 1/1440 is a minute and the factor 86400 turns days into seconds.
  // start is thus a minute ago, cut to a whole second, and the maintenance is already in force
  // when the next login is tried.
  apsbridge::NotifyJavaServerShutdown(admin, "Регламентные работы", start, "", "");
  auto refused = Raised([&] { LoggedIn(); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->ErrorCode(), apsbridge::kJavaErrServiceIsShutdown);
  EXPECT_NE(dynamic_cast<apsbridge::EJavaDBServiceIsShutdown*>(refused.get()), nullptr);

  mwhost::TDBServiceShutdownStatus status;
  apsbridge::PingJavaServer(*working, status);
  EXPECT_TRUE(status.Active);
  EXPECT_EQ(status.Message, "Регламентные работы");
  // The tolerance is a tenth of a second expressed in days. The value is a floating-point number
  // converted to UTC and back, so exact equality is not asked for.
  EXPECT_NEAR(status.Time, start, 1.0 / 86400 / 10);
  apsbridge::CheckJavaServerShutdown(admin, status);
  EXPECT_TRUE(status.Active);

  // An empty message with a zero start lifts the maintenance: the open session's ping turns
  // inactive and a new login succeeds.
  apsbridge::NotifyJavaServerShutdown(admin, "", 0, "", "");
  apsbridge::PingJavaServer(*working, status);
  EXPECT_FALSE(status.Active);
  EXPECT_TRUE(LoggedIn());
}

TEST_F(JavaRouteEngine, ExpiredSessionIsClosedAtTheClient) {
  Route([](appserver::TAppServerSettings& s) { s.SessionIdleSeconds = 1; });
  auto client = LoggedIn();
  const std::string session = client->SessionText();
  // Sleeps 1100 ms against the idle limit of 1 second, so the session has expired when the commit
  // arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  auto closed = Raised([&] { apsbridge::JavaDBCommit(*client); });
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->ErrorCode(), apsbridge::kJavaErrConnectionIsClosed);
  EXPECT_NE(dynamic_cast<mwhost::EServerConnectionIsClosed*>(closed.get()), nullptr);
  // The message names the session by its first characters only: a session id is a bearer secret.
  EXPECT_NE(std::string(closed->what()).find("<SessionID: " + session.substr(0, 8) + "…>"), std::string::npos)
      << closed->what();
  EXPECT_EQ(std::string(closed->what()).find(session), std::string::npos) << closed->what();
}

// The database made by nax_dbinit from an authored dictionary file, with an account
// whose password it read from standard input.
TEST_F(JavaRouteEngine, DatabaseMadeByDbInitServesItsAccount) {
  // The authored dictionary is the built-in schema with the fixture's tables appended. The same
  // JSON later becomes the server's ProgramDictionary, so the database and the server describe the
  // same tables.
  nlohmann::json d = nlohmann::json::parse(dataschema::BuiltinSchemaText());
  for (const auto& t : nlohmann::json::parse(kFixtureTables)) d["tables"].push_back(t);
  const std::string dictionary = db_.Dir() + "/dictionary.json";
  const std::string path = db_.Dir() + "/made.db";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the command reads it.
  std::ofstream(dictionary) << d.dump();
  // The single quotes keep paths with spaces whole in the shell.
  const std::string command = std::string("'") + NAX_DBINIT_PATH + "' --dict '" + dictionary +
                              "' --add-account 0101 --level 1 '" + path + "' >/dev/null";
  // Mode "w" connects what the test writes to the program's standard input, where it reads the
  // password; the password thus stays off the command line.
  FILE* child = popen(command.c_str(), "w");
  ASSERT_NE(child, nullptr);
  std::fputs("пароль клерка\n", child);
  // pclose closes the pipe and waits for the program to exit. Only after status 0 may the database
  // be opened.
  ASSERT_EQ(pclose(child), 0);
  {
    // The inner scope closes this connection once the rows are seeded, before the server opens the
    // same file.
    dataschema::SqliteDb db = dataschema::OpenDatabase(path, dataschema::TOpenMode::Existing);
    dataschema::ExecSql(db.get(), kFixtureSeed);
  }

  appserver::TAppServerSettings s;
  s.Engine.DatabasePath = path;
  s.Engine.ProgramDictionary = dataschema::LoadSchemaSpecFromText(d.dump());
  // Built by hand in place of Server(), as the path and dictionary differ from the fixture's. It
  // must be in server_ before Serve wraps it.
  server_ = std::make_unique<appserver::TAppServer>(s);
  Serve(0);
  mw::TkbmMWPooledSimpleClient client(pool_.get());
  apsbridge::ConnectToJavaServer(client, "0101", "пароль клерка", "NAX");
  Variant rows;
  mwhost::TJavaDBCursorDescription description;
  const std::string cursor =
      apsbridge::OpenJavaDBQuery(client, Tree("SELECT p.ID FROM PERSONS p"), 100, Variant::Null(), rows, description);
  // 100 rows are asked for and more remain, so the answer holds a full batch and the id of a
  // cursor still open.
  EXPECT_FALSE(cursor.empty());
  EXPECT_EQ(rows.AsArray().size(), 100u);
  apsbridge::CloseJavaDBCursor(client, cursor);
}

TEST_F(JavaRouteEngine, ServiceFunctionsThroughTheirWrappers) {
  Route([](appserver::TAppServerSettings& s) { s.MinClientVersion = "1.2.0"; });
  mw::TkbmMWPooledSimpleClient admin(pool_.get());
  const apsbridge::TJavaServiceVersions versions = apsbridge::GetJavaServiceVersions(admin);
  EXPECT_EQ(versions.FirstVersion, "0.2.0");
  EXPECT_EQ(versions.ServerVersion, "0.2.0 (sqlite)");

  auto client = LoggedIn();
  // The admin client has made calls too, but it never logged in, so only one client is counted.
  EXPECT_EQ(apsbridge::GetJavaClientCount(admin, "", ""), 1);
  struct Case {
    const char* version;
    bool required;
  };
  // A client at exactly the minimum version needs no update, and "2.0" passes although it has
  // fewer parts than "1.2.0". Text1 carries the minimum whether or not an update is required.
  for (const Case& c : {Case{"1.1.9", true}, Case{"1.2.0", false}, Case{"2.0", false}}) {
    mwhost::TCheckClientUpdatesResults results;
    apsbridge::CheckClientUpdates(*client, c.version, "user", results);
    EXPECT_EQ(results.UpdateRequired, c.required) << c.version;
    EXPECT_EQ(results.Text1, "1.2.0");
  }

  // Saved now because the disconnect clears it from the client.
  const std::string session = client->SessionText();
  apsbridge::DisconnectJavaServer(*client);
  EXPECT_TRUE(client->SessionText().empty());
  EXPECT_EQ(apsbridge::GetJavaClientCount(admin, "", ""), 0);
  // Puts the ended session's id back, so the rollback is sent under it and is refused because that
  // session is closed.
  client->SetSessionText(session);
  auto closed = Raised([&] { apsbridge::JavaDBRollback(*client); });
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->ErrorCode(), apsbridge::kJavaErrConnectionIsClosed);
}

TEST_F(JavaRouteEngine, CursorOf250RowsInBatchesOf100) {
  Route();
  auto client = LoggedIn();
  Variant rows;
  mwhost::TJavaDBCursorDescription description;
  const std::string cursor =
      apsbridge::OpenJavaDBQuery(*client, Tree("SELECT p.ID, p.NAME, p.BORN, p.KOD FROM PERSONS p ORDER BY p.ID"), 100,
                                 Variant::Null(), rows, description);
  ASSERT_FALSE(cursor.empty());
  EXPECT_EQ(description.CursorId, cursor);
  ASSERT_EQ(rows.AsArray().size(), 100u);
  struct Column {
    const char* type;
    int sqlType;
    int size;
  };
  // In the order of the select list. Only the text and raw columns carry a size; the other two
  // report 0.
  const Column expected[] = {{"NUMBER", 2, 0}, {"VARCHAR2", 12, 50}, {"DATE", 93, 0}, {"RAW", -3, 2}};
  ASSERT_EQ(description.Columns.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(description.Columns[i].TypeName, expected[i].type) << i;
    EXPECT_EQ(description.Columns[i].SqlType, expected[i].sqlType) << i;
    EXPECT_EQ(description.Columns[i].Size, expected[i].size) << i;
  }
  EXPECT_EQ(description.Columns[1].ColumnName, "NAME");
  EXPECT_EQ(rows.AsArray()[0].AsArray()[1].AsString(), "Лицо 1");
  EXPECT_EQ(apsbridge::GetCursorDescription(*client, cursor).Columns.size(), 4u);

  Variant batch;
  // The open already delivered IDs 1 to 100, so this batch starts at 101. The next fetch asks for
  // 100 and gets the last 50, whose row at index 49 is ID 250.
  ASSERT_TRUE(apsbridge::FetchJavaDBCursor(*client, cursor, 100, batch));
  ASSERT_EQ(batch.AsArray().size(), 100u);
  EXPECT_EQ(batch.AsArray()[0].AsArray()[0].AsInt(), 101);
  ASSERT_TRUE(apsbridge::FetchJavaDBCursor(*client, cursor, 100, batch));
  ASSERT_EQ(batch.AsArray().size(), 50u);
  EXPECT_EQ(batch.AsArray()[49].AsArray()[0].AsInt(), 250);
  // Fetching past the end is an error, not an empty batch: a caller has to stop at the first batch
  // shorter than it asked for.
  auto gone = Raised([&] { apsbridge::FetchJavaDBCursor(*client, cursor, 100, batch); });
  ASSERT_TRUE(gone) << "the cursor ends with its short batch";
  EXPECT_EQ(gone->ErrorCode(), apsbridge::kJavaErrOther);
  EXPECT_NE(std::string(gone->what()).find("не найден"), std::string::npos) << gone->what();

  struct Case {
    const char* request;
    int limit;
    size_t rows;
  };
  // Two ways to get no cursor: 99 rows fall short of the limit of 100, and a limit of 0 means no
  // limit, so all 250 rows come at once. Either way the returned id is empty.
  for (const Case& c :
       {Case{"SELECT p.ID FROM PERSONS p WHERE p.ID <= 99", 100, 99}, Case{"SELECT p.ID FROM PERSONS p", 0, 250}}) {
    Variant all;
    EXPECT_TRUE(
        apsbridge::OpenJavaDBQuery(*client, Tree(c.request), c.limit, Variant::Null(), all, description).empty())
        << c.request;
    EXPECT_EQ(all.AsArray().size(), c.rows) << c.request;
  }
  EXPECT_EQ(Call(*server_, "get-statistics", "", {}).AsArray()[1].AsArray()[1].AsInt(), 0) << "no cursor kept";
}

TEST_F(JavaRouteEngine, CursorReadsItsSnapshotWhileAnotherSessionCommits) {
  Route();
  auto reader = LoggedIn();
  auto writer = LoggedIn();
  Variant rows;
  mwhost::TJavaDBCursorDescription description;
  const std::string cursor = apsbridge::OpenJavaDBQuery(
      *reader, Tree("SELECT p.ID, p.NAME FROM PERSONS p ORDER BY p.ID"), 100, Variant::Null(), rows, description);
  int affected = 0;
  // The reader's cursor is already open and has given its first 100 rows. ID > 0 matches every
  // person, so the rows it has yet to read are changed as well.
  apsbridge::ExecuteJavaDBCommand(
      *writer,
      Change(QueryUpdate("PERSONS")->SetR("NAME", Value("Новое"))->Where(Compare(QRName("", "ID"), coGreat, Value(0)))),
      Variant::Null(), Variant::Null(), affected);
  EXPECT_EQ(affected, 250);
  apsbridge::JavaDBCommit(*writer);
  Variant rest;
  // 200 rows are asked for and the remaining 150 come. The first is person 101 under the old name,
  // although the new one was committed before this fetch.
  ASSERT_TRUE(apsbridge::FetchJavaDBCursor(*reader, cursor, 200, rest));
  ASSERT_EQ(rest.AsArray().size(), 150u);
  EXPECT_EQ(rest.AsArray()[0].AsArray()[1].AsString(), "Лицо 101");
}

TEST_F(JavaRouteEngine, UpdateReportsRowsAndUniqueViolationKeepsEarlierChanges) {
  Route();
  auto client = LoggedIn();
  const std::string update = Change(QueryUpdate("PERSONS")
                                        ->Params(ParamIn("N", "", "STRING")->ParamIn("K", 0, "INTEGER"))
                                        ->SetR("NAME", Parameter("N"))
                                        ->Where(Compare(QRName("", "ID"), coLessEqual, Parameter("K"))));
  int affected = 0;
  // K = 10 limits the update to IDs 1 to 10, hence 10 rows. The apostrophe in the name must come
  // through unchanged, which the second session checks below.
  apsbridge::ExecuteJavaDBCommand(*client, update, Params({Param("N", "Им'я", 12), Param("K", 10, 4)}), Variant::Null(),
                                  affected);
  EXPECT_EQ(affected, 10);

  // Person 1 already has NUM 1001, so giving it to person 2 breaks the unique constraint.
  const std::string clash =
      Change(QueryUpdate("PERSONS")->SetR("NUM", Value(1001))->Where(Compare(QRName("", "ID"), coEqual, Value(2))));
  auto unique = Raised([&] { apsbridge::ExecuteJavaDBCommand(*client, clash, Variant::Null(), Variant::Null()); });
  ASSERT_TRUE(unique);
  EXPECT_EQ(unique->ErrorCode(), apsbridge::kJavaErrOracle);
  EXPECT_NE(std::string(unique->what()).find("ORA-00001: unique constraint (NAX.UQ_PERSONS_NUM) violated"),
            std::string::npos)
      << unique->what();
  EXPECT_EQ(unique->StatementText(), clash) << "the statement goes with the failure to the log";
  // Only the failed statement was undone. The transaction is still open, and this commit saves the
  // renaming made before it.
  apsbridge::JavaDBCommit(*client);

  // A second session sees committed data only: person 1 has the new name, and person 2 still has
  // NUM 1002.
  auto other = LoggedIn();
  Variant rows;
  mwhost::TJavaDBCursorDescription description;
  apsbridge::OpenJavaDBQuery(*other, Tree("SELECT p.NAME, p.NUM FROM PERSONS p WHERE p.ID <= 2 ORDER BY p.ID"), 0,
                             Variant::Null(), rows, description);
  ASSERT_EQ(rows.AsArray().size(), 2u);
  EXPECT_EQ(rows.AsArray()[0].AsArray()[0].AsString(), "Им'я");
  EXPECT_EQ(rows.AsArray()[1].AsArray()[1].AsInt(), 1002);
}

// RETURNING ... INTO through "execute-command": the out values come back in the order of
// the out-parameter descriptions (matched by name), before the rows affected.
TEST_F(JavaRouteEngine, ReturningIntoGivesTheOutValues) {
  Route();
  auto client = LoggedIn();
  // Builds one {name, type} pair per out value. The order of the items is the order of the answer,
  // whatever order the statement names its variables in.
  auto out = [](std::vector<std::pair<const char*, int>> items) {
    core::VariantArray descriptions;
    for (const auto& [name, type] : items) descriptions.push_back(Variant(core::VariantArray{name, type}));
    return Variant(std::move(descriptions));
  };
  // INTO variables are accepted with or without the leading colon, as the two names here show.
  const std::string insert = Change(QueryInsertInto("PERSONS")
                                        ->Params(ParamOut("NEWID", "INTEGER")->ParamOut("NEWBORN", "DATETIME"))
                                        ->Fields({"NAME", "BORN"})
                                        ->Values({Value("Новое лицо"), Value("2010-07-08 09:10:11")})
                                        ->Returning({QName("", "ID"), QName("", "BORN")})
                                        ->IntoVariables({":NEWID", "NEWBORN"}));
  int affected = 0;
  core::VariantArray values = apsbridge::ExecuteJavaDBCommand(
      *client, insert, Variant::Null(), out({{"NEWBORN", 93}, {"NEWID", 4}, {"OTHER", 12}}), affected);
  // Three out values and the rows affected. NEWBORN comes first because its description does,
  // though the statement returns ID before BORN.
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0].AsInt64(), appserver::DateTimeToJavaMillis(core::EncodeDateTime({2010, 7, 8, 9, 10, 11, 0})))
      << "a date-time goes as Java milliseconds";
  // The fixture holds persons 1 to 250, so the next key is 251.
  EXPECT_EQ(values[1].AsInt64(), 251) << "the generated key";
  EXPECT_TRUE(values[2].IsNull()) << "no INTO names OTHER";
  EXPECT_EQ(affected, 1);

  // A where of "=" picks the one person with the given id; any other text means all ids up to it.
  // NUM itself is not changed, so person 5 returns 1005.
  auto update = [&](const std::string& where, int id) {
    return Change(QueryUpdate("PERSONS")
                      ->Params(ParamOut("OLDNUM", "INTEGER"))
                      ->SetR("NAME", Value("Изменено"))
                      ->Where(Compare(QRName("", "ID"), where == "=" ? coEqual : coLessEqual, Value(id)))
                      ->Returning(QName("", "NUM"))
                      ->IntoVariable("OLDNUM"));
  };
  values = apsbridge::ExecuteJavaDBCommand(*client, update("=", 5), Variant::Null(), out({{"OLDNUM", 4}}), affected);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].AsInt64(), 1005);
  EXPECT_EQ(affected, 1);

  // Matching no row is not an error: the out value is null and the count 0.
  values = apsbridge::ExecuteJavaDBCommand(*client, update("=", 9999), Variant::Null(), out({{"OLDNUM", 4}}), affected);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_TRUE(values[0].IsNull()) << "no row changed";
  EXPECT_EQ(affected, 0);

  // Two rows for one variable: the statement fails and undoes itself; the transaction's
  // earlier changes stay and commit.
  const std::string two = update("<=", 2);
  // "<=" with 2 matches persons 1 and 2, two rows for the single variable OLDNUM.
  auto tooMany = Raised([&] { apsbridge::ExecuteJavaDBCommand(*client, two, Variant::Null(), out({{"OLDNUM", 4}})); });
  ASSERT_TRUE(tooMany);
  EXPECT_EQ(tooMany->ErrorCode(), apsbridge::kJavaErrOracle);
  EXPECT_NE(std::string(tooMany->what()).find("ORA-01422: exact fetch returns more than requested number of rows"),
            std::string::npos)
      << tooMany->what();
  apsbridge::JavaDBCommit(*client);

  auto other = LoggedIn();
  Variant rows;
  mwhost::TJavaDBCursorDescription description;
  apsbridge::OpenJavaDBQuery(*other,
                             Tree("SELECT p.ID, p.NAME FROM PERSONS p WHERE p.ID IN (1, 2, 5, 251) ORDER BY p.ID"), 0,
                             Variant::Null(), rows, description);
  // Persons 1 and 2 keep their names because the failed update was undone, while the changes to 5
  // and the inserted 251 were committed.
  ASSERT_EQ(rows.AsArray().size(), 4u);
  const char* names[] = {"Лицо 1", "Лицо 2", "Изменено", "Новое лицо"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(rows.AsArray()[i].AsArray()[1].AsString(), names[i]) << i;
}

TEST_F(JavaRouteEngine, RefusedRequestsArriveAsClientErrorsAndChangeNothing) {
  Route();
  // The rule returns false to refuse a table; here that is SECRETS alone.
  server_->AddTableAccessRule([](const appserver::TSessionInfo&, const dataschema::ITableSpec& table,
                                 appserver::TTableAccess) { return table.Name() != "SECRETS"; });
  auto client = LoggedIn();
  const std::string select = Tree("SELECT p.ID FROM PERSONS p WHERE p.ID = 1");
  // Compared again at the end, after a commit, so that a change left pending by one of the refused
  // calls would show as well.
  const std::string before = Snapshot();
  struct Case {
    const char* what;
    std::function<void()> call;
    int code;
    std::string detail;  // a part of the client's message
  };
  Variant rows;
  mwhost::TJavaDBCursorDescription description;
  // Shares rows and description between the cases, because only the exception is looked at.
  auto open = [&](const std::string& tree, const Variant& params = Variant::Null()) {
    apsbridge::OpenJavaDBQuery(*client, tree, 10, params, rows, description);
  };
  const std::string accountsTree = WithSourceTable(select, "NAX_ACCOUNTS");
  // The accounts table is refused as one that does not exist (ORA-00942), while a table refused by
  // a rule reports missing privileges (ORA-01031). The calls are stored as lambdas and run only in
  // the loop below.
  const std::vector<Case> cases = {
      {"SQL text",
       [&] { apsbridge::ExecuteJavaDBCommand(*client, "DELETE FROM PERSONS", Variant::Null(), Variant::Null()); },
       apsbridge::kJavaErrOther, "только деревья запросов"},
      {"the accounts table", [&] { open(accountsTree); }, apsbridge::kJavaErrOracle, "ORA-00942"},
      {"a table a rule refuses", [&] { open(Tree("SELECT s.ID FROM SECRETS s")); }, apsbridge::kJavaErrOracle,
       "ORA-01031"},
      {"a parameter named P OR 1=1", [&] { open(select, Params({Param("P OR 1=1", 1, 4)})); }, apsbridge::kJavaErrOther,
       "Недопустимое имя параметра"},
      {"an unregistered procedure", [&] { apsbridge::ExecuteJavaCallProcedure(*client, "DROP_ALL", Variant::Null()); },
       apsbridge::kJavaErrOther, "не зарегистрирована"},
      {"malformed JSON", [&] { open("{\"class\": "); }, apsbridge::kJavaErrOther, "Дерево запроса отклонено"},
      {"an unknown server function", [&] { apsbridge::GetSchedulerState(*client, {}); },
       apsbridge::kJavaErrServerUnknownFunction, "The service has no method named: get-scheduler-state"},
  };
  // All the cases go through one client and one session, so each refusal must also leave the
  // session fit for the next call.
  for (const Case& c : cases) {
    auto e = Raised(c.call);
    ASSERT_TRUE(e) << c.what;
    EXPECT_EQ(e->ErrorCode(), c.code) << c.what << ": " << e->what();
    EXPECT_NE(std::string(e->what()).find(c.detail), std::string::npos) << c.what << ": " << e->what();
  }
  apsbridge::JavaDBCommit(*client);
  EXPECT_EQ(Snapshot(), before);
}

// A statement running past the transport's read time-out: the client gets the bridge's
// read time-out, the server gets "cancel-request" with the request's id and stops the
// statement, and the client's next call goes out under a new id.
TEST_F(JavaRouteEngine, ReadTimeOutCancelsTheRunningStatement) {
  // The time-out of 300 ms applies to each connection of the pool, so the short calls in this test
  // must answer within it too.
  Route(nullptr, 300);
  auto client = LoggedIn();
  // Joins the 250 persons with themselves four times over, 250^4 or about 3.9 billion
  // combinations, far more than can be counted in 300 ms.
  const std::string slow = Tree("SELECT COUNT(*) FROM PERSONS a, PERSONS b, PERSONS c, PERSONS d");
  // A fixed id, so that the cancel can be matched to this request.
  client->SetRequestIdValue(Variant("REQ-SLOW"));
  Variant rows;
  mwhost::TJavaDBCursorDescription description;
  const auto started = std::chrono::steady_clock::now();
  auto timedOut = Raised([&] { apsbridge::OpenJavaDBQuery(*client, slow, 10, Variant::Null(), rows, description); });
  ASSERT_TRUE(timedOut);
  EXPECT_NE(dynamic_cast<apsbridge::EJavaNetworkReadTimeoutException*>(timedOut.get()), nullptr) << timedOut->what();
  EXPECT_EQ(timedOut->ErrorCode(), apsbridge::kJavaErrNetworkReadTimeout);
  EXPECT_TRUE(client->RequestIdValue().IsEmpty()) << "the request id is unassigned again";
  const auto cancels = caller_->CallsOf("cancel-request");
  // Exactly one cancel for one time-out. Its first own argument is the request to stop, and it
  // carries the client's session.
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].args.at(0).AsString(), "REQ-SLOW");
  EXPECT_EQ(cancels[0].sessionId, client->SessionText());
  EXPECT_EQ(cancels[0].requestId, "") << "the cancel does not go out under the id it cancels";

  // The statement stops soon after the cancel (it would run for hours).
  int jobs = 1;
  // Waits up to 500 rounds of 10 ms, about 5 seconds plus the calls themselves, and leaves early
  // once no job is left. The assignment inside the condition keeps the last count for the check
  // below.
  for (int i = 0; i < 500 && (jobs = JobCount()) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(jobs, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  // The session goes on; the next call gets a new request id.
  apsbridge::OpenJavaDBQuery(*client, Tree("SELECT p.ID FROM PERSONS p WHERE p.ID = 1"), 10, Variant::Null(), rows,
                             description);
  EXPECT_EQ(rows.AsArray().size(), 1u);
  // After a call that succeeds the id stays on the client, unlike after the time-out, so the newly
  // assigned one can be read here.
  EXPECT_FALSE(client->RequestIdValue().IsEmpty());
  EXPECT_NE(client->RequestIdValue().AsString(), "REQ-SLOW");
}

}  // namespace
}  // namespace appserver_test
