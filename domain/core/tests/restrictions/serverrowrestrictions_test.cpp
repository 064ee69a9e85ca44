// The application server narrows the trees of a session to the rows its level may see, on
// the in-process route and over the websocket to nax_appserver.
#include "qel/core/serverrowrestrictions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "appserver/callargs.h"
#include "appserver/server.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "mwclient/exceptions.h"
#include "mwhost/queryservice.h"
#include "mwhost/resolver.h"
#include "qel/core/tablerestrictions.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"
#include "ui/transaction.h"
#include "ui/triggers.h"

using namespace stmtree;

namespace {

const char* const kRestrictedLogin = "0102";
const char* const kRestrictedPassword = "секрет";

// Level 2: codes up to the parameter's 20. Level 5: the quoted name, or code 4.
const char* const kLevel2 =
    "<request table=\"HELP07\"><param name=\"LVL\" type=\"INTEGER\">20</param>"
    "<where><compare field=\"КодНацион.\" op=\"&lt;=\" param=\"LVL\"/></where></request>";
const char* const kServerRowLevel5 =
    "<request table=\"HELP07\"><where op=\"or\"><compare field=\"Название\" op=\"=\" value=\"О'Нил\"/>"
    "<compare field=\"КодНацион.\" op=\"=\" value=\"4\"/></where></request>";

template <qel_test::TRoute R>
class ServerRestrictionsOn : public qel_test::QelSession {
 protected:
  qel_test::TRoute Route() const override { return R; }
  bool LoginInSetUp() const override { return false; }
  void SeedDatabase() override {
    Dbinit(std::string("--add-account ") + kRestrictedLogin + " --level 5", std::string(kRestrictedPassword) + "\n");
    const std::string help = "\"" + qel_test::NativeTable("HELP07") + "\"";
    for (const auto& [code, name] : std::vector<std::pair<int, std::string>>{
             {1, "Иванов"}, {2, "О''Нил"}, {3, "Петров"}, {30, "Сидоров"}, {4, "Кузнецов"}})
      Exec("INSERT INTO " + help + " VALUES (" + std::to_string(code) + ", '" + name + "')");
    const std::string tables = "\"" + qel_test::NativeTable("S_TABLES") + "\"";
    for (int code : {1, 2, 3, 4})
      Exec("INSERT INTO " + tables + " VALUES (" + std::to_string(code) + ", '" +
           (code == 1 ? "HELP07" : "T" + std::to_string(code)) + "', 0)");
    const std::string closInf = "\"" + qel_test::NativeTable("CLOS_INF") + "\"";
    Exec("INSERT INTO " + closInf + " VALUES (1, 2, " + qel_test::SqlBlob(kLevel2) + ")");
    Exec("INSERT INTO " + closInf + " VALUES (1, 5, " + qel_test::SqlBlob(kServerRowLevel5) + ")");
  }

  std::vector<std::int64_t> Column(ICursorSpecificationPtr request) {
    std::unique_ptr<ui::TDataSet> data = Connection().CreateDataSet();
    data->SetRequest(request);
    data->Open();
    std::vector<std::int64_t> values;
    for (data->First(); !data->Eof(); data->Next()) values.push_back(data->Fields(0).AsInteger());
    std::sort(values.begin(), values.end());
    return values;
  }
  std::vector<std::int64_t> VisibleCodes() {
    return Column(Cursor()->SetSelect(QuerySelect()->Column(QRName("h", "КодНацион."))->From("HELP07", "h")));
  }
  // S_TABLES codes equal to a HELP07 code the session sees: HELP07 read in a sub-select.
  std::vector<std::int64_t> CodesSeenThroughSubSelect() {
    return Column(Cursor()->SetSelect(
        QuerySelect()
            ->Column(QRName("s", "КодТаблицы"))
            ->From("S_TABLES", "s")
            ->Where(Exists(QuerySelect()
                               ->Column(Expression("1"))
                               ->From("HELP07", "h")
                               ->Where(Compare(QRName("h", "КодНацион."), coEqual, QRName("s", "КодТаблицы")))))));
  }
  std::string StoredName(int code) {
    return Scalar("SELECT \"" + qel_test::NativeField("HELP07", "Название") + "\" FROM \"" +
                  qel_test::NativeTable("HELP07") + "\" WHERE \"" + qel_test::NativeField("HELP07", "КодНацион.") +
                  "\" = " + std::to_string(code));
  }
  // A server function of the test, run by the bridge as the domain's server functions are:
  // it renames row 1 (hidden from level 5) on the server-side connection and answers what
  // that connection then sees of HELP07 and whether it finds the table restricted.
  void InstallRulesFunction() {
    OnApp(mwhost::evServerFunction, [](core::TComEvent& event) {
      auto* data = event.DataAs<mwhost::TServerFunctionData>();
      if (data->FuncName != "test_rules_rename") return;
      ui::TDravoConnection& server = *data->Connection;
      ui::TTransaction transaction(server);
      std::unique_ptr<ui::ISQLCommand> command = server.CreateSQLCommand();
      command->SetCommand(QueryUpdate("HELP07")
                              ->SetR("Название", Value(core::Variant("Правило"), "STRING"))
                              ->Where(Compare(QRName("", "КодНацион."), coEqual, Value(core::Variant(1), "INTEGER")))
                              ->Build());
      command->Execute();
      transaction.Commit();
      std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSetSelector(server, "HELP07", {}, {});
      if (!rows->Active()) rows->Open();
      std::string seen;
      for (rows->First(); !rows->Eof(); rows->Next()) seen += std::to_string(rows->Fields(0).AsInteger()) + " ";
      qel::TEvent_IsTableRestricted asked{rows.get(), false};
      core::SendEvent(nullptr, qel::evIsTableRestricted, &asked);
      data->Result = core::Variant(seen + (asked.Result ? "restricted" : "free"));
      data->Done = true;
      event.Handled = true;
    });
  }
  // A save of the client's row 2 after it became hidden (renamed behind the session's back):
  // the narrowed UPDATE, and then the DELETE, change nothing and fail as row not found.
  void CheckSaveOfAHiddenRow() {
    Login(kRestrictedLogin, kRestrictedPassword);
    std::unique_ptr<ui::TDataSet> row =
        ui::CreateDataSetSelector(Connection(), "HELP07", {}, {{"КодНацион.", core::Variant(2)}});
    ASSERT_FALSE(row->Eof());
    Exec("UPDATE \"" + qel_test::NativeTable("HELP07") + "\" SET \"" + qel_test::NativeField("HELP07", "Название") +
         "\" = 'Другой' WHERE \"" + qel_test::NativeField("HELP07", "КодНацион.") + "\" = 2");
    row->Edit();
    row->FieldByName("Название").set_Value(core::Variant("Попытка"));
    try {
      row->Post();
      ADD_FAILURE() << "the save of a hidden row was reported done";
    } catch (const mwclient::ERecordModifiedOrDeletedByOtherUser& e) {
      EXPECT_NE(std::string(e.what()).find(core::Format(mwhost::SRowNotFound, {"HELP07"})), std::string::npos)
          << e.what();
    }
    row->Cancel();
    EXPECT_THROW(row->Delete(), mwclient::ERecordModifiedOrDeletedByOtherUser);
    EXPECT_EQ(StoredName(2), "Другой");
  }
  // A client's save of row 4 (visible) whose HELP07 trigger, on the bridge's server-side
  // connection, renames row 1 (hidden from level 5); answers row 1's name afterwards.
  std::string RowOneAfterATriggersUpdate() {
    serverFeatures_ = "DWDLZQQHQ";
    OnApp(ui::evDBFeatureCreate, [](core::TComEvent& event) {
      auto* feature = event.DataAs<ui::TDBFeature>();
      auto* registry = ui::Supports<ui::ITriggerRegistry>(&feature->Connection());
      if (feature->Code() != "DWDLZQQHQ" || !registry) return;
      registry->RegisterTableTrigger("HELP07", core::TEventHandler([](core::TComEvent& write) {
                                       core::PassEvent(write);
                                       auto* data = write.DataAs<ui::TTriggerEventData>();
                                       std::unique_ptr<ui::ISQLCommand> command =
                                           data->DataSet->GetDBConnection()->CreateSQLCommand();
                                       command->SetCommand(
                                           QueryUpdate("HELP07")
                                               ->SetR("Название", Value(core::Variant("Триггер"), "STRING"))
                                               ->Where(Compare(QRName("", "КодНацион."), coEqual,
                                                               Value(core::Variant(1), "INTEGER")))
                                               ->Build());
                                       command->Execute();
                                     }));
    });
    Login(kRestrictedLogin, kRestrictedPassword);
    std::unique_ptr<ui::TDataSet> row =
        ui::CreateDataSetSelector(Connection(), "HELP07", {}, {{"КодНацион.", core::Variant(4)}});
    row->Edit();
    row->FieldByName("Название").set_Value(core::Variant("Правка"));
    row->Post();
    EXPECT_EQ(StoredName(4), "Правка");
    return StoredName(1);
  }
  void CheckLevel5Session() {
    Login(kRestrictedLogin, kRestrictedPassword);
    EXPECT_EQ(VisibleCodes(), (std::vector<std::int64_t>{2, 4})) << "the quoted constant matches its row";
    EXPECT_EQ(CodesSeenThroughSubSelect(), (std::vector<std::int64_t>{2, 4}));

    // An UPDATE of a hidden row changes nothing.
    std::unique_ptr<ui::ISQLCommand> command = Connection().CreateSQLCommand();
    command->SetCommand(QueryUpdate("HELP07")
                            ->SetR("Название", Value(core::Variant("Изменён"), "STRING"))
                            ->Where(Compare(QRName("", "КодНацион."), coEqual, Value(core::Variant(1), "INTEGER")))
                            ->Build());
    command->Execute();
    EXPECT_EQ(StoredName(1), "Иванов");

    // The client's level argument does not widen the session.
    Connection().RequestService(qel::kLoadTableRestrictionsFunc, {core::Variant(0)});
    EXPECT_EQ(VisibleCodes(), (std::vector<std::int64_t>{2, 4}));
    // The engine answers for the session, in this process or in nax_appserver.
    EXPECT_TRUE(Connection().RequestService(qel::kIsTableRestrictionsExistsFunc, {core::Variant("HELP07")}).AsBool());
    EXPECT_FALSE(
        Connection().RequestService(qel::kIsTableRestrictionsExistsFunc, {core::Variant("S_TABLES")}).AsBool());
  }
};

using ServerRestrictionsInProcess = ServerRestrictionsOn<qel_test::TRoute::InProcess>;
using ServerRestrictionsOverWebSocket = ServerRestrictionsOn<qel_test::TRoute::WebSocket>;

TEST_F(ServerRestrictionsInProcess, ALevel5SessionSeesOnlyItsRows) { CheckLevel5Session(); }
TEST_F(ServerRestrictionsOverWebSocket, ALevel5SessionSeesOnlyItsRows) { CheckLevel5Session(); }

TEST_F(ServerRestrictionsInProcess, TheSaveOfAHiddenRowFailsAsRowNotFound) { CheckSaveOfAHiddenRow(); }
TEST_F(ServerRestrictionsOverWebSocket, TheSaveOfAHiddenRowFailsAsRowNotFound) { CheckSaveOfAHiddenRow(); }

// In process the engine tells the rules' trees from the client's: a server function's
// UPDATE of a hidden row is not narrowed, while its SELECT still is.
TEST_F(ServerRestrictionsInProcess, AServerFunctionsUpdateIsNotNarrowedButItsSelectIs) {
  InstallRulesFunction();
  Login(kRestrictedLogin, kRestrictedPassword);
  EXPECT_EQ(Connection().RequestService("test_rules_rename", {}).AsString(), "2 4 restricted");
  EXPECT_EQ(StoredName(1), "Правило");
}

TEST_F(ServerRestrictionsInProcess, ATriggersUpdateIsNotNarrowed) { EXPECT_EQ(RowOneAfterATriggersUpdate(), "Триггер"); }

// Over the websocket the engine cannot tell them apart: every UPDATE of the session is narrowed.
TEST_F(ServerRestrictionsOverWebSocket, AServerFunctionsUpdateIsNarrowedLikeAClients) {
  InstallRulesFunction();
  Login(kRestrictedLogin, kRestrictedPassword);
  EXPECT_EQ(Connection().RequestService("test_rules_rename", {}).AsString(), "2 4 restricted");
  EXPECT_EQ(StoredName(1), "Иванов");
}

TEST_F(ServerRestrictionsOverWebSocket, ATriggersUpdateIsNarrowedLikeAClients) {
  EXPECT_EQ(RowOneAfterATriggersUpdate(), "Иванов");
}

TEST_F(ServerRestrictionsInProcess, TheAdministratorOfLevel0SeesEveryRow) {
  Login();
  EXPECT_EQ(VisibleCodes(), (std::vector<std::int64_t>{1, 2, 3, 4, 30}));
}

TEST_F(ServerRestrictionsInProcess, TwoRestrictionsOfOneLevelRefuseTheLogin) {
  Exec("INSERT INTO \"" + qel_test::NativeTable("S_TABLES") + "\" VALUES (9, 'HELP07', 0)");
  Exec("INSERT INTO \"" + qel_test::NativeTable("CLOS_INF") + "\" VALUES (9, 5, " + qel_test::SqlBlob(kLevel2) + ")");
  // The engine refuses the login with the text of the restriction's fault (the client shows
  // its own text for any server failure at login) and keeps no session.
  appserver::TAppServerSettings settings;
  settings.Engine.DatabasePath = db_;
  appserver::TAppServer server(settings);
  const core::Variant auth = appserver::MakeCallArgs(
      "", "r1", {core::Variant(kRestrictedLogin), core::Variant(kRestrictedPassword), core::Variant("NAX")});
  try {
    server.ProcessRequest("auth-with-options", auth);
    ADD_FAILURE() << "the engine let the session in";
  } catch (const std::exception& e) {
    EXPECT_NE(
        std::string(e.what()).find("Для таблицы \"HELP07\", уровня пользователя 5 определено более одного ограничения"),
        std::string::npos)
        << e.what();
  }
  EXPECT_EQ(server.ProcessRequest("get-client-count", appserver::MakeCallArgs("", "r2", {})).AsInt64(), 0);
  EXPECT_THROW(Login(kRestrictedLogin, kRestrictedPassword), std::exception);
  EXPECT_FALSE(Connection().Connected());
}

}  // namespace
