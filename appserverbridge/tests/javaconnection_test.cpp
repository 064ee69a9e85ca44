// The bridge's server connection and query dataset on the whole in-process route: the
// connection logs in through "JavaService" to the application server over a fixture
// database, registers the server's driver id and loads the stored dictionary; its
// datasets read a 250-row table in batches, with and without the asynchronous manager,
// and its commands change rows inside the connection's transaction.
#include <gtest/gtest.h>

#include <set>

#include "appserverbridge/init.h"
#include "appserverbridge/javaasync.h"
#include "appserverbridge/javaconnection.h"
#include "appserverbridge/javafunctions.h"
#include "connection/javaparams.h"
#include "connection/javaquery.h"
#include "connection/javaresolver.h"
#include "appserverbridge/javaservice.h"
#include "connection/javastmtree.h"
#include "appserver/procedures.h"
#include "core/format.h"
#include "engine_fixture_trees.h"
#include "middleware/server.h"
#include "middleware/transport.h"
#include "sqlmodel/writer_registry.h"
#include "test_support.h"
#include "ui/transaction.h"

namespace appserver_test {
namespace {

using namespace stmtree;
using core::Variant;

// The fixture builds the whole route in one process. A pool hands out clients whose local
// transport reaches the middleware server, the "JavaService" registered there passes each function
// to the counting caller, and the caller passes it on to the application server. SetUp builds that
// chain from the server outwards and TearDown takes it down from the connection inwards.
// Connection() makes the connection under test but does not log it in. Query() makes datasets from
// that connection, so a test calls Connection() first and Connect() before it opens anything.
// Sessions() asks the server itself how many logins are alive.
class JavaConnectionRoute : public EngineTrees {
 protected:
  void SetUp() override {
    EngineTrees::SetUp();
    apsbridge::Initialize();
    // Comes before the caller is made, because the caller takes server_ by reference. The settings
    // hook is read here, so a derived fixture has to have filled it by now.
    Server(adjust_);
    mwServer_ = std::make_unique<mw::TkbmMWServer>();
    serverTransport_ = std::make_unique<mw::TkbmMWLocalServerTransport>(*mwServer_);
    caller_ = std::make_shared<TCountingCaller>(*server_);
    apsbridge::RegisterJavaDBService(*mwServer_, "first", "second", "lib", caller_);
    mwServer_->SetActive(true);
    // The client transport is built on serverTransport_, so the pool has to be inactive before
    // that transport is reset in TearDown.
    pool_.SetTransportTemplate(std::make_unique<mw::TkbmMWLocalClientTransport>(*serverTransport_));
    pool_.SetActive(true);
    manager_ = std::make_unique<apsbridge::TJavaSrvAsyncManager>(&pool_, 2000, 10);
  }
  // The connection goes first because it was given raw pointers to the pool and the manager, and
  // the manager, which was given the pool's address, goes before the pool is deactivated. The
  // server transport was built on the middleware server, so it is reset before the server is.
  void TearDown() override {
    connection_.reset();
    manager_.reset();
    pool_.SetActive(false);
    mwServer_->SetActive(false);
    serverTransport_.reset();
    mwServer_.reset();
    apsbridge::Finalize();
    EngineTrees::TearDown();
  }

  // Counts the functions the service hands to the server.
  class TCountingCaller : public appserver::IJavaCaller {
   public:
    explicit TCountingCaller(appserver::IJavaCaller& inner) : inner_(inner) {}
    // Counts the call, refuses it if its name was given to Refuse(), and otherwise forwards it
    // unchanged. Counting comes before the refusal, so refused calls are in the count too.
    Variant ProcessRequest(const std::string& funcName, const Variant& args) override {
      {
        // The lock covers the bookkeeping and is released before the inner call. Requests that
        // arrive on several threads therefore do not wait for each other's database work.
        std::lock_guard lock(mutex_);
        ++counts_[funcName];
        if (refused_.count(funcName))
          throw appserver::EJavaSideError(
              "com.caucho.hessian.server.HessianServiceException: The service has no method named: " + funcName);
      }
      return inner_.ProcessRequest(funcName, args);
    }
    // The function is answered as by a server that does not have it.
    void Refuse(const std::string& funcName) {
      // Takes the same mutex as ProcessRequest, since a request may be reading the set on another
      // thread.
      std::lock_guard lock(mutex_);
      refused_.insert(funcName);
    }
    void SetLogCallback(appserver::TJavaLogCallback callback) override { inner_.SetLogCallback(std::move(callback)); }
    // The subscript adds a zero entry for a name that has not been called, so asking about it
    // gives 0. It can change the map, which is why reading takes the lock as well.
    int Count(const std::string& funcName) {
      std::lock_guard lock(mutex_);
      return counts_[funcName];
    }

   private:
    // Held by reference: the caller does not own the server and has to be used within its
    // lifetime.
    appserver::IJavaCaller& inner_;
    std::mutex mutex_;
    std::map<std::string, int> counts_;
    std::set<std::string> refused_;
  };

  // Replaces connection_, so a reference from an earlier call dangles afterwards. With trees the
  // connection is of the class whose datasets TreeDataSet() expects; with async it gets the
  // manager, otherwise it works without one. The login values are set here because Connect() is
  // left to the caller, who may still change settings such as the update check.
  apsbridge::TDravoDBJava_Connection& Connection(bool async, bool trees = false) {
    if (trees)
      connection_ = std::make_unique<apsbridge::TDravoDBJavaStmtree_Connection>();
    else
      connection_ = std::make_unique<apsbridge::TDravoDBJava_Connection>();
    connection_->SetConnectionPool(&pool_);
    if (async) connection_->SetAsyncManager(manager_.get());
    connection_->set_Param("Dravo.Login", "user");
    connection_->set_Param("Dravo.Password", kUserPassword);
    connection_->set_Param("Schema", "NAX");
    return *connection_;
  }

  std::unique_ptr<apsbridge::TkbmMWJavaDBQuery> Query(const std::string& request, int fetchLimit) {
    std::unique_ptr<ui::TDataSet> dataSet = connection_->CreateDataSet();
    // Ownership moves through release() into a pointer of the derived type. The cast is unchecked,
    // so it relies on the connection creating datasets of this class.
    std::unique_ptr<apsbridge::TkbmMWJavaDBQuery> q(static_cast<apsbridge::TkbmMWJavaDBQuery*>(dataSet.release()));
    // Tree() turns the SQL into the text form of a request tree; the same form replaces the cached
    // JSON text in the query tree test.
    q->SetQueryText(Tree(request));
    q->SetFetchLimit(fetchLimit);
    return q;
  }

  // Uses a client of its own from the pool instead of connection_, so it can also count after a
  // refused login or a disconnect.
  int Sessions() {
    mw::TkbmMWPooledSimpleClient admin(&pool_);
    return apsbridge::GetJavaClientCount(admin, "", "");
  }

  // Empty in the base fixture. A derived fixture assigns it in its constructor, which runs before
  // SetUp.
  std::function<void(appserver::TAppServerSettings&)> adjust_;  // the server's settings
  std::unique_ptr<mw::TkbmMWServer> mwServer_;
  std::unique_ptr<mw::TkbmMWLocalServerTransport> serverTransport_;
  std::shared_ptr<TCountingCaller> caller_;
  apsbridge::TkbmMWJavaDBConnectionPool pool_;
  std::unique_ptr<apsbridge::TJavaSrvAsyncManager> manager_;
  // Declared after the pool and the manager it points to, so it is destroyed before them even if
  // TearDown has not reset it.
  std::unique_ptr<apsbridge::TDravoDBJava_Connection> connection_;
};

// Both passes go through the same checks, which shows that the manager changes how requests travel
// but not what a login leaves on the connection.
TEST_F(JavaConnectionRoute, LoginRegistersTheDriverAndLoadsTheDictionary) {
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "with the manager" : "direct");
    apsbridge::TDravoDBJava_Connection& c = Connection(async);
    // True before the login and false after it. The pair of checks shows that the login on the
    // SQLite server changed the flag, not that it started out false.
    EXPECT_TRUE(c.get_UseStandartNulls());
    c.Connect();
    ASSERT_TRUE(c.Connected());
    EXPECT_EQ(c.JavaSessionId().size(), 32u);
    EXPECT_EQ(c.DriverId(), "sqlite");
    EXPECT_EQ(stmtree::GetDriverId(&c), "sqlite");
    EXPECT_FALSE(c.get_UseStandartNulls()) << "the SQLite database stores empty values, not NULLs";
    ASSERT_NE(c.GetDBSchemaSpec(), nullptr);
    EXPECT_NE(dataschema::GetTableSpecByName(*c.GetDBSchemaSpec(), "PERSONS"), nullptr)
        << "the database's own dictionary, with the fixture's tables";
    EXPECT_NE(c.DBSession(), nullptr);
    // The schema-description event answers for the connection.
    mwhost::TExtractSchemaSpecData data{&c, nullptr};
    EXPECT_TRUE(core::SendEvent(nullptr, mwhost::TDravoDBkbmMWServer_Connection::evExtractDBSchemaSpec, &data));
    EXPECT_EQ(data.SchemaSpec, c.GetDBSchemaSpec());
    // ...and for a dataset of the connection.
    std::unique_ptr<ui::TDataSet> dataSet = c.CreateDataSet();
    mwhost::TExtractSchemaSpecData ofDataSet{dataSet.get(), nullptr};
    EXPECT_TRUE(core::SendEvent(nullptr, mwhost::TDravoDBkbmMWServer_Connection::evExtractDBSchemaSpec, &ofDataSet));
    EXPECT_EQ(ofDataSet.SchemaSpec, c.GetDBSchemaSpec());
    dataSet.reset();
    c.Disconnect();
    EXPECT_TRUE(c.JavaSessionId().empty());
  }
  EXPECT_EQ(Sessions(), 0) << "disconnect closed the sessions";
}

TEST_F(JavaConnectionRoute, NewerStoredDictionaryIsRefusedWithoutASession) {
  apsbridge::TDravoDBJava_Connection& c = Connection(false);
  // This login succeeds with the same settings, so the refusal further down comes from the UPDATE
  // and not from the connection's parameters.
  c.Connect();
  c.Disconnect();
  // Made newer while the server runs: the next login is refused.
  auto settings = dataschema::GetTableSpecByName(*db_.Dictionary(), "SETTINGS");
  // The dictionary's field names are not the column names, so each is translated with NativeName()
  // before it goes into the SQL.
  db_.Exec("UPDATE SETTINGS SET " + settings->FieldByName("ЗначТекст")->NativeName() + " = '99.0.0' WHERE " +
           settings->FieldByName("КлючНастр")->NativeName() + " = 'general.dbd.version'");
  try {
    c.Connect();
    FAIL() << "a newer database was taken";
  } catch (const apsbridge::ENewerDatabaseVersion& e) {
    // The message has to name the version that was found in the database.
    EXPECT_NE(std::string(e.what()).find("99.0.0"), std::string::npos) << e.what();
  }
  // Three views of one refused login: the connection's state, its session id, and the server's own
  // count. The last would catch a session the client had forgotten but not closed.
  EXPECT_FALSE(c.Connected());
  EXPECT_TRUE(c.JavaSessionId().empty());
  EXPECT_EQ(Sessions(), 0) << "no session is left on the server";
}

TEST_F(JavaConnectionRoute, LoginAsksForTheServersLogLinesWhileTheEventLogIsInUse) {
  for (bool inUse : {false, true}) {
    apsbridge::SetEventLogInUse(inUse);
    // Counts add up over the whole test, so each pass compares with the count taken just before
    // its login.
    const int before = caller_->Count("set-callback-logging");
    Connection(false).Connect();
    // One login asks for the callback once when the event log is in use, and not at all otherwise.
    EXPECT_EQ(caller_->Count("set-callback-logging") - before, inUse ? 1 : 0) << inUse;
    connection_->Disconnect();
  }
  // The setting belongs to no connection object, so it would carry over into the tests that
  // follow.
  apsbridge::SetEventLogInUse(false);
}

// The server wants programs of version 1.2.0 at least.
class JavaConnectionUpdates : public JavaConnectionRoute {
 protected:
  JavaConnectionUpdates() {
    // Set in the constructor because gtest runs SetUp after it, and SetUp hands the hook to the
    // server.
    adjust_ = [](appserver::TAppServerSettings& s) { s.MinClientVersion = "1.2.0"; };
  }
};

TEST_F(JavaConnectionUpdates, ClientUpdateCheckRefusesAnOldProgramAndLeavesNoSession) {
  struct Case {
    const char* version;
    bool refused;
  };
  // The three versions stand around the minimum 1.2.0: 1.1.9 is below it, 1.2.0 shows that the
  // bound itself is accepted, and 2.0 is higher although its text has one part fewer.
  for (const Case& k : {Case{"1.1.9", true}, Case{"1.2.0", false}, Case{"2.0", false}}) {
    SCOPED_TRACE(k.version);
    apsbridge::TDravoDBJava_Connection& c = Connection(false);
    // Both settings have to be in place before Connect(), which is where the check is made.
    c.SetCheckClientUpdates(true);
    c.SetProgramVersionText(k.version);
    try {
      c.Connect();
      // Reached when Connect() returned normally, which is right for the two accepted versions and
      // a failure for 1.1.9.
      EXPECT_FALSE(k.refused) << "an old program was let in";
    } catch (const apsbridge::EkbmMWClientUpdateRequired& e) {
      EXPECT_TRUE(k.refused) << e.what();
      EXPECT_TRUE(e.Results().UpdateRequired);
      // The exception carries the server's answer, with the minimum version in Text1, so a program
      // can tell its user which version is needed.
      EXPECT_EQ(e.Results().Text1, "1.2.0");
    }
    EXPECT_EQ(c.Connected(), !k.refused);
    // Counted before Disconnect(), so an accepted login still has its one session while a refused
    // one has none.
    EXPECT_EQ(Sessions(), k.refused ? 0 : 1);
    c.Disconnect();
  }
  // A server without the check lets the program in.
  caller_->Refuse("check-client-updates");
  apsbridge::TDravoDBJava_Connection& c = Connection(false);
  c.SetCheckClientUpdates(true);
  // Below 1.2.0, so a server that answered the check would refuse it. Getting in shows that the
  // missing function is taken as no check at all.
  c.SetProgramVersionText("0.1");
  c.Connect();
  EXPECT_TRUE(c.Connected());
  // Three calls from the loop and one refused call, which the caller counts before it throws.
  EXPECT_EQ(caller_->Count("check-client-updates"), 4);
}

TEST_F(JavaConnectionRoute, DatasetsReadInBatchesOfTheFetchLimit) {
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "with the manager" : "direct");
    Connection(async).Connect();
    // 250 rows at a limit of 100 make batches of 100, 100 and 50. The ORDER BY makes ID equal to
    // the record number, which the loop relies on.
    auto q = Query("SELECT p.ID, p.NAME, p.BORN, p.KOD FROM PERSONS p ORDER BY p.ID", 100);
    // Taken before the open, so a fetch made by the open itself would show up in the difference.
    const int fetchesBefore = caller_->Count("cursor-fetch");
    q->Open();
    EXPECT_EQ(q->StoredRecordCount(), 100);
    EXPECT_FALSE(q->CursorId().empty());
    // Outside a write transaction one batch is held at a time: the rows each fetch
    // brought, read as the reader reaches the first of them, and never more.
    std::vector<int> batches;
    int mostHeld = 0;
    for (; !q->Eof(); q->Next()) {
      // RecNo runs from 1 through the whole result and does not restart with a batch. The first
      // rows of the batches are therefore 1, 101 and 201, where (RecNo - 1) % 100 is 0.
      if ((q->RecNo() - 1) % 100 == 0) batches.push_back(q->StoredRecordCount());
      // Both counts are watched on every row, since a second batch held beside the current one
      // could show in either of them.
      mostHeld = std::max({mostHeld, q->StoredRecordCount(), q->RecordCount()});
      EXPECT_EQ(q->FieldByName("ID").get_Value().AsInt64(), q->RecNo());
    }
    EXPECT_EQ(batches, (std::vector<int>{100, 100, 50}));
    EXPECT_LE(mostHeld, 100);
    EXPECT_EQ(q->RecNo(), 250);
    // The open brought rows 1 to 100 itself, so two fetches bring the other 150. A third one would
    // mean that the dataset had asked again after the short last batch.
    EXPECT_EQ(caller_->Count("cursor-fetch") - fetchesBefore, 2) << "then 100 and 50";
    EXPECT_TRUE(q->AllRowsFetched());
    // An empty cursor id goes with the end of the data: nothing is left to fetch or to close on
    // the server.
    EXPECT_TRUE(q->CursorId().empty());
    // The loop ran past the end. Last() goes back to record 250, which is in the batch still held,
    // so it works although First() cannot.
    q->Last();
    EXPECT_EQ(q->FieldByName("ID").get_Value().AsInt64(), 250);
    EXPECT_EQ(q->FieldByName("NAME").AsString(), "Лицо 250");
    EXPECT_THROW(q->First(), ui::EDataSetError) << "the first batches are gone";

    // Going to the last record holds one batch too.
    auto last = Query("SELECT p.ID FROM PERSONS p ORDER BY p.ID", 100);
    last->Open();
    // Goes straight to the end without the caller stepping through the rows, so the batches in
    // between have to be dropped on the way.
    last->Last();
    EXPECT_EQ(last->RecNo(), 250);
    EXPECT_LE(last->StoredRecordCount(), 100);

    // Inside a write transaction a dataset keeps what it fetched.
    connection_->BeginTransaction();
    auto kept = Query("SELECT p.ID FROM PERSONS p ORDER BY p.ID", 100);
    kept->Open();
    kept->Last();
    EXPECT_EQ(kept->StoredRecordCount(), 250);
    EXPECT_EQ(kept->RecordCount(), 250);
    // The counterpart of the First() that throws above: the first batch is still in memory, so the
    // dataset can go back to record 1.
    kept->First();
    EXPECT_EQ(kept->FieldByName("ID").get_Value().AsInt64(), 1);
    // The dataset is dropped before the transaction it was read in ends.
    kept.reset();
    connection_->RollbackTransaction();

    // 40 rows come with the open: no cursor is left.
    auto small = Query("SELECT p.ID FROM PERSONS p WHERE p.ID <= 40", 100);
    small->Open();
    EXPECT_TRUE(small->CursorId().empty());
    EXPECT_TRUE(small->AllRowsFetched());
    small->Last();
    EXPECT_EQ(small->RecordCount(), 40);

    // Fetch limit 0: the server answers the whole result with the open; nothing is
    // fetched later.
    auto all = Query("SELECT p.ID FROM PERSONS p", 0);
    // Taken before the open, so the equal count at the end covers both the open and the move to
    // the last record.
    const int fetches0 = caller_->Count("cursor-fetch");
    all->Open();
    all->Last();
    EXPECT_EQ(all->RecordCount(), 250);
    EXPECT_TRUE(all->AllRowsFetched());
    EXPECT_EQ(caller_->Count("cursor-fetch"), fetches0);
    connection_->Disconnect();
  }
}

TEST_F(JavaConnectionRoute, ClientCursorOutlivesItsDataset) {
  apsbridge::TDravoDBJava_Connection& c = Connection(false);
  c.Connect();
  std::string cursor;
  {
    auto q = Query("SELECT p.ID FROM PERSONS p ORDER BY p.ID", 100);
    // The dataset is destroyed at the end of this block, and with this setting the cursor stays
    // open on the server.
    q->SetCloseCursorOnClose(false);
    q->Open();
    cursor = q->CursorId();
    // Stops the test here when there is no cursor, as the fetch below would have nothing to
    // continue. 250 rows at a limit of 100 leave 150 unread.
    ASSERT_FALSE(cursor.empty());
  }
  mw::TkbmMWPooledSimpleClient client(&pool_);
  // The separate client works under the connection's session id, so it takes part in the login
  // that opened the cursor.
  client.SetSessionText(c.JavaSessionId());
  Variant rows;
  ASSERT_TRUE(apsbridge::FetchJavaDBCursor(client, cursor, 100, rows)) << "the client's next fetch finds its cursor";
  // Rows come as an array of row arrays. The open took rows 1 to 100, so the first column of the
  // next first row is 101.
  EXPECT_EQ(rows.AsArray().at(0).AsArray().at(0).AsInt64(), 101);

  // A dataset that closes its cursor leaves none behind.
  auto closing = Query("SELECT p.ID FROM PERSONS p ORDER BY p.ID", 100);
  closing->Open();
  const std::string closed = closing->CursorId();
  // Closing with the default setting closes the server's cursor as well, so the fetch that follows
  // has to fail.
  closing->Close();
  EXPECT_ANY_THROW(apsbridge::FetchJavaDBCursor(client, closed, 100, rows));
}

TEST_F(JavaConnectionRoute, CommandsChangeRowsInTheConnectionsTransaction) {
  // The rollback pass has to come first: it expects the stored name, and after the commit pass row
  // 2 would already hold the new one.
  for (bool commit : {false, true}) {
    apsbridge::TDravoDBJava_Connection& c = Connection(true);
    c.Connect();
    auto command = connection_->CreateDataSet();
    // The unique_ptr keeps the ownership; the reference gives access to the query's own members.
    auto& q = static_cast<apsbridge::TkbmMWJavaDBQuery&>(*command);
    q.SetQueryText(Change(QueryUpdate("PERSONS")
                              ->Params(ParamIn("N", "", "STRING"))
                              ->SetR("NAME", Parameter("N"))
                              ->Where(Compare(QRName("", "ID"), coLessEqual, Value(3)))));
    // The tree declares N with an empty value. The value that is written comes from this entry,
    // matched by name.
    q.Params().push_back({"N", stmtree::ptInput, stmtree::ftString, Variant("Изменено")});
    c.BeginTransaction();
    q.Execute();
    // ID <= 3 matches rows 1, 2 and 3. The count is there before the transaction ends, so it is
    // the same in both passes.
    EXPECT_EQ(q.RowsAffected(), 3);
    if (commit)
      c.CommitTransaction();
    else
      c.RollbackTransaction();
    // Reads row 2, one of the three changed rows, after the transaction has ended. It shows what
    // was kept, not what the transaction saw.
    auto check = Query("SELECT p.NAME FROM PERSONS p WHERE p.ID = 2", 100);
    check->Open();
    EXPECT_EQ(check->FieldByName("NAME").AsString(), commit ? "Изменено" : "Лицо 2");
    check->Close();
    connection_.reset();
  }
}

// Needs a connection made with trees set. The cast is checked while the first pointer still owns
// the dataset, and ownership then moves to a pointer of the tree class.
std::unique_ptr<apsbridge::TDravoDBJavaStmtree_DataSet> TreeDataSet(apsbridge::TDravoDBJava_Connection& c) {
  std::unique_ptr<ui::TDataSet> dataSet = c.CreateDataSet();
  auto* tree = dynamic_cast<apsbridge::TDravoDBJavaStmtree_DataSet*>(dataSet.get());
  EXPECT_NE(tree, nullptr);
  dataSet.release();
  return std::unique_ptr<apsbridge::TDravoDBJavaStmtree_DataSet>(tree);
}

TEST_F(JavaConnectionRoute, QueryTreeDatasetSendsItsTreeAndSerialisesItOnce) {
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "with the manager" : "direct");
    apsbridge::TDravoDBJava_Connection& c = Connection(async, true);
    c.Connect();
    auto ds = TreeDataSet(c);
    ds->SetRequest(Cursor()
                       ->SetSelect(QuerySelect()
                                       ->Column(QRName("p", "ID"))
                                       ->Column(QRName("p", "NAME"))
                                       ->From("PERSONS", "p")
                                       ->Where(Compare(QRName("p", "NUM"), coGreat,
                                                       Parameter("N", Value(Variant(0), "INTEGER"), ptInput))))
                       ->OrderBy(OrderItem("p.ID", odAsc)));
    // Replaces the 0 the tree declares for N. NUM > 1010 leaves out the first ten rows, so IDs 11
    // to 250 remain, which are 240 records.
    ds->Params().push_back({"N", stmtree::ptInput, stmtree::ftInteger, Variant(1010)});
    ds->SetFetchLimit(100);
    ds->Open();
    const Variant cached = ds->Container().get_Attr(apsbridge::kJsonTextAttr);
    ASSERT_FALSE(cached.IsEmptyOrNull()) << "the JSON text is cached on the container";
    EXPECT_EQ(ds->FieldByName("ID").get_Value().AsInt64(), 11) << "the parameter's value went with the tree";
    ds->Last();
    EXPECT_EQ(ds->RecNo(), 240);
    ds->Close();
    // A second open sends the cached text as it stands: a changed cache shows it was not made anew.
    ds->Container().AddAttr(apsbridge::kJsonTextAttr,
                            Variant(Tree("SELECT p.ID, p.NAME FROM PERSONS p WHERE p.ID <= 5 ORDER BY p.ID")));
    ds->Open();
    ds->Last();
    // The replaced text asks for ID <= 5. Had the dataset serialised its own tree again, the last
    // record would be number 240.
    EXPECT_EQ(ds->RecNo(), 5);
    ds.reset();
    connection_->Disconnect();
  }
}

TEST_F(JavaConnectionRoute, DeclaredValueTypesConvertParametersThroughTheDialect) {
  apsbridge::TDravoDBJava_Connection& c = Connection(false, true);
  c.Connect();
  auto ds = TreeDataSet(c);
  ds->SetRequest(Cursor()->SetSelect(
      QuerySelect()
          ->Column(QRName("p", "ID"))
          ->From("PERSONS", "p")
          ->Where(Compare(QRName("p", "ID"), coEqual, Parameter("N", Value(Variant(0), "INTEGER"), ptInput)))));
  // The container's object is read as a TSqlQuery right after this, so the request has to be
  // prepared first.
  ds->Prepare();
  auto* query = dynamic_cast<TSqlQuery*>(ds->Container().Object());
  ASSERT_NE(query, nullptr);
  mwhost::TServerParams params;
  // Both start as the string "15". N is declared in the query as INTEGER and X does not occur
  // there, so any difference afterwards comes from the declaration.
  params.push_back({"N", ptInput, ftString, Variant("15")});
  params.push_back({"X", ptInput, ftString, Variant("15")});
  apsbridge::PrepareParametersValues(&c, &params, query, nullptr);
  EXPECT_EQ(params[0].DataType, ftInteger) << "declared INTEGER";
  EXPECT_EQ(params[0].Value.AsInt64(), 15);
  EXPECT_EQ(params[1].DataType, ftString) << "not declared: unchanged";
  EXPECT_EQ(params[1].Value.AsString(), "15");
  // Through the renaming dictionary the second takes the first's declaration.
  dataschema::TRenamingDict dict;
  // Maps X to N, so the declaration of X is looked up under the name N.
  dict.Add("X", "N");
  // The first call left X a string, so with a new string value it is again unconverted input for
  // the second call.
  params[1].Value = Variant("7");
  apsbridge::PrepareParametersValues(&c, &params, query, &dict);
  EXPECT_EQ(params[1].DataType, ftInteger);
  EXPECT_EQ(params[1].Value.AsInt64(), 7);
}

TEST_F(JavaConnectionRoute, ProcedureCallSendsTriplesAndWritesTheOutputBack) {
  std::vector<appserver::TProcParam> seen;
  // Keeps what the server received, which lets the test check the kinds and values that were sent.
  // It returns one value for the one output parameter: 21 * 2 = 42.
  server_->Procedures().Register("P_DOUBLE", [&](const appserver::TProcedureCall& call) {
    seen = call.Params;
    return std::vector<Variant>{Variant(call.Params.at(0).Value.AsInt64() * 2)};
  });
  apsbridge::TDravoDBJava_Connection& c = Connection(true, true);
  c.Connect();
  auto ds = TreeDataSet(c);
  ds->SetCommand(QueryCallProc("P_DOUBLE")
                     ->Params(ParamIn("A", 21, "INTEGER")->ParamOut("R", "INTEGER"))
                     ->SPArgs({Parameter("A"), Parameter("R")})
                     ->Build());
  ds->Execute();
  // An assertion, because the lines below index both elements.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Direction, appserver::TProcParamDirection::Input);
  EXPECT_EQ(seen[0].Value.AsInt64(), 21);
  EXPECT_EQ(seen[1].Direction, appserver::TProcParamDirection::Output);
  // The answer is written back into the dataset's own parameter list, under the output's name.
  EXPECT_EQ(ds->Params().ParamByName("R").Value.AsInt64(), 42);

  // Kinds unknown and result are refused before anything is sent.
  for (TParamType kind : {ptUnknown, ptResult}) {
    // Emptied for each kind, so the check at the end shows that this call did not reach the
    // procedure.
    seen.clear();
    auto bad = TreeDataSet(c);
    bad->SetCommand(
        QueryCallProc("P_DOUBLE")->Params(Param("A", 1, "INTEGER", kind))->SPArgs({Parameter("A")})->Build());
    try {
      bad->Execute();
      FAIL() << "a parameter of kind " << ParamTypeToString[kind] << " was sent";
    } catch (const core::EError& e) {
      EXPECT_EQ(std::string(e.what()), core::Format(apsbridge::SProcParamKindNotSupported, {ParamTypeToString[kind]}));
    }
    EXPECT_TRUE(seen.empty());
  }
}

TEST_F(JavaConnectionRoute, ResolverWritesTheDeltaWithTriggersInOneTransaction) {
  apsbridge::TDravoDBJava_Connection& c = Connection(true, true);
  c.Connect();
  // Opens rows 1 to 3 in ID order for editing. The table name tells the resolver where to write,
  // and versioning is on before the first edit, so the changes are collected in the delta.
  auto open = [&] {
    auto ds = TreeDataSet(c);
    ds->SetTableName("PERSONS");
    ds->SetRequest(Cursor()
                       ->SetSelect(QuerySelect()
                                       ->Column(QRName("p", "ID"))
                                       ->Column(QRName("p", "NAME"))
                                       ->Column(QRName("p", "NUM"))
                                       ->From("PERSONS", "p")
                                       ->Where(Compare(QRName("p", "ID"), coLessEqual, Value(Variant(3), "INTEGER"))))
                       ->OrderBy(OrderItem("p.ID", odAsc)));
    ds->Open();
    ds->SetEnableVersioning(true);
    return ds;
  };
  // Reads through a new dataset, so it shows what the database holds and not what the edited
  // dataset has in memory. The condition takes in the three old rows and the keys from 1000 up,
  // which the test adds.
  auto names = [&] {
    auto check = Query("SELECT p.ID, p.NAME FROM PERSONS p WHERE p.ID <= 3 OR p.ID >= 1000 ORDER BY p.ID", 100);
    check->Open();
    std::string all;
    for (; !check->Eof(); check->Next())
      all += check->FieldByName("ID").AsString() + "=" + check->FieldByName("NAME").AsString() + ";";
    return all;
  };
  const std::string before = names();

  auto ds = open();
  ds->Edit();
  ds->FieldByName("NAME").set_Value(Variant("Правка"));
  ds->Post();
  ds->Append();
  ds->FieldByName("ID").set_Value(Variant(1000));
  ds->FieldByName("NAME").set_Value(Variant("Новый"));
  ds->FieldByName("NUM").set_Value(Variant(5000));
  ds->Post();
  // First() and Next() from record 1 lead to record 2, which is deleted. The delta now holds an
  // update of 1, an insert of 1000 and a delete of 2.
  ds->First();
  ds->Next();
  ds->Delete();

  // The triggers registered now see the resolver's writes only.
  std::vector<std::pair<int, bool>> seen;
  // Captured by reference, so setting it later changes what the trigger already registered does.
  bool raiseOnInsert = false;
  c.Triggers().RegisterTableTrigger("PERSONS", core::TEventHandler([&](core::TComEvent& event) {
                                      const auto* data = event.DataAs<ui::TTriggerEventData>();
                                      seen.emplace_back(data->Operation, c.InTransaction());
                                      if (raiseOnInsert && data->Operation == ui::toInsert)
                                        throw core::EError("триггер против");
                                    }));
  apsbridge::TkbmMWDravoJavaDBResolver resolver(*ds);
  EXPECT_EQ(resolver.Resolve(), 3);
  // The triggers run in the order in which the changes were made, and each one finds the
  // connection inside a transaction.
  EXPECT_EQ(seen,
            (std::vector<std::pair<int, bool>>{{ui::toUpdate, true}, {ui::toInsert, true}, {ui::toDelete, true}}));
  EXPECT_EQ(names(), "1=Правка;3=Лицо 3;1000=Новый;") << before;
  EXPECT_TRUE(ds->Delta().empty()) << "the delta is committed";

  // A trigger that raises: neither its row nor the change before it is written.
  ds->Last();
  // This edit comes before the insert in the delta, so the update has had its turn when the
  // insert's trigger raises. The unchanged names below show that it was rolled back too.
  ds->Edit();
  ds->FieldByName("NAME").set_Value(Variant("Не будет"));
  ds->Post();
  ds->Append();
  ds->FieldByName("ID").set_Value(Variant(1001));
  ds->FieldByName("NAME").set_Value(Variant("Тоже"));
  ds->FieldByName("NUM").set_Value(Variant(5001));
  ds->Post();
  raiseOnInsert = true;
  seen.clear();
  try {
    resolver.Resolve();
    FAIL() << "the trigger's refusal was lost";
  } catch (const core::EError& e) {
    // The trigger's own message arrives unchanged, with nothing added by the resolver.
    EXPECT_STREQ(e.what(), "триггер против");
  }
  EXPECT_EQ(names(), "1=Правка;3=Лицо 3;1000=Новый;");
  EXPECT_EQ(ds->Delta().size(), 2u) << "the delta is kept for another try";
  // The failed Resolve() also ended its transaction, so the connection can be used for the next
  // one.
  EXPECT_FALSE(c.InTransaction());
}

}  // namespace
}  // namespace appserver_test
