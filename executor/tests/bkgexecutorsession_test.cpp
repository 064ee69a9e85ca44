// The executor's own connection, made from the job's parameters as the executor makes it
// (the ordering session's server, a one-time ticket, the executor's feature list): it
// opens no database edition, so the criminal police's description rules reach it only
// through the executor's start-up unit, and leave with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "appserverbridge/embeddedserver.h"
#include "bkgexecutor/bkgstartup.h"
#include "qel/background/bkgcomponents.h"
#include "qel/core/dbspecificity.h"
#include "qel/incidents/criminalpoliceedition.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/connection.h"
#include "ui/objectdescription.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// Adds to the session a second connection, the executor's, on the same database file. The embedded
// server's folder and database path are process-wide settings, so they are saved, pointed at the
// session and put back.
class BkgExecutorSession : public qel_test::QelSession {
 protected:
  // One operative record, 901, whose kind code 1 points to the dictionary row inserted before it.
  // The description expected below is made from these values.
  void SeedDatabase() override {
    Exec(InsertSql("S_VD_OPR", {{"КодВидаОИ", SqlInt(1)}, {"НазвВидаОИ", SqlText("Агентурная")}}));
    Exec(InsertSql("O_INFO", {{"КодОпИнф", SqlInt(901)}, {"КодОбъекта", SqlInt(801)}, {"Исход. N", SqlText("15")},
                              {"ДатаПолуч.", SqlDate("2026-02-10")}, {"КодВидаОИ", SqlInt(1)}}));
  }
  void SetUp() override {
    QelSession::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so the failure has to be
    // checked here.
    if (HasFatalFailure()) return;
    previousConfig_ = apsbridge::EmbeddedConfigFolder();
    previousDatabase_ = apsbridge::EmbeddedDatabasePath();
    apsbridge::SetEmbeddedConfigFolder(dir_);
    apsbridge::SetEmbeddedDatabasePath(db_);
  }
  void TearDown() override {
    // The executor's connection goes first, while the settings and the session it was opened on
    // still stand.
    executor_.reset();
    apsbridge::SetEmbeddedConfigFolder(previousConfig_);
    apsbridge::SetEmbeddedDatabasePath(previousDatabase_);
    QelSession::TearDown();
  }
  // The connection the executor opens for a job ordered on the session's connection.
  ui::TDravoConnection& ExecutorConnection() {
    // The parameters come from the ordering session's connection and produce a new connection,
    // which logs in on Connect. The reference returned is valid until TearDown or the next call,
    // which replaces executor_.
    std::unique_ptr<qel::TBkgDBCJavaServerParams> params = qel::CreateBkgDBCJavaServerParams(Connection());
    executor_ = params->GetBkgDBC();
    executor_->Connect();
    return *executor_;
  }
  // Runs a single start-up unit found by its slot name, so the test sees the effect of that unit
  // alone. A missing or empty slot fails the test with the name.
  static void InstallUnit(const std::string& name, bool install) {
    const auto& slots = bkgexec::BkgStartupSlots();
    auto slot = std::find_if(slots.begin(), slots.end(), [&](const bkgexec::TBkgStartupSlot& s) { return s.Name == name; });
    ASSERT_NE(slot, slots.end()) << name;
    ASSERT_NE(slot->Install, nullptr) << name << " is built";
    slot->Install(install);
  }
  static bool Describe(ui::TDravoConnection& connection, std::string& text) {
    return ui::TryGetObjectDescription(connection, "O_INFO", "КодОпИнф", core::Variant(std::int64_t{901}), text);
  }

  std::unique_ptr<ui::TDravoConnection> executor_;
  std::string previousConfig_;
  std::string previousDatabase_;
};

TEST_F(BkgExecutorSession, TheExecutorsStartUpBringsTheCrimePoliceDescriptionsToItsOwnConnection) {
  ui::TDravoConnection& executor = ExecutorConnection();
  ASSERT_TRUE(executor.Connected());
  // With no edition handler and no rule beforehand, the description found later can come only from
  // the unit.
  EXPECT_EQ(qel::FindDBSpecificityHandler(executor, qel::kCriminalPoliceEdition), nullptr)
      << "the executor's connection opens no edition";
  std::string text;
  EXPECT_FALSE(Describe(executor, text)) << "no rule before the executor's unit";

  InstallUnit("InstallGetQelCrimeObjDescrRuleHandler", true);
  EXPECT_TRUE(Describe(executor, text));
  // Traced from the seed: number 15, date 2026-02-10 written as 10.02.2026, and kind 1 resolved to
  // its name.
  EXPECT_EQ(text, "ОИ исх.N15, от 10.02.2026. Вид: Агентурная");
  ASSERT_NE(ui::GetObjectDescriptionRule("s_tp_ag"), nullptr) << "the agents' features too, by any letter case";

  InstallUnit("InstallGetQelCrimeObjDescrRuleHandler", false);
  // The connection is still open here, so it is the unit's removal and not a disconnect that takes
  // the rule away.
  EXPECT_FALSE(Describe(executor, text)) << "the executor's end removes them";
  EXPECT_EQ(ui::GetObjectDescriptionRule("O_INFO"), nullptr);
}

}  // namespace
