// The event card's plot and save: the "|" rule, the required plot, the plot stored in both
// plot tables by the event trigger, a copy starting with its source's plot and without
// decision fields, and two registrations of one number.
#include <gtest/gtest.h>

#include "event_card_session.h"
#include "qel/incidents/eventplot.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"

namespace {

using incidents_test::InsertSql;
using incidents_test::kOwnEvent;
using incidents_test::SqlInt;
using incidents_test::SqlText;

class EventPlot : public incidents_test::EventCardSession, public ::testing::WithParamInterface<qel_test::TRoute> {
 protected:
  qel_test::TRoute Route() const override { return GetParam(); }
  void SeedMore() override {
    Exec(InsertSql("OB_D_FAB", {{"КодОбъекта", SqlInt(kOwnEvent)}, {"Фабула", SqlText("Кража велосипеда")}}));
    Exec(qel_test::UpdateSql("O_SOBIT", {{"КодРешения", SqlInt(5)}}, "КодСобытия", std::to_string(kOwnEvent)));
  }
  static ui::TDataSet& PlotOf(ui::tCommonViewEditForm& card) { return DataSetOf(card, qel::kPlotDataSource); }
  // The texts the port showed as errors, joined.
  std::string Errors() const {
    std::string errors;
    for (const ui::TShownItem& item : port_->Shown(ui::TPromptKind::Error)) errors += item.Text + "\n";
    return errors;
  }
  std::string Count(const std::string& table) {
    return Scalar("SELECT COUNT(*) FROM \"" + qel_test::NativeTable(table) + "\"");
  }
};

TEST_P(EventPlot, TheSaveHandsThePlotToTheEventTrigger) {
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcInsert);
  ui::TDataSet& event = *card.DataSet();
  FillNewEvent(event);
  PlotOf(card).FieldByName(qel::kPlotField).set_Value(core::Variant(std::string("Угон автомобиля")));
  // What the trigger finds on the record it writes: the plot, and whether the save ends the
  // input of a provisionally saved record.
  std::vector<std::string> seen;
  core::TEventHandler watch([&](core::TComEvent& e) {
    core::PassEvent(e);
    seen.push_back(event.get_Attr(qel::kAttrEventPlotText).AsString() + "/" +
                   (event.get_Attr(qel::kAttrEventPlotInputEnds).IsNull() ? "-"
                    : event.get_Attr(qel::kAttrEventPlotInputEnds).AsBool() ? "1" : "0"));
  });
  core::InstallEventHandler(&event, ui::evDataSetBeforePost, watch);
  ui::TDataSetRecordController& controller = *ui::GetRecordController(&event);
  controller.PrePost();
  ASSERT_EQ(controller.PrePostState(), ui::ppsPosted) << Errors();
  // The server's event trigger stored the provisional save's plot in both tables.
  EXPECT_EQ(Stored("OB_D_FAB", "Фабула", "КодОбъекта", 8201), "Угон автомобиля");
  EXPECT_EQ(Stored("FAB1_SB", "Text", "КодСобытия", 8201), "Угон автомобиля");
  PlotOf(card).FieldByName(qel::kPlotField).set_Value(core::Variant(std::string("Угон автомобиля ночью")));
  ASSERT_TRUE(controller.Post()) << Errors();
  core::RemoveEventHandler(&event, ui::evDataSetBeforePost, watch);
  // The final save also tells the trigger to store the primary plot, and the flag is
  // cleared after it.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "Угон автомобиля/-");
  EXPECT_EQ(seen[1], "Угон автомобиля ночью/1");
  EXPECT_FALSE(event.get_Attr(qel::kAttrEventPlotInputEnds).AsBool());
  EXPECT_EQ(Stored("O_SOBIT", "N регистр", "КодСобытия", 8201), "11");
  EXPECT_EQ(Stored("OB_D_FAB", "Фабула", "КодОбъекта", 8201), "Угон автомобиля ночью");
  EXPECT_EQ(Stored("FAB1_SB", "Text", "КодСобытия", 8201), "Угон автомобиля ночью");
  EXPECT_EQ(Stored("O_SOBIT", "Контр.РегN", "КодСобытия", 8201), "1");
  EXPECT_EQ(event.FieldByName("Контр.РегN").AsBoolean(), true);
}

TEST_P(EventPlot, APlotEditedAloneIsStoredAndThePrimaryPlotOnlyWhenTheInputEnds) {
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, kOwnEvent);
  ui::TDataSet& event = *card.DataSet();
  EXPECT_EQ(PlotOf(card).FieldByName(qel::kPlotField).AsString(), "Кража велосипеда");
  PlotOf(card).FieldByName(qel::kPlotField).set_Value(core::Variant(std::string("Кража мотоцикла")));
  ASSERT_TRUE(ui::GetRecordController(&event)->Post()) << Errors();
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_EQ(Stored("OB_D_FAB", "Фабула", "КодОбъекта", kOwnEvent), "Кража мотоцикла");
  // A stored record's edit is no end of input: the primary plot stays as it was.
  EXPECT_EQ(Count("FAB1_SB"), "0");
  // The event itself is unchanged.
  EXPECT_EQ(Stored("O_SOBIT", "N регистр", "КодСобытия", kOwnEvent), "9");
}

TEST_P(EventPlot, APlotWithTheSeparatorOrNoPlotIsRefusedAndNothingIsWritten) {
  struct TCase {
    const char* Plot;
    const char* Message;
    bool Raised;  // the error reaches the caller; otherwise the refusal is shown and Post answers false
  };
  const std::string events = Count("O_SOBIT");
  for (const TCase& c : {TCase{"Кража|велосипеда", qel::SPlotHoldsSeparator, false},
                         TCase{"|", qel::SPlotHoldsSeparator, false}, TCase{"", qel::SPlotRequired, true}}) {
    SCOPED_TRACE(c.Plot);
    ui::tCommonViewEditForm& card = OpenEventCard(ui::rcInsert);
    ui::TDataSet& event = *card.DataSet();
    FillNewEvent(event);
    PlotOf(card).FieldByName(qel::kPlotField).set_Value(core::Variant(std::string(c.Plot)));
    if (c.Raised) {
      try {
        ui::GetRecordController(&event)->Post();
        ADD_FAILURE() << "saved";
      } catch (const core::EError& refusal) {
        EXPECT_EQ(std::string(refusal.what()), c.Message);
      }
      EXPECT_EQ(card.ActiveControl(), card.FindComponent(qel::kPlotFrame));
    } else {
      port_->Expect(ui::TPromptKind::MessageBox, c.Message, ui::TScriptedAnswer::Button(ui::mrOk));
      EXPECT_FALSE(ui::GetRecordController(&event)->Post());
    }
    EXPECT_EQ(port_->Problems(), "");
    event.Cancel();
  }
  EXPECT_EQ(Count("O_SOBIT"), events);
  EXPECT_EQ(Count("OB_D_FAB"), "1");
}

TEST_P(EventPlot, ACopyStartsWithTheSourcesPlotAndWithoutDecisionFields) {
  std::unique_ptr<ui::TDataSet> events = ui::CreateDataSet(Connection(), "OBJECT_EVENT");
  events->Open();
  for (events->First(); !events->Eof(); events->Next())
    if (events->FieldByName("КодСобытия").AsInteger() == kOwnEvent) break;
  ASSERT_FALSE(events->Eof());
  bool seen = false;
  port_->Expect(ui::TPromptKind::ModalForm, "События", ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                  auto& card = dynamic_cast<ui::tCommonViewEditForm&>(form);
                  EXPECT_EQ(card.DataSet()->State(), ui::dsInsert);
                  EXPECT_EQ(PlotOf(card).FieldByName(qel::kPlotField).AsString(), "Кража велосипеда");
                  EXPECT_TRUE(ui::SFieldIsNull(card.DataSet()->FieldByName("КодРешения")));
                  seen = true;
                }));
  ui::PerformRowCommand(*events, ui::rcCopy);
  EXPECT_TRUE(seen);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_P(EventPlot, TwoRegistrationsOfOneNumberStoreOneRowTheOtherGetsTheKeysMessage) {
  // Both cards take number 11 before either saves.
  ui::tCommonViewEditForm& first = OpenEventCard(ui::rcInsert);
  ui::tCommonViewEditForm& second = OpenEventCard(ui::rcInsert);
  for (ui::tCommonViewEditForm* card : {&first, &second}) {
    FillNewEvent(*card->DataSet());
    PlotOf(*card).FieldByName(qel::kPlotField).set_Value(core::Variant(std::string("Кража")));
    EXPECT_EQ(card->DataSet()->FieldByName("N регистр").AsString(), "11");
  }
  ASSERT_TRUE(ui::GetRecordController(first.DataSet())->Post()) << Errors();
  std::string refusal;
  try {
    if (ui::GetRecordController(second.DataSet())->Post()) refusal = "saved";
  } catch (const std::exception& error) {
    refusal = error.what();
  }
  EXPECT_NE((refusal + Errors()).find("Запись о событии с указанными ОП, регистрационным номером, журналом и годом"),
            std::string::npos)
      << refusal << Errors();
  // The card keeps its number; the database holds it once.
  EXPECT_EQ(second.DataSet()->FieldByName("N регистр").AsString(), "11");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + qel_test::NativeTable("O_SOBIT") + "\" WHERE \"" +
                   qel_test::NativeField("O_SOBIT", "N регистр") + "\" = '11'"),
            "1");
  second.DataSet()->Cancel();
}

TEST_P(EventPlot, TheDatabaseRefusesASecondRowOfOneNumberWrittenPastTheChecks) {
  const std::string insert =
      InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(8101)},
                            {"КодОМ", qel_test::SqlCode("0101")},
                            {"Журнал", SqlInt(2)},
                            {"N регистр", SqlText("9")},
                            {"ДатаРегист", qel_test::SqlDate("2026-07-01")}});
  EXPECT_ANY_THROW(Exec(insert));
  // Another year, or a row without a number, is another matter.
  Exec(InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(8102)},
                             {"КодОМ", qel_test::SqlCode("0101")},
                             {"Журнал", SqlInt(2)},
                             {"N регистр", SqlText("9")},
                             {"ДатаРегист", qel_test::SqlDate("2024-07-01")}}));
  Exec(InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(8103)}, {"КодОМ", qel_test::SqlCode("0101")}, {"Журнал", SqlInt(2)}}));
  Exec(InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(8104)}, {"КодОМ", qel_test::SqlCode("0101")}, {"Журнал", SqlInt(2)}}));
}

INSTANTIATE_TEST_SUITE_P(Routes, EventPlot, qel_test::kBothRoutes, qel_test::RouteName);

}  // namespace
