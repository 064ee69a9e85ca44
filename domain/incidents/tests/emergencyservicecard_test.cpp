// The emergency-service card (SOURC_SB) refuses a save without its plot; event rows are not
// modified once the event was added to another КУСП record (decision 26).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel/incidents/emergencyservicecard.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/dbobject.h"
#include "ui/recordcontroller.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;

// The two seeded events differ in key, "N регистр" and КодРешения: 26 here and 5 for the next, and
// the access checks below set them against each other.
constexpr std::int64_t kEmergencyEventAdded = 71;  // decision 26
constexpr std::int64_t kEmergencyEventPlain = 72;  // decision 5

// Adds the two events to the region fixture. Each test opens its own dataset, so no cursor or
// pending edit is shared.
class EmergencyServiceEvent : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(kEmergencyEventAdded)},
                               {"Журнал", SqlInt(2)},
                               {"N регистр", SqlInt(1)},
                               {"КодРешения", SqlInt(26)}}));
    Exec(InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(kEmergencyEventPlain)},
                               {"Журнал", SqlInt(2)},
                               {"N регистр", SqlInt(2)},
                               {"КодРешения", SqlInt(5)}}));
  }
  // Gives the caller an open dataset moved to the event's row. The outcome of the move is not
  // tested here, so the table-driven test compares the key before it judges access.
  std::unique_ptr<ui::TDataSet> EventAt(std::int64_t key) {
    std::unique_ptr<ui::TDataSet> events = ui::CreateDataSet(Connection(), "O_SOBIT");
    events->Open();
    events->SyncByKeyValue("КодСобытия", core::Variant(key));
    return events;
  }
};

TEST_F(EmergencyServiceEvent, AnEventAddedToAnotherKuspIsViewedAndDeletedButNotModified) {
  struct TEmergencyCheckCase {
    std::int64_t Event;
    ui::TRowCommand Command;
    bool Allowed;
  };
  // For the added event only modifying is refused, while viewing and deleting pass. The last row
  // repeats the modify command on the plain event, which shows that the refusal follows the
  // event's data and not the command alone.
  const std::vector<TEmergencyCheckCase> cases = {
      {kEmergencyEventAdded, ui::rcModify, false},
      {kEmergencyEventAdded, ui::rcView, true},
      {kEmergencyEventAdded, ui::rcDelete, true},
      {kEmergencyEventPlain, ui::rcModify, true},
  };
  for (const TEmergencyCheckCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Event) + " " + std::to_string(c.Command));
    std::unique_ptr<ui::TDataSet> event = EventAt(c.Event);
    ASSERT_EQ(event->FieldByName("КодСобытия").AsInteger(), c.Event);
    qel::TRCAC_Event checker;
    // CheckAccess reports a refusal by throwing, so the flag starts as allowed and only
    // EAccessDenied clears it. Any other exception escapes the loop and fails the test.
    bool allowed = true;
    try {
      checker.CheckAccess(*event, c.Command, false);
    } catch (const ui::EAccessDenied&) {
      allowed = false;
    }
    EXPECT_EQ(allowed, c.Allowed);
  }
  // Every event dataset gets the checker: the framework's access check refuses the change.
  std::unique_ptr<ui::TDataSet> event = EventAt(kEmergencyEventAdded);
  // Here no checker is made by hand: the framework must find it for the dataset, and it answers
  // with a bool instead of an exception.
  EXPECT_FALSE(ui::CheckRowCommandAccess(*event, ui::rcModify));
  EXPECT_TRUE(ui::CheckRowCommandAccess(*event, ui::rcView));
}

TEST_F(EmergencyServiceEvent, TheCardIsNotSavedWithoutItsPlot) {
  std::unique_ptr<ui::TDataSet> sources = ui::CreateDataSet(Connection(), "SOURC_SB");
  // The source record is only inserted in memory. Its key 501 is set before the card is created,
  // and the plot row below carries the same key.
  sources->OpenEmpty();
  sources->Insert();
  sources->FieldByName("КодИсточн").set_Value(core::Variant(501));
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*sources, nullptr, {}, ui::rcInsert);
  ASSERT_NE(card, nullptr);
  auto* plot = card->FindComponentAs<ui::TEditFrame>("DBEditFrame_Plot");
  ASSERT_NE(plot, nullptr);
  ui::TDataSetRecordController& controller = *ui::GetRecordController(sources.get());
  try {
    controller.ValidateRecord();
    // ADD_FAILURE records the failure without throwing, so the catch does not see it and the rest
    // of the test still runs.
    ADD_FAILURE() << "a source without plot passed";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), qel::SEmergencyEventPlotRequired);
  }
  // A refused validation must also move the focus to the plot's editor, so the user lands on what
  // is missing.
  EXPECT_EQ(card->ActiveControl(), plot);
  ui::TDataSet* plots = card->DataSetOfSource("SOURCFAB");
  ASSERT_NE(plots, nullptr);
  // The plot row is filled but not posted by the test, so the second validation has to accept a
  // pending row.
  plots->Insert();
  plots->FieldByName("КодИсточн").set_Value(core::Variant(501));
  plots->FieldByName("Text").set_Value(core::Variant("Сообщение о ДТП"));
  EXPECT_NO_THROW(controller.ValidateRecord());
}

}  // namespace
