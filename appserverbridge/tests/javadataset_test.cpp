// The Java dataset and its companions on the in-process route, over a database nax_dbinit
// made from the test dictionary: binding through the dataset support, field descriptions
// from the dictionary, values in their dataset forms, the null test without standard
// nulls, the schema-description event of Initialize, the resolver's outgoing conversion, and the
// commit-data-change switch that writes each post and delete at once.
#include <gtest/gtest.h>

#include <filesystem>

#include "appserver/server.h"
#include "appserverbridge/init.h"
#include "appserverbridge/javaasync.h"
#include "appserverbridge/javaconnection.h"
#include "appserverbridge/javaservice.h"
#include "connection/javadatabus.h"
#include "connection/javadataset.h"
#include "connection/javaresolver.h"
#include "connection/javastmtree.h"
#include "core/datetime.h"
#include "dataschema/schematext.h"
#include "middleware/server.h"
#include "middleware/transport.h"
#include "queryparser/parser.h"
#include "queryparser/queryparser.h"
#include "sqlmodel/distil_registry.h"
#include "sqlmodel/init.h"
#include "sqlmodel/stmtree.h"
#include "test_dictionary.h"

namespace {

using namespace stmtree;
using core::Variant;

// The suite shares one database file, made once in a temporary directory, while each test gets its
// own server, middleware and logged-in connection over it. Open() turns SQL text into a request
// tree and returns an open dataset; ScalarOn() reads the file past that whole route, so a test can
// compare the dataset's memory with what is stored. Writes stay in the file from one test to the
// next, so the tests keep to different rows: 1, 3, 230 to 232, 240 to 242, 900 and the new 5000. A
// new test that writes needs rows of its own.
class JavaDataSetRoute : public ::testing::Test {
 protected:
  // A failure here would only skip the suite's tests; it is kept and fails each of them.
  static void SetUpTestSuite() {
    // The member is static, so an error from an earlier run of the suite in the same process would
    // otherwise still be there.
    suiteError_.clear();
    try {
      // A writable array and not a literal, because mkdtemp puts the name it chose in place of the
      // X's.
      char pattern[] = "/tmp/nax_bridge_ds_XXXXXX";
      dir_ = mkdtemp(pattern);
      db_ = dir_ + "/nax.db";
      apsbridge_test::MakeItemsDatabase(NAX_DBINIT_PATH, dir_ + "/dictionary.json", db_);
      // A row of empty values, as the database keeps them where NULL is not stored.
      apsbridge_test::ExecOn(db_,
                             "INSERT INTO ITEMS(ID, NAME, TITLE, DT, KOD, AMOUNT, FLAG) "
                             "VALUES (900, ' ', ' ', '1872-01-01 00:00:00', '00', 0, 0)");
    } catch (const std::exception& e) {
      // SetUp reads the text and fails each test with it.
      suiteError_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    // With an error code the removal reports a failure through it instead of throwing out of the
    // tear-down.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The libraries are set up before the server and the connection that use them, and TearDown
  // finishes them in the opposite order. The pool, the manager and the login values have to be on
  // the connection before Connect().
  void SetUp() override {
    stmtree::Initialize();
    stmtree::InitializeDistilation();
    stmtreeparser::Initialize();
    apsbridge::Initialize();
    appserver::TAppServerSettings settings;
    settings.Engine.DatabasePath = db_;
    settings.Engine.ProgramDictionary = dataschema::LoadSchemaSpecFromText(apsbridge_test::TestDictionaryText());
    server_ = std::make_shared<appserver::TAppServer>(settings);
    // The application server is registered as the caller itself, with nothing in between.
    apsbridge::RegisterJavaDBService(mwServer_, "first", "second", "lib", server_);
    mwServer_.SetActive(true);
    pool_.SetTransportTemplate(std::make_unique<mw::TkbmMWLocalClientTransport>(serverTransport_));
    pool_.SetActive(true);
    manager_ = std::make_unique<apsbridge::TJavaSrvAsyncManager>(&pool_, 2000, 10);
    connection_.SetConnectionPool(&pool_);
    connection_.SetAsyncManager(manager_.get());
    connection_.set_Param("Dravo.Login", apsbridge_test::kItemsUserLogin);
    connection_.set_Param("Dravo.Password", apsbridge_test::kItemsUserPassword);
    connection_.set_Param("Schema", "NAX");
    connection_.Connect();
    // Last, so that the libraries set up above are finished again by TearDown.
    ASSERT_TRUE(suiteError_.empty()) << "the suite's set-up failed: " << suiteError_;
  }
  // The connection logs out first, while the pool, the middleware and the server are still there
  // to carry the request.
  void TearDown() override {
    connection_.Disconnect();
    manager_.reset();
    pool_.SetActive(false);
    mwServer_.SetActive(false);
    server_.reset();
    apsbridge::Finalize();
    stmtreeparser::Finalize();
    stmtree::FinalizeDistilation();
    stmtree::Finalize();
  }

  std::unique_ptr<apsbridge::TDravoDBJavaStmtree_DataSet> Open(const std::string& text, const std::string& table = "") {
    std::unique_ptr<ui::TDataSet> dataSet = connection_.CreateDataSet();
    std::unique_ptr<apsbridge::TDravoDBJavaStmtree_DataSet> ds(
        dynamic_cast<apsbridge::TDravoDBJavaStmtree_DataSet*>(dataSet.release()));
    std::unique_ptr<TCursorSpecification> request = apsbridge_test::RequestOfText(text);
    EXPECT_NE(request, nullptr) << text;
    ds->SetRequest(std::move(request));
    // Set before the open, because the fields get their descriptions from the dictionary through
    // the table's name.
    if (!table.empty()) ds->SetTableName(table);
    ds->Open();
    return ds;
  }

  // One set of values for the whole suite, defined in the class by inline.
  static inline std::string dir_, db_, suiteError_;
  std::shared_ptr<appserver::TAppServer> server_;
  mw::TkbmMWServer mwServer_;
  // Built from mwServer_, so it has to stay declared after it: members are initialised in the
  // order of their declaration.
  mw::TkbmMWLocalServerTransport serverTransport_{mwServer_};
  apsbridge::TkbmMWJavaDBConnectionPool pool_;
  std::unique_ptr<apsbridge::TJavaSrvAsyncManager> manager_;
  // The connection of the tree class, which Open() needs for its cast. As the last member it is
  // destroyed before the pool and the manager it points to.
  apsbridge::TDravoDBJavaStmtree_Connection connection_;
};

TEST_F(JavaDataSetRoute, ConnectionsDatasetTakesItsPoolSessionAndManagerThroughTheSupport) {
  // Starts without a connection, so the pool, session and manager found below can have come from
  // SetDBConnection() alone.
  apsbridge::TDravoDBJava_DataSet ds;
  EXPECT_EQ(ds.ConnectionPool(), nullptr);
  ds.SetDBConnection(&connection_);
  EXPECT_EQ(ds.GetDravoDBJavaConnection(), &connection_);
  EXPECT_EQ(ds.ConnectionPool(), &pool_);
  EXPECT_EQ(ds.SessionId(), connection_.JavaSessionId());
  EXPECT_EQ(ds.AsyncManager(), manager_.get());
  ds.SetTableName("ITEMS");
  EXPECT_EQ(ds.GetTableName(), "ITEMS");
  ASSERT_NE(ds.GetTableSpec(), nullptr) << "the table is looked up in the connection's dictionary";

  // Its fields come from the dictionary where the table has them: DT is a DATE (the
  // server says "DATE" for every date-time), TITLE keeps its case-insensitivity.
  auto items = Open(
      "SELECT i.ID, i.TITLE, i.DT, i.KOD, i.AMOUNT, i.DATA, i.ID + 1 AS NEXTID FROM ITEMS i WHERE i.ID = 1", "ITEMS");
  struct Case {
    const char* field;
    const char* typeId;
    bool fromDictionary;
  };
  // NEXTID is computed and has no dictionary entry, so its type is the server's description and
  // its Spec is null. The other six are columns of ITEMS and carry their dictionary entry.
  for (const Case& k :
       {Case{"ID", "INTEGER", true}, Case{"TITLE", "STRING", true}, Case{"DT", "DATE", true}, Case{"KOD", "CODE", true},
        Case{"AMOUNT", "FLOAT", true}, Case{"DATA", "BLOB", true}, Case{"NEXTID", "FLOAT", false}}) {
    const ui::TField& f = items->FieldByName(k.field);
    EXPECT_EQ(f.DataType(), k.typeId) << k.field;
    EXPECT_EQ(f.Info().Spec != nullptr, k.fromDictionary) << k.field;
  }
  EXPECT_FALSE(items->FieldByName("TITLE").Info().Spec->CaseSensitive());
  // One entry for each selected column, the computed one included. Close() empties the list again,
  // as checked at the end.
  EXPECT_EQ(items->FieldsSupport().FieldInfoList().size(), 7u);
  // Values in their dataset forms.
  EXPECT_EQ(items->FieldByName("DT").AsDateTime(), core::EncodeDate(2001, 2, 3));
  EXPECT_EQ(items->FieldByName("KOD").AsBytes(), (core::Bytes{0x0A, 0x1B}));
  EXPECT_DOUBLE_EQ(items->FieldByName("AMOUNT").AsFloat(), 1.25);
  EXPECT_EQ(items->FieldByName("DATA").AsBytes(), (core::Bytes{0x00, 0xFF, 0x10})) << "a BLOB byte for byte";
  EXPECT_DOUBLE_EQ(items->FieldByName("NEXTID").AsFloat(), 2.0) << "a computed column as the server describes it";
  items->Close();
  EXPECT_TRUE(items->FieldsSupport().FieldInfoList().empty());
}

TEST_F(JavaDataSetRoute, NullTestWithoutStandardNullsReadsEmptyValuesAsNull) {
  // The login leaves the flag false, so that pass comes first; the second sets it to true and
  // nothing here sets it back.
  for (bool standard : {false, true}) {
    SCOPED_TRACE(standard ? "standard nulls" : "empty values");
    if (standard)
      connection_.set_UseStandartNulls(true);
    else
      EXPECT_FALSE(connection_.get_UseStandartNulls()) << "the login on an SQLite server sets it";
    auto ds = Open("SELECT i.ID, i.NAME, i.TITLE, i.DT, i.KOD, i.AMOUNT, i.FLAG, i.DATA FROM ITEMS i WHERE i.ID = 900",
                   "ITEMS");
    struct Case {
      const char* field;
      bool data;  // without standard nulls
    };
    // ID and FLAG count as data even without standard nulls, though FLAG is 0, while AMOUNT with
    // the same 0 reads as null. DATA was left out of the INSERT, so it is null in both passes.
    for (const Case& k : {Case{"ID", true}, Case{"NAME", false}, Case{"TITLE", false}, Case{"DT", false},
                          Case{"KOD", false}, Case{"AMOUNT", false}, Case{"FLAG", true}, Case{"DATA", false}}) {
      const ui::TField& f = ds->FieldByName(k.field);
      // Whether the row holds a value at all, whatever the null test makes of it.
      const bool stored = !ds->FieldByName(k.field).get_Value().IsEmptyOrNull();
      // Without a place for the value the call is a pure null test, and here the connection's flag
      // decides. The blank NAME is null in the first pass and data in the second.
      EXPECT_EQ(ds->GetFieldData(f), standard ? stored : k.data) << k.field;
      Variant value;
      // With a place for the value the flag plays no part: the answer is the stored one in both
      // passes, so a reader still gets the blank or the zero.
      EXPECT_EQ(ds->GetFieldData(f, &value), stored) << k.field << ": with a value to fill, the stored answer";
      EXPECT_EQ(value, f.get_Value()) << k.field;
    }
    EXPECT_EQ(ds->FieldByName("NAME").get_Value().AsString(), " ");
    EXPECT_FALSE(ds->FieldByName("FLAG").get_Value().AsBool());
  }
}

TEST_F(JavaDataSetRoute, SchemaSpecEventOfInitializeAnswersForEveryJavaDataset) {
  // A connection that has not logged in has no schema description: its own handler leaves the
  // event, and the one Initialize installed answers it.
  apsbridge::TDravoDBJava_Connection idle;
  apsbridge::TDravoDBJava_DataSet ds(&idle);
  mwhost::TExtractSchemaSpecData data{&ds, nullptr};
  // True with a null description means that the event was answered and there is none, which
  // differs from an event nobody answered.
  EXPECT_TRUE(core::SendEvent(nullptr, mwhost::TDravoDBkbmMWServer_Connection::evExtractDBSchemaSpec, &data));
  EXPECT_EQ(data.SchemaSpec, nullptr);
  // With the handler of Initialize taken away the same event goes unanswered. That shows the
  // answer above came from it and not from the idle connection.
  apsbridge::SetupJavaSchemaSpecHandler(false);
  EXPECT_FALSE(core::SendEvent(nullptr, mwhost::TDravoDBkbmMWServer_Connection::evExtractDBSchemaSpec, &data));
  // Put back because the handler is shared by all connections, and the rest of the test runs with
  // it installed.
  apsbridge::SetupJavaSchemaSpecHandler(true);

  apsbridge::TDravoDBJava_DataSet bound(&connection_);
  data = {&bound, nullptr};
  EXPECT_TRUE(core::SendEvent(nullptr, mwhost::TDravoDBkbmMWServer_Connection::evExtractDBSchemaSpec, &data));
  EXPECT_EQ(data.SchemaSpec, connection_.GetDBSchemaSpec());
}

TEST_F(JavaDataSetRoute, ResolverRefusesAChangedFmtBcdValueAndWritesNothing) {
  auto ds = Open("SELECT i.ID, i.NAME, i.ID + 1 AS NEXTID FROM ITEMS i WHERE i.ID = 3", "ITEMS");
  ds->SetEnableVersioning(true);
  ds->Edit();
  ds->FieldByName("NAME").set_Value(Variant("Не будет"));
  // NEXTID is computed as ID + 1, so no column of the table could take this value.
  ds->FieldByName("NEXTID").set_Value(Variant("7.5"));
  // Accepted, because it changes the memory table and the delta. The refusal comes with Resolve().
  ds->Post();
  apsbridge::TkbmMWDravoJavaDBResolver resolver(*ds);
  try {
    resolver.Resolve();
    ADD_FAILURE() << "a changed FMT BCD value was written";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(apsbridge::SFmtBcdChangeNotSupported), std::string::npos) << e.what();
  }
  // NAME is an ordinary column changed in the same record, and it is not written either: the
  // record is refused as a whole.
  EXPECT_EQ(apsbridge_test::ScalarOn(db_, "SELECT NAME FROM ITEMS WHERE ID = 3"), "Запись 3");
  // The change stays in the delta after the failure.
  EXPECT_EQ(ds->Delta().size(), 1u);
}

// Stands the dataset on the record of the ID (fails the test when there is none).
void GoTo(ui::TDataSet& ds, int id) {
  // Searches from the first record, so it works from any position and leaves the dataset on the
  // match.
  for (ds.First(); !ds.Eof(); ds.Next())
    if (ds.FieldByName("ID").AsInteger() == id) return;
  // Records the failure but does not stop the test; the dataset is then past its last record.
  ADD_FAILURE() << "no record " << id;
}

TEST_F(JavaDataSetRoute, CommitDataChangeWritesEachPostAndDeleteAtOnceInsideItsTriggers) {
  std::vector<std::pair<int, bool>> seen;  // operation, inside a transaction
  // Notes for each trigger call what the operation was and whether a transaction was open at that
  // moment.
  connection_.Triggers().RegisterTableTrigger("ITEMS", core::TEventHandler([&](core::TComEvent& event) {
                                                seen.emplace_back(event.DataAs<ui::TTriggerEventData>()->Operation,
                                                                  connection_.InTransaction());
                                              }));
  auto ds = Open("SELECT i.ID, i.NAME, i.AMOUNT FROM ITEMS i WHERE i.ID >= 240 AND i.ID <= 242 ORDER BY i.ID", "ITEMS");
  // Reads the database file directly, so it sees a change once it has been written and not while
  // it is in the dataset alone.
  auto name = [&](int id) {
    return apsbridge_test::ScalarOn(db_, "SELECT NAME FROM ITEMS WHERE ID = " + std::to_string(id));
  };

  // Off by default: a post changes the memory table only.
  EXPECT_FALSE(ds->CommitDataChange());
  GoTo(*ds, 240);
  ds->Edit();
  ds->FieldByName("NAME").set_Value(Variant("Только в памяти"));
  ds->Post();
  // The database still has the old name, so the post went no further than the memory table.
  EXPECT_EQ(name(240), "Запись 240");

  ds->SetCommitDataChange(true);
  // Restarts the list, so it holds just the three writes made with the switch on.
  seen.clear();
  GoTo(*ds, 241);
  ds->Edit();
  ds->FieldByName("NAME").set_Value(Variant("Правка 241"));
  ds->Post();
  // Checked straight after Post(), with no resolver called in between.
  EXPECT_EQ(name(241), "Правка 241");
  ds->Append();
  ds->FieldByName("ID").set_Value(Variant(5000));
  ds->FieldByName("NAME").set_Value(Variant("Новая"));
  ds->FieldByName("AMOUNT").set_Value(Variant(7.5));
  ds->Post();
  EXPECT_EQ(name(5000), "Новая");
  EXPECT_EQ(apsbridge_test::ScalarOn(db_, "SELECT AMOUNT FROM ITEMS WHERE ID = 5000"), "7.5");
  GoTo(*ds, 242);
  ds->Delete();
  EXPECT_EQ(apsbridge_test::ScalarOn(db_, "SELECT COUNT(*) FROM ITEMS WHERE ID = 242"), "0");

  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{ui::toUpdate, true}, {ui::toInsert, true}, {ui::toDelete, true}}))
      << "each write's triggers run once, inside its transaction";
  EXPECT_FALSE(connection_.InTransaction());
  // Three records were opened, 5000 was added and 242 deleted, which makes three again.
  EXPECT_EQ(ds->RecordCount(), 3) << "240, 241 and the new one";
  GoTo(*ds, 241);
  EXPECT_EQ(ds->FieldByName("NAME").AsString(), "Правка 241");
}

TEST_F(JavaDataSetRoute, CommitDataChangeThatTheDatabaseRefusesLeavesTheMemoryTableAsItWas) {
  // Read by the trigger through a reference. The delete case turns it on, and the loop turns it
  // off before each case.
  bool refuseDelete = false;
  connection_.Triggers().RegisterTableTrigger(
      "ITEMS", core::TEventHandler([&](core::TComEvent& event) {
        if (refuseDelete && event.DataAs<ui::TTriggerEventData>()->Operation == ui::toDelete)
          throw core::EError("удаление запрещено");
      }));
  // Each case makes one change that has to fail: the first in the database, the second in the
  // conversion of the outgoing value, the third in a trigger.
  struct Case {
    const char* what;
    std::function<void(apsbridge::TDravoDBJava_DataSet&)> change;
    const char* message;  // part of the error
  };
  const Case cases[] = {
      {"an insert of a key the table has",
       [](auto& ds) {
         ds.Append();
         // 230 is the first of the rows the dataset has open, so the key is taken.
         ds.FieldByName("ID").set_Value(Variant(230));
         ds.FieldByName("NAME").set_Value(Variant("Дубль"));
         ds.Post();
       },
       ""},
      {"a changed computed FMT BCD value",
       [](auto& ds) {
         GoTo(ds, 231);
         ds.Edit();
         ds.FieldByName("NAME").set_Value(Variant("Не будет"));
         ds.FieldByName("NEXTID").set_Value(Variant("7.5"));
         ds.Post();
       },
       apsbridge::SFmtBcdChangeNotSupported},
      {"a delete a trigger refuses",
       [&](auto& ds) {
         // Turned on within the change, so the trigger lets everything before it pass.
         refuseDelete = true;
         GoTo(ds, 232);
         ds.Delete();
       },
       "удаление запрещено"},
  };
  // Joins the three rows into one text, so a single comparison covers every key and name in the
  // range.
  const std::string rows = "SELECT group_concat(ID || '=' || NAME, ';') FROM ITEMS WHERE ID BETWEEN 230 AND 232";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    refuseDelete = false;
    // Opened anew for each case, so a change refused in one does not reach the next.
    auto ds =
        Open("SELECT i.ID, i.NAME, i.ID + 1 AS NEXTID FROM ITEMS i WHERE i.ID >= 230 AND i.ID <= 232 ORDER BY i.ID",
             "ITEMS");
    ds->SetCommitDataChange(true);
    const std::string stored = apsbridge_test::ScalarOn(db_, rows);
    // Lists what the dataset has in memory. It moves the position, so it is called before the
    // change and again after Cancel().
    auto held = [&] {
      std::string all;
      for (ds->First(); !ds->Eof(); ds->Next())
        all += ds->FieldByName("ID").AsString() + "=" + ds->FieldByName("NAME").AsString() + ";";
      return all;
    };
    const std::string before = held();
    // Compared besides the visible rows, since a record left over in memory need not show up when
    // walking through them.
    const int storedRecords = ds->StoredRecordCount();
    try {
      k.change(*ds);
      ADD_FAILURE() << "the write was not refused";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(connection_.InTransaction());
    EXPECT_EQ(apsbridge_test::ScalarOn(db_, rows), stored);
    // Ends an edit or insert that the refused Post() may have left open, before the records are
    // walked through again. The delete case runs through it as well.
    ds->Cancel();
    EXPECT_EQ(ds->StoredRecordCount(), storedRecords);
    EXPECT_EQ(held(), before);
  }
}

}  // namespace
