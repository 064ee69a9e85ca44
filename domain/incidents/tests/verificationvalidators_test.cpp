// The validators of a verification of an event's facts: its assignment against the event's
// registration and first decision, its term against the qualification, its end and the
// receipt of materials against the assignment, and its order among the event's other
// verifications (checks 1 to 4).
#include <gtest/gtest.h>

#include <functional>

#include "event_card_session.h"
#include "qel/incidents/verificationvalidators.h"
#include "ui/field.h"
#include "ui/fieldvalidator.h"
#include "ui/recordcontroller.h"

namespace {

using incidents_test::InsertSql;
using incidents_test::kOwnEvent;
using incidents_test::SqlDate;
using incidents_test::SqlInt;
using incidents_test::SqlText;

// kOwnEvent, registered 01.02.2026 10:00 (terms up to 11.02), has verifications 9301
// (02.02 10:00, term 08.02) and 9302 (05.02 10:00, term 09.02). kFreshEvent, registered 01.01.2026 10:00, has none; its
// first decision was taken on 02.01.2026 at 09:00.
constexpr std::int64_t kFreshEvent = 8005;
constexpr std::int64_t kFirstVerification = 9301, kSecondVerification = 9302;

// Runs the record validators on verifications of two events, once for each route to the server.
// SeedMore stores the events, the qualification, the first decision and two verifications. A test
// then calls Validate with a function that fills the fields, and compares the text of the refusal,
// empty when the record passed. Validate cancels its record, so a case always starts from the
// stored rows and the cases do not depend on one another.
class VerificationValidators : public incidents_test::EventCardSession,
                               public ::testing::WithParamInterface<qel_test::TRoute> {
 protected:
  qel_test::TRoute Route() const override { return GetParam(); }
  void SeedMore() override {
    AddEvent(kFreshEvent, "0101", 2, "12", "2026-01-01");
    // Both events get 10:00 as their registration time. A time of day is stored as a moment on the
    // fixed day 1872-01-01, and the times of decisions and verifications are written in the same
    // way.
    for (std::int64_t event : {kOwnEvent, kFreshEvent})
      Exec(qel_test::UpdateSql("O_SOBIT", {{"ВремяРег.", SqlText("1872-01-01 10:00:00")}}, "КодСобытия",
                               std::to_string(event)));
    // Ten days is the longest term: an event registered on 1 January may be verified up to 11
    // January, one registered on 1 February up to 11 February.
    Exec(InsertSql("S_QUALIF", {{"КодКвалиф", SqlInt(1)}, {"Срок(сут.)", SqlInt(10)},
                                {"Название", SqlText("ст. 144 УПК")}}));
    Exec(InsertSql("SB_RESH", {{"id_SB_RESH", SqlInt(9401)}, {"КодСобытия", SqlInt(kFreshEvent)},
                               {"ДатаРешен", SqlDate("2026-01-02")}, {"ВремяРеш", SqlText("1872-01-01 09:00:00")}}));
    // The event points to its first decision by key, so the decision is inserted first and the
    // event updated afterwards.
    Exec(qel_test::UpdateSql("O_SOBIT", {{"ПервоеРеш", SqlInt(9401)}}, "КодСобытия", std::to_string(kFreshEvent)));
    AddVerification(kFirstVerification, kOwnEvent, "2026-02-02", "10:00:00", "2026-02-08");
    AddVerification(kSecondVerification, kOwnEvent, "2026-02-05", "10:00:00", "2026-02-09");
  }
  // Writes the row by SQL and past the validators, so the seeded terms and order must be kept
  // correct by hand. Every row uses the one seeded qualification.
  void AddVerification(std::int64_t id, std::int64_t event, const char* date, const char* time, const char* term) {
    Exec(InsertSql("SB_VERIF", {{"КодПроврСб", SqlInt(id)}, {"КодСобытия", SqlInt(event)},
                                {"Поручено", SqlDate(date)}, {"ПорученоВ", SqlText(std::string("1872-01-01 ") + time)},
                                {"ПроверьДо", SqlDate(term)}, {"КодКвалиф", SqlInt(1)}}));
  }
  static core::Variant Day(int month, int day) {
    return core::Variant::FromDateTime(core::EncodeDate(2026, month, day));
  }
  static core::Variant At(int hour, int minute) { return core::Variant::FromDateTime(core::EncodeTime(hour, minute, 0)); }

  using TFill = std::function<void(ui::TDataSet&)>;
  // The final check of a new verification of the event (existing 0) or of a stored one
  // changed by fill: the refusal's text, "" when accepted. Nothing is saved.
  std::string Validate(std::int64_t event, std::int64_t existing, const TFill& fill) {
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(Connection(), "SB_VERIF");
    rows->Open();
    // The controller is created before the record is opened for entry or change, and the whole
    // record is later validated through it.
    ui::TDataSetRecordController& controller = ui::CreateRecordController(*rows);
    // A new record gets its key, event and qualification here, so that fill has to set just the
    // fields under test. Keys start at 9501, above the stored 9301 to 9303.
    if (existing == 0) {
      rows->Append();
      rows->FieldByName("КодПроврСб").set_Value(core::Variant(nextId_++));
      rows->FieldByName("КодСобытия").set_Value(core::Variant(event));
      rows->FieldByName("КодКвалиф").set_Value(core::Variant(std::int64_t{1}));
    } else {
      // Stops on the wanted row before moving on; reaching the end means the key is not stored,
      // and that fails the test before the row is edited.
      for (rows->First(); !rows->Eof(); rows->Next())
        if (rows->FieldByName("КодПроврСб").AsInteger() == existing) break;
      EXPECT_FALSE(rows->Eof()) << existing;
      rows->Edit();
    }
    fill(*rows);
    std::string refusal;
    // A refusal is the one exception turned into a result. Anything else that is thrown leaves the
    // function and fails the test.
    try {
      controller.ValidateRecord();
    } catch (const ui::EAbortValidation& error) {
      refusal = error.what();
    }
    // Drops the new or changed record in either outcome, which leaves the stored verifications as
    // they were for the next call.
    rows->Cancel();
    return refusal;
  }
  std::int64_t nextId_ = 9501;
};

// The comparison is inclusive: the event was registered at 10:00, so 09:59 on the same day is
// refused and 10:00 passes.
TEST_P(VerificationValidators, TheAssignmentStartsAtTheRegistrationMinute) {
  const auto assigned = [](int hour, int minute) {
    return [=](ui::TDataSet& v) {
      v.FieldByName("Поручено").set_Value(Day(1, 1));
      v.FieldByName("ПорученоВ").set_Value(At(hour, minute));
    };
  };
  EXPECT_EQ(Validate(kFreshEvent, 0, assigned(9, 59)), qel::SVerificationBeforeRegistration);
  EXPECT_EQ(Validate(kFreshEvent, 0, assigned(10, 0)), "");
}

TEST_P(VerificationValidators, TheTermIsWithinTheQualificationsDaysFromTheRegistration) {
  // Registered on 1 January with a 10-day qualification: the 11th is the last day.
  const auto term = [](int day) {
    return [=](ui::TDataSet& v) {
      v.FieldByName("Поручено").set_Value(Day(1, 1));
      // 11:00 on 1 January lies after the registration and before the first decision, so the term
      // is the one thing left that can be refused.
      v.FieldByName("ПорученоВ").set_Value(At(11, 0));
      v.FieldByName("ПроверьДо").set_Value(Day(1, day));
    };
  };
  EXPECT_EQ(Validate(kFreshEvent, 0, term(12)),
            "Дата, до которой должна быть завершена проверка (12.01.2026) превышает максимальный срок разрешения "
            "(11.01.2026) в порядке ст. 144 УПК.");
  EXPECT_EQ(Validate(kFreshEvent, 0, term(11)), "");
}

// The decision of 2 January 09:00 limits the first verification alone. An assignment at 10:00 that
// day comes too late, while 11:00 the day before passes.
TEST_P(VerificationValidators, TheFirstVerificationIsNotAssignedAfterTheFirstDecision) {
  const auto assigned = [](int day, int hour) {
    return [=](ui::TDataSet& v) {
      v.FieldByName("Поручено").set_Value(Day(1, day));
      v.FieldByName("ПорученоВ").set_Value(At(hour, 0));
    };
  };
  // The decision was taken on 2 January at 09:00.
  EXPECT_EQ(Validate(kFreshEvent, 0, assigned(2, 10)), qel::SFirstDecisionBeforeFirstVerification);
  EXPECT_EQ(Validate(kFreshEvent, 0, assigned(1, 11)), "");
  // A later verification is not compared with the first decision.
  AddVerification(9303, kFreshEvent, "2026-01-01", "11:00:00", "2026-01-05");
  // The stored 9303 of 1 January is now the first verification, so a new one on 3 January passes
  // although the decision came a day earlier.
  EXPECT_EQ(Validate(kFreshEvent, 0, assigned(3, 10)), "");
}

TEST_P(VerificationValidators, TheEventsVerificationsKeepTheirOrderAndTheirTerms) {
  struct TCase {
    const char* What;
    std::int64_t Existing;
    core::Variant Date, Time, Term;
    const char* Refusal;
  };
  const core::Variant keep;  // Empty: the field is left as it is
  // The cases are measured against 9301 (2 February, term 8) and 9302 (5 February, term 9). A new
  // one on the 5th at 10:00 equals 9302's moment, and equality is refused. A term of the 8th suits
  // 9301 but is below 9302's 9th. Moving 9301 to the 6th passes 9302, and giving it a term of the
  // 10th exceeds the 9th. Extending 9302 to the 11th is accepted, as that is the last day allowed.
  const TCase cases[] = {
      {"check 1: a new one at the moment of the latest", 0, Day(2, 5), At(10, 0), Day(2, 10),
       qel::SVerificationOrderNext},
      {"check 1: a new one before the latest", 0, Day(2, 4), At(10, 0), Day(2, 10), qel::SVerificationOrderNext},
      {"check 3: a new one's term before an earlier one's", 0, Day(2, 6), At(10, 0), Day(2, 8),
       qel::SVerificationTermBelowEarlier},
      {"check 2: moved past the next", kFirstVerification, Day(2, 6), keep, keep, qel::SVerificationOrderKept},
      {"check 4: a term past the next one's", kFirstVerification, keep, keep, Day(2, 10),
       qel::SVerificationTermAboveLater},
      {"check 3: a later one's term cut before the earlier's", kSecondVerification, keep, keep, Day(2, 7),
       qel::SVerificationTermBelowEarlier},
      {"moved within its gap", kFirstVerification, Day(2, 3), At(9, 0), keep, ""},
      {"its term extended", kSecondVerification, keep, keep, Day(2, 11), ""},
      {"a new one after the latest", 0, Day(2, 6), At(10, 0), Day(2, 10), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(Validate(kOwnEvent, c.Existing,
                       [&](ui::TDataSet& v) {
                         // Empty values are skipped and not written, so a changed verification
                         // keeps its stored date, time or term. That is how 9301 moved to 6
                         // February still has its 10:00.
                         if (!c.Date.IsEmpty()) v.FieldByName("Поручено").set_Value(c.Date);
                         if (!c.Time.IsEmpty()) v.FieldByName("ПорученоВ").set_Value(c.Time);
                         if (!c.Term.IsEmpty()) v.FieldByName("ПроверьДо").set_Value(c.Term);
                       }),
              c.Refusal);
  }
}

// Both pairs of fields are set to the very moment of the assignment, 6 February 10:00. The end
// must be later and is refused on equality, while materials may be received at that moment. The
// date is after 9302, so the order check does not interfere.
TEST_P(VerificationValidators, TheEndFollowsTheAssignmentTheMaterialsMayComeAtIt) {
  const auto with = [](const char* dateField, const char* timeField) {
    return [=](ui::TDataSet& v) {
      v.FieldByName("Поручено").set_Value(Day(2, 6));
      v.FieldByName("ПорученоВ").set_Value(At(10, 0));
      v.FieldByName(dateField).set_Value(Day(2, 6));
      v.FieldByName(timeField).set_Value(At(10, 0));
    };
  };
  EXPECT_NE(Validate(kOwnEvent, 0, with("ДатаОконч.", "ВремяОконч")).find("не может быть равна"), std::string::npos);
  EXPECT_EQ(Validate(kOwnEvent, 0, with("ДатаПолуч.", "ВремяПолуч")), "");
}

// Each test above is run once per route, with the route in its name, so a validator must give the
// same answer on both.
INSTANTIATE_TEST_SUITE_P(Routes, VerificationValidators, qel_test::kBothRoutes, qel_test::RouteName);

}  // namespace
