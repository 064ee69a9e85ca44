// The client connection's DB link, sequence values and the server side's select
// restrictor, in process through TEmbeddedJavaDBServer::CreateConnection on a database
// nax_dbinit made from the test dictionary with the sequence SEQ_ITEMS (from 1000): on
// SQLite, and for the sequence values also on PostgreSQL.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "appserver/server.h"
#include "appserverbridge/embeddedserver.h"
#include "appserverbridge/init.h"
#include "core/events.h"
#include "dataschema/schematext.h"
#include "inprocess_server.h"
#include "mwclient/connection.h"
#include "mwclient/dataset.h"
#include "mwclient/embedded.h"
#include "mwclient/init.h"
#include "pgtest/freshdb.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/init.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/sources.h"
#include "sqlmodel/statements.h"
#include "test_dictionary.h"
#include "ui/dblink.h"
#include "ui/selectrestriction.h"

namespace {

const char* const kDbLinkFactory = "dblink test dictionary";

// Sets the dictionary's sequence list to SEQ_ITEMS alone. The same text makes the database and
// configures the application server, so both agree on the sequence and its start of 1000.
std::string DictionaryWithSequence() {
  nlohmann::json d = nlohmann::json::parse(apsbridge_test::TestDictionaryText());
  d["sequences"] = nlohmann::json::array({{{"name", "SEQ_ITEMS"}, {"start", 1000}}});
  return d.dump();
}

// Fixture for whole client connections to an application server in the same process. A test calls
// ServeSqlite or ServePg first, which registers the embedded server factory, and then Connect as
// often as it needs; TearDown takes everything apart again. The SQLite database is made once per
// test suite, so tests of one suite see each other's changes in it.
class ClientLink : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The static members are shared with the derived parameterized suite, for which this set-up
    // runs again with a new folder.
    suiteError_.clear();
    try {
      // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array
      // and not a literal.
      char pattern[] = "/tmp/nax_mwclient_link_XXXXXX";
      dir_ = mkdtemp(pattern);
      db_ = dir_ + "/nax.db";
      dictionary_ = dir_ + "/dictionary.json";
      apsbridge_test::MakeItemsDatabase(NAX_DBINIT_PATH, dictionary_, db_, DictionaryWithSequence());
    } catch (const std::exception& e) {
      // The text is kept and reported by SetUp, so each test of the suite fails with the reason.
      suiteError_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // The overload with an error code does not throw when the folder is missing or cannot be
    // removed.
    std::filesystem::remove_all(dir_, ec);
  }

  void SetUp() override {
    stmtree::Initialize();
    apsbridge::Initialize();
    mwclient::Initialize();
    // Stands after the three initializations because GoogleTest runs TearDown even when SetUp
    // fails, and TearDown finalizes all three.
    ASSERT_TRUE(suiteError_.empty()) << "the suite's set-up failed: " << suiteError_;
    apsbridge::SetEmbeddedConfigFolder(dir_);
  }
  // The connections reach one application server on the engine's database.
  void Serve(const std::string& driverId, const std::string& database) {
    appserver::TAppServerSettings settings;
    settings.DriverId = driverId;
    settings.Engine.DatabasePath = database;
    settings.Engine.ProgramDictionary = dataschema::LoadSchemaSpecFromText(DictionaryWithSequence());
    // Created once and shared by the factory and each embedded server it makes. Two connections
    // therefore draw sequence values from the same application server.
    auto server = std::make_shared<appserver::TAppServer>(settings);
    mw::RegisterEmbeddedServerFactory(kDbLinkFactory, [server](const mw::TEmbeddedServerParams&) {
      return std::unique_ptr<mw::IEmbeddedServer>(std::make_unique<mwclient_test::TInProcessServer>(server));
    });
  }
  void ServeSqlite() { Serve("sqlite", db_); }
  // A fresh PostgreSQL database made by nax_dbinit from the same dictionary, with the accounts.
  void ServePg(const pgtest::TServerInfo& server) {
    pg_ = std::make_unique<pgtest::TFreshDatabase>(server);
    ASSERT_NO_THROW(apsbridge_test::InitItemsDatabase(NAX_DBINIT_PATH, dictionary_, pg_->ConnInfo(), "--engine pg"));
    Serve("pg", pg_->ConnInfo());
  }
  void TearDown() override {
    // Connections go first, then the factory with its share of the server, and after them the
    // PostgreSQL database, so it is not dropped while the server still uses it.
    connections_.clear();
    mw::UnregisterEmbeddedServerFactory(kDbLinkFactory);
    pg_.reset();
    apsbridge::SetEmbeddedConfigFolder("");
    mwclient::Finalize();
    apsbridge::Finalize();
    stmtree::Finalize();
  }

  mwclient::TDravoDBkbmMW_Connection& Connect(const std::string& serverFeatures = "") {
    // The vector holds pointers, so the returned reference stays valid when later calls make it
    // grow.
    connections_.push_back(
        mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar"));
    auto& c = *connections_.back();
    c.set_Param("Schema", "NAX");
    // Parameters and login must be in place before Connect, which reads them when it opens the
    // session.
    if (!serverFeatures.empty()) c.set_Param(mwclient::kParamDBFeaturesServer, serverFeatures);
    c.GetAuthorization()->SetLoginAndPassword(apsbridge_test::kItemsUserLogin, apsbridge_test::kItemsUserPassword);
    c.Connect();
    return c;
  }

  static inline std::string dir_, db_, dictionary_, suiteError_;
  std::unique_ptr<pgtest::TFreshDatabase> pg_;
  std::vector<std::unique_ptr<mwclient::TDravoDBkbmMW_Connection>> connections_;
};

class ClientLinkOnEngine : public ClientLink, public ::testing::WithParamInterface<std::string> {};

TEST_F(ClientLink, TheLinkIsMadeOnLoginAndGoesWithTheLogout) {
  ServeSqlite();
  std::vector<ui::TDBLink*> links;
  // The handler listens application-wide and writes to a local vector, so it is installed just
  // around Connect.
  core::TEventHandler onLink([&](core::TComEvent& e) { links.push_back(e.DataAs<ui::TDBLink>()); });
  core::InstallAppEventHandler(ui::evDBLinkCreated, onLink);
  auto& c = Connect();
  core::RemoveAppEventHandler(ui::evDBLinkCreated, onLink);
  // The client's link, and the server connection's own in the same process.
  ASSERT_EQ(std::count(links.begin(), links.end(), c.DBLink()), 1);
  // The weak token does not keep the link alive. Its expiry shows that the link was destroyed,
  // whereas a null DBLink alone could also mean it was merely detached.
  std::weak_ptr<void> alive = c.DBLink()->AliveToken();
  c.Disconnect();
  EXPECT_EQ(c.DBLink(), nullptr);
  EXPECT_TRUE(alive.expired());
}

// Draws numbers alternately through two connections, partly inside transactions, and checks that
// none comes twice. The event with the obtained value must reach the link of the connection that
// asked and no other.
TEST_P(ClientLinkOnEngine, SequenceValuesOfTwoConnectionsThatCommitNeverRepeat) {
  const bool pg = GetParam() == "pg";
  if (pg) {
    NAX_PGTEST_SERVER(server);
    ServePg(server);
    // A fatal failure inside ServePg ends just that helper, so the test has to stop itself here.
    ASSERT_FALSE(HasFatalFailure());
  } else {
    ServeSqlite();
  }
  auto& a = Connect();
  auto& b = Connect();
  std::vector<std::pair<std::string, std::int64_t>> reported;
  core::TEventHandler onValue([&](core::TComEvent& e) {
    auto* data = e.DataAs<ui::TSequenceValueObtainedData>();
    reported.emplace_back(data->TableName, data->Value);
  });
  core::InstallEventHandler(a.DBLink(), ui::evSequenceValueObtained, onValue);

  std::set<std::int64_t> values;
  // Asks by table name; the client finds the sequence belonging to ITEMS. As the first number
  // taken from a new database it equals the start value.
  std::int64_t first = a.GetNextTableSequenceValue("ITEMS");
  EXPECT_EQ(first, 1000);
  values.insert(first);
  for (int i = 0; i < 5; ++i) {
    // insert reports false for a number already in the set, so a repeat fails at once.
    ASSERT_TRUE(values.insert(b.GetNextSequenceValue("SEQ_ITEMS", "ITEMS")).second);
    a.BeginTransaction();
    const std::int64_t inTransaction = a.GetNextSequenceValue("SEQ_ITEMS", "ITEMS");
    a.CommitTransaction();
    ASSERT_TRUE(values.insert(inTransaction).second);
  }
  // One first value and five rounds of two make 11; connection a took the first and one per round,
  // which makes the 6 reported.
  EXPECT_EQ(values.size(), 11u);
  ASSERT_EQ(reported.size(), 6u) << "a's link hears a's values only";
  EXPECT_EQ(reported[0], (std::pair<std::string, std::int64_t>{"ITEMS", 1000}));

  // A number taken in a transaction that is rolled back may be handed out again on SQLite;
  // PostgreSQL's sequences never give a number twice.
  b.BeginTransaction();
  // If the numbers so far are 1000 to 1010, b takes 1011 here. After the rollback a gets 1012 on
  // PostgreSQL, where sequences ignore transactions, and 1011 again on SQLite.
  const std::int64_t undone = b.GetNextSequenceValue("SEQ_ITEMS", "ITEMS");
  b.RollbackTransaction();
  if (pg)
    EXPECT_EQ(a.GetNextSequenceValue("SEQ_ITEMS", "ITEMS"), undone + 1);
  else
    EXPECT_EQ(a.GetNextSequenceValue("SEQ_ITEMS", "ITEMS"), undone);

  // A raising handler keeps the value from the caller.
  core::TEventHandler refuse([](core::TComEvent&) { throw core::EError("вне диапазона"); });
  // Added beside onValue on the same link; its exception passes through the call that asked for
  // the number.
  core::InstallEventHandler(a.DBLink(), ui::evSequenceValueObtained, refuse);
  EXPECT_THROW(a.GetNextSequenceValue("SEQ_ITEMS", "ITEMS"), core::EError);
  core::RemoveEventHandler(a.DBLink(), ui::evSequenceValueObtained, refuse);

  // Unknown names are refused by the client before anything reaches the server.
  EXPECT_THROW(a.GetNextSequenceValue("SEQ_NONE", "ITEMS"), ui::ESequenceError);
  EXPECT_THROW(a.GetNextTableSequenceValue("USERS"), ui::ESequenceError);
}

INSTANTIATE_TEST_SUITE_P(Engines, ClientLinkOnEngine, ::testing::Values("sqlite", "pg"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Records what the server side's restrictor is asked and keeps ITEMS to ID <= 3.
class TFirstItemsOnly : public ui::TSelectRestrictorHandler {
 public:
  TFirstItemsOnly(ui::TSelectRestrictor& restrictor, std::vector<std::string>& aliases)
      : ui::TSelectRestrictorHandler(restrictor), aliases_(aliases) {}
  bool AddTableRestriction(stmtree::TTableExpression* tableNode, const std::string& tableName,
                           stmtree::TConditions& conditions) override {
    // The alias belongs to the FROM item around the table, not to the table expression itself;
    // without an alias the table's name is used.
    const std::string alias = stmtree::SqlCast<stmtree::TFromClauseItem>(tableNode->get_Parent())->get_AliasOrName();
    aliases_.push_back(tableName + " " + alias);
    // Returning false reports that no condition was added. The table has been recorded by then, so
    // unrestricted tables show up in the list too.
    if (tableName != "ITEMS") return false;
    // Qualified with the alias, so in a self-join each occurrence gets its own condition, such as
    // a1.ID <= 3 and a2.ID <= 3.
    auto condition = stmtree::Compare(stmtree::QRName(alias, "ID"), stmtree::coLessEqual, stmtree::Value(3))->Build();
    conditions.AddCondition(
        std::unique_ptr<stmtree::TPredicate>(static_cast<stmtree::TPredicate*>(condition.release())));
    return true;
  }

 private:
  std::vector<std::string>& aliases_;
};

// The restrictor is reached in two steps: the event for a newly created feature gives access to
// the feature object, and a handler installed on that object supplies TFirstItemsOnly whenever a
// restrictor asks for one.
TEST_F(ClientLink, TheServerSideRestrictsEachAliasWhenItHasTheFeature) {
  ServeSqlite();
  std::vector<std::string> aliases;
  core::TEventHandler onFeature([&](core::TComEvent& e) {
    auto* feature = e.DataAs<ui::TDBFeature>();
    if (feature->Code() != ui::kSelectRestrictionFeature) return;
    core::InstallEventHandler(feature, ui::evCreateSelectRestrictorHandler,
                              core::TEventHandler([&](core::TComEvent& c) {
                                auto* data = c.DataAs<ui::TCreateSelectRestrictorHandlerData>();
                                data->Handler = std::make_unique<TFirstItemsOnly>(*data->Restrictor, aliases);
                              }));
  });
  core::InstallAppEventHandler(ui::evDBFeatureCreate, onFeature);
  // Counts the rows of ITEMS joined to itself by ID, which gives one row for each ID that passes
  // both restrictions.
  auto count = [](mwclient::TDravoDBkbmMW_Connection& c) {
    mwclient::TDravoDBkbmMW_DataSet ds(&c);
    ds.SetRequest(stmtree::Cursor()->SetSelect(
        stmtree::QuerySelect()
            ->Column(stmtree::QRName("a1", "ID"), "ID")
            ->From("ITEMS", "a1")
            ->From("ITEMS", "a2")
            ->Where(stmtree::Compare(stmtree::QRName("a1", "ID"), stmtree::coEqual, stmtree::QRName("a2", "ID")))));
    ds.Open();
    int rows = 0;
    for (; !ds.Eof(); ds.Next()) ++rows;
    return rows;
  };
  auto& restricted = Connect(ui::kSelectRestrictionFeature);
  aliases.clear();  // the login's own reads
  EXPECT_EQ(count(restricted), 3);
  // Each alias is asked about once, in FROM order, although both stand for the same table.
  EXPECT_EQ(aliases, (std::vector<std::string>{"ITEMS a1", "ITEMS a2"}));

  aliases.clear();
  // onFeature is still installed at this point, so the full 250 rows come from the missing feature
  // and not from a missing handler.
  auto& plain = Connect();
  EXPECT_EQ(count(plain), 250);
  EXPECT_TRUE(aliases.empty());
  core::RemoveAppEventHandler(ui::evDBFeatureCreate, onFeature);
}

}  // namespace
