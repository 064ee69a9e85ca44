// The bridge's server side on the websocket route: the connection, its datasets, the
// resolver and the asynchronous manager reach nax_appserver, started as a child process
// on a database nax_dbinit made from the test dictionary, through a websocket container.
// Every test runs on both engines: the suite's SQLite database, or a fresh PostgreSQL
// database of its own with the same accounts and rows.
// "JavaService" on the in-process middleware server is the websocket service, except
// where a test puts a stand-in there to see what still goes through it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <numeric>
#include <thread>

#include "appserver/procedures.h"
#include "appserverbridge/init.h"
#include "appserverbridge/javaasync.h"
#include "appserverbridge/javaconnection.h"
#include "connection/javaresolver.h"
#include "appserverbridge/javaservice.h"
#include "connection/javastmtree.h"
#include "appserverbridge/wscommands.h"
#include "appserverbridge/wscontainer.h"
#include "websocket/wsservice.h"
#include "core/format.h"
#include "items_pg_database.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/schemaspec.h"
#include "dataschema/schematext.h"
#include "middleware/server.h"
#include "middleware/transport.h"
#include "mwhost/errors.h"
#include "pgtest/freshdb.h"
#include "queryparser/parser.h"
#include "queryparser/queryparser.h"
#include "server_process.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/distil_registry.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/init.h"
#include "sqlmodel/stmtree.h"
#include "sqlmodel/store_json.h"
#include "sqlmodel/writer_registry.h"
#include "test_dictionary.h"
#include "test_support.h"

namespace {

using namespace stmtree;
using apsbridge_test::kItemsUserPassword;
using core::Variant;

class WsRoute : public ::testing::TestWithParam<std::string> {
 protected:
  // A failure here would only skip the suite's tests; it is kept and fails each of them.
  static void SetUpTestSuite() {
    suiteError_.clear();
    try {
      char pattern[] = "/tmp/nax_bridge_ws_XXXXXX";
      dir_ = mkdtemp(pattern);
      dictionary_ = dir_ + "/dictionary.json";
      db_ = dir_ + "/nax.db";
      std::ofstream(dictionary_) << apsbridge_test::TestDictionaryText();
    } catch (const std::exception& e) {
      suiteError_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void SetUp() override {
    stmtree::Initialize();
    stmtree::InitializeDistilation();
    stmtreeparser::Initialize();
    apsbridge::Initialize();
    // After the libraries, so that TearDown finishes them again.
    ASSERT_TRUE(suiteError_.empty()) << "the suite's set-up failed: " << suiteError_;
    std::vector<std::string> engine = {"--db", db_};
    if (GetParam() == "sqlite" && !std::filesystem::exists(db_)) {
      // Made once, on the first SQLite test: a process that runs only PostgreSQL tests needs none.
      ASSERT_NO_THROW(apsbridge_test::MakeItemsDatabase(NAX_DBINIT_PATH, dictionary_, db_));
    } else if (GetParam() == "pg") {
      NAX_PGTEST_SERVER(server);
      pg_ = std::make_unique<pgtest::TFreshDatabase>(server);
      ASSERT_NO_THROW(apsbridge_test::MakeItemsPgDatabase(NAX_DBINIT_PATH, dictionary_, pg_->ConnInfo()));
      engine = {"--engine", "pg", "--db", pg_->ConnInfo()};
    }
    engine.insert(engine.end(), {"--dict", dictionary_, "--control", "--log-level", "debug"});
    server_ = std::make_unique<program_test::TServerProcess>(engine);
    const std::string port = server_->ReadLine();
    ASSERT_FALSE(port.empty()) << server_->Stderr();
    container_ = NewContainer(port);
    port_ = port;
    manager_ = std::make_unique<apsbridge::TJavaSrvAsyncManager>(&pool_, 2000, 10);
    manager_->SetContainer(container_.get());
  }
  void TearDown() override {
    connection_.reset();
    manager_.reset();
    pool_.SetActive(false);
    if (mwServer_) mwServer_->SetActive(false);
    serverTransport_.reset();
    mwServer_.reset();
    container_.reset();
    server_.reset();
    pg_.reset();
    apsbridge::Finalize();
    stmtreeparser::Finalize();
    stmtree::FinalizeDistilation();
    stmtree::Finalize();
  }

  std::unique_ptr<apsbridge::TWebSocketContainer> NewContainer(const std::string& port) {
    return std::make_unique<apsbridge::TWebSocketContainer>("127.0.0.1", port, "/ws", "", 8192, 20000, false);
  }

  // The in-process middleware server with "JavaService": the websocket service, or the
  // stand-in when one is given.
  void Serve(std::shared_ptr<apsbridge_test::TestJavaServer> standIn = nullptr) {
    mwServer_ = std::make_unique<mw::TkbmMWServer>();
    serverTransport_ = std::make_unique<mw::TkbmMWLocalServerTransport>(*mwServer_);
    if (standIn)
      apsbridge::RegisterJavaDBService(*mwServer_, "first", "second", "lib", standIn);
    else
      apsbridge::RegisterWebsocketJavaDBService(*mwServer_, container_.get());
    mwServer_->SetActive(true);
    pool_.SetTransportTemplate(std::make_unique<mw::TkbmMWLocalClientTransport>(*serverTransport_));
    pool_.SetActive(true);
  }

  apsbridge::TDravoDBJava_Connection& Connection() {
    connection_ = std::make_unique<apsbridge::TDravoDBJavaStmtree_Connection>();
    connection_->SetContainer(container_);
    connection_->SetConnectionPool(&pool_);
    connection_->SetAsyncManager(manager_.get());
    connection_->set_Param("Dravo.Login", apsbridge_test::kItemsUserLogin);
    connection_->set_Param("Dravo.Password", kItemsUserPassword);
    connection_->set_Param("Schema", "NAX");
    return *connection_;
  }

  std::unique_ptr<apsbridge::TDravoDBJavaStmtree_DataSet> TreeDataSet(const std::string& request, int fetchLimit) {
    std::unique_ptr<ui::TDataSet> dataSet = connection_->CreateDataSet();
    auto* tree = dynamic_cast<apsbridge::TDravoDBJavaStmtree_DataSet*>(dataSet.get());
    EXPECT_NE(tree, nullptr);
    dataSet.release();
    std::unique_ptr<apsbridge::TDravoDBJavaStmtree_DataSet> ds(tree);
    ds->SetRequest(Request(request));
    ds->SetFetchLimit(fetchLimit);
    return ds;
  }

  static std::unique_ptr<TCursorSpecification> Request(const std::string& text) {
    std::unique_ptr<TCursorSpecification> request = apsbridge_test::RequestOfText(text);
    EXPECT_NE(request, nullptr) << text;
    return request;
  }

  // The JSON text of a request distilled against the test dictionary for the test's engine.
  std::string Tree(const std::string& text) {
    static const dataschema::IDBSchemaSpecPtr dictionary =
        dataschema::LoadSchemaSpecFromText(apsbridge_test::TestDictionaryText());
    std::unique_ptr<TCursorSpecification> request = Request(text);
    std::unique_ptr<TSqlQuery> distilled = DistilateQuery(request.get(), dictionary, GetParam(), false);
    return SerializeToJson(distilled.get());
  }

  // Opens a websocket cursor over the request text; the first batch of at most limit rows
  // goes into rows.
  std::string OpenCursor(const std::string& session, const std::string& text, int limit, Variant& rows) {
    mwhost::TJavaDBCursorDescription description;
    return apsbridge::wsOpenJavaDBQuery(*container_, session, Tree(text), "", limit, Variant(core::VariantArray{}),
                                        rows, description);
  }

  // SQL run straight on the test's database (quoted names read the same on both engines).
  void Exec(const std::string& sql) {
    if (pg_)
      apsbridge_test::ExecOnPg(pg_->ConnInfo(), sql);
    else
      apsbridge_test::ExecOn(db_, sql);
  }
  // The first value of a query on the test's database; pgSql, when given, is PostgreSQL's form of it.
  std::string Scalar(const std::string& sql, const std::string& pgSql = "") {
    if (pg_) return apsbridge_test::ScalarOnPg(pg_->ConnInfo(), pgSql.empty() ? sql : pgSql);
    return apsbridge_test::ScalarOn(db_, sql);
  }

  // How often the server has logged text (a command's name with its packing).
  std::size_t Logged(const std::string& text) {
    const std::string all = server_->Stderr();
    std::size_t n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
  // How often the server has logged text once its log has stopped growing: the server logs
  // a command after answering it, so a count taken at once may miss the last ones.
  std::size_t SettledLogged(const std::string& text) {
    std::size_t n = Logged(text);
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::size_t now = Logged(text);
      if (now == n) break;
      n = now;
    }
    return n;
  }
  // Waits until the server has logged text at least count times; answers the count then.
  std::size_t WaitLogged(const std::string& text, std::size_t count) {
    for (int i = 0; i < 500 && Logged(text) < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Logged(text);
  }

  // The sessions of the user open on the server.
  int UserSessions() {
    auto admin = NewContainer(port_);
    const std::string session =
        apsbridge::ConnectToAppServer(*admin, apsbridge_test::kItemsAdminLogin, apsbridge_test::kAdminPassword, "NAX");
    const int count = apsbridge::wsGetClientsCount(*admin);
    apsbridge::wsCloseSession(*admin, session);
    return count - 1;
  }

  static inline std::string dir_, dictionary_, db_, suiteError_;
  std::string port_;
  std::unique_ptr<pgtest::TFreshDatabase> pg_;
  std::unique_ptr<program_test::TServerProcess> server_;
  std::shared_ptr<apsbridge::TWebSocketContainer> container_;
  std::unique_ptr<mw::TkbmMWServer> mwServer_;
  std::unique_ptr<mw::TkbmMWLocalServerTransport> serverTransport_;
  apsbridge::TkbmMWJavaDBConnectionPool pool_;
  std::unique_ptr<apsbridge::TJavaSrvAsyncManager> manager_;
  std::unique_ptr<apsbridge::TDravoDBJava_Connection> connection_;
};

TEST_P(WsRoute, LoginRegistersTheDriverLoadsTheDictionaryAndRefusesANewerOne) {
  Serve();
  apsbridge::TDravoDBJava_Connection& c = Connection();
  c.SetCheckClientUpdates(true);
  c.SetProgramVersionText("1.0.0");
  c.Connect();
  ASSERT_TRUE(c.Connected());
  EXPECT_EQ(c.JavaSessionId().size(), 32u);
  EXPECT_EQ(c.DriverId(), GetParam());
  EXPECT_EQ(stmtree::GetDriverId(&c), GetParam());
  EXPECT_FALSE(c.get_UseStandartNulls()) << "the database stores empty values, not NULLs";
  ASSERT_NE(c.GetDBSchemaSpec(), nullptr);
  EXPECT_NE(dataschema::GetTableSpecByName(*c.GetDBSchemaSpec(), "ITEMS"), nullptr)
      << "the database's own dictionary, with the test table";
  EXPECT_NE(c.DBSession(), nullptr);
  EXPECT_GE(WaitLogged("DEBUG CheckClientUpdates", 1), 1u) << "the check went through the websocket service";
  EXPECT_EQ(UserSessions(), 1);
  c.Disconnect();
  EXPECT_TRUE(c.JavaSessionId().empty());
  EXPECT_EQ(UserSessions(), 0);

  // Made newer while the server runs: the next login is refused and leaves no session.
  Exec("UPDATE \"SETTINGS\" SET \"ZNACHTEKST\" = '99.0.0' WHERE \"KLYUCHNASTR\" = 'general.dbd.version'");
  const std::string version = c.ProgramSchemaVersion();
  try {
    c.Connect();
    ADD_FAILURE() << "a newer database was taken";
  } catch (const apsbridge::ENewerDatabaseVersion& e) {
    EXPECT_EQ(std::string(e.what()), core::Format(apsbridge::SDatabaseNewerThanProgram, {"99.0.0", version}));
  }
  Exec("UPDATE \"SETTINGS\" SET \"ZNACHTEKST\" = '" + version + "' WHERE \"KLYUCHNASTR\" = 'general.dbd.version'");
  EXPECT_FALSE(c.Connected());
  EXPECT_TRUE(c.JavaSessionId().empty());
  EXPECT_EQ(UserSessions(), 0);
}

TEST_P(WsRoute, QueryTreeDatasetReadsInBatchesAndHoldsOneAtATime) {
  Serve();
  Connection().Connect();
  auto ds = TreeDataSet("SELECT i.ID, i.NAME FROM ITEMS i WHERE i.ID <= 250 ORDER BY i.ID", 100);
  const std::size_t fetches = SettledLogged("DEBUG FetchCursor");
  ds->Open();
  EXPECT_FALSE(ds->CursorId().empty());
  // The rows each batch brought, read as the reader reaches its first record.
  std::vector<int> batches;
  int mostHeld = 0;
  for (; !ds->Eof(); ds->Next()) {
    if ((ds->RecNo() - 1) % 100 == 0) batches.push_back(ds->StoredRecordCount());
    mostHeld = std::max({mostHeld, ds->StoredRecordCount(), ds->RecordCount()});
    EXPECT_EQ(ds->FieldByName("ID").get_Value().AsInt64(), ds->RecNo());
  }
  EXPECT_EQ(batches, (std::vector<int>{100, 100, 50}));
  EXPECT_LE(mostHeld, 100) << "outside a write transaction one batch at a time";
  EXPECT_EQ(ds->RecNo(), 250);
  EXPECT_TRUE(ds->AllRowsFetched());
  EXPECT_TRUE(ds->CursorId().empty());
  EXPECT_EQ(WaitLogged("DEBUG FetchCursor", fetches + 2), fetches + 2);
  EXPECT_THROW(ds->First(), ui::EDataSetError) << "the first batch is gone";

  // Opened again: the cached JSON text goes as it stands (a changed cache shows it).
  ds->Close();
  ds->Container().AddAttr(apsbridge::kJsonTextAttr,
                          Variant(Tree("SELECT i.ID, i.NAME FROM ITEMS i WHERE i.ID <= 5 ORDER BY i.ID")));
  ds->Open();
  ds->Last();
  EXPECT_EQ(ds->RecNo(), 5);
  ds->Close();

  // Inside a write transaction the dataset keeps what it fetched.
  connection_->BeginTransaction();
  auto kept = TreeDataSet("SELECT i.ID FROM ITEMS i WHERE i.ID <= 250 ORDER BY i.ID", 100);
  kept->Open();
  kept->Last();
  EXPECT_EQ(kept->RecordCount(), 250);
  EXPECT_EQ(kept->StoredRecordCount(), 250);
  kept->First();
  EXPECT_EQ(kept->FieldByName("ID").get_Value().AsInt64(), 1);
  kept.reset();
  connection_->RollbackTransaction();

  // 40 rows come with the open: no cursor is left. Fetch limit 0: the whole result comes
  // with the open and nothing is fetched later.
  // The server logs a fetch after answering it: wait for the two of the kept dataset.
  const std::size_t before = WaitLogged("DEBUG FetchCursor", fetches + 4);
  EXPECT_EQ(before, fetches + 4);
  auto small = TreeDataSet("SELECT i.ID FROM ITEMS i WHERE i.ID <= 40", 100);
  small->Open();
  EXPECT_TRUE(small->CursorId().empty());
  EXPECT_TRUE(small->AllRowsFetched());
  small->Last();
  EXPECT_EQ(small->RecordCount(), 40);
  auto all = TreeDataSet("SELECT i.ID FROM ITEMS i WHERE i.ID <= 250", 0);
  all->Open();
  all->Last();
  EXPECT_EQ(all->RecordCount(), 250);
  EXPECT_TRUE(all->AllRowsFetched());
  EXPECT_EQ(Logged("DEBUG FetchCursor"), before);
}

TEST_P(WsRoute, ClientCursorOutlivesItsDataset) {
  Serve();
  Connection().Connect();
  std::string cursor;
  {
    auto ds = TreeDataSet("SELECT i.ID FROM ITEMS i WHERE i.ID <= 250 ORDER BY i.ID", 100);
    ds->SetCloseCursorOnClose(false);
    ds->Open();
    cursor = ds->CursorId();
    ASSERT_FALSE(cursor.empty());
  }
  Variant rows;
  apsbridge::wsFetchCursor(*container_, connection_->JavaSessionId(), cursor, "", 100, rows);
  ASSERT_EQ(rows.AsArray().size(), 100u);
  EXPECT_EQ(rows.AsArray()[0].AsArray()[0].AsInt64(), 101) << "the client's next fetch goes on";

  auto closing = TreeDataSet("SELECT i.ID FROM ITEMS i WHERE i.ID <= 250 ORDER BY i.ID", 100);
  closing->Open();
  const std::string closed = closing->CursorId();
  closing->Close();
  // The close goes without waiting for a reply, so a fetch sent right after may still
  // overtake it on the server's task pool.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    try {
      apsbridge::wsFetchCursor(*container_, connection_->JavaSessionId(), closed, "", 1, rows);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } catch (const std::exception&) {
      gone = true;
    }
  }
  EXPECT_TRUE(gone) << "the dataset's close ended its cursor";
}

TEST_P(WsRoute, FetchedRowsKeepTheirColumnsAndAnEndedCursorAnswersNoRows) {
  Serve();
  Connection().Connect();
  const std::string session = connection_->JavaSessionId();
  Variant rows;
  mwhost::TJavaDBCursorDescription description;
  const std::string cursor = apsbridge::wsOpenJavaDBQuery(
      *container_, session, Tree("SELECT i.ID, i.NAME, i.AMOUNT FROM ITEMS i WHERE i.ID <= 200 ORDER BY i.ID"), "", 100,
      Variant(core::VariantArray{}), rows, description);
  ASSERT_FALSE(cursor.empty());
  apsbridge::wsFetchCursor(*container_, session, cursor, "", 100, rows);
  ASSERT_EQ(rows.AsArray().size(), 100u);
  for (int i : {0, 57, 99}) {
    const core::VariantArray& row = rows.AsArray()[i].AsArray();
    ASSERT_EQ(row.size(), 3u) << i;
    EXPECT_EQ(row[0].AsInt64(), 101 + i);
    EXPECT_EQ(row[1].AsString(), "Запись " + std::to_string(101 + i));
    EXPECT_DOUBLE_EQ(row[2].AsDouble(), 101 + i + 0.25);
  }
  // The batch came whole, so the cursor stays until a fetch finds nothing left.
  apsbridge::wsFetchCursor(*container_, session, cursor, "", 100, rows);
  EXPECT_TRUE(rows.IsNull());
  EXPECT_ANY_THROW(apsbridge::wsFetchCursor(*container_, session, cursor, "", 100, rows))
      << "the fetch that found nothing ended the cursor";
}

// The server reads a cursor's next batch ahead once a fetch got its whole count; whatever
// counts the fetches ask, each row comes once and in order, and the cursor closes exactly
// where a fetch finds fewer rows than it asked for.
TEST_P(WsRoute, FetchesOfChangingCountsGetEveryRowOnceAndCloseOnTheShortBatch) {
  Serve();
  Connection().Connect();
  const std::string session = connection_->JavaSessionId();
  struct TCase {
    const char* name;
    int openLimit;
    std::vector<int> counts;  // the fetches after the open; 0 asks for every row left
    bool endsShort;           // the last fetch found fewer rows than asked (else exactly its count)
  };
  const TCase cases[] = {
      {"fewer than read ahead, then the rest", 100, {100, 20, 20, 100}, true},
      {"more than read ahead", 50, {50, 80, 30, 0}, true},
      {"the same count throughout", 50, {50, 50, 50, 50}, false},
      {"a count changing every fetch", 30, {30, 7, 100, 13, 70}, false},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.name);
    Variant rows;
    const std::string cursor =
        OpenCursor(session, "SELECT i.ID FROM ITEMS i WHERE i.ID <= 250 ORDER BY i.ID", k.openLimit, rows);
    ASSERT_FALSE(cursor.empty());
    std::vector<std::int64_t> ids;
    auto take = [&] {
      if (!rows.IsNull())
        for (const Variant& row : rows.AsArray()) ids.push_back(row.AsArray().at(0).AsInt64());
    };
    take();
    for (std::size_t i = 0; i < k.counts.size(); ++i) {
      const std::size_t before = ids.size();
      apsbridge::wsFetchCursor(*container_, session, cursor, "", k.counts[i], rows);
      take();
      if (i + 1 < k.counts.size()) {
        EXPECT_EQ(ids.size() - before, static_cast<std::size_t>(k.counts[i])) << i;
      }
    }
    std::vector<std::int64_t> expected(250);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(ids, expected);
    if (!k.endsShort) {
      // A whole batch leaves the cursor open: the next fetch finds nothing and ends it.
      apsbridge::wsFetchCursor(*container_, session, cursor, "", 10, rows);
      EXPECT_TRUE(rows.IsNull());
    }
    EXPECT_ANY_THROW(apsbridge::wsFetchCursor(*container_, session, cursor, "", 10, rows))
        << "the short batch ended the cursor";
  }
}

// The batch read ahead is never the answer once its cursor or session has gone.
TEST_P(WsRoute, ClosedCursorOrSessionDropsTheBatchReadAhead) {
  Serve();
  Connection().Connect();
  struct TCase {
    const char* name;
    std::function<void(const std::string& session, const std::string& cursor)> close;
    const char* logged;  // what the server logs once the close has run
  };
  const TCase cases[] = {
      {"cursor closed",
       [&](const std::string& session, const std::string& cursor) {
         apsbridge::wsCloseCursor(*container_, session, cursor);
       },
       "DEBUG CloseCursor mpc"},
      {"session closed",
       [&](const std::string& session, const std::string&) { apsbridge::wsCloseSession(*container_, session); },
       "DEBUG CloseSession mpc"},
      {"session expired",
       [&](const std::string& session, const std::string&) {
         server_->Control(R"({"cmd":"expire-session","session":")" + session + "\"}");
       },
       "control: "},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string session =
        apsbridge::ConnectToAppServer(*container_, apsbridge_test::kItemsUserLogin, kItemsUserPassword, "NAX");
    Variant rows;
    const std::string cursor =
        OpenCursor(session, "SELECT i.ID FROM ITEMS i WHERE i.ID <= 250 ORDER BY i.ID", 100, rows);
    ASSERT_FALSE(cursor.empty());
    apsbridge::wsFetchCursor(*container_, session, cursor, "", 100, rows);
    ASSERT_EQ(rows.AsArray().size(), 100u);
    // The rows 201..250 are read ahead once that reply is out.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::size_t closes = Logged(k.logged);
    k.close(session, cursor);
    for (int i = 0; i < 500 && Logged(k.logged) == closes; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_ANY_THROW(apsbridge::wsFetchCursor(*container_, session, cursor, "", 100, rows));
  }
}

// A fetch that waits for the batch being read ahead is cancelled with that read, and its
// cursor is gone after it, as for a fetch the engine itself was reading.
TEST_P(WsRoute, CancelOfAFetchWaitingForTheReadAheadEndsTheRead) {
  Serve();
  Connection().Connect();
  const std::string session = connection_->JavaSessionId();
  // The rows 1..200 come at once; each later row N counts (N - 200) * 250 * 250 * 12
  // combinations, so that reading the rows 201..250 ahead takes many seconds.
  Variant rows;
  const std::string cursor =
      OpenCursor(session,
                 "SELECT a.ID, (SELECT COUNT(*) FROM ITEMS b, ITEMS c, ITEMS d, ITEMS e WHERE b.ID <= a.ID - 200 AND "
                 "e.ID <= 12) FROM ITEMS a",
                 100, rows);
  ASSERT_FALSE(cursor.empty());
  apsbridge::wsFetchCursor(*container_, session, cursor, "", 100, rows);
  ASSERT_EQ(rows.AsArray().size(), 100u);
  // The read of the next batch starts once the last reply is out; the fetch comes while it steps.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string requestId = "waiting-fetch";
  auto fetch = std::async(std::launch::async, [&] {
    Variant more;
    apsbridge::wsFetchCursor(*container_, session, cursor, requestId, 100, more);
    return more;
  });
  ASSERT_TRUE(server_->WaitForStderr("DEBUG FetchCursor mpc [" + requestId + "]")) << server_->Stderr();
  // The log line comes just before the fetch takes its place behind the read: a cancel may
  // overtake it, and is kept for it. It is sent until the client has given the fetch up.
  for (int i = 0; i < 200 && fetch.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++i) {
    apsbridge::wsCancelQuery(*container_, session, requestId);
    fetch.wait_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(fetch.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_THROW(fetch.get(), mwhost::EServerCancelRequestException);
  // The client gives the cancelled fetch up at once; the server's read ends with the cancel,
  // not with its last row, and its cursor with it.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_ANY_THROW(apsbridge::wsFetchCursor(*container_, session, cursor, "", 100, rows))
      << "the cancelled read ended the cursor";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << "the read was not cancelled";
}

TEST_P(WsRoute, ResolverWritesReachTheServerAsJsonCommandsWithTheirTriggers) {
  Serve();
  Exec(
      "DELETE FROM \"ITEMS\" WHERE \"ID\" > 500; INSERT INTO \"ITEMS\"(\"ID\", \"NAME\", \"TITLE\", \"DT\", "
      "\"KOD\", \"AMOUNT\") VALUES (501, 'a', 'A', '2001-01-01 00:00:00', '01', 1), (502, 'b', 'B', "
      "'2001-01-01 00:00:00', '02', 2), (503, 'c', 'C', '2001-01-01 00:00:00', '03', 3)");
  apsbridge::TDravoDBJava_Connection& c = Connection();
  c.Connect();
  auto ds = TreeDataSet("SELECT i.ID, i.NAME, i.AMOUNT FROM ITEMS i WHERE i.ID > 500 ORDER BY i.ID", 100);
  ds->SetTableName("ITEMS");
  ds->Open();
  ds->SetEnableVersioning(true);
  ds->Edit();
  ds->FieldByName("NAME").set_Value(Variant("Правка"));
  ds->Post();
  ds->Append();
  ds->FieldByName("ID").set_Value(Variant(600));
  ds->FieldByName("NAME").set_Value(Variant("Новая"));
  ds->FieldByName("AMOUNT").set_Value(Variant(12.5));
  ds->Post();
  ds->First();
  ds->Next();
  ds->Delete();

  struct Seen {
    int operation;
    bool inTransaction;
    std::string name;  // the record's NAME as the trigger's dataset shows it
  };
  std::vector<Seen> seen;
  bool refuseInsert = false;
  c.Triggers().RegisterTableTrigger(
      "ITEMS", core::TEventHandler([&](core::TComEvent& event) {
        const auto* data = event.DataAs<ui::TTriggerEventData>();
        seen.push_back({data->Operation, c.InTransaction(), data->DataSet->FieldByName("NAME").AsString()});
        if (refuseInsert && data->Operation == ui::toInsert) throw core::EError("триггер против");
      }));
  const std::size_t commands = SettledLogged("DEBUG ExecuteCommand");
  apsbridge::TkbmMWDravoJavaDBResolver resolver(*ds);
  EXPECT_EQ(resolver.Resolve(), 3);
  ASSERT_EQ(seen.size(), 3u);
  const std::vector<std::pair<int, std::string>> expected = {
      {ui::toUpdate, "Правка"}, {ui::toInsert, "Новая"}, {ui::toDelete, "b"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i].operation, expected[i].first) << i;
    EXPECT_TRUE(seen[i].inTransaction) << i;
    EXPECT_EQ(seen[i].name, expected[i].second) << "the trigger's dataset stands on the record written";
  }
  // Three statements and the commit.
  EXPECT_EQ(WaitLogged("DEBUG ExecuteCommand", commands + 4), commands + 4);
  // The rows past 500 as "ID=NAME/AMOUNT;...", the amount with its first decimal.
  auto rows = [&] {
    return Scalar(
        "SELECT group_concat(ID || '=' || NAME || '/' || AMOUNT, ';') FROM "
        "(SELECT * FROM ITEMS WHERE ID > 500 ORDER BY ID)",
        "SELECT string_agg(\"ID\" || '=' || \"NAME\" || '/' || \"AMOUNT\"::numeric(12, 1), ';' ORDER BY \"ID\") "
        "FROM \"ITEMS\" WHERE \"ID\" > 500");
  };
  EXPECT_EQ(rows(), "501=Правка/1.0;503=c/3.0;600=Новая/12.5");
  EXPECT_TRUE(ds->Delta().empty());

  // A trigger that raises: neither its row nor the change before it is written.
  ds->Last();
  ds->Edit();
  ds->FieldByName("NAME").set_Value(Variant("Не будет"));
  ds->Post();
  ds->Append();
  ds->FieldByName("ID").set_Value(Variant(601));
  ds->FieldByName("NAME").set_Value(Variant("Тоже"));
  ds->Post();
  refuseInsert = true;
  EXPECT_THROW(resolver.Resolve(), core::EError);
  EXPECT_EQ(rows(), "501=Правка/1.0;503=c/3.0;600=Новая/12.5");
  EXPECT_EQ(ds->Delta().size(), 2u);
  EXPECT_FALSE(c.InTransaction());
}

TEST_P(WsRoute, ProcedureCallGoesOverTheLinkAndWritesTheOutputBack) {
  Serve();
  apsbridge::TDravoDBJava_Connection& c = Connection();
  c.Connect();
  auto call = [&](const std::string& current, TParamType kind) {
    std::unique_ptr<ui::TDataSet> dataSet = c.CreateDataSet();
    auto& ds = dynamic_cast<apsbridge::TDravoDBJavaStmtree_DataSet&>(*dataSet);
    ds.SetCommand(QueryCallProc(appserver::kChangeOwnPasswordProcedure)
                      ->Params(ParamIn("OLDPWD", current, "STRING")
                                   ->ParamIn("NEWPWD", kItemsUserPassword, "STRING")
                                   ->Param("R", 9, "INTEGER", kind))
                      ->SPArgs({Parameter("OLDPWD"), Parameter("NEWPWD"), Parameter("R")})
                      ->Build());
    ds.Execute();
    return ds.Params().ParamByName("R").Value;
  };
  const std::size_t calls = SettledLogged("DEBUG CallProcedure");
  // Two inputs in their order (the current password first), then the output.
  EXPECT_EQ(call(kItemsUserPassword, ptOutput).AsInt64(), 0) << "the procedure's answer is written back";
  EXPECT_EQ(WaitLogged("DEBUG CallProcedure", calls + 1), calls + 1);
  try {
    call("неверный", ptOutput);
    ADD_FAILURE() << "a wrong current password was taken";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Текущий пароль указан неверно."), std::string::npos) << e.what();
  }
  for (TParamType kind : {ptUnknown, ptResult}) {
    try {
      call(kItemsUserPassword, kind);
      ADD_FAILURE() << "a parameter of kind " << ParamTypeToString[kind] << " was sent";
    } catch (const core::EError& e) {
      EXPECT_EQ(std::string(e.what()), core::Format(apsbridge::SProcParamKindNotSupported, {ParamTypeToString[kind]}));
    }
  }
  EXPECT_EQ(Logged("DEBUG CallProcedure"), calls + 2) << "the refused kinds sent nothing";
}

TEST_P(WsRoute, CancelThroughTheWaiterNamesTheOperationsOwnRequestId) {
  Serve();
  apsbridge::TDravoDBJava_Connection& c = Connection();
  c.Connect();
  auto ds = TreeDataSet("SELECT COUNT(*) FROM ITEMS a, ITEMS b, ITEMS c, ITEMS d", 10);
  std::promise<std::string> startedId;
  manager_->SetOnStarted([&](const std::string& id, const std::string&) { startedId.set_value(id); });
  auto open = std::async(std::launch::async, [&] { ds->Open(); });
  const std::string started = startedId.get_future().get();
  manager_->SetOnStarted(nullptr);
  ASSERT_TRUE(server_->WaitForStderr("DEBUG OpenCursor mpc [" + started + "]")) << server_->Stderr();

  manager_->CreateWaiter(started, c.JavaSessionId())->CancelQuery();
  EXPECT_THROW(open.get(), mwhost::EServerCancelRequestException);
  EXPECT_TRUE(server_->WaitForStderr("DEBUG CancelQuery mpc [" + started + "]"));

  // A finished operation is not cancelled.
  const std::string id = manager_->StartAsyncOper(
      std::make_unique<apsbridge::TJavaSrvAsyncCustomFunc>("get-versions", core::VariantArray{}), c.JavaSessionId());
  auto waiter = manager_->CreateWaiter(id, c.JavaSessionId());
  for (int i = 0; i < 500 && !waiter->CheckAsyncRes(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  try {
    waiter->CancelQuery();
    ADD_FAILURE() << "a finished request was cancelled";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), "Нельзя отменять уже завершенный запрос");
  }
}

// With a container, the database work goes over the link; a PL/SQL block and a custom
// function still go to "JavaService" (a stand-in here, which notes them).
TEST_P(WsRoute, PlSqlAndCustomFunctionsStillGoToJavaService) {
  auto standIn = std::make_shared<apsbridge_test::TestJavaServer>();
  standIn->On("execute-plsql", [](const core::VariantArray&) { return Variant(core::VariantArray{Variant(7)}); });
  standIn->On("my-function", [](const core::VariantArray& args) { return Variant(args.at(0).AsInt64() + 1); });
  Serve(standIn);
  const std::string session =
      apsbridge::ConnectToAppServer(*container_, apsbridge_test::kItemsUserLogin, kItemsUserPassword, "NAX");

  Variant rows;
  mwhost::TJavaDBCursorDescription description;
  EXPECT_TRUE(apsbridge::AsyncOpenJavaDBQuery(*manager_, session, Tree("SELECT i.ID FROM ITEMS i WHERE i.ID <= 5"), 100,
                                              Variant(core::VariantArray{}), rows, description)
                  .empty());
  EXPECT_EQ(rows.AsArray().size(), 5u);
  EXPECT_EQ(WaitLogged("DEBUG OpenCursor", 1), 1u);

  const core::VariantArray values =
      apsbridge::AsyncExecuteJavaPlSqlBlock(*manager_, session, "begin null; end;", Variant::Null(), Variant::Null());
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].AsInt64(), 7);
  EXPECT_EQ(apsbridge::AsyncCustomFunc(*manager_, session, "my-function", {Variant(41)}).AsInt64(), 42);

  for (const char* function : {"execute-plsql", "my-function"}) {
    const auto noted = standIn->CallsOf(function);
    ASSERT_EQ(noted.size(), 1u) << function;
    EXPECT_EQ(noted[0].sessionId, session) << function;
    EXPECT_EQ(noted[0].requestId.size(), 36u) << function << ": the operation's own request id";
  }
  EXPECT_TRUE(standIn->CallsOf("execute-sql-with-params").empty()) << "the cursor went over the link";
}

// The phonetic companion of a person's surname is the server's to fill, on both engines:
// the resolver's insert (with what a trigger sets in the record), a change of the surname,
// and a change of another field, which leaves the companion as the row holds it.
TEST_P(WsRoute, ResolverWritesOfPersonsCarryTheKeyOfTheSurname) {
  Serve();
  const dataschema::ITableSpecPtr persons = dataschema::GetTableSpecByName(*dataschema::BuiltinSchemaSpec(), "O_LICO");
  auto column = [&](const char* field) { return "\"" + persons->FieldByName(field)->NativeName() + "\""; };
  const std::string table = "\"" + persons->NativeName() + "\"";
  auto companion = [&](int person) {
    return Scalar("SELECT " + column("ОСК") + " FROM " + table + " WHERE " + column("КодЛица") + " = " +
                  std::to_string(person));
  };
  Exec("DELETE FROM " + table);
  apsbridge::TDravoDBJava_Connection& c = Connection();
  c.Connect();
  auto ds = TreeDataSet("SELECT l.КодЛица, l.Фамилия, l.Имя FROM O_LICO l ORDER BY l.КодЛица", 100);
  ds->SetTableName("O_LICO");
  ds->Open();
  ds->SetEnableVersioning(true);
  for (const auto& [person, surname] : {std::pair<int, const char*>{1, "Иваноф"}, {2, "Зубков"}}) {
    ds->Append();
    ds->FieldByName("КодЛица").set_Value(Variant(person));
    ds->FieldByName("Фамилия").set_Value(Variant(surname));
    ds->Post();
  }
  c.Triggers().RegisterTableTrigger("O_LICO", core::TEventHandler([&](core::TComEvent& event) {
                                      const auto* data = event.DataAs<ui::TTriggerEventData>();
                                      if (data->Operation == ui::toInsert &&
                                          data->DataSet->FieldByName("КодЛица").AsInteger() == 2)
                                        data->DataSet->FieldByName("Фамилия").set_Value(Variant("Гаррипов"));
                                    }));
  apsbridge::TkbmMWDravoJavaDBResolver resolver(*ds);
  ASSERT_EQ(resolver.Resolve(), 2);
  EXPECT_EQ(companion(1), "ИВАНАФ");
  EXPECT_EQ(companion(2), "ГАРИПАФ") << "the surname the trigger set";

  Exec("UPDATE " + table + " SET " + column("ОСК") + " = 'ПРЕЖНИЙ' WHERE " + column("КодЛица") + " = 1");
  ds->First();
  ds->Edit();
  ds->FieldByName("Имя").set_Value(Variant("Пётр"));
  ds->Post();
  ds->Next();
  ds->Edit();
  ds->FieldByName("Фамилия").set_Value(Variant("Алёшин"));
  ds->Post();
  ASSERT_EQ(resolver.Resolve(), 2);
  EXPECT_EQ(companion(1), "ПРЕЖНИЙ") << "a change of another field leaves the companion";
  EXPECT_EQ(companion(2), "АЛИШИН");
}

INSTANTIATE_TEST_SUITE_P(Engines, WsRoute, ::testing::Values("sqlite", "pg"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
