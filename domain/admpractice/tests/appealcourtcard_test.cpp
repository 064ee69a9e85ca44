// The appeal-to-court card (APPEAL_SUD) opened through the card shell: the kind of the
// appeal from its supervision link or from the card it is opened in, the person's
// protocols and court decisions, the goal's groups opening the protocol ground and the
// incident, the court decisions of the goal, the court decision against the return date
// and the confirmation asked for a protocol used for criminal responsibility.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/exceptions.h"
#include "qel/admpractice/appealcourtcard.h"
#include "qel/admpractice/criminalrespchecks.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/fieldvalidator.h"
#include "ui/form.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::TFixtureValues;

const char* const kAppealCaption = "Обращения в суд";
const char* const kSupervisionCaption = "Административный надзор";
const char* const kControlCaption = "Контрольно-наблюдательные дела";

// Goals: 1 requires a protocol (267), 2 is in no group of its own, 3 allows a protocol and
// opens the incident (266, 272), 4 also takes decisions without a goal mapping (271),
// 5 asks for criminal responsibility (266, 276). All are goals of supervision (268); 4 and
// 5 also of control measures (269).
// Supervision 10 of person 501 with its control case 20; preventive record 30 of person 502.
// Protocols 1001 (501), 1002 (502), 1003 (501, punished with 9: in no group of GRSPR043).
// Court decisions: 701 (501, kind 1 mapped to goal 4), 702 (501, kind 2 mapped to goal 1),
// 703 (501, kind 3 without any mapping), 704 (502, kind 1).
// Appeals: 1 of supervision 10 with goal 1 and protocol 1001, 2 with two links, 3 of
// supervision 10 with goal 2 and protocol 1001, 4 of a supervision that does not exist.
class AppealCard : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    const std::string depart = SqlCode(qel_test::TRegionFixture{}.Department);
    const std::pair<int, std::vector<int>> goals[] = {
        {1, {267, 268}}, {2, {268}}, {3, {266, 268, 272}}, {4, {268, 269, 271}}, {5, {266, 268, 269, 276}}};
    for (const auto& [goal, groups] : goals) {
      Exec(InsertSql("S_CELSUD", {{"КодЦелиОбрВСуд", SqlInt(goal)}, {"Наименован", qel_test::SqlText("Цель")}}));
      for (int group : groups)
        Exec(InsertSql("GR_CELSUD", {{"КодЦелиОбрВСуд", SqlInt(goal)}, {"ГруппаЗап", SqlInt(group)}}));
    }
    // Appeals are entered from the cards of the user's territorial organ.
    const std::string organ = SqlCode(qel_test::TRegionFixture{}.RegionOrgan);
    Exec(InsertSql("NADZORLC", {{"id_NADZOR", SqlInt(10)}, {"КодЛица", SqlInt(501)}, {"КодОМ", organ}}));
    Exec(InsertSql("KND", {{"id_KND", SqlInt(20)}, {"id_NADZOR", SqlInt(10)}, {"КодОМ", organ}}));
    Exec(InsertSql("LC_D_PRF", {{"id_PRF", SqlInt(30)}, {"КодЛица", SqlInt(502)}, {"КодОМ", depart}}));
    auto protocol = [&](std::int64_t id, std::int64_t offender, std::int64_t punishment) {
      TFixtureValues values{{"КодАдмНар.", SqlInt(id)}, {"КодОбъекта", SqlInt(offender)}, {"КодОМ", depart}};
      if (punishment) values.push_back({"Наказание", SqlInt(punishment)});
      Exec(InsertSql("SU_ADM", values));
    };
    protocol(1001, 501, 0);
    protocol(1002, 502, 0);
    protocol(1003, 501, 9);
    auto decision = [&](std::int64_t id, std::int64_t person, const char* kind) {
      Exec(InsertSql("LC_P_SUD", {{"КодСудим.", SqlInt(id)}, {"КодЛица", SqlInt(person)}, {"РешСуда", SqlCode(kind)}}));
    };
    decision(701, 501, "01");
    decision(702, 501, "02");
    decision(703, 501, "03");
    decision(704, 502, "01");
    Exec(InsertSql("RESHSUD_CEL", {{"РешСуда", SqlCode("01")}, {"КодЦелиОбрВСуд", SqlInt(4)}}));
    Exec(InsertSql("RESHSUD_CEL", {{"РешСуда", SqlCode("02")}, {"КодЦелиОбрВСуд", SqlInt(1)}}));
    Exec(InsertSql("APPEAL_SUD", {{"id_APPEAL", SqlInt(1)},
                                  {"id_NADZOR", SqlInt(10)},
                                  {"КодЦелиОбрВСуд", SqlInt(1)},
                                  {"КодАдмНар.", SqlInt(1001)}}));
    Exec(InsertSql("APPEAL_SUD", {{"id_APPEAL", SqlInt(2)}, {"id_NADZOR", SqlInt(10)}, {"id_KND", SqlInt(20)}}));
    Exec(InsertSql("APPEAL_SUD", {{"id_APPEAL", SqlInt(3)},
                                  {"id_NADZOR", SqlInt(10)},
                                  {"КодЦелиОбрВСуд", SqlInt(2)},
                                  {"КодАдмНар.", SqlInt(1001)}}));
    Exec(InsertSql("APPEAL_SUD", {{"id_APPEAL", SqlInt(4)}, {"id_NADZOR", SqlInt(99)}}));
  }
  void TearDown() override {
    EXPECT_EQ(port_->Problems(), "");
    QelSession::TearDown();
  }
  std::unique_ptr<ui::TDataSet> Rows(const char* table, const char* key = nullptr, std::int64_t value = 0) {
    auto rows = ui::CreateDataSet(Connection(), table);
    rows->Open();
    if (key) rows->SyncByKeyValue(key, core::Variant(value));
    return rows;
  }
  // Opens the card of the rows' current record (or a new one) and runs step on it.
  void OnCard(ui::TDataSet& rows, ui::TRowCommand command, const char* caption,
              std::function<void(ui::tCommonViewEditForm&)> step, int result = ui::mrCancel) {
    port_->Expect(ui::TPromptKind::ModalForm, caption, ui::TScriptedAnswer::Form(result, [&](ui::TForm& form) {
                    step(dynamic_cast<ui::tCommonViewEditForm&>(form));
                  }));
    ui::PerformRowCommand(rows, command);
  }
  // A section of the card listing the table's rows (standing on the row of key = value).
  ui::TDataSet& Section(ui::tCommonViewEditForm& card, const char* table, const char* key = nullptr,
                        std::int64_t value = 0) {
    auto* section = card.Root().Add(std::make_unique<ui::TSection_Browser>(std::string("Section_") + table));
    section->SetDataSet(Rows(table, key, value));
    return *section->DataSet();
  }
  // The appeal (0: a new one) opened from the section of the supervision card.
  void OnAppeal(std::int64_t id, ui::TRowCommand command, std::function<void(ui::tCommonViewEditForm&)> step) {
    auto supervisions = Rows("NADZORLC", "id_NADZOR", 10);
    OnCard(*supervisions, ui::rcView, kSupervisionCaption, [&](ui::tCommonViewEditForm& supervision) {
      ui::TDataSet& appeals =
          id ? Section(supervision, "APPEAL_SUD", "id_APPEAL", id) : Section(supervision, "APPEAL_SUD");
      OnCard(appeals, command, kAppealCaption, step);
    });
  }
  // The keys the choice lists (its browser is shown and cancelled).
  std::vector<std::int64_t> Listed(ui::TDBObjectChoice& choice, const char* key) {
    std::vector<std::int64_t> keys;
    port_->Expect(ui::TPromptKind::ModalForm, choice.Caption,
                  ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& browserForm) {
                    auto* browser = browserForm.FindComponentAs<ui::TTableBrowser>("TableBrowser");
                    ASSERT_NE(browser, nullptr);
                    ui::TDataSet& listed = *browser->DataSet();
                    for (listed.First(); !listed.Eof(); listed.Next())
                      keys.push_back(listed.FieldByName(key).AsInteger());
                  }));
    choice.EllipsisClick();
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  static ui::TDBObjectChoice& Choice(ui::tCommonViewEditForm& card, const char* name) {
    auto* choice = card.FindComponentAs<ui::TDBObjectChoice>(name);
    if (!choice) throw core::EError(std::string("no choice ") + name);
    return *choice;
  }
  static bool Shown(ui::tCommonViewEditForm& card, const char* panel) { return card.FindComponent(panel)->Visible; }
};

TEST_F(AppealCard, AnAppealOfSupervisionOffersThePersonsProtocolsAndTheGoalsDecisions) {
  OnAppeal(1, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    EXPECT_TRUE(Shown(card, "Panel_NADZOR"));
    EXPECT_FALSE(Shown(card, "Panel_KND"));
    EXPECT_FALSE(Shown(card, "Panel_NZ_FORML"));
    // Goals of supervision (268) only: every goal is one.
    EXPECT_EQ(Listed(Choice(card, "EditFrame_CauseCode"), "КодЦелиОбрВСуд"),
              (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Listed(Choice(card, "EditFrame_AdmProtocol"), "КодАдмНар."), (std::vector<std::int64_t>{1001, 1003}));
    // Goal 1: the person's decisions of a kind mapped to goal 1.
    ui::TDBObjectChoice& decisions = Choice(card, "EditFrame_CourtDecision");
    EXPECT_EQ(Listed(decisions, "КодСудим."), (std::vector<std::int64_t>{702}));
    ui::TDataSetRecordController& controller = *ui::GetRecordController(card.DataSet());
    EXPECT_TRUE(controller.IsFieldEnabled("КодАдмНар."));
    EXPECT_TRUE(controller.IsFieldRequiredByAlg("КодАдмНар."));
    // Goal 4 (271): its mapped kind and the kind mapped to no goal.
    card.DataSet()->FieldByName("КодЦелиОбрВСуд").set_Value(4);
    EXPECT_EQ(Listed(decisions, "КодСудим."), (std::vector<std::int64_t>{701, 703}));
  });
}

TEST_F(AppealCard, WithoutContextTheKindNeedsExactlyOneLinkAndTheLinkAPerson) {
  struct Case {
    std::int64_t appeal;
    const char* refusal;
  };
  for (const Case& c : {Case{2, qel::SAppealKindUnknown}, Case{4, qel::SAppealPersonUnknown}}) {
    SCOPED_TRACE(c.appeal);
    // Viewed from a plain list (entering is allowed from the supervision cards only).
    auto appeals = Rows("APPEAL_SUD", "id_APPEAL", c.appeal);
    port_->ClearJournal();
    std::string refusal;
    try {
      ui::PerformRowCommand(*appeals, ui::rcView);
    } catch (const core::EError& e) {
      refusal = e.what();
    }
    if (refusal.empty())
      for (const ui::TShownItem& shown : port_->Shown(ui::TPromptKind::Error)) refusal = shown.Text;
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
  }
}

TEST_F(AppealCard, AGoalOutsideTheProtocolGroupsClearsTheGroundOnAnEditButNotOnAScroll) {
  OnAppeal(1, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& appeal = *card.DataSet();
    ui::TDataSetRecordController& controller = *ui::GetRecordController(&appeal);
    appeal.FieldByName("КодЦелиОбрВСуд").set_Value(2);
    EXPECT_TRUE(appeal.FieldByName("КодАдмНар.").IsNull());
    EXPECT_FALSE(controller.IsFieldEnabled("КодАдмНар."));
    EXPECT_FALSE(controller.IsFieldRequiredByAlg("КодАдмНар."));
    // Back to a goal allowing a protocol: the field opens, empty.
    appeal.FieldByName("КодЦелиОбрВСуд").set_Value(3);
    EXPECT_TRUE(controller.IsFieldEnabled("КодАдмНар."));
    EXPECT_TRUE(appeal.FieldByName("КодАдмНар.").IsNull());
  });
  // Scrolling the rows from goal 1 to appeal 3 of goal 2 keeps its protocol.
  auto browsed = Rows("APPEAL_SUD", "id_APPEAL", 1);
  OnCard(*browsed, ui::rcView, kAppealCaption, [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& appeal = *card.DataSet();
    appeal.SyncByKeyValue("id_APPEAL", core::Variant(std::int64_t{3}));
    EXPECT_EQ(appeal.FieldByName("КодАдмНар.").AsInteger(), 1001);
    EXPECT_FALSE(ui::GetRecordController(&appeal)->IsFieldEnabled("КодАдмНар."));
  });
}

TEST_F(AppealCard, TheIncidentIsOpenOnlyForAGoalOfItsGroupAndClearedWhenClosed) {
  OnAppeal(1, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& appeal = *card.DataSet();
    ui::TDataSetRecordController& controller = *ui::GetRecordController(&appeal);
    EXPECT_FALSE(controller.IsFieldEnabled("КодСобытия"));
    appeal.FieldByName("КодЦелиОбрВСуд").set_Value(3);
    EXPECT_TRUE(controller.IsFieldEnabled("КодСобытия"));
    appeal.FieldByName("КодСобытия").set_Value(std::int64_t{77});
    appeal.FieldByName("КодЦелиОбрВСуд").set_Value(4);
    EXPECT_FALSE(controller.IsFieldEnabled("КодСобытия"));
    EXPECT_TRUE(appeal.FieldByName("КодСобытия").IsNull());
  });
}

TEST_F(AppealCard, ACourtDecisionAndAReturnDateAreRefusedTogetherWhicheverComesLast) {
  for (bool decisionFirst : {true, false}) {
    SCOPED_TRACE(decisionFirst);
    OnAppeal(1, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
      ui::TDataSet& appeal = *card.DataSet();
      ui::TDataSetRecordController& controller = *ui::GetRecordController(&appeal);
      ui::TField& decision = appeal.FieldByName("КодСудим.");
      ui::TField& returned = appeal.FieldByName("ДатаВозвр");
      ui::TField& first = decisionFirst ? decision : returned;
      ui::TField& last = decisionFirst ? returned : decision;
      auto fill = [&](ui::TField& field) {
        if (&field == &decision)
          field.set_Value(std::int64_t{702});
        else
          field.set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 3, 1)));
      };
      fill(first);
      EXPECT_NO_THROW(controller.ValidateField(first));
      fill(last);
      try {
        controller.ValidateField(last);
        ADD_FAILURE() << "accepted";
      } catch (const ui::EAbortValidation& e) {
        EXPECT_STREQ(e.what(), qel::SCourtDecisionWithReturnDate);
      }
      // The final check refuses the record as well.
      EXPECT_THROW(controller.ValidateRecord(), ui::EAbortValidation);
    });
  }
}

TEST_F(AppealCard, OpenedFromAControlCaseInsideASupervisionCardItTakesThatCardsPerson) {
  auto supervisions = Rows("NADZORLC", "id_NADZOR", 10);
  OnCard(*supervisions, ui::rcModify, kSupervisionCaption, [&](ui::tCommonViewEditForm& supervision) {
    // A person entered on the supervision card and not saved: only the card knows it.
    supervision.DataSet()->FieldByName("КодЛица").set_Value(std::int64_t{502});
    OnCard(
        Section(supervision, "KND", "id_KND", 20), ui::rcView, kControlCaption, [&](ui::tCommonViewEditForm& control) {
          OnCard(Section(control, "APPEAL_SUD"), ui::rcInsert, kAppealCaption, [&](ui::tCommonViewEditForm& card) {
            EXPECT_FALSE(Shown(card, "Panel_NADZOR"));
            EXPECT_TRUE(Shown(card, "Panel_KND"));
            // Goals of control measures (269).
            EXPECT_EQ(Listed(Choice(card, "EditFrame_CauseCode"), "КодЦелиОбрВСуд"), (std::vector<std::int64_t>{4, 5}));
            EXPECT_EQ(Listed(Choice(card, "EditFrame_AdmProtocol"), "КодАдмНар."), (std::vector<std::int64_t>{1002}));
          });
        });
  });
}

TEST_F(AppealCard, AProtocolForCriminalResponsibilityIsAskedAboutWhenChosenAndWhenLeft) {
  OnAppeal(1, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& appeal = *card.DataSet();
    appeal.FieldByName("КодЦелиОбрВСуд").set_Value(5);
    ui::TDBObjectChoice& protocol = Choice(card, "EditFrame_AdmProtocol");
    const std::string reason = qel::SPunishmentAlreadyImposed;
    port_->Expect(ui::TPromptKind::MessageBox, reason + qel::SChooseProtocolAnyway,
                  ui::TScriptedAnswer::Button(ui::mrNo));
    EXPECT_THROW(protocol.EnterKeyValue(core::Variant(std::int64_t{1003})), ui::EAbort);
    // The refused choice leaves the ground as it was.
    EXPECT_EQ(appeal.FieldByName("КодАдмНар.").AsInteger(), 1001);
    // Yes takes it.
    port_->Expect(ui::TPromptKind::MessageBox, reason + qel::SChooseProtocolAnyway,
                  ui::TScriptedAnswer::Button(ui::mrYes));
    protocol.EnterKeyValue(core::Variant(std::int64_t{1003}));
    EXPECT_EQ(appeal.FieldByName("КодАдмНар.").AsInteger(), 1003);
    // Leaving the field asks before the record is kept.
    port_->Expect(ui::TPromptKind::MessageBox, reason + qel::SContinueSavingQuestion,
                  ui::TScriptedAnswer::Button(ui::mrNo));
    EXPECT_THROW(ui::GetRecordController(&appeal)->ValidateField(appeal.FieldByName("КодАдмНар.")),
                 ui::EAbortValidation);
    // Under a goal of no criminal responsibility nothing is asked.
    appeal.FieldByName("КодЦелиОбрВСуд").set_Value(3);
    EXPECT_NO_THROW(ui::GetRecordController(&appeal)->ValidateField(appeal.FieldByName("КодАдмНар.")));
  });
}

}  // namespace
