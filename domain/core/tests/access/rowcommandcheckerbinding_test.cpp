#include "qel/core/rowcommandcheckerbinding.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"

namespace {

// A checker of the test that says what it stands for.
class TNamedChecker : public ui::TRowCommandAccessChecker {
 public:
  explicit TNamedChecker(std::string name) : Name(std::move(name)) {}
  void CheckAccess(ui::TDataSet&, ui::TRowCommand, bool) override {}
  std::string Name;
};

// Each table is followed by a comma and the contexts by their number, so the two rules of LC_RODST
// read {OBJECT_PERSON,LC_D_PRF,1}{PRW_PRES,2}.
std::string RuleText(const std::vector<qel::TObjectsContextRule>& rules) {
  std::string text;
  for (const qel::TObjectsContextRule& rule : rules) {
    text += "{";
    for (const std::string& table : rule.Tables) text += table + ",";
    text += std::to_string(rule.Contexts) + "}";
  }
  return text;
}

// Every checker the slots know except those the test leaves out; the context checker as
// "allowed:{rules}" or "denied:{rules}".
class CheckerBinding : public qel_test::QelSession {
 protected:
  void SetUp() override {
    QelSession::SetUp();
    qel::TRowCommandCheckerSlots& slots = qel::RowCommandCheckerSlots();
    slots.CreateChecker = [this](const std::string& name) -> std::unique_ptr<ui::TRowCommandAccessChecker> {
      // Null stands for a class the registry lacks. The name is compared at each call, so a test
      // can set it after the slots are filled.
      if (name == unknown_) return nullptr;
      return std::make_unique<TNamedChecker>(name);
    };
    // A default of allowed comes as DenyChange, one of denied as AllowExclusiveChange.
    slots.CreateContextChecker =
        [](qel::TFormContextRule rule,
           const std::vector<qel::TObjectsContextRule>& rules) -> std::unique_ptr<ui::TRowCommandAccessChecker> {
      const bool allowed = rule == qel::FormContextRule_DenyChange;
      return std::make_unique<TNamedChecker>(std::string(allowed ? "allowed:" : "denied:") + RuleText(rules));
    };
    slots.AddEventCheckers = [](ui::TRowCommandAccessCheckerList& checkers) {
      checkers.push_back(std::make_unique<TNamedChecker>("event"));
    };
    // This slot gets the whole event payload and not just the list. What it appends comes last in
    // the expected lists.
    slots.PrepareCheckers = [](ui::TGetRowCommandAccessCheckersEvent& payload) {
      payload.Checkers->push_back(std::make_unique<TNamedChecker>("prepared"));
    };
  }
  std::vector<std::string> CheckersOf(const std::string& tableOrObject) {
    std::unique_ptr<ui::TDataSet> data = Connection().CreateDataSet();
    data->SetTableName(tableOrObject);
    std::vector<std::string> names;
    // The framework adds a checker of its own to the list. The cast leaves it out, so an empty
    // result means that the binding added nothing, not that the list was empty.
    for (const auto& checker : ui::CollectRowCommandAccessCheckers(*data))
      if (auto* named = dynamic_cast<TNamedChecker*>(checker.get())) names.push_back(named->Name);
    return names;
  }
  std::string unknown_;
};

TEST_F(CheckerBinding, EachTableGetsItsCheckersBetweenTheCommonOnes) {
  struct Case {
    const char* Table;
    std::vector<std::string> Middle;  // between the two common checkers and the schema checker
    bool SchemaChecker;
  };
  // Thirteen tables, ending in a comma so that a case can append either the context number, as
  // LOC_CRDN does, or one more table first, as ADM_OKR does with SU_ADM.
  const std::string objects =
      "OBJECT_PERSON,OBJECT_EVENT,OBJECT_ORGANIZATION,OBJECT_ADDRESS,OBJECT_PHONE,"
      "OBJECT_TRANSPORT,OBJECT_WEAPON,OBJECT_DOCUMENT,OBJECT_THING,OBJECT_HANDSET,"
      "OBJECT_IP,OBJECT_URL,OBJECT_EMAIL,";
  // O_LICO and OBJECT_PERSON share their middle checkers but differ in the schema checker. The
  // prefix does not settle that, since OBJECT_SEARCH_WEAPON gets it. S_OVD shows a table with
  // nothing of its own.
  const Case cases[] = {
      {"O_LICO", {"TRowCommandPersonChangedPassportDataAccessChecker", "allowed:{SO_KLCHK,1}"}, true},
      {"OBJECT_PERSON", {"TRowCommandPersonChangedPassportDataAccessChecker", "allowed:{SO_KLCHK,1}"}, false},
      {"OBJECT_EVENT", {"event"}, false},
      {"SU_ADM", {"TRowCommandAdmProtocolAccessChecker"}, true},
      {"SB_UVD", {"TRowCommandDchRightAccessChecker"}, true},
      {"PRF_JUN", {"denied:{LC_D_PRF,1}"}, true},
      {"LC_RODST", {"denied:{OBJECT_PERSON,LC_D_PRF,1}{PRW_PRES,2}"}, true},
      {"ADM_OKR", {"denied:{" + objects + "SU_ADM,1}"}, true},
      {"LOC_CRDN", {"denied:{" + objects + "1}"}, true},
      {"OBJECT_SEARCH_WEAPON", {"TRowCommandSearchAccessChecker"}, true},
      {"DSKSTRG", {"TRCAC_DeskmenuStorage"}, true},
      {"S_OVD", {}, true},
  };
  for (const Case& c : cases) {
    // The vectors are compared whole, so order counts: SU_ADM must give the two common checkers,
    // the protocol checker, the schema checker and then the prepared one.
    std::vector<std::string> expected = {"TRowCommandNoDoubleChecker", "TRowCommandServiceRecordsAccessChecker"};
    expected.insert(expected.end(), c.Middle.begin(), c.Middle.end());
    if (c.SchemaChecker) expected.push_back("TRCAC_DBObjectContextDependent");
    expected.push_back("prepared");
    EXPECT_EQ(CheckersOf(c.Table), expected) << c.Table;
  }
}

TEST_F(CheckerBinding, AnUnknownCheckerOrEmptySlotsAddNothing) {
  // The unknown checker must drop out without leaving a gap or stopping those after it.
  unknown_ = "TRowCommandAdmProtocolAccessChecker";
  EXPECT_EQ(CheckersOf("SU_ADM"),
            (std::vector<std::string>{"TRowCommandNoDoubleChecker", "TRowCommandServiceRecordsAccessChecker",
                                      "TRCAC_DBObjectContextDependent", "prepared"}));
  // PRF_JUN would otherwise get a context checker, so its empty list shows that unfilled slots are
  // skipped, not called.
  qel::ClearRowCommandCheckerSlots();
  EXPECT_TRUE(CheckersOf("PRF_JUN").empty());
  // The framework's own checker stays first and the commands work.
  std::unique_ptr<ui::TDataSet> data = Connection().CreateDataSet();
  data->SetTableName("PRF_JUN");
  EXPECT_TRUE(ui::CheckRowCommandAccess(*data, ui::rcView));
}

}  // namespace
