// The library's answers to the framework's questions on a logged-in connection: the
// options right, the text of a missing abstract part, the help table, the order of memo
// fields and the event's empty date and time fields.
#include "qel/core/frameworkqueries.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/events.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/dbobjectspec.h"

namespace {

using qel_test::SqlInt;

// Works on the logged-in connection of the base fixture. Most tests fill an event's data
// structure, send it with SendEvent and read the answer back from the same structure.
class FrameworkQueries : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // An event whose abstract part is missing.
    Exec(qel_test::InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(31)}, {"КодОбъекта", SqlInt(3001)}}));
  }
  // The lookup is set through a free function and outlives the test object, so it is emptied here
  // lest the next test inherit it.
  void TearDown() override {
    qel::SetChangePrjOptionsRight({});
    QelSession::TearDown();
  }
};

TEST_F(FrameworkQueries, OptionsRightNeedsAnOpenConnectionAndTheRightUnlessAnotherSaidYes) {
  // Created but never connected: it serves the case of a connection that is not open.
  auto closed = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
  bool otherSaysYes = false;
  // Runs before the library's handler, as a handler installed later does.
  OnApp(qel::evMayChangePrjOptions, [&](core::TComEvent& event) {
    // The flag is captured by reference, so one installed handler serves all cases. It leaves
    // Answer alone when the flag is off, and the library must not turn a true answer back to
    // false.
    if (otherSaysYes) event.DataAs<qel::TEvent_MayChangePrjOptions>()->Answer = true;
  });
  struct Case {
    const char* Name;
    int Right;  // -1 no rights lookup, 0 refused, 1 granted
    bool Open;
    bool OtherSaysYes;
    bool Expected;
  };
  // A granted right does not help on a closed connection, and a yes from elsewhere wins even over
  // a refused right.
  const Case cases[] = {
      {"no rights lookup", -1, true, false, false},      {"right granted", 1, true, false, true},
      {"right refused", 0, true, false, false},          {"connection not open", 1, false, false, false},
      {"another handler said yes", 0, true, true, true}, {"yes without a lookup", -1, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // An empty function means that there is no lookup, which is a different state from a lookup
    // that refuses, though both end in "no".
    if (c.Right < 0)
      qel::SetChangePrjOptionsRight({});
    else
      qel::SetChangePrjOptionsRight([granted = c.Right == 1](ui::TDravoConnection&) { return granted; });
    otherSaysYes = c.OtherSaysYes;
    qel::TEvent_MayChangePrjOptions data;
    data.Connection = c.Open ? &Connection() : closed.get();
    // The result travels in data.Answer alone: SendEvent returns false even in the cases where the
    // answer is yes.
    EXPECT_FALSE(core::SendEvent(nullptr, qel::evMayChangePrjOptions, &data));
    EXPECT_EQ(data.Answer, c.Expected);
  }
}

TEST_F(FrameworkQueries, MissingAbstractPartGetsItsOwnText) {
  std::unique_ptr<ui::TDataSet> events = ui::CreateDataSet(Connection(), "OBJECT_EVENT");
  events->Open();
  // The dataset lists the seeded event although its A_OBJEKT row is missing; the gap shows only
  // when the event is posted.
  ASSERT_FALSE(events->IsEmpty());
  events->Edit();
  events->FieldByName("ДатаСоверш").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 3, 1)));
  // The object dataset asks for the text before it raises.
  try {
    events->Post();
    FAIL() << "an event without its abstract part was written";
  } catch (const ui::EDBObjectTablePart_CantFindObjectPart& error) {
    EXPECT_STREQ(error.what(),
                 "\"Абстрактная\" часть объекта не найдена. Запустите пункт контроля целостности \"Соответствие "
                 "абстрактной и доп. частей\".");
    EXPECT_EQ(error.TableName(), "A_OBJEKT");
  }
  // Other errors keep their text.
  const ui::EDBObjectTablePart_CantFindObjectPart otherPart("OBJECT_EVENT", "O_SOBIT");
  const core::EError plain("ошибка");
  // The casts give both list elements one pointer type, without which the braced list would not
  // compile.
  for (const std::exception* error :
       {static_cast<const std::exception*>(&otherPart), static_cast<const std::exception*>(&plain)}) {
    ui::TEvent_DBObjectErrorText data;
    data.Error = error;
    // Filled in beforehand, so that a handler that wrongly took the error on would be seen to
    // overwrite it.
    data.Text = "как было";
    core::SendEvent(nullptr, ui::evDBObjectErrorText, &data);
    EXPECT_EQ(data.Text, "как было");
  }
}

// Here the return value does count: true when the name was resolved. Object names match in any
// letter case, as the lower-case one shows, while a table name such as O_LICO is not an object
// name and leaves TableName empty.
TEST_F(FrameworkQueries, HelpAsksTheTableOfADatabaseObject) {
  qel::TEvent_GetTableNameForFormHelp known;
  known.Name = "object_person";
  EXPECT_TRUE(core::SendEvent(nullptr, qel::evGetTableNameForFormHelp, &known));
  EXPECT_EQ(known.TableName, "O_LICO");
  qel::TEvent_GetTableNameForFormHelp unknown;
  unknown.Name = "O_LICO";
  EXPECT_FALSE(core::SendEvent(nullptr, qel::evGetTableNameForFormHelp, &unknown));
  EXPECT_EQ(unknown.TableName, "");
}

TEST_F(FrameworkQueries, PlotMovesFirstInTheMemoFieldsOfAccountingObjectGrids) {
  using Fields = std::vector<qel::TMemoSearchField>;
  // The third and the fifth entry both name the plot field, as the table name is compared without
  // regard to case. Only the first match moves to the front; the fifth stays and the others keep
  // their order.
  const Fields withPlot = {{"O_SOBIT", "Описание"},
                           {"OB_D_FAB", "Примечание"},
                           {"ob_d_fab", "Фабула"},
                           {"OB_D_DOP", "Заметка"},
                           {"OB_D_FAB", "Фабула"}};
  const Fields plotFirst = {{"ob_d_fab", "Фабула"},
                            {"O_SOBIT", "Описание"},
                            {"OB_D_FAB", "Примечание"},
                            {"OB_D_DOP", "Заметка"},
                            {"OB_D_FAB", "Фабула"}};
  // Holds the plot's table and the plot's field name, but never in the same entry, so nothing
  // moves.
  const Fields withoutPlot = {{"O_SOBIT", "Описание"}, {"OB_D_FAB", "Примечание"}, {"OB_D_DOP", "Фабула"}};
  struct Case {
    const char* GridTable;
    const Fields& In;
    const Fields& Out;
  };
  const Case cases[] = {
      {"O_SOBIT", withPlot, plotFirst},   // an accounting-object table
      {"A_OBJEKT", withPlot, plotFirst},  // the abstract object
      {"S_OVD", withPlot, withPlot},      // another table
      {"O_SOBIT", withoutPlot, withoutPlot},
  };
  // Joins table and field as spelled, so "ob_d_fab.Фабула" and "OB_D_FAB.Фабула" differ and the
  // comparison shows which of the two moved.
  auto names = [](const Fields& fields) {
    std::vector<std::string> list;
    for (const auto& field : fields) list.push_back(field.TableName + "." + field.FieldName);
    return list;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.GridTable);
    std::unique_ptr<ui::TDataSet> grid = ui::CreateDataSet(Connection(), c.GridTable);
    qel::TEvent_MemoSearchFields data;
    data.GridDataSet = grid.get();
    data.Fields = c.In;
    core::SendEvent(nullptr, qel::evMemoSearchFields, &data);
    EXPECT_EQ(names(data.Fields), names(c.Out));
  }
}

TEST_F(FrameworkQueries, EmptyEventDateIsOfferedOnlyOnTheEventObject) {
  std::unique_ptr<ui::TDataSet> object = ui::CreateDataSet(Connection(), "OBJECT_EVENT");
  std::unique_ptr<ui::TDataSet> table = ui::CreateDataSet(Connection(), "O_SOBIT");
  // Both datasets stand on a new, unposted row, so the date starts out empty in each and only the
  // kind of dataset differs.
  for (ui::TDataSet* dataSet : {object.get(), table.get()}) {
    dataSet->Open();
    dataSet->Insert();
  }
  bool otherSaysYes = false;
  OnApp(qel::evDateTimeFieldPairs, [&](core::TComEvent& event) {
    if (otherSaysYes) event.DataAs<qel::TEvent_DateTimeFieldPairs>()->Answer = true;
  });
  // Builds fresh data for each question, so a yes from one call cannot leak into the next.
  auto ask = [](ui::TField& field) {
    qel::TEvent_DateTimeFieldPairs data;
    data.Field = &field;
    core::SendEvent(nullptr, qel::evDateTimeFieldPairs, &data);
    return data.Answer;
  };
  EXPECT_TRUE(ask(object->FieldByName("ДатаСоверш")));
  EXPECT_FALSE(ask(object->FieldByName("КодОбъекта")));  // not an event date or time field
  EXPECT_FALSE(ask(table->FieldByName("ДатаСоверш")));   // the table, not the event object
  object->FieldByName("ДатаСоверш").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 3, 1)));
  EXPECT_FALSE(ask(object->FieldByName("ДатаСоверш")));  // filled
  otherSaysYes = true;
  // The date is still filled, so this yes comes from the other handler and the library has to let
  // it stand.
  EXPECT_TRUE(ask(object->FieldByName("ДатаСоверш")));
}

}  // namespace
