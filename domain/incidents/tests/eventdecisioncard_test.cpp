// The decision card (SB_RESH) opened through the card shell on the in-process route: the
// panels shown by the kind's flags and codes, their stacking in design order, and the fields
// the codes make required.
#include <gtest/gtest.h>

#include <set>

#include "decision_session.h"
#include "qel/incidents/eventdecisioncard.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"

namespace {

using incidents_test::TKindRow;

const char* const kCardCaption = "Решения по событиям";
// The panels of the group box, in design order.
const std::vector<std::string> kPanels = {
    "Main",      "MainUD",         "STAT_UK",         "STAT_UPK",   "STAT_KOAP", "UVEDOML_ZAYAV",
    "OPERAC_UD", "SVYAZI",         "P_PROKURORU",     "ADMPROTOCOL", "ADMPROIZVODSTVO", "REGISTR_PRINYAT",
    "NAPRAVLENO", "PEREDACHA_KUSP_PO_TERR", "SOPROVOD", "DELO",      "REMARK"};

// One row of the expected layout. DestNameEditable is checked on dbedit_Napravleno and
// DestDepartEditable on dbedit_NapravlenoOVD; the kind also serves to confirm that the table and
// the dataset are in step.
struct TCardCase {
  int Kind;
  std::set<std::string> Visible;
  bool DestNameEditable;
  bool DestDepartEditable;
};

class DecisionCard : public incidents_test::DecisionSession {
 protected:
  // Each row holds the kind, three flags and the algorithm codes. The flags choose the article
  // panels: kind 1 with the first two set shows STAT_UK and STAT_UPK, kind 2 with the third set
  // shows STAT_KOAP. The codes bring in other panels, as 48 does SOPROVOD for kind 6.
  std::vector<TKindRow> Kinds() const override {
    return {{1, true, true, false, {}},      {2, false, false, true, {62, 12}}, {3, false, false, false, {22}},
            {4, false, false, false, {47}},  {5, false, false, false, {46}},    {6, false, false, false, {48}},
            {7, false, false, false, {68, 70}}, {8, false, false, false, {49, 56}}, {9, false, false, false, {13, 14, 15, 52, 54}}};
  }
  void SeedDecisions() override {
    for (int kind = 1; kind <= 9; ++kind) AddDecision(200 + kind, kind);
    // Two more of kind 9: a scroll between decisions of one kind changes nothing.
    AddDecision(210, 9);
    AddDecision(211, 9);
    AddDecision(212, 2);
    Exec(qel_test::UpdateSql("SB_RESH", {{"ЕдНомУД", qel_test::SqlText("10900004512000042")}}, "id_SB_RESH", "212"));
  }
  void TearDown() override {
    EXPECT_EQ(port_->Problems(), "");
    DecisionSession::TearDown();
  }

  // Opens the card on the first decision and runs check inside it.
  void OnCard(const std::function<void(ui::tCommonViewEditForm&, ui::TDataSet&)>& check) {
    decisions_ = ui::CreateDataSet(Connection(), "SB_RESH");
    decisions_->Open();
    // The expectation has to be queued first, because PerformRowCommand opens the form modally and
    // check runs inside that call. Answering mrCancel closes the card without confirming it, and
    // the reference cast throws if another kind of form came up.
    port_->Expect(ui::TPromptKind::ModalForm, kCardCaption, ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                    check(dynamic_cast<ui::tCommonViewEditForm&>(form), *decisions_);
                  }));
    ui::PerformRowCommand(*decisions_, ui::rcModify);
  }
  static std::set<std::string> VisiblePanels(ui::TForm& form) {
    std::set<std::string> visible;
    for (const std::string& name : kPanels) {
      ui::TComponent* panel = form.FindComponent(name);
      EXPECT_NE(panel, nullptr) << name;
      if (panel && panel->Visible) visible.insert(name);
    }
    return visible;
  }
  static bool Editable(ui::TForm& form, const std::string& name) {
    auto* frame = dynamic_cast<ui::TDBEditFrame*>(form.FindComponent(name));
    EXPECT_NE(frame, nullptr) << name;
    return frame && !frame->ReadOnly;
  }

  // Held by the fixture so that the dataset outlives the modal card opened on it.
  std::unique_ptr<ui::TDataSet> decisions_;
};

TEST_F(DecisionCard, TheKindShowsItsPanelsAndTheyStackInDesignOrder) {
  const std::vector<TCardCase> cases = {
      {1, {"Main", "STAT_UK", "STAT_UPK", "UVEDOML_ZAYAV"}, false, false},
      {2, {"MainUD", "STAT_KOAP", "UVEDOML_ZAYAV", "OPERAC_UD"}, false, false},
      {3, {"Main", "UVEDOML_ZAYAV", "NAPRAVLENO"}, true, false},
      // 47 without 46: the department is editable, the transfer panel stays hidden.
      {4, {"Main", "UVEDOML_ZAYAV", "NAPRAVLENO"}, false, true},
      {5, {"Main", "UVEDOML_ZAYAV", "NAPRAVLENO", "PEREDACHA_KUSP_PO_TERR"}, true, true},
      {6, {"Main", "UVEDOML_ZAYAV", "SOPROVOD"}, false, false},
      {7, {"Main", "UVEDOML_ZAYAV", "ADMPROIZVODSTVO", "REMARK"}, false, false},
      {8, {"Main", "UVEDOML_ZAYAV"}, false, false},
      {9, {"Main", "UVEDOML_ZAYAV", "SVYAZI", "P_PROKURORU", "ADMPROTOCOL", "REGISTR_PRINYAT", "DELO"}, false, false},
  };
  OnCard([&](ui::tCommonViewEditForm& card, ui::TDataSet& decisions) {
    for (const TCardCase& c : cases) {
      SCOPED_TRACE("kind " + std::to_string(c.Kind));
      // The table is matched to the rows by position, so the walk depends on the decisions coming
      // in key order, 201 to 209. Stopping here keeps a shifted row from producing a string of
      // misleading failures.
      ASSERT_EQ(decisions.FieldByName("КодРешения").AsInteger(), c.Kind);
      EXPECT_EQ(VisiblePanels(card), c.Visible);
      EXPECT_EQ(Editable(card, "dbedit_Napravleno"), c.DestNameEditable);
      EXPECT_EQ(Editable(card, "dbedit_NapravlenoOVD"), c.DestDepartEditable);
      EXPECT_EQ(Editable(card, "dbedit_LetterDate"), c.Kind == 6);
      // Visible panels follow each other from the top of the group box in design order,
      // and the group box is as high as they are together.
      int next = 0;
      for (const std::string& name : kPanels) {
        ui::TComponent* panel = card.FindComponent(name);
        if (!panel->Visible) continue;
        // With the first visible panel at 0, the second must start at the height of the first, and
        // so on; a hidden one adds nothing. The positive height matters, since panels of zero
        // height would all pass at 0.
        EXPECT_EQ(panel->Top, next) << name;
        EXPECT_GT(panel->Height, 0) << name;
        next += panel->Height;
      }
      EXPECT_EQ(card.FindComponent("OsnDataGroupBox")->Height, next);
      decisions.Next();
    }
  });
}

TEST_F(DecisionCard, AScrollWithinOneKindLeavesTheCardAlone) {
  OnCard([&](ui::tCommonViewEditForm& card, ui::TDataSet& decisions) {
    while (decisions.FieldByName("id_SB_RESH").AsInteger() != 209) decisions.Next();
    ASSERT_TRUE(card.FindComponent("DELO")->Visible);
    // Something else hid the panel: a decision of the same kind and flags does not redo it.
    card.FindComponent("DELO")->Visible = false;
    // The moves go from 209 to 210, on to 211 and back to 210, all of kind 9. The panel hidden by
    // hand acts as a marker: if the card were laid out again, DELO would be visible.
    decisions.Next();
    decisions.Next();
    decisions.Prior();
    EXPECT_FALSE(card.FindComponent("DELO")->Visible);
    // Another kind redoes the card.
    while (decisions.FieldByName("id_SB_RESH").AsInteger() != 208) decisions.Prior();
    EXPECT_FALSE(card.FindComponent("REGISTR_PRINYAT")->Visible);
    EXPECT_TRUE(card.FindComponent("Main")->Visible);
  });
}

TEST_F(DecisionCard, ARequiredFieldStaysRequiredAfterAScrollToAnotherKind) {
  OnCard([&](ui::tCommonViewEditForm&, ui::TDataSet& decisions) {
    ui::TDataSetRecordController& rc = *ui::GetRecordController(&decisions);
    // The card starts on 201, whose kind has no algorithm codes, so none of the six is required
    // yet. At 208 the codes 49 and 56 add four of them.
    for (const char* field : {"КодОМКуда", "ДатаПисьма", "N дела", "N тома", "СтраницаС", "СтраницаПо"})
      EXPECT_FALSE(rc.IsFieldRequiredByAlg(field)) << field;
    while (decisions.FieldByName("id_SB_RESH").AsInteger() != 208) decisions.Next();
    for (const char* field : {"КодОМКуда", "N тома", "СтраницаС", "СтраницаПо"})
      EXPECT_TRUE(rc.IsFieldRequiredByAlg(field)) << field;
    EXPECT_FALSE(rc.IsFieldRequiredByAlg("ДатаПисьма"));
    EXPECT_FALSE(rc.IsFieldRequiredByAlg("N дела"));
    // Decision 209 has neither 49 nor 56, yet the fields stay required: the codes add requirements
    // and a scroll does not take them back.
    decisions.Next();
    EXPECT_TRUE(rc.IsFieldRequiredByAlg("КодОМКуда"));
    EXPECT_TRUE(rc.IsFieldRequiredByAlg("СтраницаПо"));
  });
}

TEST_F(DecisionCard, TheUnifiedNumberIsEditedInItsThreeParts) {
  auto decisions = ui::CreateDataSet(Connection(), "SB_RESH");
  decisions->Open();
  // The decision with a stored number has the highest key, 212, and the card opens on the current
  // row, so the cursor must be put there first.
  decisions->Last();
  ASSERT_EQ(decisions->FieldByName("id_SB_RESH").AsInteger(), 212);
  port_->Expect(ui::TPromptKind::ModalForm, kCardCaption, ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& form) {
                  auto* link = dynamic_cast<ui::TDataSetComponent*>(form.FindComponent("MemoryDataSet_UnifiedCriminalCaseNumber"));
                  ASSERT_NE(link, nullptr);
                  ASSERT_NE(link->DataSet(), nullptr);
                  ui::TDataSet& parts = *link->DataSet();
                  // The 17 digits are cut into 1, 10 and 6, so 10900004512000042 gives 1,
                  // 0900004512 and 000042. The leading zeros belong to the number, which is why
                  // the parts are compared as text.
                  EXPECT_EQ(parts.FieldByName("ЕдНомУД1").AsString(), "1");
                  EXPECT_EQ(parts.FieldByName("ЕдНомУД2").AsString(), "0900004512");
                  EXPECT_EQ(parts.FieldByName("ЕдНомУД3").AsString(), "000042");
                  parts.FieldByName("ЕдНомУД3").set_Value(core::Variant(std::string("123")));
                }));
  // The short last part 123 is padded to six digits, 000123, before the three are joined again,
  // which gives 10900004512000123. Closing with mrOk makes the change reach the table, where the
  // next query reads it.
  EXPECT_EQ(ui::PerformRowCommand(*decisions, ui::rcModify), ui::mrOk);
  EXPECT_EQ(Scalar("SELECT " + qel_test::NativeField("SB_RESH", "ЕдНомУД") + " FROM " + qel_test::NativeTable("SB_RESH") +
                   " WHERE " + qel_test::NativeField("SB_RESH", "id_SB_RESH") + " = 212"),
            "10900004512000123");
}

}  // namespace
