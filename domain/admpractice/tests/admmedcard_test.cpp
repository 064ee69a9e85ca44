// The medical examination card (ADM_MED) opened through the card shell on the in-process
// route: the act against the direction protocol and the refusal, the drug-intoxication
// virtual field against the stored drug kinds, the questions before findings are deleted,
// the drug-kinds browser and the refusal of examinations for organisations.
#include <gtest/gtest.h>

#include <string>

#include "core/events.h"
#include "core/exceptions.h"
#include "qel/admpractice/admmedcard.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/application.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"
#include "ui/tablebrowser.h"
#include "validation_refusal.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;

// Follows an examination through its card, from field switching and record checks to the questions
// asked before findings are deleted. Two datasets are involved: the ADM_MED row, and a virtual one
// on the card that holds the drug-intoxication flag, whose starting value comes from the MED_DRUG
// rows. Tests change both inside the card's scripted answer, then compare the open card with what
// the tables hold. A second fixture places the examinations inside a protocol's card, where the
// row-command checker decides by the protocol's offender category. Dialog answers are queued
// before the command that needs them.
const char* const kMedCardCaption = "Медицинское освидетельствование";
constexpr std::int64_t kPersonProtocol = 1001;        // offender category 1: persons
constexpr std::int64_t kOrganisationProtocol = 1002;  // offender category 2: organisations
constexpr std::int64_t kAlcoholExamination = 3001;    // act with alcohol, no drug kinds
constexpr std::int64_t kDrugExamination = 3002;       // act with one drug kind

// Seeds one protocol of a person and one of an organisation, with two examinations of the person,
// and holds helpers that read either the open card or the stored rows.
class MedicalExaminationCard : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // A protocol carries only its category. Whether that means a person or an organisation is
    // looked up in these rows, 1 giving 1 and 2 giving 2.
    Exec(InsertSql("S_NARADM", {{"Категория", SqlInt(1)}, {"КатгОбъект", SqlInt(1)}}));
    Exec(InsertSql("S_NARADM", {{"Категория", SqlInt(2)}, {"КатгОбъект", SqlInt(2)}}));
    Exec(InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(kPersonProtocol)}, {"Категория", SqlInt(1)}}));
    Exec(InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(kOrganisationProtocol)}, {"Категория", SqlInt(2)}}));
    Exec(InsertSql("ADM_MED", {{"КодМедОсв", SqlInt(kAlcoholExamination)},
                               {"КодАдмНар.", SqlInt(kPersonProtocol)},
                               {"СостПрот", SqlInt(1)},
                               {"СостАкт", SqlInt(1)},
                               {"АлкОпьян", SqlInt(1)}}));
    // No finding is stored on the row itself. The MED_DRUG row below is the only thing that makes
    // the card show drug intoxication.
    Exec(InsertSql("ADM_MED", {{"КодМедОсв", SqlInt(kDrugExamination)},
                               {"КодАдмНар.", SqlInt(kPersonProtocol)},
                               {"СостПрот", SqlInt(1)},
                               {"СостАкт", SqlInt(1)}}));
    Exec(InsertSql("MED_DRUG", {{"id_MED_DRUG", SqlInt(1)}, {"КодМедОсв", SqlInt(kDrugExamination)}}));
  }
  void TearDown() override {
    EXPECT_EQ(port_->Problems(), "");
    QelSession::TearDown();
  }
  std::unique_ptr<ui::TDataSet> Examinations() {
    auto rows = ui::CreateDataSet(Connection(), "ADM_MED");
    rows->Open();
    return rows;
  }
  // Reads the table and not the open dataset, so unsaved changes on a card do not show. Flags come
  // back as the text 1 or 0.
  std::string Stored(std::int64_t examination, const std::string& field) {
    return Scalar("SELECT " + qel_test::NativeField("ADM_MED", field) + " FROM " + qel_test::NativeTable("ADM_MED") +
                  " WHERE " + qel_test::NativeField("ADM_MED", "КодМедОсв") + " = " + std::to_string(examination));
  }
  std::string DrugKinds(std::int64_t examination) {
    return Scalar("SELECT COUNT(*) FROM " + qel_test::NativeTable("MED_DRUG") + " WHERE " +
                  qel_test::NativeField("MED_DRUG", "КодМедОсв") + " = " + std::to_string(examination));
  }
  // Opens the card of the examination (modify) or a new one and runs step on it.
  void OnCard(ui::TDataSet& rows, ui::TRowCommand command, const std::function<void(ui::tCommonViewEditForm&)>& step,
              int result = ui::mrCancel) {
    // The step runs while PerformRowCommand has the card open. With the default cancel nothing it
    // sets is stored, so tests that need the command's result queue their own answers instead.
    port_->Expect(ui::TPromptKind::ModalForm, kMedCardCaption, ui::TScriptedAnswer::Form(result, [&](ui::TForm& form) {
                    step(dynamic_cast<ui::tCommonViewEditForm&>(form));
                  }));
    ui::PerformRowCommand(rows, command);
  }
  // The drug flag is not reached through the ADM_MED dataset. The card holds it in a separate
  // dataset, found through a link component, so it exists only while the card does.
  static ui::TDataSet& VirtualFields(ui::tCommonViewEditForm& card) {
    auto* link = card.FindComponentAs<ui::TDataSetComponent>(qel::kDrugIntoxicationLink);
    EXPECT_NE(link, nullptr);
    return *link->DataSet();
  }
  static void SetDrugs(ui::tCommonViewEditForm& card, bool on) {
    ui::TDataSet& fields = VirtualFields(card);
    // The first change has to open the record for editing. Later calls on the same card find it
    // already in edit and must not start again.
    if (fields.State() == ui::dsBrowse) fields.Edit();
    fields.FieldByName(qel::kDrugIntoxicationField).set_Value(on);
  }
  static bool Drugs(ui::tCommonViewEditForm& card) {
    return VirtualFields(card).FieldByName(qel::kDrugIntoxicationField).AsBoolean();
  }
  // Runs the same record checks without closing the card, giving the refusal text, or an empty
  // string when the record passes. The controller is taken from the dataset, so this is called
  // from inside a card step.
  static std::string Validate(ui::TDataSet& rows) {
    return qel_test::Refusal([&] { ui::GetRecordController(&rows)->ValidateRecord(); });
  }
  void Find(ui::TDataSet& rows, std::int64_t examination) {
    // The modify command works on the current record, so the position is set first and then
    // verified, as a missed lookup would open another examination.
    rows.SyncByKeyValue("КодМедОсв", core::Variant(examination));
    ASSERT_EQ(rows.FieldByName("КодМедОсв").AsInteger(), examination);
  }
};

TEST_F(MedicalExaminationCard, TheActNeedsTheDirectionProtocolAndNoRefusal) {
  auto rows = Examinations();
  OnCard(*rows, ui::rcInsert, [&](ui::tCommonViewEditForm&) {
    rows->FieldByName("КодМедОсв").set_Value(std::int64_t{3003});
    rows->FieldByName("КодАдмНар.").set_Value(kPersonProtocol);
    struct Case {
      bool protocol, refusal, act;
      std::string refused;
    };
    // An act needs the protocol present and the refusal absent, and the first two rows break one
    // condition each. The last row shows that a refusal without an act is accepted even with no
    // protocol.
    for (const Case& c : std::vector<Case>{{false, false, true, qel::SActNeedsProtocolAndConsent},
                                           {true, true, true, qel::SActNeedsProtocolAndConsent},
                                           {true, false, true, ""},
                                           {false, true, false, ""}}) {
      SCOPED_TRACE(std::to_string(c.protocol) + std::to_string(c.refusal) + std::to_string(c.act));
      rows->FieldByName("СостПрот").set_Value(c.protocol);
      rows->FieldByName("Отказ").set_Value(c.refusal);
      rows->FieldByName("СостАкт").set_Value(c.act);
      EXPECT_EQ(Validate(*rows), c.refused);
    }
    // The cases above compare against the constant and would pass with any wording, so the text
    // itself is fixed here, character for character.
    EXPECT_EQ(qel::SActNeedsProtocolAndConsent,
              std::string("Акт медицинского освидетельствования можетбыть составлен только при наличии протокола о "
                          "направлении на медицинское освидетельствование и согласия Лица-нарушителя."));
  });
}

TEST_F(MedicalExaminationCard, AProtocolChoiceRefusedForItsOffenderSaysTheExaminationIsForPersons) {
  // Stands for the choice's own check of the chosen protocol, installed before the card's.
  OnApp(ui::evEditFramePrepared, [](core::TComEvent& event) {
    core::PassEvent(event);
    auto* prepared = event.DataAs<ui::TEditFramePreparedEvent>();
    // The event comes for other frames too, so only the protocol choice gets the refusing handler.
    if (!prepared || !prepared->Frame || prepared->Frame->Name() != "DBEditFrame_AdmProtocol") return;
    // Lets the remaining handlers run and then refuses with a text of its own, which the test
    // expects to see replaced.
    core::InstallEventHandler(prepared->Frame, ui::evChoiceValidateField, core::TEventHandler([](core::TComEvent& e) {
                                core::PassEvent(e);
                                throw ui::EAbortValidation("Протокол не подходит.");
                              }));
  });
  auto rows = Examinations();
  OnCard(*rows, ui::rcInsert, [&](ui::tCommonViewEditForm& card) {
    auto* choice = card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_AdmProtocol");
    ASSERT_NE(choice, nullptr);
    // The validation event is sent to the choice directly, with no protocol actually picked. The
    // card must turn the choice's refusal into its own text about persons.
    ui::TChoiceValidateFieldEvent validate{choice, nullptr};
    EXPECT_EQ(qel_test::Refusal([&] { core::SendEvent(choice, ui::evChoiceValidateField, &validate); }),
              qel::SMedicalDataOnlyForPerson);
  });
}

TEST_F(MedicalExaminationCard, DrugIntoxicationNeedsADrugKindAndIsReadFromTheStoredKinds) {
  auto rows = Examinations();
  OnCard(*rows, ui::rcInsert, [&](ui::tCommonViewEditForm& card) {
    EXPECT_FALSE(Drugs(card));
    rows->FieldByName("КодМедОсв").set_Value(std::int64_t{3003});
    // Protocol and act are both set, so the rule about the act is met and only the drug-kind rule
    // can refuse.
    rows->FieldByName("СостПрот").set_Value(true);
    rows->FieldByName("СостАкт").set_Value(true);
    SetDrugs(card, true);
    // The new examination has no MED_DRUG rows, so switching the flag on is refused and switching
    // it off again lifts the refusal with nothing else changed.
    EXPECT_EQ(Validate(*rows), qel::SDrugKindRequired);
    SetDrugs(card, false);
    EXPECT_EQ(Validate(*rows), "");
  });
  // The stored examinations show where the flag starts: on for the one with a drug kind, which
  // also passes validation, and off for the one with alcohol only.
  Find(*rows, kDrugExamination);
  OnCard(*rows, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    EXPECT_TRUE(Drugs(card));
    EXPECT_EQ(Validate(*rows), "");
  });
  Find(*rows, kAlcoholExamination);
  OnCard(*rows, ui::rcModify, [&](ui::tCommonViewEditForm& card) { EXPECT_FALSE(Drugs(card)); });
}

TEST_F(MedicalExaminationCard, SwitchingDrugIntoxicationOffAsksBeforeTheKindsAreDeleted) {
  auto rows = Examinations();
  Find(*rows, kDrugExamination);
  // The queue holds two full rounds of card and question. The first question is declined and the
  // second accepted, all within a single modify command.
  port_->Expect(ui::TPromptKind::ModalForm, kMedCardCaption, ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& form) {
                  SetDrugs(dynamic_cast<ui::tCommonViewEditForm&>(form), false);
                }));
  port_->Expect(ui::TPromptKind::MessageBox, qel::SDrugKindsWillBeDeleted, ui::TScriptedAnswer::Button(ui::mrCancel));
  // Cancel keeps the card open with the person's data.
  port_->Expect(ui::TPromptKind::ModalForm, kMedCardCaption, ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& form) {
                  // Declining keeps the flag off as the person left it, and the stored drug kind
                  // is still there, so pressing OK again brings the same question back.
                  EXPECT_FALSE(Drugs(dynamic_cast<ui::tCommonViewEditForm&>(form)));
                  EXPECT_EQ(DrugKinds(kDrugExamination), "1");
                }));
  port_->Expect(ui::TPromptKind::MessageBox, qel::SDrugKindsWillBeDeleted, ui::TScriptedAnswer::Button(ui::mrOk));
  EXPECT_EQ(ui::PerformRowCommand(*rows, ui::rcModify), ui::mrOk);
  // The drug kinds go only with the accepted save, and the act itself stays.
  EXPECT_EQ(DrugKinds(kDrugExamination), "0");
  EXPECT_EQ(Stored(kDrugExamination, "СостАкт"), "1");
}

TEST_F(MedicalExaminationCard, ClearingTheActAsksAndCancelKeepsEveryFinding) {
  auto rows = Examinations();
  Find(*rows, kAlcoholExamination);
  port_->Expect(ui::TPromptKind::ModalForm, kMedCardCaption, ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& form) {
                  auto& card = dynamic_cast<ui::tCommonViewEditForm&>(form);
                  ui::TDataSetRecordController& rc = *ui::GetRecordController(rows.get());
                  EXPECT_TRUE(rc.IsFieldEnabled("АлкОпьян"));
                  // Switching the act off only disables the findings. They keep their values on
                  // the card until the deletion has been confirmed, which is what lets Cancel
                  // preserve them.
                  rows->FieldByName("СостАкт").set_Value(false);
                  // The findings are disabled with the act, not cleared.
                  EXPECT_FALSE(rc.IsFieldEnabled("АлкОпьян"));
                  EXPECT_FALSE(rc.IsFieldEnabled("ИноеОпьян"));
                  // The drug flag has a controller of its own, since it belongs to the virtual
                  // dataset, and it must follow the act on the ADM_MED row.
                  EXPECT_FALSE(ui::GetRecordController(&VirtualFields(card))->IsFieldEnabled("НаркОпьян"));
                  EXPECT_TRUE(rows->FieldByName("АлкОпьян").AsBoolean());
                }));
  port_->Expect(ui::TPromptKind::MessageBox, qel::SActDataWillBeDeleted, ui::TScriptedAnswer::Button(ui::mrCancel));
  // After the declined question the card shows the act still off and the alcohol finding still on.
  // Cancelling this second card then ends the command.
  port_->Expect(ui::TPromptKind::ModalForm, kMedCardCaption, ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm&) {
                  EXPECT_TRUE(rows->FieldByName("АлкОпьян").AsBoolean());
                  EXPECT_FALSE(rows->FieldByName("СостАкт").AsBoolean());
                }));
  EXPECT_EQ(ui::PerformRowCommand(*rows, ui::rcModify), ui::mrCancel);
  // Both stored flags are unchanged, although the card had the act switched off when it was
  // cancelled.
  EXPECT_EQ(Stored(kAlcoholExamination, "СостАкт"), "1");
  EXPECT_EQ(Stored(kAlcoholExamination, "АлкОпьян"), "1");

  // OK clears the findings with the act.
  Find(*rows, kAlcoholExamination);
  port_->Expect(ui::TPromptKind::ModalForm, kMedCardCaption, ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm&) {
                  rows->FieldByName("СостАкт").set_Value(false);
                }));
  port_->Expect(ui::TPromptKind::MessageBox, qel::SActDataWillBeDeleted, ui::TScriptedAnswer::Button(ui::mrOk));
  EXPECT_EQ(ui::PerformRowCommand(*rows, ui::rcModify), ui::mrOk);
  EXPECT_EQ(Stored(kAlcoholExamination, "СостАкт"), "0");
  // The finding was never touched on the card, so the confirmed save is what cleared it together
  // with the act.
  EXPECT_EQ(Stored(kAlcoholExamination, "АлкОпьян"), "0");
}

TEST_F(MedicalExaminationCard, TheDrugKindsBrowserIsEditableOnlyWithTheActAndDrugIntoxication) {
  auto rows = Examinations();
  Find(*rows, kAlcoholExamination);
  OnCard(*rows, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    auto* browser = card.FindComponentAs<ui::TTableBrowser>(qel::kDrugKindsBrowser);
    ASSERT_NE(browser, nullptr);
    // This examination has an act but no drug kinds, so the flag starts off and the browser starts
    // read-only.
    EXPECT_TRUE(browser->ReadOnly);
    // Both conditions are changed on one open card, which shows that the browser follows each
    // change at once. Switching the act off and on again makes it editable without touching the
    // flag, so the flag keeps its value meanwhile.
    SetDrugs(card, true);
    EXPECT_FALSE(browser->ReadOnly);
    rows->FieldByName("СостАкт").set_Value(false);
    EXPECT_TRUE(browser->ReadOnly);
    rows->FieldByName("СостАкт").set_Value(true);
    EXPECT_FALSE(browser->ReadOnly);
    SetDrugs(card, false);
    EXPECT_TRUE(browser->ReadOnly);
  });
}

// A protocol card showing the protocol's examinations in a browser, as the protocol card's
// section does.
class ExaminationsOfAProtocol : public MedicalExaminationCard {
 protected:
  const std::string kFrame = "{9E3F6A2C-71B4-4D0E-8C55-2F1A7B3D9E64}";
  // The base fixture is set up first and the frame is registered on top of it. TearDown undoes
  // this in reverse order.
  void SetUp() override {
    MedicalExaminationCard::SetUp();
    // The frame holds nothing but a browser, whose name InsideProtocolCard uses to find it again.
    ui::RegisterFrameResource(kFrame, [](ui::TComponent& root) {
      root.Add(std::make_unique<ui::TTableBrowser>("TableBrowser_Examinations"));
    });
  }
  void TearDown() override {
    ui::UnRegisterFrameResource(kFrame);
    MedicalExaminationCard::TearDown();
  }
  // Runs step with the examinations' dataset shown inside the card of the protocol.
  void InsideProtocolCard(std::int64_t protocol, const std::function<void(ui::TDataSet&)>& step) {
    auto protocols = ui::CreateDataSet(Connection(), "SU_ADM");
    protocols->Open();
    // Puts the protocol dataset on the wanted record before the card is built around it.
    protocols->SyncByKeyValue("КодАдмНар.", core::Variant(protocol));
    // The card is built directly and never shown, so no dialog answer is queued for it.
    auto card = ui::BuildDataChangeForm(*protocols, nullptr, kFrame, ui::rcView);
    auto* browser = card->FindComponentAs<ui::TTableBrowser>("TableBrowser_Examinations");
    ASSERT_NE(browser, nullptr);
    // The browser takes over the dataset, so the reference given to step is good only during the
    // call: the card and its contents go when this method returns.
    browser->SetDataSet(ui::CreateDataSet(Connection(), "ADM_MED"));
    browser->DataSet()->Open();
    step(*browser->DataSet());
  }
};

TEST_F(ExaminationsOfAProtocol, AnOrganisationsProtocolAllowsOnlyViewing) {
  InsideProtocolCard(kOrganisationProtocol, [&](ui::TDataSet& examinations) {
    qel::TRCAC_ADM_MED checker;
    // The four commands that would change data are refused with the same text, and viewing is
    // checked separately below.
    for (ui::TRowCommand command : {ui::rcCopy, ui::rcInsert, ui::rcModify, ui::rcDelete}) {
      SCOPED_TRACE(static_cast<int>(command));
      try {
        checker.CheckAccess(examinations, command, false);
        ADD_FAILURE() << "allowed";
      } catch (const ui::EAccessDenied& e) {
        EXPECT_EQ(std::string(e.what()), qel::SMedicalDataOnlyForPerson);
      }
    }
    EXPECT_NO_THROW(checker.CheckAccess(examinations, ui::rcView, false));
    // The checker is bound to the table: a row command on the browser is refused with the text.
    port_->Expect(ui::TPromptKind::MessageBox, qel::SMedicalDataOnlyForPerson);
    // Goes through the ordinary command route instead of calling the checker. The refusal becomes
    // a message box, no card opens, and the dataset stays in browse state.
    ui::PerformRowCommand(examinations, ui::rcInsert);
    EXPECT_EQ(examinations.State(), ui::dsBrowse);
  });
  // The same setup with a person's protocol lets all five commands through, so the refusals above
  // come from the offender category and not from the surrounding card.
  InsideProtocolCard(kPersonProtocol, [&](ui::TDataSet& examinations) {
    qel::TRCAC_ADM_MED checker;
    for (ui::TRowCommand command : {ui::rcCopy, ui::rcInsert, ui::rcModify, ui::rcDelete, ui::rcView})
      EXPECT_NO_THROW(checker.CheckAccess(examinations, command, false)) << static_cast<int>(command);
  });
  // Without a protocol card around, every command passes.
  auto rows = Examinations();
  // This dataset is shown in no browser, so there is no protocol to judge by and an insert is
  // allowed.
  qel::TRCAC_ADM_MED checker;
  EXPECT_NO_THROW(checker.CheckAccess(*rows, ui::rcInsert, false));
}

}  // namespace
