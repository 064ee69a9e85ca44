// The client connection and its datasets end to end, through
// TEmbeddedJavaDBServer::CreateConnection: in process on a database nax_dbinit made from the
// test dictionary, and over the websocket to nax_appserver on loopback. A forwarding server
// between the client and the bridge counts the requests and the rows of each answer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "appserverbridge/embeddedserver.h"
#include "appserverbridge/init.h"
#include "appserverbridge/javaserverhelper.h"
#include "appserver/server.h"
#include "dataschema/schematext.h"
#include "core/events.h"
#include "counting_server.h"
#include "memtable/memtable.h"
#include "mwclient/connection.h"
#include "mwclient/dataset.h"
#include "mwclient/embedded.h"
#include "mwclient/init.h"
#include "server_process.h"
#include "sqlmodel/init.h"
#include "test_dictionary.h"
#include "ui/datasetcontext.h"
#include "ui/transaction.h"

namespace {

using core::Variant;
using core::VariantArray;
using mwclient_test::TForwardLog;

// A dataset that records the number of records each fetch asks for.
class TProbeDataSet : public mwclient::TDravoDBkbmMW_DataSet {
 public:
  using mwclient::TDravoDBkbmMW_DataSet::TDravoDBkbmMW_DataSet;
  std::vector<int> asked;

 protected:
  int InternalFetch(int count) override {
    asked.push_back(count);
    return mwclient::TDravoDBkbmMW_DataSet::InternalFetch(count);
  }
};

enum class TRoute { InProcess, WebSocket };

const char* const kTestDictionaryFactory = "test dictionary";

// The bridge's in-process embedded server over an application server of the test's.
class TInProcessServer : public mw::IEmbeddedServer {
 public:
  explicit TInProcessServer(std::shared_ptr<appserver::TAppServer> server)
      : server_(std::move(server)), helper_(std::make_unique<apsbridge::TJavaDBStmtreeServerHelper>(server_)) {
    helper_->StartServer();
  }
  ~TInProcessServer() override { helper_.reset(); }
  mw::TkbmMWClientConnectionPool& Pool() override { return helper_->Pool(); }
  std::string DataServiceName() const override { return "JAVADB"; }
  std::string ManagementServiceName() const override { return "JAVA_SERVER_MANAGEMENT"; }
  std::string StreamFormat() const override { return "STANDARD"; }

 private:
  std::shared_ptr<appserver::TAppServer> server_;
  std::unique_ptr<apsbridge::TJavaDBStmtreeServerHelper> helper_;
};

class ClientEndToEnd : public ::testing::TestWithParam<TRoute> {
 protected:
  static void SetUpTestSuite() {
    suiteError_.clear();
    try {
      char pattern[] = "/tmp/nax_mwclient_XXXXXX";
      dir_ = mkdtemp(pattern);
      dictionary_ = dir_ + "/dictionary.json";
      db_ = dir_ + "/nax.db";
      apsbridge_test::MakeItemsDatabase(NAX_DBINIT_PATH, dictionary_, db_);
      big_ = dir_ + "/big.db";
      std::filesystem::copy_file(db_, big_);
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
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void SetUp() override {
    stmtree::Initialize();
    apsbridge::Initialize();
    mwclient::Initialize();
    ASSERT_TRUE(suiteError_.empty()) << "the suite's set-up failed: " << suiteError_;
  }
  void TearDown() override {
    connection_.reset();
    appServer_.reset();
    mw::UnregisterEmbeddedServerFactory(kTestDictionaryFactory);
    mw::UnregisterEmbeddedServerFactory(mwclient_test::kCountingFactory);
    apsbridge::SetEmbeddedConfigFolder("");
    apsbridge::SetEmbeddedDatabasePath("");
    mwclient::Finalize();
    apsbridge::Finalize();
    stmtree::Finalize();
    std::error_code ec;
    std::filesystem::remove_all(dir_ + "/conf", ec);
  }

  // A logged-in connection on the database at path, made through CreateConnection.
  mwclient::TDravoDBkbmMW_Connection& Connect(const std::string& path) {
    if (GetParam() == TRoute::WebSocket) {
      appServer_ =
          std::make_unique<program_test::TServerProcess>(std::vector<std::string>{"--db", path, "--dict", dictionary_});
      const std::string port = appServer_->ReadLine();
      EXPECT_FALSE(port.empty()) << appServer_->Stderr();
      std::filesystem::create_directories(dir_ + "/conf");
      std::ofstream(dir_ + "/conf/service.properties") << "remote.service.url = ws://127.0.0.1:" << port << "/ws\n";
    } else {
      // The bridge's factory serves the built-in dictionary only; the test database carries
      // the test dictionary, so the in-process server comes from a factory of the test's.
      mw::RegisterEmbeddedServerFactory(kTestDictionaryFactory, [path](const mw::TEmbeddedServerParams&) {
        appserver::TAppServerSettings settings;
        settings.Engine.DatabasePath = path;
        settings.Engine.ProgramDictionary = dataschema::LoadSchemaSpecFromText(apsbridge_test::TestDictionaryText());
        return std::unique_ptr<mw::IEmbeddedServer>(
            std::make_unique<TInProcessServer>(std::make_shared<appserver::TAppServer>(settings)));
      });
    }
    apsbridge::SetEmbeddedConfigFolder(dir_);
    mwclient_test::InstallCountingFactory(log_);
    connection_ = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
    connection_->set_Param("Schema", "NAX");
    connection_->GetAuthorization()->SetLoginAndPassword(apsbridge_test::kItemsUserLogin,
                                                         apsbridge_test::kItemsUserPassword);
    connection_->Connect();
    log_.Clear();
    return *connection_;
  }

  void LogInAgain() {
    connection_->GetAuthorization()->SetLoginAndPassword(apsbridge_test::kItemsUserLogin,
                                                         apsbridge_test::kItemsUserPassword);
    connection_->Connect();
  }

  std::unique_ptr<TProbeDataSet> Items(std::int32_t fetchMax = ui::TDataSet::kUnlimitedRecords) {
    auto ds = std::make_unique<TProbeDataSet>(connection_.get());
    ds->SetTableName("ITEMS");
    ds->SetFetchMaxRecords(fetchMax);
    return ds;
  }

  static inline std::string dir_, dictionary_, db_, big_, suiteError_;
  std::unique_ptr<program_test::TServerProcess> appServer_;
  TForwardLog log_;
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> connection_;
};

TEST_P(ClientEndToEnd, FetchesInBatchesWithinFetchMaxRecords) {
  Connect(db_);
  auto ds = Items();
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 100);
  int seen = 0;
  for (; !ds->Eof(); ds->Next()) ++seen;
  EXPECT_EQ(seen, 250);
  EXPECT_EQ(log_.Functions(), (std::vector<std::string>{"QUERY", "QUERYMORE", "QUERYMORE"}));
  EXPECT_EQ(log_.Rows(), (std::vector<int>{100, 100, 50}));
  const auto more = log_.Calls()[1];
  EXPECT_EQ(more.attributes.Get("TABLENAME").AsString(), "ITEMS");
  EXPECT_EQ(more.attributes.Get("SCHEMA").AsString(), "NAX");
  EXPECT_FALSE(more.attributes.Get("FIELDSDESCRIPTION").AsString().empty());
  ASSERT_EQ(more.args.size(), 1u);
  EXPECT_EQ(more.args[0], more.attributes.Get("CURSORID")) << "the cursor id as argument and attribute";
  ds->Close();

  log_.Clear();
  auto limited = Items(150);
  limited->Open();
  limited->Last();
  EXPECT_EQ(limited->RecordCount(), 150);
  EXPECT_EQ(limited->asked, (std::vector<int>{100, 50}));
  EXPECT_EQ(log_.Functions(), (std::vector<std::string>{"QUERY", "QUERYMORE"}));
  limited->Close();
  EXPECT_EQ(log_.Functions().back(), "CLOSECURSOR");
}

TEST_P(ClientEndToEnd, GoingToTheLastOfManyRowsFetchesByAThousand) {
  Connect(big_);
  auto ds = Items();
  ds->Open();
  ds->Last();
  EXPECT_EQ(ds->RecordCount(), 5000);
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 5000);
  EXPECT_EQ(ds->asked, (std::vector<int>{100, 1000, 1000, 1000, 1000, 1000}));
  for (int rows : log_.Rows()) EXPECT_LE(rows, 100) << "an answer never holds more than the server's batch";
}

TEST_P(ClientEndToEnd, OneChangedFieldPostsOneChangeInATransaction) {
  Connect(db_);
  auto ds = Items();
  ds->Open();
  log_.Clear();
  ds->Edit();
  // Each route writes its own value: both run on the same database.
  const std::string value = GetParam() == TRoute::InProcess ? "Изменено в процессе" : "Изменено по сети";
  ds->FieldByName("NAME").set_Value(value);
  ds->Post();
  ASSERT_EQ(log_.Functions(), (std::vector<std::string>{"STARTTRANSACTION", "RESOLVE", "COMMIT"}));
  EXPECT_EQ(log_.Calls()[1].args.at(1).AsArray().size(), 1u) << "one change";
  EXPECT_EQ(apsbridge_test::ScalarOn(db_, "SELECT NAME FROM ITEMS WHERE ID = 1"), value);

  log_.Clear();
  ds->Edit();
  ds->Post();
  EXPECT_TRUE(log_.Functions().empty()) << "a post without change sends nothing";
  EXPECT_EQ(ds->State(), ui::dsBrowse);

  // A unique violation raises its exception and leaves the dataset as before the post.
  ds->Next();
  ds->Edit();
  ds->FieldByName("ID").set_Value(1);
  EXPECT_THROW(ds->Post(), mwclient::EUniqueFieldDuplicate);
  EXPECT_EQ(log_.Functions().back(), "ROLLBACK");
  EXPECT_EQ(ds->State(), ui::dsEdit);
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 1);
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 2);
  EXPECT_EQ(apsbridge_test::ScalarOn(db_, "SELECT COUNT(*) FROM ITEMS WHERE ID = 2"), "1");
  EXPECT_FALSE(connection_->IsPerformingAsyncRequest());
}

TEST_P(ClientEndToEnd, AFetchAfterANewSessionFindsTheCursorClosed) {
  Connect(db_);
  auto raising = Items();
  auto answered = Items();
  raising->Open();
  answered->Open();
  connection_->CloseSession(true);
  LogInAgain();
  ASSERT_TRUE(connection_->Connected());
  while (raising->RecNo() < 100) raising->Next();
  EXPECT_THROW(raising->Next(), mwclient::EkbmMWDataSetCursorWasClosed);
  EXPECT_FALSE(connection_->IsPerformingAsyncRequest());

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
  const std::string expected("id1\0value1\0id2\0value2", 21);
  EXPECT_EQ(log_.Calls().front().attributes.Get("CLIENT_DATASET_CONTEXT").AsString(), expected);
}

TEST_P(ClientEndToEnd, TransactionsAndFieldsOfTheDataSide) {
  Connect(db_);
  auto ds = Items();
  ds->Open();
  // An inner rollback fails the whole transaction: the write inside never lands.
  connection_->BeginTransaction();
  connection_->BeginTransaction();
  ds->Edit();
  ds->FieldByName("TITLE").set_Value("внутри");
  ds->Post();
  connection_->RollbackTransaction();
  EXPECT_THROW(connection_->CommitTransaction(), ui::EConnectionError);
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
  apsbridge_test::ExecOn(db_, "UPDATE ITEMS SET TITLE = 'Заголовок 3' WHERE ID = 3");
}

TEST_P(ClientEndToEnd, WithoutAnEmbeddedServerNoConnectionIsMade) {
  apsbridge::Finalize();  // the bridge's factory goes
  try {
    mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
    ADD_FAILURE() << "a connection without a server";
  } catch (const mw::EkbmMWException& e) {
    EXPECT_EQ(e.ErrorCode(), mw::kMWErrNoEmbeddedServer);
  }
  apsbridge::Initialize();
}

INSTANTIATE_TEST_SUITE_P(Routes, ClientEndToEnd, ::testing::Values(TRoute::InProcess, TRoute::WebSocket),
                         [](const auto& info) { return info.param == TRoute::InProcess ? "InProcess" : "WebSocket"; });

}  // namespace
