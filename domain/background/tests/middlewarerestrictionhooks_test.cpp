// A middleware client connection asks the server to load its table restrictions after login
// and asks it whether a table is restricted; a local connection answers from its own holder.
#include "qel/background/middlewarerestrictionhooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "dataschema/schemabuilder.h"
#include "mwhost/queryservice.h"
#include "qel/core/serverrowrestrictions.h"
#include "qel/core/tablerestrictions.h"
#include "qel_fixture.h"
#include "restriction_schema.h"
#include "qel_session.h"
#include "testconnection.h"
#include "ui/dbobject.h"
#include "ui/init.h"
#include "ui/middleware.h"
#include "ui/triggers.h"

namespace {

using Strings = std::vector<std::string>;

const char* const kLevel5Login = "0102";
const char* const kLevel5Password = "секрет";

// Asks "JXKCY1G0J" for a dataset of the table; already: the answer some handler gave first.
struct TAnswer {
  bool Result = false;
  bool Handled = false;
};
TAnswer AskRestricted(ui::TDataSet& rows, bool already = false) {
  qel::TEvent_IsTableRestricted asked{&rows, already};
  const bool handled = core::SendEvent(nullptr, qel::evIsTableRestricted, &asked);
  return {asked.Result, handled};
}

template <qel_test::TRoute R>
class RestrictionHooksOn : public qel_test::QelSession {
 protected:
  qel_test::TRoute Route() const override { return R; }
  bool LoginInSetUp() const override { return false; }
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Dbinit(std::string("--add-account ") + kLevel5Login + " --level 5", std::string(kLevel5Password) + "\n");
    // The user works in the fixture's department, as the administrator does.
    Exec(qel_test::UpdateSql("USERS", {{"КодОМ", qel_test::SqlCode("0101")}}, "КодПольз.",
                             qel_test::SqlCode(kLevel5Login)));
    Exec("INSERT INTO \"" + qel_test::NativeTable("S_TABLES") + "\" VALUES (901, 'HELP07', 0)");
    Exec("INSERT INTO \"" + qel_test::NativeTable("CLOS_INF") + "\" VALUES (901, 5, " +
         qel_test::SqlBlob("<request table=\"HELP07\"><where><compare field=\"КодНацион.\" op=\"=\" value=\"4\"/>"
                           "</where></request>") +
         ")");
  }
  // Each server function the bridge is asked, with its arguments.
  void RecordServerFunctions() {
    OnApp(mwhost::evServerFunction, [this](core::TComEvent& event) {
      auto* data = event.DataAs<mwhost::TServerFunctionData>();
      std::string line = data->FuncName;
      if (data->Args)
        for (const core::Variant& arg : *data->Args) line += " " + arg.AsString();
      calls_.push_back(line);
    });
  }
  long Calls(const std::string& line) const { return std::count(calls_.begin(), calls_.end(), line); }

  void CheckTheClientAsksTheServer() {
    RecordServerFunctions();
    SignIn(kLevel5Login, kLevel5Password);
    EXPECT_EQ(Calls("load_table_restrictions 5"), 1) << "the session's level goes with the login";

    std::unique_ptr<ui::TDataSet> help = ui::CreateDataSet(Connection(), "HELP07");
    std::unique_ptr<ui::TDataSet> tables = ui::CreateDataSet(Connection(), "S_TABLES");
    const TAnswer restricted = AskRestricted(*help);
    EXPECT_TRUE(restricted.Result);
    EXPECT_TRUE(restricted.Handled);
    const TAnswer free = AskRestricted(*tables);
    EXPECT_FALSE(free.Result);
    EXPECT_FALSE(free.Handled);
    EXPECT_EQ(Calls("is_table_restrictions_exists HELP07"), 1);
    EXPECT_EQ(Calls("is_table_restrictions_exists S_TABLES"), 1);
    // An answer already given is not asked again.
    calls_.clear();
    EXPECT_TRUE(AskRestricted(*tables, true).Result);
    EXPECT_EQ(Calls("is_table_restrictions_exists S_TABLES"), 0);
  }

  Strings calls_;
};

using RestrictionHooksInProcess = RestrictionHooksOn<qel_test::TRoute::InProcess>;
using RestrictionHooksOverWebSocket = RestrictionHooksOn<qel_test::TRoute::WebSocket>;

TEST_F(RestrictionHooksInProcess, TheClientAsksTheServerAtLoginAndForATable) { CheckTheClientAsksTheServer(); }
TEST_F(RestrictionHooksOverWebSocket, TheClientAsksTheServerAtLoginAndForATable) { CheckTheClientAsksTheServer(); }

// A connection of the database itself, neither a middleware client nor the bridge's server side.
class TLocalConnection : public ui_test::TTestConnection {
 public:
  using ui_test::TTestConnection::TTestConnection;
  void* GetInterface(std::string_view iid) override {
    if (iid == ui::IMiddlewareConnection::kIID || iid == ui::ITriggerRegistry::kIID) return nullptr;
    return ui_test::TTestConnection::GetInterface(iid);
  }
};

// A table restricted on a local connection is answered there, from the connection's holder.
TEST(RestrictionHooksLocal, ALocalConnectionAnswersFromItsOwnHolder) {
  ui::Initialize();
  qel::InstallMiddlewareRestrictionHooks(true);
  {
    auto schema = qel_test::RestrictionSchema();
    TLocalConnection c(ui_test::TMode::Client, schema);
    c.Exec("INSERT INTO S_TABLES VALUES (1, 'JOURNAL');INSERT INTO CLOS_INF VALUES (1, 2, " +
           qel_test::SqlBlob("<request table=\"JOURNAL\"><where><compare field=\"ID\" op=\"=\" value=\"1\"/></where>"
                             "</request>") +
           ");");
    c.Connect();
    std::unique_ptr<ui::TDataSet> journal = ui_test::OpenTable(c, "JOURNAL");
    EXPECT_FALSE(AskRestricted(*journal).Result) << "no holder yet";
    qel::LoadTableRestrictions(c, core::Variant(3));
    const TAnswer answer = AskRestricted(*journal);
    EXPECT_TRUE(answer.Result);
    EXPECT_TRUE(answer.Handled);
  }
  qel::InstallMiddlewareRestrictionHooks(false);
  ui::Finalize();
}

}  // namespace
