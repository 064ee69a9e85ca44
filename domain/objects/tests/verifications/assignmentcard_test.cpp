// The assignment card of a verification: who assigned comes from the verifier, and a
// deadline after the verification's is asked about.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/datetime.h"
#include "object_card_session.h"
#include "qel/objects/assignmentcard.h"
#include "qel_fixture.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldvalidator.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/scriptedinteraction.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlDate;
using qel_test::SqlInt;

class AssignmentCard : public qel_test::ObjectCardSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("SB_VERIF", {{"КодПроврСб", SqlInt(1)}, {"Проверяет", SqlInt(77)},
                                {"ПроверьДо", SqlDate("2026-03-10")}}));
    Exec(InsertSql("SB_VERIF", {{"КодПроврСб", SqlInt(2)}}));
  }
  ui::TField& Field(const char* name) { return rows_->FieldByName(name); }
  // Leaves the deadline field holding the day; answer: the button of the warning, 0 none expected.
  bool DeadlineAccepted(int day, int answer) {
    Field("Дата До").set_Value(core::Variant(core::EncodeDate(2026, 3, day)));
    if (answer)
      port_->Expect(ui::TPromptKind::MessageBox, qel::SAssignmentDeadlineAfterVerification,
                    ui::TScriptedAnswer::Button(answer));
    try {
      ui::GetRecordController(rows_.get())->ValidateField(Field("Дата До"));
    } catch (const ui::EAbortValidation&) {
      return false;
    }
    return true;
  }
};

TEST_F(AssignmentCard, WhoAssignedComesFromTheVerifierUnlessSomeoneIsNamed) {
  OpenNewCard("SV_ASSIG");
  Field("КодПроврСб").set_Value(core::Variant(2));
  EXPECT_TRUE(Field("КемПоруч.").IsNull());  // a verification without a verifier
  Field("КодПроврСб").set_Value(core::Variant(1));
  EXPECT_EQ(Field("КемПоруч.").AsInteger(), 77);
  Field("КемПоруч.").set_Value(core::Variant(5));
  Field("КодПроврСб").set_Value(core::Variant(2));
  Field("КодПроврСб").set_Value(core::Variant(1));
  EXPECT_EQ(Field("КемПоруч.").AsInteger(), 5);
}

TEST_F(AssignmentCard, ADeadlineAfterTheVerificationsIsAskedAboutAndCancelRefusesIt) {
  OpenNewCard("SV_ASSIG");
  Field("КодПроврСб").set_Value(core::Variant(1));
  EXPECT_TRUE(DeadlineAccepted(10, 0));            // the verification's own deadline
  EXPECT_TRUE(DeadlineAccepted(11, ui::mrOk));     // one day later: asked, accepted
  EXPECT_FALSE(DeadlineAccepted(11, ui::mrCancel));
  // A verification without a deadline asks nothing.
  Field("КодПроврСб").set_Value(core::Variant(2));
  EXPECT_TRUE(DeadlineAccepted(20, 0));
}

}  // namespace
