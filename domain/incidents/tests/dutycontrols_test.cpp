// The duty controls of the event card: who may change the check records of an event, the
// row commands the card refuses, the server's refusal of the same writes sent past the
// card, the presets of a check and the list of datasets the department lock closes.
#include <gtest/gtest.h>

#include <optional>

#include "core/events.h"
#include "core/idle.h"
#include "event_card_session.h"
#include "qel/core/departaccesscheck.h"
#include "qel/incidents/dutycontrols.h"
#include "qel/incidents/eventplot.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"

namespace {

using incidents_test::InsertSql;
using incidents_test::kOwnEvent;
using incidents_test::kSiblingEvent;
using incidents_test::SqlDate;
using incidents_test::SqlInt;

const char* const kDutySources[] = {"SB_RAION", "SB_UVD", "SBREGION", "FAB3_SB"};
const char* const kDutyRefusal = "У вас недостаточно прав для выполнения данной операции.";

ui::TRowCommandAccessChecker* DutyChecker(const ui::TRowCommandAccessCheckerList& checkers) {
  for (const auto& checker : checkers)
    if (std::string(checker->ClassName()) == "TRCACDutyControlsByDepart") return checker.get();
  return nullptr;
}

class DutyControls : public incidents_test::EventCardSession, public ::testing::WithParamInterface<qel_test::TRoute> {
 protected:
  qel_test::TRoute Route() const override { return GetParam(); }
  void SeedMore() override {
    Exec(InsertSql("SB_RAION", {{"КодПровер", SqlInt(9101)}, {"КодСобытия", SqlInt(kOwnEvent)}}));
    Exec(InsertSql("SB_RAION", {{"КодПровер", SqlInt(9102)}, {"КодСобытия", SqlInt(kSiblingEvent)}}));
  }
  void SetUp() override {
    EventCardSession::SetUp();
    // The district level's table-access rule wants the user's duty status 3.
    const std::optional<std::int64_t> me = qel::CurrentUserPersonalCode(Connection());
    ASSERT_TRUE(me.has_value());
    Exec(InsertSql("DCH_RIGH", {{"ЛичныйКод", SqlInt(*me)}, {"Статус", SqlInt(3)}}));
  }
  // A district check of the event written past any card; the failure's text, "" when stored.
  std::string WriteCheckDirectly(std::int64_t check, std::int64_t event) {
    std::unique_ptr<ui::TDataSet> checks = ui::CreateDataSet(Connection(), "SB_RAION");
    checks->Open();
    checks->Append();
    checks->FieldByName("КодПровер").set_Value(core::Variant(check));
    checks->FieldByName("КодСобытия").set_Value(core::Variant(event));
    try {
      checks->Post();
    } catch (const std::exception& error) {
      checks->Cancel();
      return error.what();
    }
    return {};
  }
};

TEST_P(DutyControls, AUserAboveTheEventsDepartmentEditsASiblingOnlyViews) {
  struct TCase {
    std::int64_t Event;
    bool Editable;
  };
  for (const TCase& c : {TCase{kOwnEvent, true}, TCase{kSiblingEvent, false}}) {
    SCOPED_TRACE(c.Event);
    ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, c.Event);
    for (const char* source : kDutySources) {
      SCOPED_TRACE(source);
      ui::TDataSet& checks = DataSetOf(card, source);
      EXPECT_EQ(ui::GetRecordController(&checks)->RecordReadOnly(), !c.Editable);
      ui::TRowCommandAccessCheckerList checkers = ui::CollectRowCommandAccessCheckers(checks);
      ui::TRowCommandAccessChecker* ours = DutyChecker(checkers);
      ASSERT_NE(ours, nullptr);
      for (ui::TRowCommand command : {ui::rcInsert, ui::rcModify, ui::rcDelete}) {
        if (c.Editable)
          EXPECT_NO_THROW(ours->CheckAccess(checks, command, false)) << command;
        else
          EXPECT_THROW(ours->CheckAccess(checks, command, false), ui::EAccessDenied) << command;
      }
      EXPECT_NO_THROW(ours->CheckAccess(checks, ui::rcView, false));
    }
    // The whole chain of the district level, whose duty status the user holds.
    ui::TDataSet& district = DataSetOf(card, "SB_RAION");
    EXPECT_EQ(ui::CheckRowCommandAccess(district, ui::rcInsert), c.Editable);
    EXPECT_TRUE(ui::CheckRowCommandAccess(district, ui::rcView));
    card.DataSet()->Cancel();
  }
}

TEST_P(DutyControls, ACheckerOutlivingItsCardLetsOnlyViewPass) {
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, kOwnEvent);
  ui::TDataSet& checks = DataSetOf(card, "SB_RAION");
  ui::TRowCommandAccessCheckerList checkers = ui::CollectRowCommandAccessCheckers(checks);
  ui::TRowCommandAccessChecker* ours = DutyChecker(checkers);
  ASSERT_NE(ours, nullptr);
  EXPECT_NO_THROW(ours->CheckAccess(checks, ui::rcModify, false));
  card.DataSet()->Cancel();
  cards_.clear();
  EXPECT_NO_THROW(ours->CheckAccess(checks, ui::rcView, false));
  EXPECT_THROW(ours->CheckAccess(checks, ui::rcModify, false), ui::EAccessDenied);
}

// Past the card the writes meet the bridge's check first; without it (any other client) the
// engine's own rule refuses the same writes.
TEST_P(DutyControls, TheServerRefusesWritesOfAnotherDepartmentsChecksSentPastTheCard) {
  struct TRoute {
    const char* Name;
    bool BridgeCheck;
    std::int64_t OwnCheck, SiblingCheck;  // new check records of this route
  };
  // The bridge's check is back for the next test whatever this one ends with.
  struct TDutyBridgeCheckRestore {
    ~TDutyBridgeCheckRestore() { qel::InstallDutyControlServerCheck(true); }
  } restore;
  for (const TRoute& route : {TRoute{"bridge and engine", true, 9201, 9202}, TRoute{"engine alone", false, 9301, 9302}}) {
    SCOPED_TRACE(route.Name);
    qel::InstallDutyControlServerCheck(route.BridgeCheck);
    EXPECT_EQ(WriteCheckDirectly(route.OwnCheck, kOwnEvent), "");
    EXPECT_NE(WriteCheckDirectly(route.SiblingCheck, kSiblingEvent).find(kDutyRefusal), std::string::npos);
    EXPECT_EQ(Stored("SB_RAION", "КодСобытия", "КодПровер", route.SiblingCheck), "");
    // Changing or deleting the sibling's stored check is refused as well; reading is not.
    std::unique_ptr<ui::TDataSet> checks = ui::CreateDataSet(Connection(), "SB_RAION");
    checks->Open();
    for (checks->First(); !checks->Eof(); checks->Next())
      if (checks->FieldByName("КодПровер").AsInteger() == 9102) break;
    ASSERT_FALSE(checks->Eof());
    checks->Edit();
    checks->FieldByName("КодСостЗап").set_Value(core::Variant(std::int64_t{2}));
    EXPECT_THROW(checks->Post(), std::exception);
    checks->Cancel();
    EXPECT_THROW(checks->Delete(), std::exception);
    EXPECT_EQ(Stored("SB_RAION", "КодСобытия", "КодПровер", 9102), std::to_string(kSiblingEvent));
    EXPECT_NE(Stored("SB_RAION", "КодСостЗап", "КодПровер", 9102), "2");
    // Moving an own check onto the sibling's event is refused too; changing it is not.
    for (checks->First(); !checks->Eof(); checks->Next())
      if (checks->FieldByName("КодПровер").AsInteger() == route.OwnCheck) break;
    ASSERT_FALSE(checks->Eof());
    checks->Edit();
    checks->FieldByName("КодСобытия").set_Value(core::Variant(kSiblingEvent));
    EXPECT_THROW(checks->Post(), std::exception);
    checks->Cancel();
    EXPECT_EQ(Stored("SB_RAION", "КодСобытия", "КодПровер", route.OwnCheck), std::to_string(kOwnEvent));
    checks->Edit();
    checks->FieldByName("КодСостЗап").set_Value(core::Variant(std::int64_t{2}));
    EXPECT_NO_THROW(checks->Post());
    EXPECT_EQ(Stored("SB_RAION", "КодСостЗап", "КодПровер", route.OwnCheck), "2");
  }
}

TEST_P(DutyControls, SettingTheStateFillsDateTimeAndOfficerOnlyWhereEmpty) {
  Exec(qel_test::UpdateSql("SB_RAION", {{"ДатаПровер", SqlDate("2026-03-01")}}, "КодПровер", "9101"));
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, kOwnEvent);
  ui::TDataSet& checks = DataSetOf(card, "SB_RAION");
  ASSERT_FALSE(checks.IsEmpty());
  checks.Edit();
  checks.FieldByName("КодСостЗап").set_Value(core::Variant(std::int64_t{1}));
  EXPECT_EQ(checks.FieldByName("ДатаПровер").AsDateTime(), core::EncodeDate(2026, 3, 1));  // kept
  EXPECT_NEAR(core::TimeOf(checks.FieldByName("ВремяПров.").AsDateTime()), core::EncodeTime(10, 0, 0), 1e-6);
  EXPECT_EQ(checks.FieldByName("КодСотрудн").AsInteger(), qel_test::TRegionFixture{}.EmployeeCode);
  // Clearing the state fills nothing.
  checks.FieldByName("ВремяПров.").Clear();
  checks.FieldByName("КодСостЗап").Clear();
  EXPECT_TRUE(ui::SFieldIsNull(checks.FieldByName("ВремяПров.")));
  checks.Cancel();
  card.DataSet()->Cancel();
}

TEST_P(DutyControls, TheDepartmentLockLeavesTheDutyDataSetsOpen) {
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, kOwnEvent);
  ui::TDataSet& event = *card.DataSet();
  ui::TDataSet& district = DataSetOf(card, "SB_RAION");
  ui::TDataSet& plot = DataSetOf(card, "FAB3_SB");
  for (const char* kind : {"3MTE5OSXT", "другое"}) {
    SCOPED_TRACE(kind);
    qel::TDataSetClosingListEvent list{kind, {&district, &event, &plot}};
    core::SendEvent(&event, qel::evEventDataSetClosingList, &list);
    if (std::string(kind) == "3MTE5OSXT")
      EXPECT_EQ(list.Items, (std::vector<core::TWBaseClass*>{&event}));
    else
      EXPECT_EQ(list.Items.size(), 3u);
  }
  event.Cancel();
}

// The department lock closes a locked event's card with its details, the plot among them,
// and leaves the duty controls to their own rule.
TEST_P(DutyControls, TheDepartmentLockClosesTheDetailsOfALockedEventButTheDutyControls) {
  Exec(qel_test::UpdateSql("S_TABLES", {{"КодАлгИзм", SqlInt(1)}}, "КодТаблицы", "2"));  // the events' row
  const auto reasons = [](ui::TDataSet& dataSet, const char* field) {
    std::string joined;
    for (const std::string& reason : ui::GetRecordController(&dataSet)->FieldDisabledReasons(field)) joined += reason + ";";
    return joined;
  };
  for (const std::int64_t id : {kSiblingEvent, kOwnEvent}) {
    SCOPED_TRACE(id);
    const bool locked = id == kSiblingEvent;
    ui::tCommonViewEditForm& card = OpenEventCard(ui::rcView, id);
    for (int i = 0; i < 3; ++i) core::IdlePump();
    ui::TDataSet& event = *card.DataSet();
    ui::TDataSet& plot = DataSetOf(card, qel::kPlotDataSource);
    EXPECT_EQ(ui::GetRecordController(&event)->IsFieldEnabled("Заявитель"), !locked);
    EXPECT_EQ(reasons(plot, qel::kPlotField).find("3MTE5OSXT") != std::string::npos, locked);
    for (const char* source : kDutySources) {
      ui::TDataSet& duty = DataSetOf(card, source);
      if (!duty.Active()) duty.Open();
      if (ui::GetRecordController(&duty)) {
        EXPECT_EQ(reasons(duty, "КодСотрудн").find("3MTE5OSXT"), std::string::npos) << source;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, DutyControls, qel_test::kBothRoutes, qel_test::RouteName);

}  // namespace
