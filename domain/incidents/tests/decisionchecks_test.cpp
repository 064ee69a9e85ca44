// The checks of a new decision on an event, run by the decision record's validators over
// the middleware client on the in-process route (fixed clock: 10.03.2026 10:00).
#include <gtest/gtest.h>

#include "core/datetime.h"
#include "dataschema/codevalue.h"
#include "dataschema/configdefaults.h"
#include "decision_session.h"
#include "qel/incidents/decisionchecks.h"
#include "test_main_env.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/fieldvalidator.h"
#include "ui/recordcontroller.h"
#include "ui/scriptedinteraction.h"

namespace {

using incidents_test::TKindRow;
using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

// The kinds differ in their algorithm codes, which steer the checks, so changing a code here
// changes which tests apply. Code 42 is on kinds 1 and 3 and absent from kind 2, which is why the
// verification test enters kind 2.
constexpr int kDoubleNumberKind = 1;  // 59, 60, 42
constexpr int kOnceKind = 2;          // 51, no 42
constexpr int kFreeKind = 3;          // 42

// What a check that lets the record pass answers.
const char* const kOk = "<no exception>";

// Turns a check into a comparable string: the text of the validation refusal, or kOk when the
// check returns normally. Tests can then state refusals and acceptances in the same form.
std::string Outcome(const std::function<void()>& check) { return ui_test::MessageOf<ui::EAbortValidation>(check); }

class DecisionChecks : public incidents_test::DecisionSession {
 protected:
  // The parameter is set before the session starts, so it already holds when a test body runs. The
  // extension test counts on the value 10: registration on 1 March plus 10 days gives 11 March as
  // the last accepted date.
  void SetUp() override {
    dataschema::SetConfigDefault("ПродлРеш.", core::Variant(std::int64_t{10}));
    DecisionSession::SetUp();
  }
  // The port is asked for problems before the base class tears the session down. The parameter
  // default is cleared last, mirroring SetUp, so that the value does not carry over into tests of
  // other fixtures.
  void TearDown() override {
    EXPECT_EQ(port_->Problems(), "");
    DecisionSession::TearDown();
    dataschema::ClearConfigDefault("ПродлРеш.");
  }
  std::vector<TKindRow> Kinds() const override {
    return {{kDoubleNumberKind, false, true, false, {59, 60, 42}}, {kOnceKind, false, false, false, {51}},
            {kFreeKind, false, false, false, {42}}};
  }
  // Gives the event its registration moment, 1 March 2026 at 09:30, and replaces the registration
  // number 1234 of the base fixture with 345. The department 0101 matches the one NewDecision
  // enters as the decision's taker, so the record checks start without a department mismatch.
  void SeedDecisions() override {
    Exec(qel_test::UpdateSql("O_SOBIT",
                             {{"ДатаРегист", qel_test::SqlDate("2026-03-01")},
                              {"ВремяРег.", SqlText("1872-01-01 09:30:00")},
                              {"N регистр", SqlInt(345)},
                              {"КодОМ", qel_test::SqlCode("0101")}},
                             "КодСобытия", SqlInt(incidents_test::kEvent)));
  }
  // Builds the decision first, because both validators hang on its record controller and one of
  // them also takes the event. The pointers kept here do not own the validators. A second call in
  // the same test replaces the data sets, so both pointers are set anew each time.
  void Enter(int kind) {
    NewDecision(kind);
    ui::TDataSetRecordController& controller = ui::CreateRecordController(*decision_);
    validator_ = &ui::CreateValidator<qel::TEventDecisionFieldValidator>(controller, *event_);
    points_ = &ui::CreateValidator<qel::TFVArticlePoints>(controller);
  }
  ui::TField& Field(const char* name) { return decision_->FieldByName(name); }
  // The field check as the person leaves the field (onLeave) or at the final check.
  std::string Check(const char* name, const core::Variant& value, bool onLeave = true) {
    // The value is written to the record and nothing here restores the old one, so later checks in
    // the same test see it. A null value goes through Clear, which lets a test check an empty
    // field.
    if (value.IsNull())
      Field(name).Clear();
    else
      Field(name).set_Value(value);
    return Outcome([&] { validator_->DoValidateField(Field(name), true, onLeave); });
  }
  // Dates of the tests differ in month and day; the year is that of the fixed clock and of the
  // seeded registration.
  static core::Variant Date(int m, int d) { return core::Variant(core::EncodeDate(2026, m, d)); }
  // A time of day is stored as a moment on the null date, the same shape as the seeded time
  // columns, which keep their time on 1872-01-01.
  static core::Variant Time(int h, int min) { return core::Variant(core::CombineDateTime(core::SDateNulInDate, core::EncodeTime(h, min, 0))); }

  // Both pointers stay null until Enter has run, so Check and the point checks need a prior Enter.
  qel::TEventDecisionFieldValidator* validator_ = nullptr;
  qel::TFVArticlePoints* points_ = nullptr;
};

TEST_F(DecisionChecks, TheDecisionDateAndMomentLieBetweenTheRegistrationAndNow) {
  Enter(kFreeKind);
  // The clock stands at 10 March, so 11 March is one day too late, and 28 February is one day
  // before the registration. The accepted 1 March stays in the field and is the date the two time
  // checks below are combined with.
  EXPECT_EQ(Check("ДатаРешен", Date(3, 11)), qel::SDecisionDateAfterToday);
  EXPECT_EQ(Check("ДатаРешен", Date(2, 28)), qel::SDecisionDateBeforeRegistration);
  EXPECT_EQ(Check("ДатаРешен", Date(3, 1)), kOk);
  // At the registration moment it is accepted, one minute before it refused.
  EXPECT_EQ(Check("ВремяРеш", Time(9, 29)), qel::SDecisionMomentBeforeRegistration);
  EXPECT_EQ(Check("ВремяРеш", Time(9, 30)), kOk);
  // On the current day the upper limit is the clock's 10:00: one minute past it is refused, the
  // minute itself accepted. Both ends of the allowed span are therefore inclusive.
  Field("ДатаРешен").set_Value(Date(3, 10));
  EXPECT_EQ(Check("ВремяРеш", Time(10, 1)), qel::SDecisionMomentAfterNow);
  EXPECT_EQ(Check("ВремяРеш", Time(10, 0)), kOk);
}

TEST_F(DecisionChecks, AFirstDecisionNeedsAVerificationAssignedBeforeIt) {
  Enter(kOnceKind);
  // With 2 March as the date, 09:00 lies after the registration of 1 March 09:30, so a refusal
  // below comes from the verification rule and not from the moment rule.
  Field("ДатаРешен").set_Value(Date(3, 2));
  // Leaving the field checks only the moments; the final check also the verification.
  EXPECT_EQ(Check("ВремяРеш", Time(9, 0)), kOk);
  EXPECT_EQ(Check("ВремяРеш", Time(9, 0), false), qel::SDecisionWithoutVerification);
  // The verification is assigned on 2 March at 10:00. From here on the refusal changes from having
  // no verification to being earlier than the first assignment: 09:59 is too early and 10:00 is
  // accepted.
  Exec(InsertSql("SB_VERIF", {{"КодПроврСб", SqlInt(1)},
                              {"КодСобытия", SqlInt(incidents_test::kEvent)},
                              {"Поручено", qel_test::SqlDate("2026-03-02")},
                              {"ПорученоВ", SqlText("1872-01-01 10:00:00")}}));
  EXPECT_EQ(Check("ВремяРеш", Time(9, 59), false), qel::SDecisionBeforeFirstAssignment);
  EXPECT_EQ(Check("ВремяРеш", Time(10, 0), false), kOk);
}

TEST_F(DecisionChecks, AKindWithAlgorithm42NeedsNoVerification) {
  Enter(kFreeKind);
  // The same moment and the same final check as in the test above, where kind 2 was refused
  // without a verification row. Here code 42 of the kind makes the difference.
  Field("ДатаРешен").set_Value(Date(3, 2));
  EXPECT_EQ(Check("ВремяРеш", Time(9, 0), false), kOk);
}

TEST_F(DecisionChecks, TheExtensionStaysWithinTheDaysOfTheParameter) {
  Enter(kFreeKind);
  Field("ДатаРешен").set_Value(Date(3, 2));
  // The lower limit is the decision date: 1 March precedes the 2 March entered above. The upper
  // limit counts from the registration, so 1 March plus 10 days accepts 11 March and refuses 12
  // March, even though 12 March is only 10 days after the decision.
  EXPECT_EQ(Check("ДатаДо", Date(3, 1)), qel::SExtensionBeforeDecision);
  EXPECT_EQ(Check("ДатаДо", Date(3, 11)), kOk);
  EXPECT_EQ(Check("ДатаДо", Date(3, 12)),
            "Срок продления принятия решения не может превышать 10 суток от даты регистрации события.");
}

TEST_F(DecisionChecks, ARefusalNumberIsTheJournalNumberOverTheRegistrationNumber) {
  Enter(kDoubleNumberKind);
  // The stored text is null for refused input because the field's content is not compared then.
  // Accepted input is normalised: "0012/345" loses its leading zeros and " 12/345 " its spaces,
  // both ending as "12/345". The part after the slash has to equal the seeded registration number
  // 345.
  const struct {
    const char* typed;
    bool accepted;
    const char* stored;
  } cases[] = {{"0012/345", true, "12/345"}, {" 12/345 ", true, "12/345"}, {"12/346", false, nullptr},
               {"12", false, nullptr},       {"1a/345", false, nullptr},    {"12/", false, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(Check("N решения", core::Variant(std::string(c.typed))), c.accepted ? kOk : qel::SDoubleNumberRequired);
    if (c.stored) { EXPECT_EQ(Field("N решения").AsString(), c.stored); }
  }
  // Without algorithm 59 any number passes.
  Enter(kFreeKind);
  EXPECT_EQ(Check("N решения", core::Variant(std::string("12"))), kOk);
}

TEST_F(DecisionChecks, UnderAlgorithm60TheProcedureArticleHasOnePoint) {
  Enter(kDoubleNumberKind);
  // Writes the points and runs the article validator on that field as on leaving it. It does not
  // touch the article, so the caller decides whether one is entered.
  const auto points = [&](const char* value) {
    Field("Пункт_УПК").set_Value(core::Variant(std::string(value)));
    return Outcome([&] { points_->DoValidateField(Field("Пункт_УПК"), true, true); });
  };
  Field("Статья_УПК").set_Value(24);
  EXPECT_EQ(points("1,2"), qel::SSingleUpkPoint);
  EXPECT_EQ(points("1"), kOk);
  // The field is cleared directly because the helper always writes a string. With an article
  // entered, no point at all is refused just like two points.
  Field("Пункт_УПК").Clear();
  EXPECT_EQ(Outcome([&] { points_->DoValidateField(Field("Пункт_УПК"), true, true); }), qel::SSingleUpkPoint);
  // Without an article the rule does not apply, so the "1,2" refused above now passes.
  Field("Статья_УПК").Clear();
  EXPECT_EQ(points("1,2"), kOk);
}

TEST_F(DecisionChecks, TheNewDecisionIsTheLatestOfTheEvent) {
  AddDecision(301, kFreeKind);
  // The existing decision gets the moment 5 March 12:00, against which the four attempts below are
  // measured.
  Exec(qel_test::UpdateSql("SB_RESH", {{"ДатаРешен", qel_test::SqlDate("2026-03-05")}, {"ВремяРеш", SqlText("1872-01-01 12:00:00")}},
                           "id_SB_RESH", "301"));
  Enter(kFreeKind);
  // Sets both parts of the moment and then runs the record check, since the order of decisions
  // depends on date and time together.
  const auto record = [&](int day, int hour) {
    Field("ДатаРешен").set_Value(Date(3, day));
    Field("ВремяРеш").set_Value(Time(hour, 0));
    return Outcome([&] { validator_->DoValidateRecord(*decision_); });
  };
  EXPECT_EQ(record(5, 12), qel::SSameDecisionMoment);
  EXPECT_EQ(record(5, 11), qel::SLaterDecisionsExist);
  // 4 March 13:00 has a later hour than the stored 12:00 but an earlier day, so it shows that the
  // two parts are not compared separately.
  EXPECT_EQ(record(4, 13), qel::SLaterDecisionsExist);
  EXPECT_EQ(record(5, 13), kOk);
  // A department other than the event's is warned about and accepted.
  Field("ОМПринялРеш").set_Value(dataschema::TCodeValue::FromHex("01").AsVariant());
  // The prompt has to be scripted before the check that raises it. The moment, 6 March 09:00, is
  // itself valid, so the department 01 against the event's 0101 is the one thing to be warned
  // about.
  port_->Expect(ui::TPromptKind::MessageBox, qel::SDecisionByOtherDepartment);
  EXPECT_EQ(record(6, 9), kOk);
}

TEST_F(DecisionChecks, AKindOfAlgorithm51IsTakenOncePerEvent) {
  auto kinds = ui::CreateDataSet(Connection(), "S_RESH");
  // The scans in this test have no end-of-data test, so they rely on both kinds being listed in
  // Kinds(). The check reads the kind from the row on which the data set stands.
  kinds->Open();
  while (kinds->FieldByName("КодРешения").AsInteger() != kOnceKind) kinds->Next();
  const core::Variant event(incidents_test::kEvent);
  EXPECT_EQ(Outcome([&] { qel::CheckDecisionOncePerEvent(*kinds, event); }), kOk);
  // Once a decision of the kind exists the same call is refused. The name inside the quotes is the
  // one AddKind composes, "Решение " followed by the kind number.
  AddDecision(302, kOnceKind);
  EXPECT_EQ(Outcome([&] { qel::CheckDecisionOncePerEvent(*kinds, event); }),
            "Решение \"Решение 2\" не может быть принято повторно");
  // Kinds without the algorithm may repeat.
  AddDecision(303, kFreeKind);
  // The scan starts again from the first row, so it finds kind 3 wherever the previous scan
  // stopped.
  kinds->First();
  while (kinds->FieldByName("КодРешения").AsInteger() != kFreeKind) kinds->Next();
  EXPECT_EQ(Outcome([&] { qel::CheckDecisionOncePerEvent(*kinds, event); }), kOk);
}

TEST_F(DecisionChecks, AMaterialTheProsecutorHoldsIsDecidedByTheProsecutorsOffice) {
  // Taken on 3 March and not returned; an earlier transfer came back.
  Exec(InsertSql("SB_PASS", {{"id_SB_PASS", SqlInt(1)}, {"КодСобытия", SqlInt(incidents_test::kEvent)},
                             {"ДатаПеред", qel_test::SqlDate("2026-03-03")}}));
  Exec(InsertSql("SB_PASS", {{"id_SB_PASS", SqlInt(2)}, {"КодСобытия", SqlInt(incidents_test::kEvent)},
                             {"ДатаПеред", qel_test::SqlDate("2026-03-01")}, {"ДатаВозвр", qel_test::SqlDate("2026-03-02")}}));
  // The two employees differ by subdivision, 15 against 3. The cases below expect a decision by
  // employee 5 to count as taken by the prosecutor's office and one by employee 6 not to.
  Exec(InsertSql("SO_OPER", {{"КодСотрудн", SqlInt(5)}, {"КодПодразд", SqlInt(15)}}));
  Exec(InsertSql("SO_OPER", {{"КодСотрудн", SqlInt(6)}, {"КодПодразд", SqlInt(3)}}));
  Enter(kFreeKind);
  struct TCase {
    int Day;
    int Employee;  // 0: none entered
    const char* Outcome;
  };
  // The open transfer of 3 March binds decisions of later days: 5 March is refused unless employee
  // 5 took it, while 3 March itself is still free. The transfer of 1 March was returned on 2 March
  // and restricts nothing.
  const TCase cases[] = {
      {5, 6, qel::SDecisionOnlyByProsecutor},  // after the transfer, by the police
      {5, 0, qel::SDecisionOnlyByProsecutor},  // nobody named
      {5, 5, kOk},                             // by the prosecutor's office
      {3, 6, kOk},                             // on the day of the transfer
      {2, 6, kOk},                             // while the returned one was out
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("day " + std::to_string(c.Day) + ", employee " + std::to_string(c.Employee));
    Field("ДатаРешен").set_Value(Date(3, c.Day));
    // The hour is the same in all cases, so the outcome depends on the day and the employee alone.
    Field("ВремяРеш").set_Value(Time(12, 0));
    if (c.Employee)
      Field("ПринялРеш.").set_Value(core::Variant(c.Employee));
    else
      Field("ПринялРеш.").Clear();
    EXPECT_EQ(Outcome([&] { validator_->DoValidateRecord(*decision_); }), c.Outcome);
  }
}

}  // namespace
