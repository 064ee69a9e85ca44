// A session over the event card fixture: the user of department 0101 (territorial organ 01)
// and an event of that department, an event of the sibling organ 02, events of journal 2
// across the year end, "ДежСутки" 09:00, the server's application triggers running.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataschema/codevalue.h"
#include "dataschema/configdefaults.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/recordcontroller.h"

namespace incidents_test {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// Events: of the user's department (numbers of 2026 and 2025), of the sibling organ.
inline constexpr std::int64_t kOwnEvent = 8001;
inline constexpr std::int64_t kLastYearEvent = 8002;
inline constexpr std::int64_t kSiblingEvent = 8003;

class EventCardSession : public qel_test::QelSession {
 protected:
  std::string ServerDBFeatures() const override { return "DWDLZQQHQ"; }
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("S_OVD", {{"КодОМ", SqlCode("02")},
                             {"Терр.орган", SqlCode("02")},
                             {"СетевАдрес", SqlInt(1602)},
                             {"ОтдМилиции", SqlText("МВД соседнего региона")}}));
    AddEvent(kOwnEvent, "0101", 2, "9", "2026-02-01");
    AddEvent(8004, "0101", 2, "10", "2026-01-15");
    AddEvent(kLastYearEvent, "0101", 2, "3", "2025-12-31");
    AddEvent(kSiblingEvent, "02", 2, "4", "2026-02-02");
    // The department's code in the state crime-statistics system: the server's event
    // trigger builds the unified number of each saved event from it.
    Exec(InsertSql("REK_OVDR", {{"КодОМ", SqlCode("0101")}, {"КодГАС_ПС", SqlText("1234")}}));
    // The region fixture asks for the scene's colouring; cards that test it ask again.
    Exec(qel_test::UpdateSql("REK_REG", {{"МестоСовер", SqlInt(0)}}, "КодОМ", SqlCode("01")));
    SeedMore();
  }
  virtual void SeedMore() {}
  void SetUp() override {
    qel_test::QelSession::SetUp();
    dataschema::SetConfigDefault("ДежСутки", core::Variant::FromDateTime(core::EncodeTime(9, 0, 0)));
  }
  void TearDown() override {
    cards_.clear();
    datasets_.clear();
    dataschema::ClearConfigDefault("ДежСутки");
    qel_test::QelSession::TearDown();
  }

  void AddEvent(std::int64_t id, const std::string& depart, int journal, const std::string& number,
                const std::string& date) {
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(id)}, {"КатгОбъект", SqlInt(2)}, {"КодОМ", SqlCode(depart)}}));
    Exec(InsertSql("OB_D_DOP", {{"КодОбъекта", SqlInt(id)}}));
    Exec(InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(id)},
                               {"КодОбъекта", SqlInt(id)},
                               {"КодОМ", SqlCode(depart)},
                               {"Журнал", SqlInt(journal)},
                               {"N регистр", SqlText(number)},
                               {"ДатаРегист", SqlDate(date)}}));
  }
  // Fills what a new event of 0101 needs besides its plot.
  static void FillNewEvent(ui::TDataSet& event, std::int64_t id = 8201) {
    event.FieldByName("КодСобытия").set_Value(core::Variant(id));
    event.FieldByName("КодОбъекта").set_Value(core::Variant(id));
    event.FieldByName("{ABSTRACT}.КатгОбъект").set_Value(core::Variant(std::int64_t{2}));
    event.FieldByName("КодОМ").set_Value(dataschema::TCodeValue::FromHex("0101").AsVariant());
    event.FieldByName("Журнал").set_Value(core::Variant(std::int64_t{2}));
    event.FieldByName("КодФормПос").set_Value(core::Variant(std::int64_t{1}));
    event.FieldByName("КодСпсПост").set_Value(core::Variant(std::int64_t{1}));
    event.FieldByName("Отв.Дежурн").set_Value(core::Variant(std::int64_t{501}));
    event.FieldByName("ДатаРегист").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 3, 10)));
  }
  // A field of a stored row, as text ("" when there is no row).
  std::string Stored(const std::string& table, const std::string& field, const std::string& keyField,
                     std::int64_t key) {
    return Scalar("SELECT \"" + qel_test::NativeField(table, field) + "\" FROM \"" + qel_test::NativeTable(table) +
                  "\" WHERE \"" + qel_test::NativeField(table, keyField) + "\" = " + std::to_string(key));
  }

  // The event dataset standing on the event (0: a new record in insert state), and its card
  // made for the command; both live until the test ends.
  ui::tCommonViewEditForm& OpenEventCard(ui::TRowCommand command, std::int64_t event = 0) {
    std::unique_ptr<ui::TDataSet> events = ui::CreateDataSet(Connection(), "OBJECT_EVENT");
    events->Open();
    ui::CreateRecordController(*events);
    if (event != 0) {
      for (events->First(); !events->Eof(); events->Next())
        if (events->FieldByName("КодСобытия").AsInteger() == event) break;
      EXPECT_FALSE(events->Eof()) << event;
    }
    if (command == ui::rcInsert) events->Insert();
    if (command == ui::rcModify) events->Edit();
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*events, events.get(), {}, command);
    EXPECT_NE(card, nullptr);
    datasets_.push_back(std::move(events));
    cards_.push_back(std::move(card));
    return *cards_.back();
  }
  static ui::TDataSet& DataSetOf(ui::tCommonViewEditForm& card, const std::string& source) {
    auto* component = card.FindComponentAs<ui::TDataSourceComponent>(source);
    EXPECT_NE(component, nullptr) << source;
    EXPECT_NE(component->DataSet(), nullptr) << source;
    return *component->DataSet();
  }

  std::vector<std::unique_ptr<ui::TDataSet>> datasets_;
  std::vector<std::unique_ptr<ui::tCommonViewEditForm>> cards_;
};

}  // namespace incidents_test
