// The cutting-element card (RIFLING) and the zone card (ZONES) opened through the card
// shell with the scripted port and the idle pump: the settlement and street shown for the
// element's federal object, their checks, the street side of a single house, the notices
// after a save, and the sites a zone may hold.
#include "qel/objects/admsitecutcard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "address_fixture.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/idle.h"
#include "qel/core/openqelconnection.h"
#include "qel/core/qeldbmsspec.h"
#include "qel/objects/addrobjchoice.h"
#include "qel/objects/admsitecut.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"
#include "ui/tablebrowser.h"
#include "validation_refusal.h"

namespace {

using namespace address_fixture;
using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlInt;
using qel_test::SqlText;

// The scripted port is told to expect each form under its caption, so these strings have to match
// the captions of the cards and choice windows exactly.
const char* const kCutCardCaption = "Нарезка адмучастков";
const char* const kZoneCardCaption = "Адм. участки зон";
const char* const kCutSiteChoiceCaption = "Административный участок";
const char* const kCutZoneChoiceCaption = "Зона";
// An AOID that ADDROBJ does not hold.
const char* const kCutUnknownAOID = "a0000000-0000-4000-8000-0000000000ff";

// Sessions here run a card from inside the scripted port: a test queues an answer holding its
// checks, performs a row command, and the answer runs while the modal card is open. The cutting
// rows are seeded once per test and differ only in their federal object, so a test picks its
// situation by key.
class AdmSiteCutCardSession : public qel_test::QelSession {
 protected:
  std::string ServerDBFeatures() const override { return qel::kFeatureApplicationTriggers; }

  // Every cutting starts as site 10, houses 1 to 9, side 3 (the odd side in S_EVEN). Departments
  // nest by code prefix: sites 10 and 11 belong to 5201, site 12 to 520101 below it, site 13 to
  // the sibling 5202. Zones 1 and 3 belong to 5201 and 5202, and zone 2 has no department. The
  // zone tests count on exactly this spread.
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::AdmPracticeRows()) Exec(sql);
    for (const std::string& sql : AddressHierarchyRows()) Exec(sql);
    // Values go into the SQL text as they are given, so text has to pass through SqlText, while
    // plain numbers such as site 10 can be written as literals.
    const auto cutting = [](int key, const std::string& aoid, int from, int to, int side) {
      return InsertSql("RIFLING", {{"id_RIFLING", SqlInt(key)},
                                   {"АдмУчасток", "10"},
                                   {"AOID", SqlText(aoid)},
                                   {"N дома с", SqlInt(from)},
                                   {"N дома по", SqlInt(to)},
                                   {"ПризнЧетн.", SqlInt(side)},
                                   {"СКорпусами", "1"}});
    };
    for (const std::string& sql : {
             // Streets and planning structures are street-level objects; a village is a town.
             InsertSql("GR_LV_AD", {{"КодУровИер", "7"}, {"ГруппаЗап", "226"}}),
             InsertSql("GR_LV_AD", {{"КодУровИер", "11"}, {"ГруппаЗап", "226"}}),
             InsertSql("GR_LV_AD", {{"КодУровИер", "6"}, {"ГруппаЗап", "220"}}),
             InsertSql("S_OVD", {{"КодОМ", SqlCode("520101")},
                                 {"Терр.орган", SqlCode("52")},
                                 {"ОтдМилиции", SqlText("Отделение полиции № 1-1")}}),
             InsertSql("S_EVEN", {{"ПризнЧетн.", "2"}, {"Название", SqlText("чётная")}}),
             InsertSql("S_EVEN", {{"ПризнЧетн.", "3"}, {"Название", SqlText("нечётная")}}),
             InsertSql("SO_ADM", {{"АдмУчасток", "10"}, {"КодОМ", SqlCode("5201")}, {"НеАктуален", "0"}}),
             InsertSql("SO_ADM", {{"АдмУчасток", "11"}, {"КодОМ", SqlCode("5201")}, {"НеАктуален", "0"}}),
             InsertSql("SO_ADM", {{"АдмУчасток", "12"}, {"КодОМ", SqlCode("520101")}, {"НеАктуален", "0"}}),
             InsertSql("SO_ADM", {{"АдмУчасток", "13"}, {"КодОМ", SqlCode("5202")}, {"НеАктуален", "0"}}),
             InsertSql("S_ZON", {{"КодЗоны", "1"}, {"Название", SqlText("Зона ОП 1")}, {"КодОМ", SqlCode("5201")}}),
             InsertSql("S_ZON", {{"КодЗоны", "2"}, {"Название", SqlText("Зона без органа")}}),
             InsertSql("S_ZON", {{"КодЗоны", "3"}, {"Название", SqlText("Зона ОП 2")}, {"КодОМ", SqlCode("5202")}}),
             cutting(1, kStreet, 1, 9, 3),
             cutting(2, kVillage, 1, 9, 3),
             cutting(3, kArea, 1, 9, 3),
             cutting(4, kPlanWithStreet, 1, 9, 3),
             cutting(5, kVillageStreet, 1, 9, 3),
             cutting(6, kCutUnknownAOID, 1, 9, 3),
             cutting(7, kStreet2, 1, 9, 3),
         })
      Exec(sql);
  }
  // The request for old address codes is marked as answered with no codes filled in, so the tests
  // run without a source for those codes.
  void SetUp() override {
    qel_test::QelSession::SetUp();
    OnApp(qel::evQelDBMSSpec_GetOldAddrObjCodesByFIASAddrObjCodes, [](core::TComEvent& event) {
      event.DataAs<qel::TEvent_QelDBMSSpec_GetOldAddrObjCodesByFIASAddrObjCodes>()->Answered = true;
    });
  }
  // Whatever the scripted port has to complain about fails the test here, even when the checks in
  // its body passed. The port is asked before the base class takes the session down.
  void TearDown() override {
    EXPECT_EQ(port_->Problems(), "");
    QelSession::TearDown();
  }

  // Opens a new dataset on each call and leaves it standing on the wanted row, so a call made
  // after a save reads the stored record and not the card's copy. A missing key records a failure
  // and still returns the dataset, positioned past its last row.
  std::unique_ptr<ui::TDataSet> CutRows(std::int64_t key) {
    auto rows = ui::CreateDataSet(Connection(), "RIFLING");
    rows->Open();
    for (rows->First(); !rows->Eof(); rows->Next())
      if (rows->FieldByName("id_RIFLING").AsInteger() == key) return rows;
    ADD_FAILURE() << "no cutting row " << key;
    return rows;
  }
  // The answer must be queued before the command is performed, because the card is modal: step
  // runs inside PerformRowCommand, and the card then closes with result. The default mrCancel
  // suits tests that only look at the open card; those that check the stored row pass mrOk.
  // Capturing step by reference works because the command finishes before this method returns.
  void OnCard(ui::TDataSet& rows, const char* caption, ui::TRowCommand command,
              const std::function<void(ui::tCommonViewEditForm&)>& step, int result = ui::mrCancel) {
    port_->Expect(ui::TPromptKind::ModalForm, caption, ui::TScriptedAnswer::Form(result, [&](ui::TForm& form) {
                    step(dynamic_cast<ui::tCommonViewEditForm&>(form));
                  }));
    ui::PerformRowCommand(rows, command);
  }
  // The settlement and street fields belong to a separate dataset linked to the card, not to the
  // RIFLING dataset, so tests that change them must handle two edit states.
  static ui::TDataSet& AddrObj(ui::tCommonViewEditForm& card) {
    auto* link = card.FindComponentAs<ui::TDataSetComponent>("VFLink_AddrObj");
    EXPECT_NE(link, nullptr);
    return *link->DataSet();
  }
  // Null reads as "", which lets a case table write "" for a field without a value. Where null
  // itself matters, tests ask IsNull instead.
  static std::string Text(const ui::TField& field) { return field.IsNull() ? std::string() : field.AsString(); }
  // A hint shown without a caption counts for every control. A check that a control has no hints
  // therefore also fails on an unnamed one.
  std::vector<std::string> HintsAt(const std::string& control) const {
    std::vector<std::string> texts;
    for (const ui::TShownItem& hint : port_->Shown(ui::TPromptKind::Hint))
      if (hint.Caption == control || hint.Caption.empty()) texts.push_back(hint.Text);
    return texts;
  }
  static ui::TDBObjectChoice& Choice(ui::tCommonViewEditForm& card, const char* name) {
    auto* choice = card.FindComponentAs<ui::TDBObjectChoice>(name);
    EXPECT_NE(choice, nullptr) << name;
    return *choice;
  }
  // Opens the choice; the browser answers the keys it lists and, with pick, takes that row.
  std::vector<std::string> OfferedKeys(ui::TDBObjectChoice& choice, const char* caption, const char* keyField,
                                       const std::string& pick = "") {
    std::vector<std::string> keys;
    // With a key to pick the browser closes with mrOk and its current row is taken; without one it
    // closes with mrCancel, so the call only lists the keys and leaves the card's value alone.
    port_->Expect(ui::TPromptKind::ModalForm, caption,
                  ui::TScriptedAnswer::Form(pick.empty() ? ui::mrCancel : ui::mrOk, [&](ui::TForm& browserForm) {
                    auto* browser = browserForm.FindComponentAs<ui::TTableBrowser>("TableBrowser");
                    ASSERT_NE(browser, nullptr);
                    ui::TDataSet& listed = *browser->DataSet();
                    // The whole list is read first and the picked row is looked up in a second
                    // pass, since the first pass ends past the last row and the accepted choice
                    // depends on where the browser stands.
                    for (listed.First(); !listed.Eof(); listed.Next())
                      keys.push_back(listed.FieldByName(keyField).AsString());
                    for (listed.First(); !listed.Eof(); listed.Next())
                      if (listed.FieldByName(keyField).AsString() == pick) break;
                  }));
    // The browser opens and closes inside this call, which fills keys through the reference held
    // by the answer. An exception raised when a choice is refused passes straight through to the
    // test, and the keys are then not returned.
    choice.EllipsisClick();
    return keys;
  }
  // Runs the pump once the fixed clock has moved by milliseconds.
  void PumpAfter(std::uint64_t milliseconds) {
    // The clock has to move before the pump runs, because idle work with a time-out compares
    // against the clock as it stands at that moment.
    clock_->Advance(milliseconds);
    core::IdlePump();
  }
};

// An object that cannot be split into settlement and street is still shown, in the settlement
// field, with the street left empty. The hint is what tells a wrong object from a village: key 2
// and key 3 both show only a settlement, but only key 3 is hinted.
TEST_F(AdmSiteCutCardSession, TheFederalObjectShowsAsSettlementAndStreet) {
  struct Case {
    std::int64_t key;
    std::string town, street;
    bool hint;
  };
  const Case cases[] = {
      {7, kTown, kStreet2, false},               // a street of a town
      {2, kVillage, "", false},                  // a village: the settlement only
      {3, kArea, "", true},                      // a district that is no town
      {4, kPlanWithStreet, "", true},            // a street-level object with streets below
      {5, kVillage, kVillageStreet, false},      // a street of a village
      {6, kCutUnknownAOID, "", true},            // an object the classifier does not hold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto rows = CutRows(c.key);
    // The journal keeps what earlier cases showed. Without clearing it, the hint of key 3 would
    // still be counted when key 4 is checked.
    port_->ClearJournal();
    OnCard(*rows, kCutCardCaption, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
      ui::TDataSet& fields = AddrObj(card);
      EXPECT_EQ(Text(fields.FieldByName(qel::kVirtualTownField)), c.town);
      EXPECT_EQ(Text(fields.FieldByName(qel::kVirtualStreetField)), c.street);
      // An object the classifier does not hold is told, and the card stays open.
      const std::vector<ui::TShownItem> errors = port_->Shown(ui::TPromptKind::Error);
      EXPECT_EQ(errors.size(), c.key == 6 ? 1u : 0u);
      if (c.key == 6 && !errors.empty()) {
        EXPECT_NE(errors[0].Text.find(kCutUnknownAOID), std::string::npos);
      }
      // The hint waits for the idle pump.
      EXPECT_TRUE(HintsAt("DBEditFrame_Town").empty());
      core::IdlePump();
      const std::vector<std::string> hints = HintsAt("DBEditFrame_Town");
      if (c.hint) {
        ASSERT_EQ(hints.size(), 1u);
        EXPECT_EQ(hints[0], qel::SCuttingTownIncorrect);
      } else {
        EXPECT_TRUE(hints.empty());
      }
      // Shown once.
      core::IdlePump();
      // Compared with the earlier count and not with a fixed number, so this covers both kinds of
      // case: one hint stays one, and none stays none.
      EXPECT_EQ(HintsAt("DBEditFrame_Town").size(), hints.size());
    });
  }
}

// Settlement and street stand for "AOID" when the record is partly locked.
TEST_F(AdmSiteCutCardSession, APartlyLockedKeyLocksTheSettlementAndTheStreet) {
  auto rows = CutRows(7);
  OnCard(*rows, kCutCardCaption, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    // The controller asked here is that of the linked address dataset, because the lock is set on
    // the card's record but has to reach fields of another dataset.
    ui::TDataSetRecordController& virtuals = ui::CreateRecordController(AddrObj(card));
    // Both passes use the same open card. The second locks only another field and expects
    // settlement and street to be enabled again, so a lock must replace the previous one and not
    // add to it.
    for (const auto& [locked, enabled] : {std::pair{"AOID", false}, {"ЛитераДома", true}}) {
      SCOPED_TRACE(locked);
      // The predicate answers true for a field that may still be changed and false for the one
      // being locked. It carries its own copy of the name.
      ui::PartlyDisableRecordChange(card, "Архив", [locked = std::string(locked)](const dataschema::IFieldSpecPtr& spec) {
        return spec->Name() != locked;
      });
      for (const char* field : {qel::kVirtualTownField, qel::kVirtualStreetField})
        EXPECT_EQ(virtuals.IsFieldEnabled(field), enabled) << field;
    }
  });
}

TEST_F(AdmSiteCutCardSession, TheSavedKeyIsTheStreetOrElseTheSettlement) {
  auto rows = CutRows(2);
  OnCard(
      *rows, kCutCardCaption, ui::rcModify,
      [&](ui::tCommonViewEditForm& card) {
        ui::TDataSet& fields = AddrObj(card);
        card.DataSet()->Edit();
        // Putting the card's record into edit may already have done the same for the linked
        // dataset, so Edit is called only when that one is still browsing.
        if (fields.State() == ui::dsBrowse) fields.Edit();
        // Houses no other element of the street holds.
        card.DataSet()->FieldByName("N дома с").set_Value(std::int64_t{51});
        // The record is about to move to the street that cutting 7 already holds with houses 1 to
        // 9. Keeping 1 to 9 here would make the two overlap; 51 to 59 stays clear of it.
        card.DataSet()->FieldByName("N дома по").set_Value(std::int64_t{59});
        // Settlement first, street second: a new settlement clears the street, so the reverse
        // order would lose the street and save the settlement's key instead.
        fields.FieldByName(qel::kVirtualTownField).set_Value(kTown);
        fields.FieldByName(qel::kVirtualStreetField).set_Value(kStreet2);
      },
      ui::mrOk);
  // Both datasets were in play, yet the result is one column: with a street given, its key goes
  // into AOID and the settlement is not stored beside it.
  EXPECT_EQ(CutRows(2)->FieldByName("AOID").AsString(), kStreet2);
  rows = CutRows(1);
  OnCard(
      *rows, kCutCardCaption, ui::rcModify,
      [&](ui::tCommonViewEditForm& card) {
        ui::TDataSet& fields = AddrObj(card);
        card.DataSet()->Edit();
        if (fields.State() == ui::dsBrowse) fields.Edit();
        card.DataSet()->FieldByName("N дома с").set_Value(std::int64_t{61});
        card.DataSet()->FieldByName("N дома по").set_Value(std::int64_t{69});
        // A new settlement clears the street.
        fields.FieldByName(qel::kVirtualTownField).set_Value(kVillage);
        EXPECT_TRUE(fields.FieldByName(qel::kVirtualStreetField).IsNull());
      },
      ui::mrOk);
  // The street was emptied by the change of settlement and none was chosen, so the settlement's
  // own key is what remains to be stored.
  EXPECT_EQ(CutRows(1)->FieldByName("AOID").AsString(), kVillage);
}

TEST_F(AdmSiteCutCardSession, TheSettlementIsRequiredAndTheStreetMustLieInIt) {
  // Makes the town the centre of its region before the card opens. The third case depends on it;
  // the village has no such mark and is accepted without a street.
  Exec(qel_test::UpdateSql("ADDROBJ", {{"CENTERSTID", "2"}}, "AOID", SqlText(kTown)));
  auto rows = CutRows(1);
  OnCard(*rows, kCutCardCaption, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& fields = AddrObj(card);
    ui::TDataSetRecordController& controller = ui::CreateRecordController(fields);
    struct Case {
      std::string town, street;
      std::string refusal;  // "" accepted
    };
    // The first three cases keep the same town and vary only the street, so each answer is due to
    // the street alone: one inside the town, one belonging to a village, and none.
    const Case cases[] = {
        {kTown, kStreet, ""},
        {kTown, kVillageStreet, qel::SCuttingStreetMismatch},
        {kTown, "", qel::SRegionCentreNeedsStreet},  // the region's centre
        {kVillage, "", ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.town + " " + c.street);
      if (fields.State() == ui::dsBrowse) fields.Edit();
      fields.FieldByName(qel::kVirtualTownField).set_Value(c.town);
      // The street is cleared explicitly because the town does not change between the second and
      // third case; the village street could otherwise stay behind and give the mismatch refusal
      // again.
      if (c.street.empty())
        fields.FieldByName(qel::kVirtualStreetField).Clear();
      else
        fields.FieldByName(qel::kVirtualStreetField).set_Value(c.street);
      // Refusal gives the message of a rejected record and "" for an accepted one, so a single
      // comparison serves both outcomes.
      EXPECT_EQ(qel_test::Refusal([&] { controller.ValidateRecord(); }), c.refusal);
    }
    fields.FieldByName(qel::kVirtualTownField).Clear();
    // Only the fact of a refusal is checked here, not its wording.
    EXPECT_NE(qel_test::Refusal([&] { controller.ValidateRecord(); }), "");
  });
}

TEST_F(AdmSiteCutCardSession, ASingleHouseFixesTheSideAndARangeFreesIt) {
  auto rows = CutRows(1);
  OnCard(*rows, kCutCardCaption, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& data = *card.DataSet();
    ui::TDataSetRecordController& controller = ui::CreateRecordController(data);
    data.Edit();
    struct Case {
      int from, to;
      int side;  // after the change
      bool enabled;
    };
    // The cases run on one record and build on each other. From 1-9 odd, 12-12 turns the side to 2
    // and locks it; 12-14 unlocks it but leaves 2 in place; 7-7 turns it to 3 and locks it; 7-9
    // unlocks it again.
    const Case cases[] = {{12, 12, 2, false}, {12, 14, 2, true}, {7, 7, 3, false}, {7, 9, 3, true}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.from) + "-" + std::to_string(c.to));
      // The upper bound is written both before and after the lower one, so each case ends on its
      // intended range whatever the change of the lower bound does to the upper.
      data.FieldByName("N дома по").set_Value(std::int64_t{c.to});
      data.FieldByName("N дома с").set_Value(std::int64_t{c.from});
      data.FieldByName("N дома по").set_Value(std::int64_t{c.to});
      EXPECT_EQ(data.FieldByName("ПризнЧетн.").AsInteger(), c.side);
      EXPECT_EQ(controller.IsFieldEnabled("ПризнЧетн."), c.enabled);
    }
    // Notices are appended, each opened by a "$", and only a real change of side adds one. Four
    // cases therefore leave two notices: 3 to 2 at 12-12 and 2 to 3 at 7-7.
    EXPECT_EQ(data.get_Attr(qel::kAttrAdmSiteRecordInFormChanged).AsString(),
              "$Сторона улицы изменена на \"чётная\".$Сторона улицы изменена на \"нечётная\".");
  });
}

TEST_F(AdmSiteCutCardSession, AStoredSideThatDoesNotFitIsHintedNotChanged) {
  // Row 2 keeps its side 3 while its range becomes the single even house 12. Writing this straight
  // to the table produces a mismatch that editing through the card would have corrected.
  Exec(qel_test::UpdateSql("RIFLING", {{"N дома с", "12"}, {"N дома по", "12"}}, "id_RIFLING", "2"));
  auto rows = CutRows(1);
  OnCard(*rows, kCutCardCaption, ui::rcView, [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& data = *card.DataSet();
    // Drops anything shown while the card was opening on row 1, so the hints read below come from
    // the move to row 2.
    port_->ClearJournal();
    // Moving onto a stored single house of the wrong side (not an edit) only hints.
    for (data.First(); !data.Eof() && data.FieldByName("id_RIFLING").AsInteger() != 2;) data.Next();
    ASSERT_FALSE(data.Eof());
    // House 12 would need side 2, so the stored 3 shows that moving to a record does not rewrite
    // it.
    EXPECT_EQ(data.FieldByName("ПризнЧетн.").AsInteger(), 3);
    const std::vector<std::string> hints = HintsAt("DBEditFrame_EvenSign");
    // The number of hints is left open; there must be at least one, and all of them must carry the
    // mismatch text.
    ASSERT_FALSE(hints.empty());
    for (const std::string& hint : hints) EXPECT_EQ(hint, qel::SEvenSignMismatch);
  });
}

TEST_F(AdmSiteCutCardSession, TheSaveListsTheSideChangeWithTheNoticesOfTheSaveLogic) {
  auto rows = CutRows(1);
  OnCard(
      *rows, kCutCardCaption, ui::rcModify,
      [&](ui::tCommonViewEditForm& card) {
        // Queued from inside the open card because the box appears only when the card closes with
        // mrOk, after this step has returned. One box lists both notices under a common heading,
        // the side change first, each on its own line and without the "$" it carries in the record
        // attribute.
        port_->Expect(ui::TPromptKind::MessageBox,
                      std::string(qel::SCuttingChangesHeading) + "Сторона улицы изменена на \"чётная\".\r"
                                                                 "Поле \"с доп.атрибутами дома\" установлено в \"нет\".");
        ui::TDataSet& data = *card.DataSet();
        data.Edit();
        data.FieldByName("ЛитераДома").set_Value(std::string("А"));
        data.FieldByName("N дома с").set_Value(std::int64_t{12});
        data.FieldByName("N дома по").set_Value(std::int64_t{12});
        // Before its time-out the idle work leaves the notice alone.
        PumpAfter(500);
        EXPECT_FALSE(data.get_Attr(qel::kAttrAdmSiteRecordInFormChanged).AsString().empty());
      },
      ui::mrOk);
  // The side was never set by the test; 2 follows from the single house 12 and has to reach the
  // table with the save.
  EXPECT_EQ(CutRows(1)->FieldByName("ПризнЧетн.").AsInteger(), 2);
}

TEST_F(AdmSiteCutCardSession, ASideNoticeNotSavedInTimeIsDroppedByTheSecondIdleRun) {
  auto rows = CutRows(1);
  OnCard(*rows, kCutCardCaption, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& data = *card.DataSet();
    data.Edit();
    data.FieldByName("N дома с").set_Value(std::int64_t{12});
    data.FieldByName("N дома по").set_Value(std::int64_t{12});
    const std::string notice = "$Сторона улицы изменена на \"чётная\".";
    // Time alone does not drop the notice: a full second has passed here, yet it survives because
    // this is the handler's first run. The next run, another second later, removes it.
    PumpAfter(1000);  // the first run of the handler's life only counts
    EXPECT_EQ(data.get_Attr(qel::kAttrAdmSiteRecordInFormChanged).AsString(), notice);
    PumpAfter(1000);
    EXPECT_TRUE(data.get_Attr(qel::kAttrAdmSiteRecordInFormChanged).AsString().empty());
  });
}

// An intracity area of the town and a street in it.
const char* const kCutTownArea = "a0000000-0000-4000-8000-0000000000a1";
const char* const kCutAreaStreet = "a0000000-0000-4000-8000-0000000000a2";

// The settlement and the street are chosen among the federal objects by their names; the
// street and the district choices offer what lies in the chosen settlement.
TEST_F(AdmSiteCutCardSession, TheStreetAndDistrictChoicesFollowTheChosenSettlement) {
  // Builds an update of a single name column, chosen by the caller, because settlements and
  // streets keep their names in different columns.
  const auto named = [](const std::string& aoid, const char* field, const char* name) {
    return qel_test::UpdateSql("ADDROBJ", {{field, SqlText(name)}}, "AOID", SqlText(aoid));
  };
  // The new street hangs below the area and the area below the town, so the town is not the
  // street's direct parent. It is the row that shows the street choice looking further than
  // immediate children.
  for (const std::string& sql : {
           qel_test::AddrObjRow(kCutTownArea, 5, 1, {{"CITYCODE", SqlText("001")}, {"CTARCODE", SqlText("001")}},
                                {{"AOGUID", SqlText(Guid(kCutTownArea))}, {"PARENTGUID", SqlText(Guid(kTown))}}),
           qel_test::AddrObjRow(kCutAreaStreet, 7, 1,
                                {{"CITYCODE", SqlText("001")}, {"CTARCODE", SqlText("001")}, {"STREETCODE", SqlText("0007")}},
                                {{"AOGUID", SqlText(Guid(kCutAreaStreet))}, {"PARENTGUID", SqlText(Guid(kCutTownArea))}}),
           named(kTown, "НасПункт", "Город"), named(kVillage, "НасПункт", "Село"),
           // Street names on streets of the town, of its area, of a block, of a village, and
           // on an object below a street.
           named(kStreet, "Улица", "Ленина"), named(kStreet2, "Улица", "Мира"), named(kCutAreaStreet, "Улица", "Заречная"),
           named(kPlanStreet, "Улица", "Садовая"), named(kVillageStreet, "Улица", "Полевая"),
           named(kExtra, "Улица", "Гаражи"),
           InsertSql("S_DISTR", {{"КодГрРайон", "7"}, {"AOID", SqlText(kVillage)}}),
       })
    Exec(sql);
  // The order in which a browser lists its rows is not under test here, so keys are sorted before
  // they are compared.
  const auto sorted = [](std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  auto rows = CutRows(7);
  OnCard(*rows, kCutCardCaption, ui::rcModify, [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& fields = AddrObj(card);
    ui::TDBObjectChoice& towns = Choice(card, "DBEditFrame_Town");
    ui::TDBObjectChoice& streets = Choice(card, "DBEditFrame_Street");
    ui::TDBObjectChoice& districts = Choice(card, "DBEditFrame_District");
    // Both choices must carry the named request for federal objects, which is checked before
    // anything is opened.
    for (const ui::TDBObjectChoice* choice : {&towns, &streets})
      EXPECT_NE(choice->GetRequest(qel::kFIASObjectsRequestName), nullptr) << choice->Name();
    struct Step {
      const char* title;
      std::string town;  // chosen in the settlement choice first ("" keeps the card's)
      std::vector<std::string> streets;
      std::vector<std::string> districts;
    };
    // The town comes up twice, before and after the village, so the lists must follow the
    // settlement in both directions and not keep what an earlier opening found. District 7 is the
    // one seeded above for the village.
    const Step steps[] = {
        // Not the block's street, not a village's, not what lies below a street.
        {"the town", "", {kStreet, kStreet2, kCutAreaStreet}, {"4", "5", "6"}},
        {"the village", kVillage, {kVillageStreet}, {"7"}},
        {"the town again", kTown, {kStreet, kStreet2, kCutAreaStreet}, {"4", "5", "6"}},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.title);
      if (!step.town.empty()) {
        EXPECT_EQ(sorted(OfferedKeys(towns, "Населённый пункт", "AOID", step.town)), sorted({kTown, kVillage}));
        EXPECT_EQ(Text(fields.FieldByName(qel::kVirtualTownField)), step.town);
        EXPECT_EQ(Text(fields.FieldByName(qel::kVirtualStreetField)), "");  // a new settlement clears the street
      }
      // No key is picked in these two openings, so they end in a cancel and the next step starts
      // from an unchanged card.
      EXPECT_EQ(sorted(OfferedKeys(streets, "Улица", "AOID")), sorted(step.streets));
      EXPECT_EQ(sorted(OfferedKeys(districts, "Внутригор. округ/район", "КодГрРайон")), step.districts);
    }
    // A street of the town's area is taken.
    OfferedKeys(streets, "Улица", "AOID", kCutAreaStreet);
    // The street in the area was listed for the town, and taking it must store its own key and not
    // that of the area between them.
    EXPECT_EQ(Text(fields.FieldByName(qel::kVirtualStreetField)), kCutAreaStreet);
    // No settlement offers no street and no district.
    fields.FieldByName(qel::kVirtualTownField).Clear();
    EXPECT_TRUE(OfferedKeys(streets, "Улица", "AOID").empty());
    EXPECT_TRUE(OfferedKeys(districts, "Внутригор. округ/район", "КодГрРайон").empty());
  });
}

// ---- the zone card

class ZoneCardSession : public AdmSiteCutCardSession {
 protected:
  // The tests open the card on these rows only to insert, so the dataset does not need to be
  // placed on a row.
  std::unique_ptr<ui::TDataSet> ZoneRows() {
    auto rows = ui::CreateDataSet(Connection(), "ZONES");
    rows->Open();
    return rows;
  }
  // Works through OfferedKeys with keys as numbers. A pick of 0 stands for none, so a record with
  // key 0 could be listed but not taken.
  std::vector<std::int64_t> Offered(ui::TDBObjectChoice& choice, const char* caption, const char* keyField,
                                    std::int64_t pick = 0) {
    std::vector<std::int64_t> keys;
    for (const std::string& key : OfferedKeys(choice, caption, keyField, pick ? std::to_string(pick) : ""))
      keys.push_back(std::stoll(key));
    return keys;
  }
};

TEST_F(ZoneCardSession, ASiteBeforeTheZoneIsWarnedAndOpensNoChoice) {
  auto rows = ZoneRows();
  OnCard(*rows, kZoneCardCaption, ui::rcInsert, [&](ui::tCommonViewEditForm& card) {
    // The person stands in the site's control; the controller hears of every field left.
    ui::TDataSetRecordController& controller = *ui::GetRecordController(card.DataSet());
    std::vector<std::string> left;
    // The handler notes the field and then passes the event on, so the card's own handlers still
    // receive it and the card behaves as it would without the listener.
    const core::TEventHandler hear([&left](core::TComEvent& e) {
      left.push_back(e.DataAs<ui::TRecordControllerFieldEvent>()->Field->FieldName());
      core::PassEvent(e);
    });
    core::InstallEventHandler(&controller, ui::evRecordControllerField, hear);
    ui::TDBObjectChoice& site = Choice(card, "DBEditFrame_AdmSite");
    ui::TDBObjectChoice& zone = Choice(card, "DBEditFrame_ZoneCode");
    card.SetFocus(&site);
    // Only a message box is queued and no browser window, so an opened choice would have no answer
    // waiting for it.
    port_->Expect(ui::TPromptKind::MessageBox, qel::SZoneBeforeSite);
    EXPECT_FALSE(site.EllipsisClick());
    EXPECT_EQ(card.ActiveControl(), &zone) << "the person is sent to the zone";
    EXPECT_TRUE(left.empty()) << "the program's move of the focus is no field left by the person";
    // Afterwards the person's own moves are heard again.
    card.SetFocus(&site);
    card.SetFocus(&zone);
    // Each move reports the field being left: going to the site leaves the zone, and going back
    // leaves the site, which gives this order.
    EXPECT_EQ(left, (std::vector<std::string>{"КодЗоны", "АдмУчасток"}));
    // The listener holds a reference to a local vector, and the controller belongs to the dataset,
    // which outlives this step. Left installed, it could later write to a vector that no longer
    // exists.
    core::RemoveEventHandler(&controller, ui::evRecordControllerField, hear);
  });
}

TEST_F(ZoneCardSession, TheZoneOffersTheSitesOfItsDepartmentAndBelow) {
  auto rows = ZoneRows();
  OnCard(*rows, kZoneCardCaption, ui::rcInsert, [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& data = *card.DataSet();
    ui::TDBObjectChoice& sites = Choice(card, "DBEditFrame_AdmSite");
    struct Case {
      std::int64_t zone;
      std::vector<std::int64_t> sites;
    };
    // A site belongs to a zone when its department code equals the zone's or continues it: 520101
    // continues 5201, while 5202 does not.
    const Case cases[] = {
        {1, {10, 11, 12}},  // 5201 and its 520101; not the sibling 5202
        {3, {13}},
        {2, {}},  // a zone without a department holds no site
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.zone);
      // The zone is changed on the same unsaved record, so the site list must be worked out anew
      // each time the choice opens.
      data.FieldByName("КодЗоны").set_Value(c.zone);
      EXPECT_EQ(Offered(sites, kCutSiteChoiceCaption, "АдмУчасток"), c.sites);
    }
  });
}

TEST_F(ZoneCardSession, AZoneOfAnotherDepartmentIsRefusedForTheChosenSite) {
  auto rows = ZoneRows();
  OnCard(*rows, kZoneCardCaption, ui::rcInsert, [&](ui::tCommonViewEditForm& card) {
    ui::TDataSet& data = *card.DataSet();
    ui::TDBObjectChoice& zones = Choice(card, "DBEditFrame_ZoneCode");
    // The site is set while the zone is still empty, which is the order that leaves the check to
    // the zone choice.
    data.FieldByName("АдмУчасток").set_Value(std::int64_t{10});  // department 5201
    try {
      // The browser itself closes with mrOk on zone 3, so the zone is listed and can be picked;
      // the refusal comes when the value is taken, as an exception naming both departments.
      Offered(zones, kCutZoneChoiceCaption, "КодЗоны", 3);
      ADD_FAILURE() << "zone 3 was taken";
    } catch (const core::EError& e) {
      EXPECT_STREQ(e.what(), "Адм. участок из Отдел полиции № 1 не может входить в состав зоны из Отдел полиции № 2.");
    }
    // The refused zone must not stay in the record.
    EXPECT_TRUE(data.FieldByName("КодЗоны").IsNull());
    data.FieldByName("АдмУчасток").set_Value(std::int64_t{12});  // department 520101, below 5201
    Offered(zones, kCutZoneChoiceCaption, "КодЗоны", 1);
    EXPECT_EQ(data.FieldByName("КодЗоны").AsInteger(), 1);
    // A site without a department is not checked.
    data.FieldByName("КодЗоны").Clear();
    // With the site empty there is no department to compare, so zone 3, refused for site 10 above,
    // is now accepted.
    data.FieldByName("АдмУчасток").Clear();
    Offered(zones, kCutZoneChoiceCaption, "КодЗоны", 3);
    EXPECT_EQ(data.FieldByName("КодЗоны").AsInteger(), 3);
  });
}

}  // namespace
