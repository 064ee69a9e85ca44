// The checks of a protocol used as ground for criminal responsibility: the punishment test
// by record groups, the protocol's use by an appeal to court, and the two bases that ask
// before such a protocol gets a punishment that does not allow it.
#include <gtest/gtest.h>

#include "qel/admpractice/admprotocolcard.h"
#include "qel/admpractice/criminalrespchecks.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/application.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;

// The punishment codes get their meaning in these tests from the group rows that SeedDatabase
// writes for them, so a code and its group must be changed together.
constexpr int kAllowed = 20;      // group 274
constexpr int kCrime = 21;        // group 227
constexpr int kPunished = 22;     // no group
constexpr int kPurposeCrime = 5;  // GR_CELSUD group 276
// Seeded with group 272, so the negative case is a purpose that has a group, though not the one
// looked for.
constexpr int kPurposeOther = 6;

// Seeds punishments, purposes and appeals so that the three checks can be tried one by one: the
// punishment test as a plain function, the use of a protocol on an open dataset, and the two bases
// through small subclasses defined below. Questions to the person are scripted on port_ before the
// action that raises them, and the answer decides whether the value is taken. A prompt that does
// not fit the script is left for TearDown to report.
class CriminalResp : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    // The third code gets a row here and none in GRSPR043, which makes it the punishment outside
    // both groups.
    for (int code : {kAllowed, kCrime, kPunished}) Exec(InsertSql("SPR043", {{"Наказание", SqlInt(code)}}));
    Exec(InsertSql("GRSPR043", {{"Наказание", SqlInt(kAllowed)}, {"ГруппаЗап", SqlInt(274)}}));
    Exec(InsertSql("GRSPR043", {{"Наказание", SqlInt(kCrime)}, {"ГруппаЗап", SqlInt(227)}}));
    Exec(InsertSql("GR_CELSUD", {{"КодЦелиОбрВСуд", SqlInt(kPurposeCrime)}, {"ГруппаЗап", SqlInt(276)}}));
    Exec(InsertSql("GR_CELSUD", {{"КодЦелиОбрВСуд", SqlInt(kPurposeOther)}, {"ГруппаЗап", SqlInt(272)}}));
    // Three protocols for three outcomes: 1001 has an appeal with the purpose of group 276, 1002
    // an appeal with another purpose, and 1003 no appeal.
    for (std::int64_t protocol : {1001, 1002, 1003}) Exec(InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(protocol)}}));
    Exec(
        InsertSql("APPEAL_SUD",
                  {{"id_APPEAL", SqlInt(1)}, {"КодАдмНар.", SqlInt(1001)}, {"КодЦелиОбрВСуд", SqlInt(kPurposeCrime)}}));
    Exec(
        InsertSql("APPEAL_SUD",
                  {{"id_APPEAL", SqlInt(2)}, {"КодАдмНар.", SqlInt(1002)}, {"КодЦелиОбрВСуд", SqlInt(kPurposeOther)}}));
  }
  void TearDown() override {
    // Read before the base teardown, while the port still belongs to the running test, so a
    // leftover is charged to the test that caused it.
    EXPECT_EQ(port_->Problems(), "");
    QelSession::TearDown();
  }
};

// Asks with a prefix before the reason; the check applies while Needed holds.
class TTestPunishmentChoice : public qel::TObjChHAdmProtocolForCriminalResp_Base {
 public:
  using TObjChHAdmProtocolForCriminalResp_Base::TObjChHAdmProtocolForCriminalResp_Base;
  // Public, so that a test can switch the check off while the card is open.
  bool Needed = true;

 protected:
  bool IsCheckNeeded() override { return Needed; }
  // The prefix becomes part of the expected prompt text, which proves that the question shown
  // comes from this override and that the reason is passed to it.
  std::string GetQuestion(const std::string& reason) override { return "Выбрать? " + reason; }
};

// Guards the ruling kind of an ADM_DIR record.
class TTestGuard : public qel::TFVAdmProtocolForCriminalResp_Base {
 public:
  using TFVAdmProtocolForCriminalResp_Base::TFVAdmProtocolForCriminalResp_Base;

 protected:
  std::string GetGuardedFieldName() override { return "Определен."; }
  // With the check needed for any record, the outcome depends just on the field, its value and
  // whether the person is leaving it.
  bool IsCheckNeeded(ui::TDataSet&) override { return true; }
  // The field holds the punishment code itself, so no translation is needed before the group test.
  core::Variant GetGuardedValue(ui::TField& field) override { return field.Value(); }
};

TEST_F(CriminalResp, ThePunishmentTestGivesTheReasonByGroup) {
  struct Case {
    int punishment;
    bool allowed;
    std::string reason;
  };
  // Code 20 is in group 274 and is allowed with no reason. Code 21 is in group 227 and is refused
  // as meaning a crime. Code 22 is in neither and is refused as a punishment already imposed.
  for (const Case& c : {Case{kAllowed, true, ""}, Case{kCrime, false, qel::SPunishmentMeansCrime},
                        Case{kPunished, false, qel::SPunishmentAlreadyImposed}}) {
    SCOPED_TRACE(c.punishment);
    // Declared anew for each case, so a text left by the case before cannot pass for this one's
    // reason.
    std::string reason;
    EXPECT_EQ(qel::IsPunishmentAllowedForCriminalResp(Connection(), core::Variant(c.punishment), reason), c.allowed);
    EXPECT_EQ(reason, c.reason);
  }
}

TEST_F(CriminalResp, AProtocolIsUsedWhenAnAppealOfItsPurposeGroupNamesIt) {
  auto protocols = ui::CreateDataSet(Connection(), "SU_ADM");
  protocols->Open();
  for (auto [protocol, used] : std::vector<std::pair<std::int64_t, bool>>{{1001, true}, {1002, false}, {1003, false}}) {
    protocols->SyncByKeyValue("КодАдмНар.", core::Variant(protocol));
    // Stops the test if the dataset is not on the wanted protocol; the check reads the current row
    // and would otherwise judge a different one.
    ASSERT_EQ(protocols->FieldByName("КодАдмНар.").AsInteger(), protocol);
    EXPECT_EQ(qel::IsAdmProtocolUsedForCriminalResp(*protocols), used) << protocol;
  }
  // A record just inserted has no protocol number yet, and the answer must be no rather than an
  // error.
  protocols->Insert();
  EXPECT_FALSE(qel::IsAdmProtocolUsedForCriminalResp(*protocols));
  protocols->Cancel();
}

TEST_F(CriminalResp, TheChoiceAsksBeforeAPunishmentThatDoesNotAllowIt) {
  auto rulings = ui::CreateDataSet(Connection(), "ADM_DIR");
  rulings->AddAttr(qel::kPlacementDataSetAttr, core::Variant(true));  // as the placement command offers them
  rulings->Open();
  // The script is only registered here. It runs inside PerformRowCommand at the end of the test,
  // when the card opens, and that is why the message boxes can still be queued after it.
  port_->Expect(ui::TPromptKind::ModalForm, "Определения по протоколам",
                ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                  auto* choice = form.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_PlacementKind");
                  ASSERT_NE(choice, nullptr);
                  // Attaches the handler to the choice already on the card; the EnterKeyValue
                  // calls that follow go through it. The pointer is kept to reach Needed.
                  auto* handler = new TTestPunishmentChoice(*choice);
                  ui::TField& kind = rulings->FieldByName("Определен.");
                  choice->EnterKeyValue(core::Variant(kAllowed));  // asks nothing
                  EXPECT_EQ(kind.AsInteger(), kAllowed);
                  // Answering No aborts the entry by an exception, and the field keeps the earlier
                  // code 20 instead of becoming empty or taking 21.
                  EXPECT_THROW(choice->EnterKeyValue(core::Variant(kCrime)), ui::EAbort);  // No
                  EXPECT_EQ(kind.AsInteger(), kAllowed);
                  // The same kind of question answered Yes lets the value through, even though the
                  // punishment test refuses it.
                  choice->EnterKeyValue(core::Variant(kPunished));  // Yes
                  EXPECT_EQ(kind.AsInteger(), kPunished);
                  handler->Needed = false;
                  // Code 21 was refused a moment ago; with Needed off it is taken without a
                  // prompt, and none is scripted for it.
                  choice->EnterKeyValue(core::Variant(kCrime));  // not asked
                  EXPECT_EQ(kind.AsInteger(), kCrime);
                }));
  // Asked while the card is open, in this order.
  port_->Expect(ui::TPromptKind::MessageBox, std::string("Выбрать? ") + qel::SPunishmentMeansCrime,
                ui::TScriptedAnswer::Button(ui::mrNo));
  port_->Expect(ui::TPromptKind::MessageBox, std::string("Выбрать? ") + qel::SPunishmentAlreadyImposed,
                ui::TScriptedAnswer::Button(ui::mrYes));
  // Opens the card and so runs the script above, with its two questions.
  ui::PerformRowCommand(*rulings, ui::rcInsert);
}

TEST_F(CriminalResp, TheValidatorAsksOnlyWhenThePersonLeavesTheGuardedField) {
  auto rulings = ui::CreateDataSet(Connection(), "ADM_DIR");
  rulings->AddAttr(qel::kPlacementDataSetAttr, core::Variant(true));  // as the placement command offers them
  rulings->Open();
  // The controller has to exist first, since the validator is created on it.
  ui::TDataSetRecordController& rc = ui::CreateRecordController(*rulings);
  auto& guard = ui::CreateValidator<TTestGuard>(rc);
  rulings->Insert();
  ui::TField& kind = rulings->FieldByName("Определен.");
  // The reason and the question are joined by a single carriage return, and the port is given the
  // full text, so the separator matters.
  const std::string question = std::string(qel::SPunishmentMeansCrime) + "\rПродолжить сохранение записи?";
  struct Case {
    int punishment;
    bool onLeave;
    int answer;  // mrNone: not asked
    bool refused;
  };
  // An allowed code passes in silence when the person leaves the field. Code 21 passes in silence
  // in the final check, asks on leaving, and is refused there after No. The answer mrNone marks
  // the rows where no prompt is due.
  for (const Case& c : {Case{kAllowed, true, ui::mrNone, false}, Case{kCrime, false, ui::mrNone, false},
                        Case{kCrime, true, ui::mrYes, false}, Case{kCrime, true, ui::mrNo, true}}) {
    SCOPED_TRACE(std::to_string(c.punishment) + (c.onLeave ? " leaving" : " final"));
    kind.set_Value(c.punishment);
    if (c.answer != ui::mrNone)
      port_->Expect(ui::TPromptKind::MessageBox, question, ui::TScriptedAnswer::Button(c.answer));
    bool refused = false;
    try {
      guard.DoValidateField(kind, true, c.onLeave);
    } catch (const ui::EAbortValidation& e) {
      refused = true;
      // The refusal carries an empty message: the person has already seen the reason in the
      // question.
      EXPECT_STREQ(e.what(), "");
    }
    EXPECT_EQ(refused, c.refused);
  }
  // Another field is not guarded.
  guard.DoValidateField(rulings->FieldByName("Исход. N"), true, true);
  rulings->Cancel();
}

}  // namespace
