// The event triggers on the server. Events are written on the server's connection (the
// client writes a database object part by part, so OBJECT_EVENT triggers run for the
// server's own object writes); the detail tables through the client's datasets.
#include "qel/admpractice/eventtriggers.h"

#include <gtest/gtest.h>

#include "core/advice.h"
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

core::Variant EventDate(int year, int month, int day) {
  return core::Variant::FromDateTime(core::EncodeDate(year, month, day));
}

// Events go in through datasets on server_, and the results are read back with queries on the
// stored tables, so the expectations test what a Post left in the database and not what the
// dataset still holds in memory.
class EventTrigger : public qel_test::TriggerSession {
 protected:
  // A new event of the server's connection with its parts' required values.
  std::unique_ptr<ui::TDataSet> NewEvent(std::int64_t id) {
    // The record is returned unposted, still in append state: a test changes fields or attributes
    // first and then calls Post, which is where the triggers act.
    std::unique_ptr<ui::TDataSet> events = ui::CreateDataSet(*server_, qel::kEventObjectName);
    events->OpenEmpty();
    events->Append();
    events->FieldByName("КодСобытия").set_Value(id);
    // Event key and object key get the same id, so a test can look for the record by КодСобытия in
    // one table and by КодОбъекта in another with one number.
    events->FieldByName("КодОбъекта").set_Value(id);
    events->FieldByName("{ABSTRACT}.КатгОбъект").set_Value(2);
    events->FieldByName("ДатаПост.").set_Value(EventDate(2026, 3, 10));
    // This code picks the REK_OVDR row whose КодГАС_ПС goes into the unified number. With the
    // registration date and number set below, it supplies all the parts: 2026, 1234 and 123 become
    // 2600001234000123.
    events->FieldByName("КодОМ").set_Value("0101");
    events->FieldByName("ДатаРегист").set_Value(EventDate(2026, 3, 10));
    events->FieldByName("N регистр").set_Value(123);
    // The plot travels as an attribute of the record, not as a field, and the trigger writes it to
    // its own tables during Post.
    events->AddAttr(qel::kAttrEventPlot, "Похищен велосипед");
    return events;
  }
  // The event's record of the server's connection, in edit state.
  std::unique_ptr<ui::TDataSet> EditEvent(std::int64_t id) {
    std::unique_ptr<ui::TDataSet> events = ui::CreateDataSet(*server_, qel::kEventObjectName);
    events->Open();
    // The break leaves the cursor on the wanted record, so reaching Eof means the id was not
    // found. The check below is an EXPECT because a fatal ASSERT cannot be used in a function that
    // returns a value; a missing id is reported and the helper still goes on to Edit.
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
  event->FieldByName("Окраска").set_Value(17);
  event->Post();
  EXPECT_EQ(Scalar("SELECT " + NativeField("OB_P_OKR", "КодОбъекта") + " || ':' || " +
                   NativeField("OB_P_OKR", "Окраска") + " FROM " + NativeTable("OB_P_OKR")),
            "203:17")
      << "the event's colour becomes its colouring row";
  // Year, the department's four digits with four leading zeros, the number with three.
  EXPECT_EQ(EventField(203, "ЕдНомСоб"), "2600001234000123");
  // Expected along with the number, although NewEvent sets no value for this field.
  EXPECT_EQ(EventField(203, "Контр.РегN"), "1");
  // Each entry reads from>to:type. Person 101 is tied to the event (5326) and to organisation 401
  // (5513), and the event to place 301 (1701) and to the organisation (5327). The colour has no
  // entry here, since it becomes a row of OB_P_OKR.
  EXPECT_EQ(Relations(), "101>203:5326 101>401:5513 203>301:1701 203>401:5327");
  // The trigger reports back on the dataset that was posted: the attribute is there because this
  // Post created the 5513 relation between declarer and organisation.
  EXPECT_TRUE(event->HasAttr(qel::kAttrDeclarersRelationCreated));
  EXPECT_EQ(Scalar("SELECT " + NativeField("OB_D_FAB", "Фабула") + " FROM " + NativeTable("OB_D_FAB")),
            "Похищен велосипед");
  EXPECT_EQ(Scalar("SELECT " + NativeField("FAB1_SB", "КодСобытия") + " || ':' || " + NativeField("FAB1_SB", "Text") +
                   " FROM " + NativeTable("FAB1_SB")),
            "203:Похищен велосипед");

  // The person and organisation related already: no new 5513 relation, no flag.
  std::unique_ptr<ui::TDataSet> second = NewEvent(204);
  second->FieldByName("N регистр").set_Value(124);  // a number of its own: the event key holds
  second->FieldByName("ЗаявитЛицо").set_Value(101);
  second->FieldByName("ЗаявитОргн").set_Value(401);
  second->Post();
  EXPECT_FALSE(second->HasAttr(qel::kAttrDeclarersRelationCreated));
  EXPECT_EQ(Count("A_RELAT", NativeField("A_RELAT", "ТипСвязи") + " = 5513"), "1");
  // Only 101>204 points to the new event. Its relation to organisation 401 starts from the event
  // and so is not counted here.
  EXPECT_EQ(Count("A_RELAT", NativeField("A_RELAT", "Связь к") + " = 204"), "1");
}

// Six cases share one event and each spoils one input. The length limits follow from the layout of
// the number: two digits of the year, eight for the department and six for the registration
// number, sixteen together, so 123456789 and 1234567 are each one digit too long.
TEST_F(EventTrigger, TheUnifiedNumberNeedsItsPartsOnceAStartDateApplies) {
  const std::string prefix = qel::SUnifiedNumberPrefix;
  struct TCase {
    const char* Name;
    // Change alters the unposted event, while Setup alters the database before the event is built.
    // Either may be null, and the loop tests for that before calling.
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
         // A single space counts as no department code; the last case likewise finds a missing
         // unified number stored as one space.
         Exec(qel_test::UpdateSql("REK_OVDR", {{"КодГАС_ПС", SqlText(" ")}}, "КодОМ", SqlCode("0101")));
       },
       core::Format(qel::SUnifiedNumberNoDepartment, {prefix, "Реквизиты ОВД", core::stCallToAdm})},
      {"nine-digit department code", nullptr,
       [&] {
         Exec(qel_test::UpdateSql("REK_OVDR", {{"КодГАС_ПС", SqlText("123456789")}}, "КодОМ", SqlCode("0101")));
       },
       core::Format(qel::SUnifiedNumberLongDepartment, {prefix, "Реквизиты ОВД", 8})},
      {"registered before the start date",
       [](ui::TDataSet& e) { e.FieldByName("ДатаРегист").set_Value(EventDate(2019, 12, 31)); }, nullptr, "-"},
  };
  // The id is raised before use, so the cases run as 211 to 216 and each count below concerns its
  // own event. They can share registration number 123 because five of them are refused; another
  // case that writes may need a number of its own.
  std::int64_t id = 210;
  for (const TCase& c : cases) {
    // Restores the valid code before every case, since a Setup leaves its change in the table.
    // Without it the blank or nine-digit code would carry over and later cases would fail for the
    // wrong reason.
    Exec(qel_test::UpdateSql("REK_OVDR", {{"КодГАС_ПС", SqlText("1234")}}, "КодОМ", SqlCode("0101")));
    if (c.Setup) c.Setup();
    ++id;
    std::unique_ptr<ui::TDataSet> event = NewEvent(id);
    if (c.Change) c.Change(*event);
    // Failure gives the message of the exception as text, and an empty string when the Post goes
    // through.
    const std::string failure = Failure([&] { event->Post(); });
    if (c.Message == "-") {
      EXPECT_EQ(failure, "") << c.Name;
      EXPECT_EQ(EventField(id, "ЕдНомСоб"), " ") << c.Name;
    } else {
      EXPECT_EQ(failure, c.Message) << c.Name;
      // A refused event must leave no row behind, so the message alone is not enough.
      EXPECT_EQ(Count("O_SOBIT", NativeField("O_SOBIT", "КодСобытия") + " = " + std::to_string(id)), "0") << c.Name;
    }
  }
}

TEST_F(EventTrigger, AFailureAfterTheWriteRemovesTheEventAgain) {
  std::unique_ptr<ui::TDataSet> event = NewEvent(205);
  // Without the attribute the Post fails at the plot, when the event's rows are already in the
  // tables. That makes this a test of the clean-up rather than of an early check.
  event->DeleteAttr(qel::kAttrEventPlot);  // the plot is written after the event
  event->FieldByName("ЗаявитЛицо").set_Value(101);
  EXPECT_THROW(event->Post(), core::EContractFailed);
  // The event object is spread over several tables, and the clean-up has to reach each of these,
  // not just O_SOBIT.
  for (const char* table : {"O_SOBIT", "A_OBJEKT", "OB_D_DOP"})
    EXPECT_EQ(Count(table, NativeField(table, "КодОбъекта") + " = 205"), "0") << table;
  EXPECT_EQ(Relations(), "");
}

TEST_F(EventTrigger, UpdatesKeepTheRelationsInStepWithTheEvent) {
  std::unique_ptr<ui::TDataSet> event = NewEvent(203);
  event->FieldByName("МестоСоврш").set_Value(301);
  event->FieldByName("ЗаявитЛицо").set_Value(101);
  event->Post();
  ASSERT_EQ(Relations(), "101>203:5326 203>301:1701");

  std::unique_ptr<ui::TDataSet> edited = EditEvent(203);
  edited->FieldByName("МестоСоврш").set_Value(302);
  edited->FieldByName("ЗаявитЛицо").set_Value(102);
  edited->FieldByName("ЗаявитОргн").set_Value(401);
  edited->Post();
  // The old person and place are replaced, not added to: 101 gives way to 102 and 301 to 302. The
  // organisation is new to the event, so it brings both its own 5327 relation and the 5513
  // relation with the new declarer.
  EXPECT_EQ(Relations(), "102>203:5326 102>401:5513 203>302:1701 203>401:5327");
  EXPECT_TRUE(edited->HasAttr(qel::kAttrDeclarersRelationCreated));

  // Cleared fields take their relations away; the declarer rule lets the trigger do it.
  edited = EditEvent(203);
  edited->FieldByName("МестоСоврш").Clear();
  edited->FieldByName("ЗаявитЛицо").Clear();
  edited->Post();
  // The relations of the cleared person and place are gone. 102>401 stays although the person left
  // the event, because it joins the person to the organisation and not to the event; 5327 stays
  // because ЗаявитОргн was not cleared.
  EXPECT_EQ(Relations(), "102>401:5513 203>401:5327");
}

TEST_F(EventTrigger, NotificationFieldsGoOnToTheLastDecision) {
  // Decision 7 belongs to event 201, and the next statement makes it the event's last one through
  // ПоследнРеш. The trigger follows that field to find the row to copy to.
  Exec(InsertSql("SB_RESH", {{"id_SB_RESH", SqlInt(7)}, {"КодСобытия", SqlInt(201)}}));
  Exec(qel_test::UpdateSql("O_SOBIT", {{"ПоследнРеш", SqlInt(7)}}, "КодСобытия", SqlInt(201)));
  std::unique_ptr<ui::TDataSet> event = EditEvent(201);
  event->FieldByName("УвИсходN").set_Value("12/345");
  event->FieldByName("УведомДата").set_Value(EventDate(2026, 3, 9));
  event->Post();
  EXPECT_EQ(Scalar("SELECT " + NativeField("SB_RESH", "УвИсходN") + " || ' ' || " +
                   NativeField("SB_RESH", "УведомДата") + " FROM " + NativeTable("SB_RESH")),
            "12/345 2026-03-09 00:00:00");

  // Written by the decision itself: nothing is copied back.
  event = EditEvent(201);
  event->FieldByName("УвИсходN").set_Value("99");
  // The attribute marks a change that comes from the decision. The event takes 99 while the
  // decision keeps 12/345, which shows that the copy was skipped.
  event->AddAttr(qel::kAttrWrittenByDecision, true);
  event->Post();
  EXPECT_EQ(Scalar("SELECT " + NativeField("SB_RESH", "УвИсходN") + " FROM " + NativeTable("SB_RESH")), "12/345");

  // A last decision that is gone refuses the change, and the event keeps its values.
  Exec("DELETE FROM " + NativeTable("SB_RESH"));
  // ПоследнРеш still holds 7 although the row is deleted, so the message names that key. The
  // stored value below is 99 from the previous Post, not the refused 100.
  event = EditEvent(201);
  event->FieldByName("УвИсходN").set_Value("100");
  EXPECT_EQ(Failure([&] { event->Post(); }), core::Format(qel::SLastDecisionNotFound, {"Решения по событиям", "7"}));
  EXPECT_EQ(EventField(201, "УвИсходN"), "99");
}

TEST_F(EventTrigger, ThePlotIsRewrittenWhenTheCardSendsIt) {
  std::unique_ptr<ui::TDataSet> event = EditEvent(201);
  event->FieldByName("КодРешения").set_Value(3);
  event->AddAttr(qel::kAttrEventPlot, "Новая фабула");
  event->Post();
  // One row after the update. The full text in FAB1_SB stays unwritten without its attribute,
  // unlike a new event, where the plot alone fills both tables.
  EXPECT_EQ(Count("OB_D_FAB"), "1");
  EXPECT_EQ(Count("FAB1_SB"), "0");  // the full text was not edited
  event = EditEvent(201);
  event->FieldByName("КодРешения").set_Value(4);
  event->AddAttr(qel::kAttrEventPlot, "Другая фабула");
  event->AddAttr(qel::kAttrEventFullPlotEdited, true);
  event->Post();
  // With the full plot marked as edited both tables hold the new text, and the FAB1_SB row is
  // created although the first update left none.
  EXPECT_EQ(
      Scalar("SELECT " + NativeField("OB_D_FAB", "Фабула") + " || '|' || (SELECT " + NativeField("FAB1_SB", "Text") +
             " FROM " + NativeTable("FAB1_SB") + ") FROM " + NativeTable("OB_D_FAB")),
      "Другая фабула|Другая фабула");
}

// ---- court statistics points

class CourtStatistics : public qel_test::TriggerSession {
 protected:
  // Lists the rows as id:point:part in the order of the points. The id is included so that a row
  // that was kept can be told from one deleted and inserted again with the same point.
  std::string Items() {
    return Scalar("SELECT GROUP_CONCAT(i, ' ') FROM (SELECT " + NativeField("ST_ITEMS", "id_ST_ITEMS") + " || ':' || " +
                  NativeField("ST_ITEMS", "Пункт") + " || ':' || " + NativeField("ST_ITEMS", "Часть") + " AS i FROM " +
                  NativeTable("ST_ITEMS") + " ORDER BY " + NativeField("ST_ITEMS", "Пункт") + ")");
  }
};

TEST_F(CourtStatistics, ThePointsListedAreKeptAsRows) {
  std::unique_ptr<ui::TDataSet> row = qel::detail::OpenEmptyTable(Connection(), qel::snSUD_STAT);
  row->Insert();
  row->FieldByName("id_SUDSTAT").set_Value(1);
  row->FieldByName("КодСтатьи").set_Value(158);
  row->FieldByName("Часть").set_Value(2);
  // The spaces around the points and the repeated "а" are deliberate: the list is trimmed and
  // duplicates collapse, so three entries give two rows.
  row->FieldByName("Пункты").set_Value(" а, б ,а");
  row->Post();
  EXPECT_EQ(Items(), "1:а:2 2:б:2");

  // "а" goes, "б" keeps its row with the new part, "в" comes.
  row = Rows(qel::snSUD_STAT);
  row->Edit();
  row->FieldByName("Часть").set_Value(3);
  row->FieldByName("Пункты").set_Value("б,в");
  row->Post();
  EXPECT_EQ(Items(), "2:б:3 3:в:3");

  row = Rows(qel::snSUD_STAT);
  row->Edit();
  // An empty list is a valid value and removes all the rows of the record.
  row->FieldByName("Пункты").set_Value("");
  row->Post();
  EXPECT_EQ(Count("ST_ITEMS"), "0");
}

// ---- verifications

class Verifications : public qel_test::TriggerSession {
 protected:
  // Day and hour go to two separate fields, both within March 2026. An empty extends or
  // qualification leaves its field untouched, so the row is posted without that value.
  void Add(std::int64_t id, std::int64_t event, int day, int hour, const core::Variant& extends = {},
           const core::Variant& qualification = {}) {
    std::unique_ptr<ui::TDataSet> row = qel::detail::OpenEmptyTable(Connection(), qel::snSB_VERIF);
    row->Insert();
    row->FieldByName("КодПроврСб").set_Value(id);
    row->FieldByName("КодСобытия").set_Value(event);
    row->FieldByName("Поручено").set_Value(EventDate(2026, 3, day));
    row->FieldByName("ПорученоВ").set_Value(core::Variant::FromDateTime(core::EncodeTime(hour, 0, 0)));
    if (!extends.IsEmptyOrNull()) row->FieldByName("Продление").set_Value(extends);
    if (!qualification.IsEmptyOrNull()) row->FieldByName("КодКвалиф").set_Value(qualification);
    row->Post();
  }
  std::unique_ptr<ui::TDataSet> Verification(std::int64_t id) {
    return Rows(qel::snSB_VERIF, "КодПроврСб", core::Variant(id));
  }
  // The event holds the key of its current verification; it reads "0" once the last one is
  // deleted.
  std::string Current(std::int64_t event) { return EventField(event, "КодПроврСб"); }
  std::string EventField(std::int64_t id, const char* field) {
    return Scalar("SELECT " + NativeField("O_SOBIT", field) + " FROM " + NativeTable("O_SOBIT") + " WHERE " +
                  NativeField("O_SOBIT", "КодСобытия") + " = " + std::to_string(id));
  }
};

TEST_F(Verifications, TheLatestAssignedIsTheEventsCurrentOne) {
  // Date and time are compared together. Verification 2 has the same day as 1 but an earlier hour
  // and loses, while 3 wins by its later day although 8:00 is earlier than 10:00.
  Add(1, 201, 5, 10);
  EXPECT_EQ(Current(201), "1");
  Add(2, 201, 5, 9);  // earlier: stays aside
  EXPECT_EQ(Current(201), "1");
  Add(3, 201, 6, 8);
  EXPECT_EQ(Current(201), "3");

  // Moved later than the current one: current.
  std::unique_ptr<ui::TDataSet> second = Verification(2);
  second->Edit();
  second->FieldByName("Поручено").set_Value(EventDate(2026, 3, 7));
  second->Post();
  EXPECT_EQ(Current(201), "2");
  // The current one moved back behind another: the latest other takes over.
  second = Verification(2);
  second->Edit();
  second->FieldByName("Поручено").set_Value(EventDate(2026, 3, 1));
  second->Post();
  EXPECT_EQ(Current(201), "3");

  // Deleting the current one makes the trigger look for the latest of those left: 1 on 5 March
  // beats 2, which was moved to 1 March.
  Verification(3)->Delete();
  EXPECT_EQ(Current(201), "1");
  Verification(2)->Delete();  // not current: nothing changes
  EXPECT_EQ(Current(201), "1");
  Verification(1)->Delete();
  EXPECT_EQ(Current(201), "0");
}

TEST_F(Verifications, AVerificationMovedToAnotherEventLeavesTheFirstAndJoinsTheSecond) {
  // Verification 1 is current for event 201, being a day later than 2. The move therefore has to
  // correct both events: 201 falls back to 2, and 202 takes 1.
  Add(1, 201, 5, 10);
  Add(2, 201, 4, 10);
  std::unique_ptr<ui::TDataSet> first = Verification(1);
  first->Edit();
  first->FieldByName("КодСобытия").set_Value(202);
  first->Post();
  EXPECT_EQ(Current(201), "2");
  EXPECT_EQ(Current(202), "1");
}

TEST_F(Verifications, TheCurrentQualificationRefinesAnEventWithoutDecision) {
  Add(1, 201, 5, 10, {}, core::Variant(33));
  EXPECT_EQ(EventField(201, "УточнКвалф"), "33");
  std::unique_ptr<ui::TDataSet> row = Verification(1);
  row->Edit();
  row->FieldByName("КодКвалиф").set_Value(34);
  row->Post();
  EXPECT_EQ(EventField(201, "УточнКвалф"), "34");
  // An event with a decision keeps its qualification.
  Exec(qel_test::UpdateSql("O_SOBIT", {{"КодРешения", SqlInt(5)}}, "КодСобытия", SqlInt(201)));
  row = Verification(1);
  row->Edit();
  row->FieldByName("КодКвалиф").set_Value(35);
  row->Post();
  EXPECT_EQ(EventField(201, "УточнКвалф"), "34");
}

// Both triggers of SB_VERIF act on one delete: the chain is joined and the current
// verification passes on.
TEST_F(Verifications, DeletingAnExtensionJoinsTheChainAndPassesTheCurrentOn) {
  // Продление names the verification being extended, so the chain is 3 to 2 to 1. Deleting the
  // middle one must point 3 at 1, and as 2 is not the current one the event keeps 3.
  Add(1, 201, 1, 10);
  Add(2, 201, 2, 10, core::Variant(1));
  Add(3, 201, 3, 10, core::Variant(2));
  ASSERT_EQ(Current(201), "3");
  Verification(2)->Delete();
  EXPECT_EQ(Scalar("SELECT " + NativeField("SB_VERIF", "Продление") + " FROM " + NativeTable("SB_VERIF") + " WHERE " +
                   NativeField("SB_VERIF", "КодПроврСб") + " = 3"),
            "1");
  EXPECT_EQ(Current(201), "3");
  Verification(3)->Delete();
  EXPECT_EQ(Current(201), "1");
  // A verification that extends nothing leaves its extensions as they are.
  Add(4, 201, 4, 10, core::Variant(1));
  // Row 4 is then the sole one left, so the query needs no condition. It still names 1, because
  // the deleted row had no predecessor to pass on.
  Verification(1)->Delete();
  EXPECT_EQ(Scalar("SELECT " + NativeField("SB_VERIF", "Продление") + " FROM " + NativeTable("SB_VERIF")), "1");
}

// ---- patrols

class Patrols : public qel_test::TriggerSession {
 protected:
  // Patrol 5 has employees 501 and 502, patrol 6 has 503. Employee 501 already takes part in event
  // 201, so copying the crew of patrol 5 must add 502 without listing 501 twice.
  void SeedDatabase() override {
    qel_test::TriggerSession::SeedDatabase();
    for (int employee : {501, 502, 503})
      Exec(InsertSql("SOST_PAT", {{"КодПатруля", SqlInt(employee == 503 ? 6 : 5)}, {"КодСотрудн", SqlInt(employee)}}));
    Exec(InsertSql("SB_UCHAS", {{"КодСобытия", SqlInt(201)}, {"КодПатруля", SqlInt(5)}, {"КодСотрудн", SqlInt(501)}}));
  }
  std::string Participants() {
    return Scalar("SELECT GROUP_CONCAT(p, ' ') FROM (SELECT " + NativeField("SB_UCHAS", "КодСобытия") + " || ':' || " +
                  NativeField("SB_UCHAS", "КодСотрудн") + " AS p FROM " + NativeTable("SB_UCHAS") + " ORDER BY p)");
  }
  std::unique_ptr<ui::TDataSet> Patrol(std::int64_t event, std::int64_t patrol, bool copyCrew) {
    std::unique_ptr<ui::TDataSet> row = qel::detail::OpenEmptyTable(Connection(), qel::snSB_PATRL);
    row->Insert();
    row->FieldByName("КодСобытия").set_Value(event);
    row->FieldByName("КодПатруля").set_Value(patrol);
    // The request to copy the crew has to be on the record before Post, since the trigger acts
    // during it.
    if (copyCrew) row->AddAttr(qel::kAttrCopyPatrolCrew, true);
    row->Post();
    return row;
  }
};

TEST_F(Patrols, TheCrewJoinsTheParticipantsOnlyWhenAsked) {
  // Patrol 6 is attached without the attribute, so 503 does not appear among the participants yet.
  Patrol(201, 6, false);
  EXPECT_EQ(Participants(), "201:501");
  Patrol(201, 5, true);
  EXPECT_EQ(Participants(), "201:501 201:502");

  // Another patrol of the row: its crew comes too.
  std::unique_ptr<ui::TDataSet> row = Rows(qel::snSB_PATRL, "КодПатруля", core::Variant(5));
  row->Edit();
  row->FieldByName("КодПатруля").set_Value(6);
  // The record was read afresh, so the request must be set again for this Post. The change adds
  // 503 from patrol 6, and 502, who came with patrol 5, stays a participant.
  row->AddAttr(qel::kAttrCopyPatrolCrew, true);
  row->Post();
  EXPECT_EQ(Participants(), "201:501 201:502 201:503");
}

}  // namespace
