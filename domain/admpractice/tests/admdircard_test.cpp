// The ruling card (ADM_DIR) opened through the card shell on the in-process route: the
// destination fields by ruling kind, the transfer confirmation, the ruling's dates against
// the protocol and the case's other rulings, and the employee's abbreviated name.
#include <gtest/gtest.h>

#include "core/datetime.h"
#include "core/exceptions.h"
#include "dataschema/codevalue.h"
#include "qel/admpractice/admdircard.h"
#include "qel/admpractice/admprotocolcard.h"
#include "qel/admpractice/admprotocolcardslots.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/application.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/frameresource.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"
#include "validation_refusal.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// Checks the ruling card at three levels: through scripted card dialogs, through the record
// controller alone, and by building the form directly. In the dialog tests the answers are queued
// in the order they will be needed, and PerformRowCommand then uses them up. A save refused by a
// check shows a message box and then the card again, so a second form answer must follow, while a
// declined transfer question closes the card. The row count of ADM_DIR, which starts at one seeded
// ruling, shows whether anything was written.
constexpr std::int64_t kProtocol = 1001;            // drawn up 02.03, decided 06.03
constexpr std::int64_t kProtocolWithRuling = 1002;  // drawn up 01.03, ruling 2001 of 05.03
constexpr int kKindWithDestName = 5;                // outside group 240, destination name entered
constexpr int kKindTransfer = 12;                   // group 240, asks nothing

// Seeds two protocols and the reference rows that decide how a ruling kind behaves, and offers
// helpers to open, fill and count rulings.
class RulingCard : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // Has both dates, so a ruling of this protocol is bounded on both sides, from 02.03 to 06.03.
    Exec(InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(kProtocol)},
                              {"ДатаСостав", SqlDate("2026-03-02")},
                              {"ДатаРешен", SqlDate("2026-03-06")}}));
    // Has no decision date. Its lower limit in the tests comes from ruling 2001 of 05.03, which is
    // later than the protocol's own 01.03.
    Exec(InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(kProtocolWithRuling)}, {"ДатаСостав", SqlDate("2026-03-01")}}));
    Exec(InsertSql("ADM_DIR", {{"id_ADMDIR", SqlInt(2001)},
                               {"КодАдмНар.", SqlInt(kProtocolWithRuling)},
                               {"ДатаОпред.", SqlDate("2026-03-05")}}));
    // The flag set to 1 opens the destination name for this kind, and with no GRSPR043 row it
    // stays outside the transfer group.
    Exec(InsertSql("SPR043", {{"Наказание", SqlInt(kKindWithDestName)}, {"ПоказПримч", SqlInt(1)}}));
    // All four kinds are in the transfer group, but only 11, 144 and 145 lead to the confirmation.
    // Kind 12 is the group member that saves without a question.
    for (int kind : {11, kKindTransfer, 144, 145}) {
      Exec(InsertSql("SPR043", {{"Наказание", SqlInt(kind)}, {"ПоказПримч", SqlInt(0)}}));
      Exec(InsertSql("GRSPR043", {{"Наказание", SqlInt(kind)}, {"ГруппаЗап", SqlInt(qel::kGroupTransferRulings)}}));
    }
  }
  void TearDown() override {
    qel::AdmProtocolCardSlots().GetFIOByOper = nullptr;
    EXPECT_EQ(port_->Problems(), "");
    QelSession::TearDown();
  }

  std::unique_ptr<ui::TDataSet> Rulings() {
    auto rulings = ui::CreateDataSet(Connection(), "ADM_DIR");
    // Rulings are inserted the way the protocol's placement command offers them.
    rulings->AddAttr(qel::kPlacementDataSetAttr, core::Variant(true));
    rulings->Open();
    return rulings;
  }
  // Counts the rulings of all protocols, straight from the table, so a pending insert that was
  // never saved is not included.
  std::string Count() { return Scalar("SELECT COUNT(*) FROM " + qel_test::NativeTable("ADM_DIR")); }
  // A ruling of the protocol, filled as the person would on the card.
  static void FillTransfer(ui::TDataSet& ruling, std::int64_t id, int kind) {
    ruling.FieldByName("id_ADMDIR").set_Value(id);
    ruling.FieldByName("КодАдмНар.").set_Value(kProtocol);
    ruling.FieldByName("Определен.").set_Value(kind);
    // 03.03 lies between the protocol's 02.03 and 06.03, and the department is filled in below, so
    // the date and destination checks pass and only the transfer question can still come up.
    ruling.FieldByName("ДатаОпред.").set_Value(core::EncodeDate(2026, 3, 3));
    ruling.FieldByName("КодОМКуда").set_Value(dataschema::TCodeValue::FromHex("0101").AsVariant());
  }
};

TEST_F(RulingCard, TheKindEnablesTheDestinationAndATransferRequiresIt) {
  auto rulings = Rulings();
  const std::string caption = "Определения по протоколам";
  port_->Expect(ui::TPromptKind::ModalForm, caption, ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& form) {
                  auto& card = dynamic_cast<ui::tCommonViewEditForm&>(form);
                  ui::TDataSetRecordController& rc = *ui::GetRecordController(rulings.get());
                  // A new card: no kind, no destination.
                  EXPECT_FALSE(rc.IsFieldEnabled("КодОМКуда"));
                  EXPECT_FALSE(rc.IsFieldEnabled("КудаНаправ"));
                  auto* choice = card.FindComponentAs<ui::TDBObjectChoice>(qel::kDestDepartFrame);
                  ASSERT_NE(choice, nullptr);
                  EXPECT_NE(choice->GetRequest(qel::kDestDepartRequest), nullptr);

                  // Both kinds are set on the same open card, which shows that the two destination
                  // fields are switched again on each change of kind: 5 opens the name, 12 the
                  // department.
                  rulings->FieldByName("Определен.").set_Value(kKindWithDestName);
                  EXPECT_FALSE(rc.IsFieldEnabled("КодОМКуда"));
                  EXPECT_TRUE(rc.IsFieldEnabled("КудаНаправ"));
                  rulings->FieldByName("Определен.").set_Value(kKindTransfer);
                  EXPECT_TRUE(rc.IsFieldEnabled("КодОМКуда"));
                  EXPECT_FALSE(rc.IsFieldEnabled("КудаНаправ"));

                  // A chosen department names the destination; clearing it keeps the name.
                  rulings->FieldByName("КодОМКуда").set_Value(dataschema::TCodeValue::FromHex("0101").AsVariant());
                  EXPECT_EQ(rulings->FieldByName("КудаНаправ").AsString(), "Отдел полиции № 1");
                  // Besides checking that the name stays, this leaves a transfer without a
                  // department, which is what makes the following OK fail.
                  rulings->FieldByName("КодОМКуда").Clear();
                  EXPECT_EQ(rulings->FieldByName("КудаНаправ").AsString(), "Отдел полиции № 1");
                  // With the keys filled in, the department is the only thing the save can object
                  // to.
                  rulings->FieldByName("id_ADMDIR").set_Value(3001);
                  rulings->FieldByName("КодАдмНар.").set_Value(kProtocol);
                }));
  port_->Expect(ui::TPromptKind::MessageBox, qel::SDestDepartRequired);
  // The card comes back with what was entered before, so only the department has to be added for
  // the save to go through.
  port_->Expect(ui::TPromptKind::ModalForm, caption, ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm&) {
                  rulings->FieldByName("КодОМКуда").set_Value(dataschema::TCodeValue::FromHex("0101").AsVariant());
                }));
  EXPECT_EQ(ui::PerformRowCommand(*rulings, ui::rcInsert), ui::mrOk);
  // The seeded ruling plus 3001. Kind 12 was saved without a transfer question, as none was
  // queued.
  EXPECT_EQ(Count(), "2");

  // Outside the group the empty destination passes.
  port_->Expect(ui::TPromptKind::ModalForm, caption, ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm&) {
                  rulings->FieldByName("id_ADMDIR").set_Value(3002);
                  rulings->FieldByName("КодАдмНар.").set_Value(kProtocol);
                  rulings->FieldByName("Определен.").set_Value(kKindWithDestName);
                }));
  EXPECT_EQ(ui::PerformRowCommand(*rulings, ui::rcInsert), ui::mrOk);
  EXPECT_EQ(Count(), "3");
}

TEST_F(RulingCard, ANewTransferOfKind11_144_145AsksAndCancelClosesWritingNothing) {
  auto rulings = Rulings();
  const std::string caption = "Определения по протоколам";
  std::int64_t id = 3000;
  for (int kind : {11, 144, 145}) {
    SCOPED_TRACE(kind);
    // Raised before use, so kinds 11, 144 and 145 get ids 3001, 3002 and 3003. Then id - 3000 is
    // also the number of rows present before this kind is saved: 1, 2 and 3.
    ++id;
    port_->Expect(ui::TPromptKind::ModalForm, caption,
                  ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm&) { FillTransfer(*rulings, id, kind); }));
    // Unlike a failed check, Cancel here ends the whole command, so no further card is queued
    // after it.
    port_->Expect(ui::TPromptKind::MessageBox, qel::STransferConfirmation, ui::TScriptedAnswer::Button(ui::mrCancel));
    EXPECT_EQ(ui::PerformRowCommand(*rulings, ui::rcInsert), ui::mrCancel);
    EXPECT_EQ(Count(), std::to_string(id - 3000));  // the seeded ruling and the earlier kinds'
    // The pending insert is dropped, and declining is not reported as an error.
    EXPECT_EQ(rulings->State(), ui::dsBrowse);
    EXPECT_TRUE(ui::Application().ShownExceptions().empty());

    // The same id can be used again because the declined attempt stored nothing.
    port_->Expect(ui::TPromptKind::ModalForm, caption,
                  ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm&) { FillTransfer(*rulings, id, kind); }));
    port_->Expect(ui::TPromptKind::MessageBox, qel::STransferConfirmation, ui::TScriptedAnswer::Button(ui::mrOk));
    EXPECT_EQ(ui::PerformRowCommand(*rulings, ui::rcInsert), ui::mrOk);
  }
  EXPECT_EQ(Count(), "4");
  // The only message boxes were the three pairs of questions.
  EXPECT_EQ(port_->Shown(ui::TPromptKind::MessageBox).size(), 6u);

  // Saving the transfer again asks nothing.
  rulings->Close();
  rulings->Open();
  rulings->SyncByKeyValue("id_ADMDIR", core::Variant(std::int64_t{3001}));
  ASSERT_EQ(rulings->FieldByName("id_ADMDIR").AsInteger(), 3001);
  // Ruling 3001 is of kind 11, which asked when it was new. No message box is queued, so a
  // question now would show up as a problem.
  port_->Expect(ui::TPromptKind::ModalForm, caption, ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm&) {
                  rulings->FieldByName("Исход. N").set_Value("15/2");
                }));
  EXPECT_EQ(ui::PerformRowCommand(*rulings, ui::rcModify), ui::mrOk);
  EXPECT_EQ(
      Scalar("SELECT " + qel_test::NativeField("ADM_DIR", "Исход. N") + " FROM " + qel_test::NativeTable("ADM_DIR") +
             " WHERE " + qel_test::NativeField("ADM_DIR", "id_ADMDIR") + " = 3001"),
      "15/2");
}

TEST_F(RulingCard, ARulingDatedBeforeTheProtocolIsRefusedOnTheCard) {
  auto rulings = Rulings();
  const std::string caption = "Определения по протоколам";
  port_->Expect(ui::TPromptKind::ModalForm, caption, ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm&) {
                  FillTransfer(*rulings, 3001, kKindTransfer);
                  // Replaces the valid 03.03 from FillTransfer with the day before the protocol
                  // was drawn up on 02.03. Kind 12 keeps the transfer question out of the way.
                  rulings->FieldByName("ДатаОпред.").set_Value(core::EncodeDate(2026, 3, 1));
                }));
  port_->Expect(ui::TPromptKind::MessageBox, qel::SRulingBeforeProtocolDrawnUp);
  port_->Expect(ui::TPromptKind::ModalForm, caption, ui::TScriptedAnswer::Form(ui::mrCancel));
  EXPECT_EQ(ui::PerformRowCommand(*rulings, ui::rcInsert), ui::mrCancel);
  EXPECT_EQ(Count(), "1");
}

TEST_F(RulingCard, TheRulingDateStaysWithinTheProtocolAndAfterTheCaseRulings) {
  auto rulings = Rulings();
  // No card is opened. The controller is made for the dataset directly, so the record checks run
  // alone and nothing is stored.
  ui::TDataSetRecordController& rc = ui::CreateRecordController(*rulings);
  struct Case {
    std::int64_t protocol;
    int day;
    std::string refusal;
  };
  // Both limits are inclusive: for the first protocol days 2 and 6 pass while 1 and 7 are refused.
  // For the second, day 4 is refused because of the ruling of 05.03, whose date appears in the
  // text, and day 5 itself passes.
  const std::vector<Case> cases = {
      {kProtocol, 1, qel::SRulingBeforeProtocolDrawnUp},
      {kProtocol, 2, ""},
      {kProtocol, 6, ""},
      {kProtocol, 7, qel::SRulingAfterProtocolDecision},
      {kProtocolWithRuling, 4,
       "По данному делу об адмправонарушении есть данные о вынесении определения с более поздней датой. Вы можете "
       "вынести определение с датой не меньше 05.03.2026."},
      {kProtocolWithRuling, 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.protocol) + " " + std::to_string(c.day));
    rulings->Insert();
    rulings->FieldByName("id_ADMDIR").set_Value(3001);
    rulings->FieldByName("КодАдмНар.").set_Value(c.protocol);
    // This kind needs no department, so the date is the only possible reason for a refusal.
    rulings->FieldByName("Определен.").set_Value(kKindWithDestName);
    rulings->FieldByName("ДатаОпред.").set_Value(core::EncodeDate(2026, 3, c.day));
    EXPECT_EQ(qel_test::Refusal([&] { rc.ValidateRecord(); }), c.refusal);
    // Drops the record, so that the next case can insert with the same id 3001 from a fresh start.
    rulings->Cancel();
  }
  // The case's latest ruling itself may move earlier.
  rulings->SyncByKeyValue("id_ADMDIR", core::Variant(std::int64_t{2001}));
  // 04.03 was refused above for a new ruling of this protocol. It passes here because the only
  // later date is this ruling's own, which does not count against itself.
  rulings->Edit();
  rulings->FieldByName("ДатаОпред.").set_Value(core::EncodeDate(2026, 3, 4));
  EXPECT_EQ(qel_test::Refusal([&] { rc.ValidateRecord(); }), "");
  rulings->Cancel();
}

TEST_F(RulingCard, TheEmployeeWhoMadeTheRulingIsNamedAbbreviated) {
  // Stands in for the employee lookup: it knows number 7 and returns false for any other, which
  // means no name was found.
  qel::AdmProtocolCardSlots().GetFIOByOper = [](ui::TDravoConnection&, const core::Variant& employee,
                                                std::string& name) {
    if (employee.AsString() != "7") return false;
    name = "Петров Пётр Петрович";
    return true;
  };
  auto rulings = Rulings();
  port_->Expect(ui::TPromptKind::ModalForm, "Определения по протоколам",
                ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm&) {
                  rulings->FieldByName("ВынесОпр").set_Value("7");
                  // The full name is shortened to the surname and two initials as soon as the
                  // employee is set, without saving.
                  EXPECT_EQ(rulings->FieldByName("ОпрПринял").AsString(), "Петров П. П.");
                  // An employee who is not found must empty the name, not leave the previous
                  // employee's there.
                  rulings->FieldByName("ВынесОпр").set_Value("8");
                  EXPECT_TRUE(rulings->FieldByName("ОпрПринял").IsNull());
                }));
  ui::PerformRowCommand(*rulings, ui::rcInsert);
}

TEST_F(RulingCard, AFrameWithoutTheDestinationChoiceIsRefusedNamingIt) {
  const std::string guid = "{0D1B7E52-6C0A-4B57-9E64-5A6F3C2B1A90}";
  // The builder adds no components, so the frame lacks the destination choice that the handlers
  // look for.
  ui::RegisterFrameResource(guid, [](ui::TComponent&) {});
  auto rulings = Rulings();
  rulings->Insert();
  try {
    // The card lives inside the try block, so it is destroyed before the dataset is cancelled and
    // the frame is unregistered below.
    auto card = ui::BuildDataChangeForm(*rulings, nullptr, guid, ui::rcInsert);
    qel::InstallFormHandlers_ADM_DIR(*card);
    ADD_FAILURE() << "the card was built";
  } catch (const core::EContractFailed& e) {
    // The message has to name the missing frame, so the type of the exception alone is not enough.
    EXPECT_NE(std::string(e.what()).find(qel::kDestDepartFrame), std::string::npos) << e.what();
  }
  rulings->Cancel();
  ui::UnRegisterFrameResource(guid);
}

}  // namespace
