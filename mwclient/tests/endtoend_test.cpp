// The client connection and its datasets end to end, through
// TEmbeddedJavaDBServer::CreateConnection: in process on a database nax_dbinit made from the
// test dictionary, and over the websocket to nax_appserver on loopback. A forwarding server
// between the client and the bridge counts the requests and the rows of each answer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>

#include "appserverbridge/embeddedserver.h"
#include "appserverbridge/init.h"
#include "appserverbridge/javaserverhelper.h"
#include "appserver/server.h"
#include "dataschema/recid.h"
#include "dataschema/schematext.h"
#include "core/events.h"
#include "counting_server.h"
#include "inprocess_server.h"
#include "memtable/memtable.h"
#include "mwclient/connection.h"
#include "mwclient/dataset.h"
#include "mwclient/embedded.h"
#include "mwclient/init.h"
#include "mwclient/table.h"
#include "mwhost/queryservice.h"
#include "server_process.h"
#include "sqlmodel/exceptions.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/init.h"
#include "test_dictionary.h"
#include "ui/datasetcontext.h"
#include "ui/requesttranslator.h"
#include "ui/sqlsupport.h"
#include "ui/transaction.h"

namespace {

using core::Variant;
using core::VariantArray;
using mwclient_test::TForwardLog;

// A dataset that records the number of records each fetch asks for.
class TProbeDataSet : public mwclient::TDravoDBkbmMW_DataSet {
 public:
  using mwclient::TDravoDBkbmMW_DataSet::TDravoDBkbmMW_DataSet;
  // The counts as the dataset asked for them, in order. An answer may hold fewer rows: going to
  // the last of 5000 records asks for 1000 the last time and receives 900.
  std::vector<int> asked;

 protected:
  // Notes the count before handing over to the base class, so a fetch that ends in an exception is
  // recorded too. The result is the base class's own, so fetching works as without the probe.
  int InternalFetch(int count) override {
    asked.push_back(count);
    return mwclient::TDravoDBkbmMW_DataSet::InternalFetch(count);
  }
};

// The suite's parameter. Connect branches on it, and tests that write lasting values use it to
// pick a different value or id for each route.
enum class TRoute { InProcess, WebSocket };

// Connect registers the in-process factory under this name and TearDown removes it by the same
// name.
const char* const kTestDictionaryFactory = "test dictionary";

using mwclient_test::TInProcessServer;

// The database files live as long as the suite, and both routes work on the same db_, while the
// connection, the server process and the log belong to one test. A test that adds rows or changes
// values which other tests read has to put them back: the first test, for example, counts exactly
// 250 records in db_.
class ClientEndToEnd : public ::testing::TestWithParam<TRoute> {
 protected:
  // Runs once, before the first test of the suite. An exception is kept as text in suiteError_ so
  // that SetUp can fail each test with the real reason.
  static void SetUpTestSuite() {
    suiteError_.clear();
    try {
      // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
      // not a pointer to a literal.
      char pattern[] = "/tmp/nax_mwclient_XXXXXX";
      dir_ = mkdtemp(pattern);
      dictionary_ = dir_ + "/dictionary.json";
      db_ = dir_ + "/nax.db";
      apsbridge_test::MakeItemsDatabase(NAX_DBINIT_PATH, dictionary_, db_);
      big_ = dir_ + "/big.db";
      // The copy is taken before the extra rows go in, so db_ keeps its 250 records and big.db
      // alone grows.
      std::filesystem::copy_file(db_, big_);
      // The recursion starts at 251, right after the records already there, and its last step
      // turns 4999 into 5000. That adds 4750 rows, so the identifiers run from 1 to 5000 without a
      // gap.
      apsbridge_test::ExecOn(big_,
                             "WITH RECURSIVE n(i) AS (SELECT 251 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                             "INSERT INTO ITEMS(ID, NAME, TITLE, DT, KOD, AMOUNT, FLAG, DATA) "
                             "SELECT i, 'Запись ' || i, 'Заголовок ' || i, '2001-02-03 00:00:00', '0A1B', "
                             "i + 0.25, i % 2, X'00FF10' FROM n");
    } catch (const std::exception& e) {
      suiteError_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    // The overload with an error code does not throw for a file system error, so a folder that
    // cannot be removed does not disturb the end of the run.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Sets up the SQL model first, then the bridge, then the client. TearDown finalizes them in the
  // reverse order.
  void SetUp() override {
    stmtree::Initialize();
    apsbridge::Initialize();
    mwclient::Initialize();
    // A fatal failure here makes gtest skip the test's body, yet TearDown still runs, so the three
    // libraries are finalized in this case too.
    ASSERT_TRUE(suiteError_.empty()) << "the suite's set-up failed: " << suiteError_;
  }
  // Releases things from the user to the used: the connection, then the server process it may be
  // talking to, then the factories, and the libraries last. Dropping the process first would leave
  // the connection to close against a server that is gone.
  void TearDown() override {
    connection_.reset();
    appServer_.reset();
    // This runs after every test, also on the websocket route and in tests that never call
    // Connect, so removing a name that was not registered has to be harmless.
    mw::UnregisterEmbeddedServerFactory(kTestDictionaryFactory);
    mw::UnregisterEmbeddedServerFactory(mwclient_test::kCountingFactory);
    // These settings are not members of the fixture, so without the reset the next test would
    // start with the folder of this one.
    apsbridge::SetEmbeddedConfigFolder("");
    apsbridge::SetEmbeddedDatabasePath("");
    mwclient::Finalize();
    apsbridge::Finalize();
    stmtree::Finalize();
    // The properties file names the port of a server process that has just ended. Left in place,
    // it would still be in the configuration folder when the next in-process test sets that same
    // folder.
    std::error_code ec;
    std::filesystem::remove_all(dir_ + "/conf", ec);
  }

  // A logged-in connection on the database at path, made through CreateConnection.
  mwclient::TDravoDBkbmMW_Connection& Connect(const std::string& path) {
    // The route is decided by what is prepared before CreateConnection: a properties file with the
    // address of a running server, or a registered factory. The steps after the branch are the
    // same for both.
    if (GetParam() == TRoute::WebSocket) {
      appServer_ =
          std::make_unique<program_test::TServerProcess>(std::vector<std::string>{"--db", path, "--dict", dictionary_});
      // The server prints its port as its first line, so the address can be written only after
      // this read. EXPECT is used because gtest's ASSERT macros work only in functions returning
      // void.
      const std::string port = appServer_->ReadLine();
      EXPECT_FALSE(port.empty()) << appServer_->Stderr();
      std::filesystem::create_directories(dir_ + "/conf");
      // The stream is a temporary that closes at the end of this statement, so the file is
      // complete before CreateConnection is called.
      std::ofstream(dir_ + "/conf/service.properties") << "remote.service.url = ws://127.0.0.1:" << port << "/ws\n";
    } else {
      // The bridge's factory serves the built-in dictionary only; the test database carries
      // the test dictionary, so the in-process server comes from a factory of the test's.
      mw::RegisterEmbeddedServerFactory(kTestDictionaryFactory, [path](const mw::TEmbeddedServerParams&) {
        // The path is captured by copy because the factory stays registered after Connect returns,
        // until TearDown removes it.
        appserver::TAppServerSettings settings;
        settings.Engine.DatabasePath = path;
        settings.Engine.ProgramDictionary = dataschema::LoadSchemaSpecFromText(apsbridge_test::TestDictionaryText());
        return std::unique_ptr<mw::IEmbeddedServer>(
            std::make_unique<TInProcessServer>(std::make_shared<appserver::TAppServer>(settings)));
      });
    }
    apsbridge::SetEmbeddedConfigFolder(dir_);
    // The counting factory goes in before CreateConnection, so the connection made next passes its
    // requests through log_.
    mwclient_test::InstallCountingFactory(log_);
    connection_ = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
    connection_->set_Param("Schema", "NAX");
    connection_->GetAuthorization()->SetLoginAndPassword(apsbridge_test::kItemsUserLogin,
                                                         apsbridge_test::kItemsUserPassword);
    connection_->Connect();
    // The calls made by logging in are dropped, so the first entry a test sees in the log comes
    // from its own work.
    log_.Clear();
    return *connection_;
  }

  // Logs in once more on the same connection object, for use after its session was closed. Unlike
  // Connect it leaves log_ as it is, so a caller that counts requests clears the log itself.
  void LogInAgain() {
    connection_->GetAuthorization()->SetLoginAndPassword(apsbridge_test::kItemsUserLogin,
                                                         apsbridge_test::kItemsUserPassword);
    connection_->Connect();
  }

  // Makes a closed dataset on ITEMS; the caller opens it. It works on connection_ through a plain
  // pointer, so Connect has to come first and the dataset must go before the connection, which a
  // local variable of a test does because TearDown runs later.
  std::unique_ptr<TProbeDataSet> Items(std::int32_t fetchMax = ui::TDataSet::kUnlimitedRecords) {
    auto ds = std::make_unique<TProbeDataSet>(connection_.get());
    ds->SetTableName("ITEMS");
    ds->SetFetchMaxRecords(fetchMax);
    return ds;
  }

  // A table of the connection's own making (CreateDataSet).
  std::unique_ptr<mwclient::TDravoDBkbmMW_Table> Table(const std::string& name = "ITEMS") {
    std::unique_ptr<ui::TDataSet> made = connection_->CreateDataSet();
    // Ownership moves in two steps. While the cast is unproven the object stays with made, which
    // frees it on the early return; after release the new pointer takes over at once, so there is
    // one owner at each point.
    auto* table = dynamic_cast<mwclient::TDravoDBkbmMW_Table*>(made.get());
    EXPECT_NE(table, nullptr) << "CreateDataSet makes a table";
    if (!table) return nullptr;
    made.release();
    std::unique_ptr<mwclient::TDravoDBkbmMW_Table> result(table);
    result->SetTableName(name);
    return result;
  }
  // Record ids travel as text. This builds the one for a key of a single number, in the same form
  // the tests expect to find in SYNCKEYVALUE.
  static std::string RecIdOf(int id) { return dataschema::TRecIdValueWrapper({Variant(id)}).Serialized(); }

  // Static because SetUpTestSuite fills them before any fixture object exists, and they have to
  // outlast the separate object gtest creates for each test.
  static inline std::string dir_, dictionary_, db_, big_, suiteError_;
  // Stays null on the in-process route.
  std::unique_ptr<program_test::TServerProcess> appServer_;
  // Declared before connection_, so it is destroyed after it, and the log still exists while the
  // connection goes away.
  TForwardLog log_;
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> connection_;
};

// Walks 250 records in batches of 100, then repeats with a limit of 150 to show that the limit
// shortens the last request and is not applied afterwards to rows already sent.
TEST_P(ClientEndToEnd, FetchesInBatchesWithinFetchMaxRecords) {
  Connect(db_);
  auto ds = Items();
  ds->Open();
  // Open brings the first batch only; the other 150 records arrive while Next moves past the ones
  // held.
  EXPECT_EQ(ds->RecordCount(), 100);
  int seen = 0;
  for (; !ds->Eof(); ds->Next()) ++seen;
  EXPECT_EQ(seen, 250);
  // The batches of 100, 100 and 50 add up to 250, and no fourth request follows to learn that the
  // rows have ended.
  EXPECT_EQ(log_.Functions(), (std::vector<std::string>{"QUERY", "QUERYMORE", "QUERYMORE"}));
  EXPECT_EQ(log_.Rows(), (std::vector<int>{100, 100, 50}));
  const auto more = log_.Calls()[1];
  EXPECT_EQ(more.attributes.Get("TABLENAME").AsString(), "ITEMS");
  EXPECT_EQ(more.attributes.Get("SCHEMA").AsString(), "NAX");
  EXPECT_FALSE(more.attributes.Get("FIELDSDESCRIPTION").AsString().empty());
  ASSERT_EQ(more.args.size(), 2u);
  EXPECT_EQ(more.args[0], more.attributes.Get("CURSORID")) << "the cursor id as argument and attribute";
  EXPECT_EQ(more.args[1], Variant(100)) << "the rows the fetch wants";
  ds->Close();

  log_.Clear();
  auto limited = Items(150);
  limited->Open();
  limited->Last();
  EXPECT_EQ(limited->RecordCount(), 150);
  // With 100 records held and a limit of 150, the second fetch asks for 150 - 100 = 50.
  EXPECT_EQ(limited->asked, (std::vector<int>{100, 50}));
  EXPECT_EQ(log_.Functions(), (std::vector<std::string>{"QUERY", "QUERYMORE"}));
  EXPECT_EQ(log_.Calls()[1].args.at(1), Variant(50));
  EXPECT_EQ(log_.Rows(), (std::vector<int>{100, 50})) << "the server sends no row the dataset cannot hold";
  limited->Close();
  // The server's cursor still has 100 of its 250 rows unread when the dataset closes, so it has to
  // be released explicitly.
  EXPECT_EQ(log_.Functions().back(), "CLOSECURSOR");
}

// The jump to the end uses bigger batches than ordinary reading: 100 from the open, then four full
// batches of 1000 and a last one of 900 make 5000.
TEST_P(ClientEndToEnd, GoingToTheLastOfManyRowsFetchesByAThousand) {
  Connect(big_);
  auto ds = Items();
  ds->Open();
  ds->Last();
  EXPECT_EQ(ds->RecordCount(), 5000);
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 5000);
  EXPECT_EQ(ds->asked, (std::vector<int>{100, 1000, 1000, 1000, 1000, 1000}));
  EXPECT_EQ(log_.Rows(), (std::vector<int>{100, 1000, 1000, 1000, 1000, 900})) << "one request per batch of 1000";
}

// Follows one record through three posts: a changed value, no change, and a value the database
// refuses.
TEST_P(ClientEndToEnd, OneChangedFieldPostsOneChangeInATransaction) {
  Connect(db_);
  auto ds = Items();
  ds->Open();
  log_.Clear();
  ds->Edit();
  // Each route writes its own value: both run on the same database.
  const std::string value = GetParam() == TRoute::InProcess ? "Изменено в процессе" : "Изменено по сети";
  // Both the value and the route matter here: a post that changes nothing sends nothing, so a
  // second run writing the text already stored would log no calls at all.
  ds->FieldByName("NAME").set_Value(value);
  ds->Post();
  ASSERT_EQ(log_.Functions(), (std::vector<std::string>{"STARTTRANSACTION", "RESOLVE", "COMMIT", "QUERY"}))
      << "the write, then the record read back";
  EXPECT_EQ(log_.Calls()[1].args.at(1).AsArray().size(), 1u) << "one change";
  // Reads the file directly and not through the connection, which shows that the write was
  // committed and not merely kept in the dataset.
  EXPECT_EQ(apsbridge_test::ScalarOn(db_, "SELECT NAME FROM ITEMS WHERE ID = 1"), value);

  log_.Clear();
  ds->Edit();
  ds->Post();
  EXPECT_TRUE(log_.Functions().empty()) << "a post without change sends nothing";
  EXPECT_EQ(ds->State(), ui::dsBrowse);

  // A unique violation raises its exception and leaves the dataset as before the post.
  ds->Next();
  ds->Edit();
  // Record 2 is given the identifier of record 1, which breaks the uniqueness of ID.
  ds->FieldByName("ID").set_Value(1);
  EXPECT_THROW(ds->Post(), mwclient::EUniqueFieldDuplicate);
  EXPECT_EQ(log_.Functions().back(), "ROLLBACK");
  EXPECT_EQ(ds->State(), ui::dsEdit);
  // The refused value stays in the edit buffer so the user can correct it; Cancel below is what
  // brings back 2.
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 1);
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 2);
  EXPECT_EQ(apsbridge_test::ScalarOn(db_, "SELECT COUNT(*) FROM ITEMS WHERE ID = 2"), "1");
  // The exception must not leave the connection marked as busy.
  EXPECT_FALSE(connection_->IsPerformingAsyncRequest());
}

// Opens two datasets in one session and moves both past their held records in another. One has no
// handler and gets the exception; the other has the event answered and simply ends at the records
// it holds.
TEST_P(ClientEndToEnd, AFetchAfterANewSessionFindsTheCursorClosed) {
  Connect(db_);
  auto raising = Items();
  auto answered = Items();
  raising->Open();
  answered->Open();
  // Server cursors belong to the session, so both datasets now hold 100 records and a cursor that
  // the next session does not know.
  connection_->CloseSession(true);
  LogInAgain();
  ASSERT_TRUE(connection_->Connected());
  while (raising->RecNo() < 100) raising->Next();
  // The loop above stays within the 100 records held and needs no server. This step is the first
  // that has to fetch.
  EXPECT_THROW(raising->Next(), mwclient::EkbmMWDataSetCursorWasClosed);
  EXPECT_FALSE(connection_->IsPerformingAsyncRequest());

  // Setting Handled is the answer: the dataset then takes the lost cursor as the end of its
  // records and does not raise.
  core::TEventHandler answer([](core::TComEvent& e) { e.Handled = true; });
  core::InstallEventHandler(answered.get(), mwclient::evCursorWasClosed, answer);
  log_.Clear();
  while (!answered->Eof()) answered->Next();
  EXPECT_EQ(answered->RecordCount(), 100);
  EXPECT_TRUE(log_.Functions().empty()) << "nothing is asked of the new session";
}

TEST_P(ClientEndToEnd, ContextsTravelWithTheOpen) {
  Connect(db_);
  auto ds = Items();
  ds->AddContext(std::make_unique<ui::TDataSetContext>("id1", "value1"));
  ds->AddContext(std::make_unique<ui::TDataSetContext>("id2", "value2"));
  ds->Open();
  // The length is given because construction from a plain literal would stop at the first zero
  // byte. It is 3 + 1 + 6 + 1 + 3 + 1 + 6 = 21: zeros stand between the parts, with none at the
  // end.
  const std::string expected("id1\0value1\0id2\0value2", 21);
  EXPECT_EQ(log_.Calls().front().attributes.Get("CLIENT_DATASET_CONTEXT").AsString(), expected);
}

// Covers two rules of the data side: how nested transactions end, and how blank text in the
// database appears in a field.
TEST_P(ClientEndToEnd, TransactionsAndFieldsOfTheDataSide) {
  Connect(db_);
  auto ds = Items();
  ds->Open();
  // An inner rollback fails the whole transaction: the write inside never lands.
  connection_->BeginTransaction();
  // The second begin nests inside the first. The Post below then runs within both, so its fate
  // depends on the outermost end.
  connection_->BeginTransaction();
  ds->Edit();
  ds->FieldByName("TITLE").set_Value("внутри");
  ds->Post();
  connection_->RollbackTransaction();
  EXPECT_THROW(connection_->CommitTransaction(), ui::EConnectionError);
  // Two begins are matched by one rollback and one commit, so the level is back at 0 even though
  // the commit raised. A level left above 0 would make the next transaction a nested one.
  EXPECT_EQ(connection_->TransactionLevel(), 0);
  EXPECT_EQ(apsbridge_test::ScalarOn(db_, "SELECT TITLE FROM ITEMS WHERE ID = 1"), "Заголовок 1");

  // The database keeps empty values instead of NULL: a blank text reads as null here.
  apsbridge_test::ExecOn(db_, "UPDATE ITEMS SET TITLE = ' ' WHERE ID = 3");
  auto again = Items();
  again->Open();
  again->Next();
  again->Next();
  EXPECT_EQ(again->FieldByName("ID").AsInteger(), 3);
  EXPECT_TRUE(again->FieldByName("TITLE").IsNull());
  EXPECT_FALSE(again->FieldByName("NAME").IsNull());
  // Puts the title back, because the other route and other tests read the same database.
  apsbridge_test::ExecOn(db_, "UPDATE ITEMS SET TITLE = 'Заголовок 3' WHERE ID = 3");
}

// Takes a table through its layout, its record count, an insert and a delete, and then through the
// rules for when its total counts as known.
TEST_P(ClientEndToEnd, TheTableBuildsItsRequestFromTheLayoutAndKeepsItsTotal) {
  Connect(db_);
  auto table = Table();
  ASSERT_NE(table, nullptr);
  int rebuilt = 0;
  core::InstallEventHandler(table.get(), ui::evDataSetRebuild,
                            core::TEventHandler([&](core::TComEvent&) { ++rebuilt; }));
  table->Layout().SetFieldNames({"NAME"});
  // The condition selects 120 records, more than one batch of 100. That is needed below, where the
  // number held and the real total have to differ.
  table->Layout().AddRequest("first",
                             stmtree::Compare(stmtree::QRName("t", "ID"), stmtree::coLessEqual, stmtree::Value(120)));
  // The second argument makes the sort descending, which is why the first record is 120.
  table->Layout().AddSort("ID", true);
  EXPECT_FALSE(table->IsFullTable());
  table->Open();
  EXPECT_EQ(rebuilt, 1);
  ASSERT_EQ(table->FieldCount(), 2) << "the layout's field and the record id";
  EXPECT_EQ(table->Fields(0).FieldName(), "NAME");
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 120) << "the layout's sort";
  EXPECT_EQ(log_.Calls().front().attributes.Get("ObjectQuery").Type(), core::VarType::Object);
  ASSERT_NE(table->GetFetchRecordQuery(), nullptr);

  EXPECT_FALSE(table->IsRecordCountKnown()) << "the server's cursor has more rows";
  // While the total is unknown, the answer is the number of records held, 100.
  // CalcTotalRecordCount then replaces it with the real 120.
  EXPECT_EQ(table->GetTotalRecordCount(), 100u);
  table->CalcTotalRecordCount();
  EXPECT_EQ(table->GetTotalRecordCount(), 120u);
  EXPECT_TRUE(table->IsRecordCountKnown());

  // An insert through the layout's two fields lands in those columns, and the known total
  // follows the table's own insert and delete.
  table->Insert();
  table->FieldByName("ID").set_Value(9001);
  table->FieldByName("NAME").set_Value("Вставлено таблицей");
  table->Post();
  const auto calls = log_.Calls();
  // Searches from the end for the latest write, since other calls may follow it in the log. The
  // log is copied into a local first so that both iterators belong to the same container.
  const auto found = std::find_if(calls.rbegin(), calls.rend(), [](const auto& c) { return c.function == "RESOLVE"; });
  ASSERT_NE(found, calls.rend());
  const auto resolve = *found;
  EXPECT_EQ(resolve.args.at(2), Variant(VariantArray{"NAME", "ID"})) << "the values follow the dataset's fields";
  EXPECT_EQ(apsbridge_test::ScalarOn(db_, "SELECT NAME FROM ITEMS WHERE ID = 9001"), "Вставлено таблицей");
  // The total goes from 120 to 121 although 9001 lies outside the layout's condition: the table
  // counts its own insert and does not ask the server again.
  EXPECT_EQ(table->GetTotalRecordCount(), 121u);
  // The inserted record is still the current one, so this removes 9001 and leaves the table as the
  // test found it.
  table->Delete();
  EXPECT_EQ(table->GetTotalRecordCount(), 120u);
  EXPECT_EQ(apsbridge_test::ScalarOn(db_, "SELECT COUNT(*) FROM ITEMS WHERE ID = 9001"), "0");
  table->Close();

  // Without a count, the total is the records held once the cursor has ended with fewer
  // than FetchMaxRecords; exactly FetchMaxRecords held leaves it unknown.
  struct {
    std::int32_t fetchMax;
    bool known;
    // The expected answer even where known is false. With a limit of 150 it is 150, the records
    // held, although ITEMS has 250.
    std::uint32_t total;
  } cases[] = {{ui::TDataSet::kUnlimitedRecords, true, 250}, {300, true, 250}, {250, false, 250}, {150, false, 150}};
  for (const auto& c : cases) {
    auto all = Table();
    all->SetFetchMaxRecords(c.fetchMax);
    all->Open();
    all->Last();
    EXPECT_EQ(all->IsRecordCountKnown(), c.known) << c.fetchMax;
    EXPECT_EQ(all->GetTotalRecordCount(), c.total) << c.fetchMax;
    // A limit on the number of records does not make the table partial; a condition in the layout
    // does, as seen above.
    EXPECT_TRUE(all->IsFullTable());
  }

  // A table the dictionary lacks opens nothing.
  auto unknown = Table("NO_SUCH_TABLE");
  EXPECT_THROW(unknown->Open(), ui::EDataSetError);
  // The failed open must leave the table closed and not half open.
  EXPECT_FALSE(unknown->Active());
}

// Adds, refreshes and drops single records in a table that holds ten, and uses the log to show
// that these steps read from the server but never write to it.
TEST_P(ClientEndToEnd, TheTableReadsSingleRecordsWithoutWriting) {
  Connect(db_);
  auto table = Table();
  table->Layout().AddRequest("ten",
                             stmtree::Compare(stmtree::QRName("t", "ID"), stmtree::coLessEqual, stmtree::Value(10)));
  EXPECT_THROW(table->AddRecByRecId(RecIdOf(200), true), ui::EDataSetError) << "a closed table";
  table->Open();
  ASSERT_EQ(table->RecordCount(), 10);
  // Moving to record 2 first makes the next step meaningful: staying in place can be told apart
  // from going back to the start.
  table->Next();
  log_.Clear();

  // A record outside the layout's rows joins the records held; the table stays or moves.
  EXPECT_EQ(table->AddRecByRecId(RecIdOf(200), false), 11);
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 2);
  EXPECT_EQ(table->AddRecByRecId(RecIdOf(201), true), 12);
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 201);
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "Запись 201");
  EXPECT_EQ(table->RecordCount(), 12);
  EXPECT_EQ(table->AddRecByRecId(RecIdOf(99999), true), 0) << "no such record";
  EXPECT_EQ(table->RecordCount(), 12);
  for (const auto& call : log_.Calls()) {
    EXPECT_EQ(call.function, "QUERY") << "records are read, nothing is written";
    EXPECT_EQ(call.attributes.Get("ObjectQuery").Type(), core::VarType::Object);
  }
  // One query for each of 200, 201 and 99999: the missing record also costs a request, while the
  // call on the closed table was made before the log was cleared.
  EXPECT_EQ(log_.Calls().size(), 3u);

  // The current record read again: another writer's value shows, the position stays.
  apsbridge_test::ExecOn(db_, "UPDATE ITEMS SET TITLE = 'Изменено другим' WHERE ID = 201");
  table->SafeRefresh();
  EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Изменено другим");
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 201);
  EXPECT_EQ(table->RecordCount(), 12);
  apsbridge_test::ExecOn(db_, "UPDATE ITEMS SET TITLE = 'Заголовок 201' WHERE ID = 201");

  // A record the server no longer has raises and stays as it was.
  apsbridge_test::ExecOn(db_, "INSERT INTO ITEMS(ID, NAME) VALUES (9002, 'Временная')");
  // The record has to be held before it is deleted behind the table's back, so that the refresh
  // has something to miss.
  ASSERT_EQ(table->AddRecByRecId(RecIdOf(9002), true), 13);
  apsbridge_test::ExecOn(db_, "DELETE FROM ITEMS WHERE ID = 9002");
  EXPECT_THROW(table->SafeRefresh(), mwclient::ERecordModifiedOrDeletedByOtherUser);
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "Временная");

  // Excluding a row drops it from the records held only; a write after it still reaches
  // the right record.
  log_.Clear();
  // The current record is 9002, already gone from the server, so the table returns from 13 records
  // to 12.
  table->ExcludeRow();
  EXPECT_EQ(table->RecordCount(), 12);
  EXPECT_TRUE(log_.Calls().empty()) << "no server delete";
  table->First();
  table->Next();
  table->Edit();
  table->FieldByName("TITLE").set_Value("После исключения");
  table->Post();
  // Removing a held record must not shift the link between the remaining ones and their rows. The
  // edit was made on the second record, and the change has to land on ID 2.
  EXPECT_EQ(apsbridge_test::ScalarOn(db_, "SELECT TITLE FROM ITEMS WHERE ID = 2"), "После исключения");
  apsbridge_test::ExecOn(db_, "UPDATE ITEMS SET TITLE = 'Заголовок 2' WHERE ID = 2");
  EXPECT_EQ(apsbridge_test::ScalarOn(db_, "SELECT COUNT(*) FROM ITEMS WHERE ID IN (1, 2, 200, 201)"), "4");
  EXPECT_FALSE(connection_->IsPerformingAsyncRequest());
}

// A re-read replaces the records held with the one asked for. The attributes of the request show
// which way it was asked: by record id no key name is sent, by field value the name goes along.
TEST_P(ClientEndToEnd, RecordsAreReadAgainByRecordIdOrKey) {
  Connect(db_);
  auto ds = Items();
  ds->Open();
  log_.Clear();
  ds->SyncByRecID(RecIdOf(7));
  ASSERT_EQ(ds->RecordCount(), 1);
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 7);
  ASSERT_EQ(log_.Functions().back(), "QUERY");
  mw::TkbmMWAttributes sent = log_.Calls().back().attributes;
  EXPECT_EQ(sent.Get("SYNCQUERY"), Variant("SYNCQUERY"));
  EXPECT_FALSE(sent.Contains("SYNCKEYNAME"));
  EXPECT_EQ(sent.Get("SYNCKEYVALUE"), Variant(RecIdOf(7)));
  EXPECT_FALSE(sent.Get("FIELDSDESCRIPTION").AsString().empty()) << "a re-read by record id names the fields";
  // Kept for comparison with the re-read by key that follows.
  const Variant described = sent.Get("FIELDSDESCRIPTION");

  ds->SyncByKeyValue("NAME", "Запись 12");
  ASSERT_EQ(ds->RecordCount(), 1);
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 12);
  sent = log_.Calls().back().attributes;
  EXPECT_EQ(sent.Get("SYNCKEYNAME"), Variant("NAME"));
  EXPECT_EQ(sent.Get("SYNCKEYVALUE"), Variant("Запись 12"));
  EXPECT_EQ(sent.Get("FIELDSDESCRIPTION"), described) << "a re-read by key leaves the description as it was";
  ds->SyncByKeyValue("ID", 13);
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 13);
  EXPECT_EQ(log_.Calls().back().attributes.Get("SYNCKEYVALUE"), Variant("13")) << "the value as text";

  // The dataset's own request stays: a requery reads the table again, without the keys.
  ds->Requery();
  // The first batch of 100 is back, so the single-record re-reads did not replace the dataset's
  // request.
  EXPECT_EQ(ds->RecordCount(), 100);
  EXPECT_FALSE(log_.Calls().back().attributes.Contains("SYNCQUERY"));

  // Keys the server refuses: a clear error and a closed dataset, no half of a re-read.
  struct {
    const char* what;
    std::function<void()> run;
  } refused[] = {
      {"a record id that is none", [&] { ds->SyncByRecID("мусор"); }},
      {"an unknown key field", [&] { ds->SyncByKeyValue("НЕТ_ТАКОГО", 1); }},
  };
  // The exception is caught by hand because its error code is examined too. The first case leaves
  // the dataset closed, so the second starts from a closed dataset and has to fail in the same
  // way.
  for (const auto& r : refused) {
    try {
      r.run();
      ADD_FAILURE() << r.what;
    } catch (const mw::EkbmMWException& e) {
      EXPECT_EQ(e.ErrorCode(), mwhost::kMWErrBadArguments) << r.what;
    }
    EXPECT_FALSE(ds->Active()) << r.what;
    EXPECT_FALSE(connection_->IsPerformingAsyncRequest()) << r.what;
  }
  auto noTable = Items();
  noTable->SetTableName("");
  log_.Clear();
  EXPECT_THROW(noTable->SyncByRecID(RecIdOf(7)), ui::EDataSetError);
  // The error arises on the client, before a request is sent.
  EXPECT_TRUE(log_.Calls().empty());
}

// Compares addresses, not just values: the connection has to hand out the very object registered
// for its dialect, and the interface found by Supports has to be the one GetSQLSupport returns.
TEST_P(ClientEndToEnd, TheConnectionHasTheTranslatorOfItsDialectAndItsSQLSupport) {
  Connect(db_);
  ui::TRequestTranslator& translator = connection_->GetRequestTranslator();
  EXPECT_EQ(translator.DialectName(), connection_->DriverId());
  EXPECT_EQ(&translator, &ui::GetRequestTranslator(connection_->DriverId())) << "one translator per dialect";
  EXPECT_EQ(&translator, &ui::GetRequestTranslator(*connection_));
  EXPECT_NE(&translator, &ui::GetRequestTranslator("ora"));
  EXPECT_THROW(ui::GetRequestTranslator("нет такого"), stmtree::EStmtree) << "a dialect without a writer";

  // The schema the connection works in is the one it logged in with.
  auto* support = ui::Supports<ui::ISQLSupport>(connection_.get());
  ASSERT_NE(support, nullptr);
  EXPECT_EQ(support, &connection_->GetSQLSupport());
  EXPECT_EQ(support->GetSchemaName(), "NAX");

  // Before a login a connection has no dialect, so no translator either; its schema is
  // whatever its parameter says.
  auto fresh = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
  EXPECT_THROW(fresh->GetRequestTranslator(), stmtree::EStmtree);
  EXPECT_EQ(fresh->GetSQLSupport().GetSchemaName(), "");
  fresh->set_Param("Schema", "OTHER");
  // Without a login there is no session to take a schema from, so the parameter shows through
  // directly.
  EXPECT_EQ(ui::Supports<ui::ISQLSupport>(fresh.get())->GetSchemaName(), "OTHER");
}

// Records each binding event during an open and a requery, and then sends the same events by hand
// to a dataset that is already open.
TEST_P(ClientEndToEnd, TheDataSetAnswersTheBindingOfItsFieldsExceptWhileTheServerDescribesThem) {
  Connect(db_);
  auto ds = Items();
  std::vector<std::pair<bool, bool>> seen;  // (flag, answered by the dataset)
  core::InstallEventHandler(ds.get(), ui::evDataSetBindFields, core::TEventHandler([&](core::TComEvent& e) {
                              // The event is passed on first, so Handled already shows whether the
                              // dataset's own handler has answered when the pair is noted.
                              core::PassEvent(e);
                              seen.emplace_back(e.DataAs<ui::TDataSetBindFieldsData>()->Flag, e.Handled);
                            }));
  ds->Open();
  EXPECT_EQ(ds->FieldCount(), 8);
  ds->Requery();
  // The first pair comes from Open. Requery closes and opens again, which gives an unbinding and
  // then another binding, and none of the three is answered.
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}, {true, false}}))
      << "fields from the server's description: the dataset's own handler is away";

  // Outside the open it is back: it answers a binding, not an unbinding.
  ui::TDataSetBindFieldsData bind{true};
  ui::TDataSetBindFieldsData unbind{false};
  EXPECT_TRUE(core::SendEvent(ds.get(), ui::evDataSetBindFields, &bind));
  EXPECT_FALSE(core::SendEvent(ds.get(), ui::evDataSetBindFields, &unbind));
}

// Writes values that the server stores in a different form, so the content of the fields tells
// whether the record was read back after the post or still holds what was typed.
TEST_P(ClientEndToEnd, APostIsReadBackFromTheServerUnlessTheRequestWasForced) {
  Connect(db_);
  // The routes share the database, so each inserts its own identifier.
  const int id = GetParam() == TRoute::InProcess ? 9101 : 9102;
  auto ds = Items();
  ds->Open();
  ds->Append();
  // Cleared after Append, so whatever moving to the end fetched does not appear among the calls of
  // the post.
  log_.Clear();
  ds->FieldByName("ID").set_Value(id);
  ds->FieldByName("NAME").set_Value("Прочитана после записи");
  ds->FieldByName("TITLE").set_Value("Заголовок");
  // The fraction .75 is 18:00. The stored value loses it, so 37000.0 is expected after the read
  // back.
  ds->FieldByName("DT").set_Value(Variant::FromDateTime(37000.75));  // a date with a time of day
  ds->FieldByName("KOD").set_Value(Variant(core::Bytes{0x0A, 0x00}));
  ds->FieldByName("AMOUNT").set_Value(1.5);
  ds->FieldByName("FLAG").set_Value(true);
  ds->Post();
  ASSERT_EQ(log_.Functions(), (std::vector<std::string>{"STARTTRANSACTION", "RESOLVE", "COMMIT", "QUERY"}));
  const mw::TkbmMWAttributes sent = log_.Calls().back().attributes;
  EXPECT_EQ(sent.Get("SYNCQUERY"), Variant("SYNCQUERY"));
  EXPECT_EQ(sent.Get("SYNCKEYVALUE"), Variant(RecIdOf(id)));
  // The record holds what the server stored: the date without its time, the code without
  // its trailing zero byte.
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), id);
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "Прочитана после записи");
  EXPECT_EQ(ds->FieldByName("DT").get_Value(), Variant::FromDateTime(37000.0));
  EXPECT_EQ(ds->FieldByName("KOD").get_Value(), Variant(core::Bytes{0x0A}));
  EXPECT_EQ(ds->State(), ui::dsBrowse);
  EXPECT_FALSE(connection_->IsPerformingAsyncRequest());

  // An edit reads back too; a dataset that does not re-read, or whose request was forced
  // on it, sends the write alone.
  struct {
    const char* what;
    std::function<void(TProbeDataSet&)> prepare;
    bool reads;
  } cases[] = {
      {"an edit", [](TProbeDataSet&) {}, true},
      {"no re-read", [](TProbeDataSet& d) { d.SetRefreshAfterPost(false); }, false},
      {"a forced request",
       [&](TProbeDataSet& d) {
         // The request selects the single record with this id, and the table name is set after it,
         // so the dataset ends up with both.
         d.SetRequest(stmtree::Cursor()->SetSelect(
             stmtree::QuerySelect()
                 ->Column(stmtree::SAsterisk("t"))
                 ->From("ITEMS", "t")
                 ->Where(stmtree::Compare(stmtree::QRName("t", "ID"), stmtree::coEqual, stmtree::Value(id)))));
         d.SetTableName("ITEMS");
       },
       false},
  };
  int round = 0;
  for (const auto& c : cases) {
    auto edited = Items();
    c.prepare(*edited);
    edited->Open();
    edited->SyncByRecID(RecIdOf(id));
    log_.Clear();
    edited->Edit();
    // The counter gives each round a new title. Repeating the previous text would leave that field
    // unchanged.
    edited->FieldByName("TITLE").set_Value("Правка " + std::to_string(++round));
    edited->FieldByName("DT").set_Value(Variant::FromDateTime(37001.5));
    edited->Post();
    const std::vector<std::string> written{"STARTTRANSACTION", "RESOLVE", "COMMIT"};
    std::vector<std::string> expected = written;
    if (c.reads) expected.push_back("QUERY");
    EXPECT_EQ(log_.Functions(), expected) << c.what;
    EXPECT_EQ(edited->FieldByName("TITLE").AsString(), "Правка " + std::to_string(round)) << c.what;
    // Compares two truth values. When the record is read back the field holds 37001.0 and the
    // comparison is true; otherwise it still holds the 37001.5 just entered and the comparison is
    // false, as reads expects.
    EXPECT_EQ(edited->FieldByName("DT").get_Value() == Variant::FromDateTime(37001.0), c.reads)
        << c.what << ": the stored date shows only when read back";
  }

  // The table reads its posted record through its own one-record query.
  auto table = Table();
  table->Layout().SetFieldNames({"NAME", "DT"});
  table->Layout().AddRequest("one", stmtree::Compare(stmtree::QRName("t", "ID"), stmtree::coEqual, stmtree::Value(id)));
  table->Open();
  ASSERT_EQ(table->RecordCount(), 1);
  log_.Clear();
  table->Edit();
  table->FieldByName("NAME").set_Value("Таблицей");
  table->Post();
  ASSERT_EQ(log_.Functions(), (std::vector<std::string>{"STARTTRANSACTION", "RESOLVE", "COMMIT", "QUERY"}));
  // No re-read attributes are sent: the table puts its query object into the request instead,
  // unlike the plain dataset above.
  EXPECT_FALSE(log_.Calls().back().attributes.Contains("SYNCQUERY"));
  EXPECT_EQ(log_.Calls().back().attributes.Get("ObjectQuery").Type(), core::VarType::Object);
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "Таблицей");
  apsbridge_test::ExecOn(db_, "DELETE FROM ITEMS WHERE ID = " + std::to_string(id));
}

// Refreshes one record among many, unlike a re-read by record id, which would leave that record
// alone in the dataset.
TEST_P(ClientEndToEnd, TheDataSetReadsItsCurrentRecordAgainByItsTableName) {
  Connect(db_);
  auto ds = Items();
  ds->Open();
  ds->Next();
  ds->Next();
  ASSERT_EQ(ds->FieldByName("ID").AsInteger(), 3);
  apsbridge_test::ExecOn(db_, "UPDATE ITEMS SET TITLE = 'Изменено другим' WHERE ID = 3");
  ds->SafeRefresh();
  EXPECT_EQ(ds->FieldByName("TITLE").AsString(), "Изменено другим");
  EXPECT_EQ(ds->RecNo(), 3) << "the position stays";
  EXPECT_EQ(ds->RecordCount(), 100) << "the records held and the cursor stay";
  apsbridge_test::ExecOn(db_, "UPDATE ITEMS SET TITLE = 'Заголовок 3' WHERE ID = 3");

  // A record the server no longer has raises and stays as it was.
  apsbridge_test::ExecOn(db_, "INSERT INTO ITEMS(ID, NAME) VALUES (9103, 'Временная')");
  ds->SyncByRecID(RecIdOf(9103));
  apsbridge_test::ExecOn(db_, "DELETE FROM ITEMS WHERE ID = 9103");
  // The insert and the delete both bypass the connection, so the dataset learns that the record is
  // gone only from this refresh.
  EXPECT_THROW(ds->SafeRefresh(), mwclient::ERecordModifiedOrDeletedByOtherUser);
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "Временная");

  // A dataset with a request of its own cannot be read by its table name.
  auto requested = Items();
  requested->SetRequest(
      stmtree::Cursor()->SetSelect(stmtree::QuerySelect()->Column(stmtree::SAsterisk("t"))->From("ITEMS", "t")));
  requested->Open();
  // The table name is set here as well, but the dataset's own request takes precedence and the
  // refresh is refused as a broken precondition.
  EXPECT_THROW(requested->SafeRefresh(), core::EContractFailed);
}

// Looks up the same record by a number, a text, a date and a binary code. The table's layout has
// one field besides the record id, so getting all eight shows that the re-read does not follow the
// layout.
TEST_P(ClientEndToEnd, AReReadByKeyValueAnswersTheWholeRecordWhateverTheKeyKind) {
  Connect(db_);
  // Gives record 12 a date and a code of its own, since each look-up below has to find exactly one
  // record. The last statement of the test restores both.
  apsbridge_test::ExecOn(db_, "UPDATE ITEMS SET DT = '2002-03-04 00:00:00', KOD = '0A1C' WHERE ID = 12");
  auto table = Table();
  table->Layout().SetFieldNames({"NAME"});
  table->Open();
  ASSERT_EQ(table->FieldCount(), 2);
  struct {
    const char* key;
    Variant value;
  } keys[] = {
      {"ID", Variant(12)},
      {"NAME", Variant("Запись 12")},
      {"DT", Variant::FromDateTime(37319.0)},  // 2002-03-04
      {"KOD", Variant(core::Bytes{0x0A, 0x1C})},
  };
  for (const auto& k : keys) {
    table->SyncByKeyValue(k.key, k.value);
    ASSERT_EQ(table->RecordCount(), 1) << k.key;
    ASSERT_EQ(table->FieldCount(), 8) << k.key << ": every field of the record";
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 12) << k.key;
    EXPECT_EQ(table->FieldByName("TITLE").AsString(), "Заголовок 12") << k.key;
    // The test data computes the amount as the identifier plus 0.25, hence 12.25.
    EXPECT_EQ(table->FieldByName("AMOUNT").get_Value(), Variant(12.25)) << k.key;
    EXPECT_EQ(table->FieldByName("DATA").get_Value(), Variant(core::Bytes{0x00, 0xFF, 0x10})) << k.key;
  }
  // The last key tried is KOD, so the latest call carries the bytes 0A 1C written as text.
  EXPECT_EQ(log_.Calls().back().attributes.Get("SYNCKEYVALUE"), Variant("0A1C")) << "a code as hexadecimal text";
  apsbridge_test::ExecOn(db_, "UPDATE ITEMS SET DT = '2001-02-03 00:00:00', KOD = '0A1B' WHERE ID = 12");
}

// Does not call Connect, which would register factories; the connection is requested with the
// bridge shut down, and the error code has to name the missing server.
TEST_P(ClientEndToEnd, WithoutAnEmbeddedServerNoConnectionIsMade) {
  apsbridge::Finalize();  // the bridge's factory goes
  try {
    mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
    ADD_FAILURE() << "a connection without a server";
  } catch (const mw::EkbmMWException& e) {
    EXPECT_EQ(e.ErrorCode(), mw::kMWErrNoEmbeddedServer);
  }
  // Brings the bridge back so that the Finalize in TearDown has an Initialize to match.
  apsbridge::Initialize();
}

// Runs each test once per route. The function at the end supplies the route's name for the test's
// name, where gtest would otherwise put an index.
INSTANTIATE_TEST_SUITE_P(Routes, ClientEndToEnd, ::testing::Values(TRoute::InProcess, TRoute::WebSocket),
                         [](const auto& info) { return info.param == TRoute::InProcess ? "InProcess" : "WebSocket"; });

}  // namespace
