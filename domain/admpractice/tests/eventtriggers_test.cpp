// The event triggers on the server. Events are written on the server's connection (the
// client writes a database object part by part, so OBJECT_EVENT triggers run for the
// server's own object writes); the detail tables through the client's datasets.
#include "qel/admpractice/eventtriggers.h"

#include <gtest/gtest.h>

#include "core/format.h"
#include "trigger_session.h"
#include "ui/dbobject.h"

namespace {

using qel_test::InsertSql;
using qel_test::NativeField;
using qel_test::NativeTable;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

core::Variant Date(int year, int month, int day) {
  return core::Variant::FromDateTime(core::EncodeDate(year, month, day));
}

class EventTrigger : public qel_test::TriggerSession {
 protected:
  // A new event of the server's connection with its parts' required values.
  std::unique_ptr<ui::TDataSet> NewEvent(std::int64_t id) {
    std::unique_ptr<ui::TDataSet> events = ui::CreateDataSet(*server_, qel::kEventObjectName);
    events->OpenEmpty();
    events->Append();
    events->FieldByName("КодСобытия").set_Value(id);
    events->FieldByName("КодОбъекта").set_Value(id);
    events->FieldByName("{ABSTRACT}.КатгОбъект").set_Value(2);
    events->FieldByName("ДатаПост.").set_Value(Date(2026, 3, 10));
    events->FieldByName("КодОМ").set_Value("0101");
    events->FieldByName("ДатаРегист").set_Value(Date(2026, 3, 10));
    events->FieldByName("N регистр").set_Value(123);
    events->AddAttr(qel::kAttrEventPlot, "Похищен велосипед");
    return events;
  }
  // The event's record of the server's connection, in edit state.
  std::unique_ptr<ui::TDataSet> EditEvent(std::int64_t id) {
    std::unique_ptr<ui::TDataSet> events = ui::CreateDataSet(*server_, qel::kEventObjectName);
    events->Open();
    for (events->First(); !events->Eof(); events->Next())
      if (events->FieldByName("КодСобытия").AsInteger() == id) break;
    EXPECT_FALSE(events->Eof());
    events->Edit();
    return events;
  }
  std::string EventField(std::int64_t id, const char* field) {
    return Scalar("SELECT " + NativeField("O_SOBIT", field) + " FROM " + NativeTable("O_SOBIT") + " WHERE " +
                  NativeField("O_SOBIT", "КодСобытия") + " = " + std::to_string(id));
  }
};

TEST_F(EventTrigger, ANewEventGetsItsNumberRelationsAndPlot) {
  std::unique_ptr<ui::TDataSet> event = NewEvent(203);
  event->FieldByName("МестоСоврш").set_Value(301);
  event->FieldByName("ЗаявитЛицо").set_Value(101);
  event->FieldByName("ЗаявитОргн").set_Value(401);
  event->Post();
  // Year, the department's four digits with four leading zeros, the number with three.
  EXPECT_EQ(EventField(203, "ЕдНомСоб"), "2600001234000123");
  EXPECT_EQ(EventField(203, "Контр.РегN"), "1");
  EXPECT_EQ(Relations(), "101>203:5326 101>401:5513 203>301:1701 203>401:5327");
  EXPECT_TRUE(event->HasAttr(qel::kAttrDeclarersRelationCreated));
  EXPECT_EQ(Scalar("SELECT " + NativeField("OB_D_FAB", "Фабула") + " FROM " + NativeTable("OB_D_FAB")),
            "Похищен велосипед");
  EXPECT_EQ(Scalar("SELECT " + NativeField("FAB1_SB", "КодСобытия") + " || ':' || " + NativeField("FAB1_SB", "Text") +
                   " FROM " + NativeTable("FAB1_SB")),
            "203:Похищен велосипед");

  // The person and organisation related already: no new 5513 relation, no flag.
  std::unique_ptr<ui::TDataSet> second = NewEvent(204);
  second->FieldByName("ЗаявитЛицо").set_Value(101);
  second->FieldByName("ЗаявитОргн").set_Value(401);
  second->Post();
  EXPECT_FALSE(second->HasAttr(qel::kAttrDeclarersRelationCreated));
  EXPECT_EQ(Count("A_RELAT", NativeField("A_RELAT", "ТипСвязи") + " = 5513"), "1");
  EXPECT_EQ(Count("A_RELAT", NativeField("A_RELAT", "Связь к") + " = 204"), "1");
}

TEST_F(EventTrigger, TheUnifiedNumberNeedsItsPartsOnceAStartDateApplies) {
  const std::string prefix = qel::SUnifiedNumberPrefix;
  struct TCase {
    const char* Name;
    std::function<void(ui::TDataSet&)> Change;
    std::function<void()> Setup;
    std::string Message;  // "" written; "-" written without a number
  };
  const std::vector<TCase> cases = {
      {"no registration date", [](ui::TDataSet& e) { e.FieldByName("ДатаРегист").Clear(); }, nullptr,
       core::Format(qel::SUnifiedNumberNoDate, {prefix})},
      {"no number", [](ui::TDataSet& e) { e.FieldByName("N регистр").Clear(); }, nullptr,
       core::Format(qel::SUnifiedNumberNoNumber, {prefix})},
      {"seven digits", [](ui::TDataSet& e) { e.FieldByName("N регистр").set_Value(1234567); }, nullptr,
       core::Format(qel::SUnifiedNumberLongNumber, {prefix, 6})},
      {"no department code", nullptr,
       [&] {
         Exec(qel_test::UpdateSql("REK_OVDR", {{"КодГАС_ПС", SqlText(" ")}}, "КодОМ", SqlCode("0101")));
       },
       core::Format(qel::SUnifiedNumberNoDepartment, {prefix, "Реквизиты ОВД", qel::SCallAdministrator})},
      {"nine-digit department code", nullptr,
       [&] {
         Exec(qel_test::UpdateSql("REK_OVDR", {{"КодГАС_ПС", SqlText("123456789")}}, "КодОМ", SqlCode("0101")));
       },
       core::Format(qel::SUnifiedNumberLongDepartment, {prefix, "Реквизиты ОВД", 8})},
      {"registered before the start date",
       [](ui::TDataSet& e) { e.FieldByName("ДатаРегист").set_Value(Date(2019, 12, 31)); }, nullptr, "-"},
  };
  std::int64_t id = 210;
  for (const TCase& c : cases) {
    Exec(qel_test::UpdateSql("REK_OVDR", {{"КодГАС_ПС", SqlText("1234")}}, "КодОМ", SqlCode("0101")));
    if (c.Setup) c.Setup();
    ++id;
    std::unique_ptr<ui::TDataSet> event = NewEvent(id);
    if (c.Change) c.Change(*event);
    const std::string failure = Failure([&] { event->Post(); });
    if (c.Message == "-") {
      EXPECT_EQ(failure, "") << c.Name;
      EXPECT_EQ(EventField(id, "ЕдНомСоб"), " ") << c.Name;
    } else {
      EXPECT_EQ(failure, c.Message) << c.Name;
      EXPECT_EQ(Count("O_SOBIT", NativeField("O_SOBIT", "КодСобытия") + " = " + std::to_string(id)), "0") << c.Name;
    }
  }
}

}  // namespace
