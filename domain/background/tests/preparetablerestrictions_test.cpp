// The table restrictions of a connection as SQL texts: a narrowed SELECT of each restricted
// table with its parameters as escaped constants, the name of a free table, "disabled" for a
// table the dictionary does not hold.
#include "qel/background/preparetablerestrictions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/events.h"
#include "qel/core/selectrestrictions.h"
#include "qel/core/tablerestrictions.h"
#include "qel_fixture.h"
#include "restriction_schema.h"
#include "testconnection.h"
#include "ui/connection.h"
#include "ui/init.h"
#include "ui/selectrestriction.h"

namespace {

// Rows of "Уровень" up to the parameter's 20, or the surname with a quote.
const char* const kRestriction =
    "<request table=\"NADZORLC\"><param name=\"LVL\" type=\"INTEGER\">20</param>"
    "<where op=\"or\"><compare field=\"Уровень\" op=\"&lt;=\" param=\"LVL\"/>"
    "<compare field=\"Фамилия\" op=\"=\" value=\"О'Нил\"/></where></request>";

class PrepareTableRestrictions : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Initialize();
    core::InstallAppEventHandler(ui::evDBFeatureCreate, onFeature_);
  }
  void TearDown() override {
    core::RemoveAppEventHandler(ui::evDBFeatureCreate, onFeature_);
    ui::Finalize();
  }
  std::unique_ptr<ui_test::TTestConnection> Connect(const std::string& features) {
    auto c = std::make_unique<ui_test::TTestConnection>(ui_test::TMode::Server, qel_test::RestrictionSchema());
    c->Exec("INSERT INTO S_TABLES VALUES (1, 'NADZORLC');INSERT INTO S_TABLES VALUES (2, 'JOURNAL');"
            "INSERT INTO CLOS_INF VALUES (1, 2, " +
            qel_test::SqlBlob(kRestriction) + ");INSERT INTO CLOS_INF VALUES (2, 2, " +
            qel_test::SqlBlob("<request table=\"JOURNAL\"/>") + ");");
    if (!features.empty()) c->set_Param(ui::kParamDBFeatures, features);
    c->Connect();
    qel::LoadTableRestrictions(*c, core::Variant(2));
    return c;
  }

  core::TEventHandler onFeature_{[](core::TComEvent& e) {
    auto* feature = e.DataAs<ui::TDBFeature>();
    if (feature->Code() == ui::kSelectRestrictionFeature) qel::InstallQelSelectRestrictions(*feature);
  }};
};

TEST_F(PrepareTableRestrictions, EachTableGetsItsNarrowedSelectItsNameOrDisabled) {
  auto c = Connect(ui::kSelectRestrictionFeature);
  qel::TTableRestrictionTexts lines{{"NADZORLC", ""}, {"JOURNAL", ""}, {"XTAB", "old"}};
  qel::PrepareTableRestrictions(*c, lines);
  ASSERT_EQ(lines.size(), 3u);
  // The declared parameter's value and the quoted constant are literals the writer escaped:
  // no parameter is left to bind, and the restriction carries the table's own name as alias.
  EXPECT_EQ(lines[0].second, "SELECT * FROM NADZORLC WHERE NADZORLC.UROVEN<=20 OR NADZORLC.FAMILIYA='О''Нил'");
  EXPECT_EQ(lines[1], (std::pair<std::string, std::string>{"JOURNAL", "JOURNAL"})) << "a request without conditions";
  EXPECT_EQ(lines[2], (std::pair<std::string, std::string>{"XTAB", qel::kTableRestrictionDisabled}));
}

TEST_F(PrepareTableRestrictions, AConnectionWithoutTheFeatureLeavesTheLinesAsTheyAre) {
  auto c = Connect("");
  qel::TTableRestrictionTexts lines{{"NADZORLC", "x"}, {"XTAB", ""}};
  const qel::TTableRestrictionTexts before = lines;
  qel::PrepareTableRestrictions(*c, lines);
  EXPECT_EQ(lines, before);
}

}  // namespace
