// The event card's registration rules, on cards of OBJECT_EVENT made through the card
// preparation: the registration number of journal, department and year, the correction
// window of the registration data and the receipt fields a record requires.
#include <gtest/gtest.h>

#include <optional>

#include "core/clock.h"
#include "core/datetime.h"
#include "dataschema/configdefaults.h"
#include "event_card_session.h"
#include "qel/core/departaccesscheck.h"
#include "qel/incidents/eventregistration.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"

namespace {

using incidents_test::kLastYearEvent;
using incidents_test::InsertSql;
using incidents_test::kOwnEvent;
using incidents_test::SqlDate;
using incidents_test::SqlInt;
using incidents_test::SqlText;

// Checks how an event card numbers registrations, how long it leaves registration data open and
// which receipt fields it demands, with each test run once per route. The card tests open a card
// through the shared fixture, set fields on its data set or question its record controller, and
// end with Cancel, so no card is ever posted. The deadline test needs no card and calls the date
// calculation directly. Expected numbers and dates rest on the fixture's seeded events and its
// clock, so a change to either shifts the values here.
class EventRegistration : public incidents_test::EventCardSession,
                          public ::testing::WithParamInterface<qel_test::TRoute> {
 protected:
  qel_test::TRoute Route() const override { return GetParam(); }
};

// A whole date without a time part, wrapped so that it can be set on a field directly.
core::Variant RegistrationDate(int year, int month, int day) {
  return core::Variant::FromDateTime(core::EncodeDate(year, month, day));
}

TEST_P(EventRegistration, ANewEventTakesTheNextNumberOfItsJournalDepartmentAndYear) {
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcInsert);
  ui::TDataSet& event = *card.DataSet();
  // Department and journal come first because they choose the series that the first steps count
  // in.
  event.FieldByName("КодОМ").set_Value(dataschema::TCodeValue::FromHex("0101").AsVariant());
  event.FieldByName("Журнал").set_Value(core::Variant(std::int64_t{2}));
  // A step changes one field and keeps what earlier steps set, so the order of the rows matters.
  struct TStep {
    const char* What;
    const char* Field;
    core::Variant Value;
    // Compared as text, "9" would sort above "10" and the next number would come out as 10; the
    // expected 11 proves a numeric comparison.
    const char* Number;
  };
  // The stored numbers of journal 2 in 0101: 9 and 10 in 2026 (compared as whole numbers),
  // 3 in 2025; none in 2024 nor in journal 1.
  const TStep steps[] = {
      {"an empty date takes the current year", "ДатаРегист", core::Variant::Null(), "11"},
      {"another year", "ДатаРегист", RegistrationDate(2025, 6, 1), "4"},
      {"the first of a year", "ДатаРегист", RegistrationDate(2024, 1, 1), "1"},
      {"back to this year", "ДатаРегист", RegistrationDate(2026, 3, 1), "11"},
      {"another journal", "Журнал", core::Variant(std::int64_t{1}), "1"},
      {"the journal back", "Журнал", core::Variant(std::int64_t{2}), "11"},
      {"another department", "КодОМ", dataschema::TCodeValue::FromHex("0102").AsVariant(), "1"},
  };
  // The number is worked out again on each change and nothing is reserved: 2025 gives 3 + 1 = 4,
  // the empty 2024 gives 1, and the return to 2026 gives 11 again.
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    event.FieldByName(step.Field).set_Value(step.Value);
    EXPECT_EQ(event.FieldByName("N регистр").AsString(), step.Number);
  }
  event.Cancel();
}

TEST_P(EventRegistration, AStoredEventKeepsItsNumberWithinItsYearAndGetsItBackWhenMovedBack) {
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, kOwnEvent);
  ui::TDataSet& event = *card.DataSet();
  // The steps hold only for a stored record under edit; on an insert, the return to 2026 would
  // give 11 instead of 9.
  ASSERT_EQ(event.State(), ui::dsEdit);
  struct TStep {
    const char* What;
    core::Variant Date;
    const char* Number;
  };
  // The last row is the telling one: 10 is the highest number of 2026, so plain renumbering would
  // give 11, but the event gets its own 9 back.
  const TStep steps[] = {
      {"within the stored year", RegistrationDate(2026, 11, 30), "9"},
      {"to another year", RegistrationDate(2025, 2, 1), "4"},
      {"within that year", RegistrationDate(2025, 3, 1), "4"},
      {"back to the stored year", RegistrationDate(2026, 2, 1), "9"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    event.FieldByName("ДатаРегист").set_Value(step.Date);
    EXPECT_EQ(event.FieldByName("N регистр").AsString(), step.Number);
  }
  // A change of department always takes a new number, even within the year.
  event.FieldByName("КодОМ").set_Value(dataschema::TCodeValue::FromHex("01").AsVariant());
  // The date is back in the stored year here, so a check of the year alone would have kept 9.
  // Department 01 has no numbers yet, which makes the new one 1.
  EXPECT_EQ(event.FieldByName("N регистр").AsString(), "1");
  event.Cancel();
  // The renumbering lived only in the card's record, so after Cancel the table still holds 9.
  EXPECT_EQ(Stored("O_SOBIT", "N регистр", "КодСобытия", kOwnEvent), "9");
}

// The deadline is the first duty day start strictly after the stamp. Dates count in days, so "day
// + 1" is the next midnight and a time of day is a fraction added to it.
TEST_P(EventRegistration, TheDutyDayDeadlineFollowsTheStampAndTheDutyDayStart) {
  const core::TDateTime day = core::EncodeDate(2026, 3, 9);
  struct TCase {
    const char* What;
    core::Variant DutyDayStart;
    core::TDateTime StampTime;
    core::TDateTime Deadline;
  };
  const core::Variant nine = core::Variant::FromDateTime(core::EncodeTime(9, 0, 0));
  // A stamp at exactly 09:00 already belongs to the new duty day and runs to 09:00 on the 10th,
  // while 08:59 ends a minute later. With midnight as the start, even a stamp at 00:00 gets the
  // full day.
  const TCase cases[] = {
      {"a minute before the change", nine, core::EncodeTime(8, 59, 0), day + core::EncodeTime(9, 0, 0)},
      {"at the change", nine, core::EncodeTime(9, 0, 0), day + 1 + core::EncodeTime(9, 0, 0)},
      {"after the change", nine, core::EncodeTime(23, 0, 0), day + 1 + core::EncodeTime(9, 0, 0)},
      {"the start as text", core::Variant(std::string("09:00")), core::EncodeTime(8, 0, 0),
       day + core::EncodeTime(9, 0, 0)},
      {"no start: midnight", core::Variant::Null(), core::EncodeTime(8, 0, 0), day + 1},
      {"an unreadable start: midnight", core::Variant(std::string("утро")), core::EncodeTime(0, 0, 0), day + 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Null removes the setting instead of storing an empty value, so this case covers a start that
    // is not configured.
    if (c.DutyDayStart.IsNull())
      dataschema::ClearConfigDefault(qel::kCfgDutyDayStart);
    else
      dataschema::SetConfigDefault(qel::kCfgDutyDayStart, c.DutyDayStart);
    // The start is read inside the loop, after the case has set it.
    const core::TDateTime deadline =
        qel::RegistrationCorrectionDeadline(day, c.StampTime, qel::ReadDutyDayStart());
    // The times are floating-point fractions of a day; the tolerance is about a hundredth of a
    // second.
    EXPECT_NEAR(deadline, c.Deadline, 1e-7);
  }
}

TEST_P(EventRegistration, OnlyTheEnteringUserCorrectsTheRegistrationDataUntilTheDutyDayChanges) {
  const std::optional<std::int64_t> me = qel::CurrentUserPersonalCode(Connection());
  // The cases below dereference the code, so the test stops here if the connection's user has
  // none.
  ASSERT_TRUE(me.has_value());
  // The clock stands at 10.03.2026 10:00; the duty day changes at 09:00.
  struct TCase {
    const char* What;
    std::int64_t EnteredBy;
    const char* StampDate;
    const char* StampTime;
    bool Editable;
  };
  // At 10:00 on the 10th, the first and third stamps both ran out at 09:00 that day, and the
  // second lasts until 09:00 on the 11th. The fourth repeats the second's stamp, so only the user
  // can close it.
  const TCase cases[] = {
      {"stamped 08:59 today: closed at 09:00", *me, "2026-03-10", "08:59:00", false},
      {"stamped 09:00 today: open until tomorrow 09:00", *me, "2026-03-10", "09:00:00", true},
      {"stamped 09:00 yesterday: closed at 09:00 today", *me, "2026-03-09", "09:00:00", false},
      {"another user", *me + 1, "2026-03-10", "09:00:00", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // The stamp of an accounting object lies in its addition row.
    Exec("DELETE FROM \"" + qel_test::NativeTable("OB_D_DOP") + "\"");
    // The day comes from the date field; the time field carries a fixed 1872 date that must not
    // count, or the second case would be long closed.
    Exec(InsertSql("OB_D_DOP", {{"КодОбъекта", SqlInt(kOwnEvent)},
                                {"КтоВвел", SqlInt(c.EnteredBy)},
                                {"ДатаПост.", SqlDate(c.StampDate)},
                                {"ВремяПост.", SqlText(std::string("1872-01-01 ") + c.StampTime)}}));
    // Opened anew for each case, once its stamp row is in place.
    ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, kOwnEvent);
    const ui::TDataSetRecordController& controller = *ui::GetRecordController(card.DataSet());
    // The window opens and closes these fields together, so one expected value serves them all.
    for (const char* field : {"ДатаСообщ", "ВремяСообщ", "КодФормПос", "КодСпсПост", "ДатаРегист", "ВремяРег.",
                              "N регистр", "ДатаСоверш", "ВремяСовер"})
      EXPECT_EQ(controller.IsFieldEnabled(field), c.Editable) << field;
    // Fields outside the registration data are not the window's.
    EXPECT_TRUE(controller.IsFieldEnabled("ДатаРаскр"));
    card.DataSet()->Cancel();
  }
}

TEST_P(EventRegistration, ARecordBeingEnteredIsAlwaysCorrectable) {
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcInsert);
  // The number stands for the registration data: a record still being inserted has no stored stamp
  // from which a deadline could run.
  EXPECT_TRUE(ui::GetRecordController(card.DataSet())->IsFieldEnabled("N регистр"));
  card.DataSet()->Cancel();
}

TEST_P(EventRegistration, AStoredRecordRequiresOnlyTheReceiptFieldsItHoldsANewOneAllFour) {
  const char* const receipt[] = {"ДатаСообщ", "КодФормПос", "КодСпсПост", "Отв.Дежурн"};
  // The stored event holds a receipt date and form but never had a duty officer or way.
  Exec(qel_test::UpdateSql("O_SOBIT", {{"ДатаСообщ", SqlDate("2026-02-01")}, {"КодФормПос", SqlInt(3)}},
                           "КодСобытия", std::to_string(kLastYearEvent)));
  {
    // The block ends this card's names, so the new record's card below can reuse them.
    ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, kLastYearEvent);
    const ui::TDataSetRecordController& controller = *ui::GetRecordController(card.DataSet());
    EXPECT_TRUE(controller.IsFieldRequiredByAlg("ДатаСообщ"));
    EXPECT_TRUE(controller.IsFieldRequiredByAlg("КодФормПос"));
    // An empty receipt field on a stored record stays optional; otherwise older events could not
    // be saved without data they never had.
    EXPECT_FALSE(controller.IsFieldRequiredByAlg("КодСпсПост"));
    EXPECT_FALSE(controller.IsFieldRequiredByAlg("Отв.Дежурн"));
    card.DataSet()->Cancel();
  }
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcInsert);
  const ui::TDataSetRecordController& controller = *ui::GetRecordController(card.DataSet());
  // These fields are demanded whether or not they hold a value, so it is the insert state that
  // decides, not the content.
  for (const char* field : receipt) EXPECT_TRUE(controller.IsFieldRequiredByAlg(field)) << field;
  card.DataSet()->Cancel();
}

// The tests above run only through this instantiation; the name generator puts the route into each
// test's name, so a failure shows which one broke.
INSTANTIATE_TEST_SUITE_P(Routes, EventRegistration, qel_test::kBothRoutes, qel_test::RouteName);

}  // namespace
