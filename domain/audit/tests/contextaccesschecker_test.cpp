// The row-command checker by the card a dataset is shown in: outside any card, in a section
// of a card as a detail, and in a section as related records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel/audit/contextaccesschecker.h"
#include "qel/core/rowcommandaccesscheckers.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/dbobject.h"
#include "ui/tablebrowser.h"

namespace {

using qel::FormContext_EntityDetail;
using qel::FormContextRule_AllowExclusiveChange;
using qel::FormContextRule_DenyChange;

// Gives the tests one source and one event, and a helper that asks the checker about a single
// command. The tests vary only where the event dataset is shown and which rule applies.
class ContextAccessChecker : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    Exec(qel_test::InsertSql("SOURC_SB", {{"КодИсточн", qel_test::SqlInt(501)}}));
    Exec(qel_test::InsertSql(
        "O_SOBIT",
        {{"КодСобытия", qel_test::SqlInt(601)}, {"Журнал", qel_test::SqlInt(2)}, {"N регистр", qel_test::SqlInt(1)}}));
  }
  std::unique_ptr<ui::TDataSet> Rows(const std::string& table) {
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(Connection(), table);
    rows->Open();
    return rows;
  }
  // Makes a new checker for each question, with SOURC_SB named as the object whose cards show
  // their details. Only a denial becomes false; any other exception goes through and fails the
  // test.
  static bool Allowed(qel::TFormContextRule rule, ui::TDataSet& data, ui::TRowCommand command) {
    qel::TDatasetAtDataChangeFormRowCommandAccessChecker checker(
        rule, {qel::TObjectsContextRule::Create({"SOURC_SB"}, FormContext_EntityDetail)});
    try {
      checker.CheckAccess(data, command, false);
    } catch (const ui::EAccessDenied&) {
      return false;
    }
    return true;
  }
};

struct TContextCase {
  qel::TFormContextRule Rule;
  ui::TRowCommand Command;
  bool Allowed;
};

// With no card around the dataset the two rules are opposites for changes: the exclusive rule
// refuses insert, modify and delete, the denying one has no card to act on and lets modify and
// delete pass. Viewing is allowed under the exclusive rule too.
TEST_F(ContextAccessChecker, OutsideAnyCardOnlyTheDenyingRuleLetsChangesThrough) {
  std::unique_ptr<ui::TDataSet> events = Rows("O_SOBIT");
  const std::vector<TContextCase> cases = {
      {FormContextRule_AllowExclusiveChange, ui::rcView, true},
      {FormContextRule_AllowExclusiveChange, ui::rcInsert, false},
      {FormContextRule_AllowExclusiveChange, ui::rcModify, false},
      {FormContextRule_AllowExclusiveChange, ui::rcDelete, false},
      {FormContextRule_DenyChange, ui::rcModify, true},
      {FormContextRule_DenyChange, ui::rcDelete, true},
  };
  for (const TContextCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Rule) + " " + std::to_string(c.Command));
    EXPECT_EQ(Allowed(c.Rule, *events, c.Command), c.Allowed);
  }
}

TEST_F(ContextAccessChecker, InACardsSectionTheDetailAndTheRelationAreToldApart) {
  std::unique_ptr<ui::TDataSet> sources = Rows("SOURC_SB");
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*sources, nullptr, {}, ui::rcModify);
  ASSERT_NE(card, nullptr);
  // The card takes the section over and the section takes the dataset, so the plain pointer and
  // the reference below hold only while the card lives.
  auto* section = card->Root().Add(std::make_unique<ui::TSection_Browser>("Section_Events"));
  section->SetDataSet(Rows("O_SOBIT"));
  ui::TDataSet& events = *section->DataSet();
  EXPECT_FALSE(Allowed(FormContextRule_DenyChange, events, ui::rcModify)) << "a detail of the card";
  EXPECT_TRUE(Allowed(FormContextRule_DenyChange, events, ui::rcView));
  EXPECT_TRUE(Allowed(FormContextRule_AllowExclusiveChange, events, ui::rcModify));
  // This attribute alone turns the same dataset in the same section from a detail into related
  // records, and both rules then give the opposite answer for changes: modify was denied under the
  // denying rule and is now allowed.
  events.set_Attr(qel::kAttrRelationsChangeable, core::Variant(true));
  EXPECT_TRUE(Allowed(FormContextRule_DenyChange, events, ui::rcModify)) << "related records";
  EXPECT_FALSE(Allowed(FormContextRule_AllowExclusiveChange, events, ui::rcDelete));
}

TEST_F(ContextAccessChecker, ATableGetsOneContextOnly) {
  qel::TDatasetAtDataChangeFormRowCommandAccessChecker checker(FormContextRule_DenyChange, {});
  checker.PutControlContext("SO_KLCHK", FormContext_EntityDetail);
  std::uint8_t contexts = 0;
  // The table was entered in capitals and is found in lower case, so names are compared without
  // regard to case.
  ASSERT_TRUE(checker.TryGetControlContext("so_klchk", contexts));
  EXPECT_EQ(contexts, FormContext_EntityDetail);
  // A second entry is refused even when it repeats the same context; the first one is neither
  // replaced nor merged.
  EXPECT_THROW(checker.PutControlContext("SO_KLCHK", FormContext_EntityDetail), core::EContractFailed);
  EXPECT_FALSE(checker.TryGetControlContext("SOURC_SB", contexts));
}

}  // namespace
