// The validators of event, decision, verification, wanted-object and small event-detail
// cards, attached by the field-validator chain to controllers of the system's database.
#include "qel/core/eventvalidators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_fixture.h"
#include "ui/application.h"
#include "ui/dbobjectspec.h"
#include "ui/interaction.h"
#include "validator_cards.h"

namespace {

using qel_test::DateValue;
using qel_test::InsertSql;
using qel_test::Refusal;
using qel_test::SqlInt;
using qel_test::SqlText;
using qel_test::TimeValue;

// Drives event, decision, verification and wanted-object cards through their validators and
// compares the refusal text word for word, an empty string meaning that the card was accepted.
// SeedDatabase supplies directory rows whose codes the tests then put on new records, so a code
// changed there changes what a test expects. A test usually breaks one rule at a time, and steps
// on one record build on the values left by the steps before. The messages are checked against a
// current moment of 10.03.2026 10:00.
class EventCards : public qel_test::ValidatorCards {
 protected:
  // Several rules are decided by a directory flag and not by the code on the card. The rows
  // therefore come in pairs, one with the flag that triggers the rule and one without it, and some
  // tests add a code that has no row at all.
  void SeedDatabase() override {
    // Declarer category 5 carries algorithm 5 and category 6 algorithm 1, which decides whether a
    // place of work is required. Reason 1 of S_PRPREK has КонтрОбяз set and reason 2 has not;
    // category 1 of SPR065 has Утрачено set and category 2 has not. Reason 9 and category 3, used
    // further down, are left without rows on purpose of those cases.
    const std::vector<std::string> rows = {
        InsertSql("S_APPLIC", {{"КодКтгЗаяв", SqlInt(5)}, {"КодАлг.", SqlInt(5)}}),
        InsertSql("S_APPLIC", {{"КодКтгЗаяв", SqlInt(6)}, {"КодАлг.", SqlInt(1)}}),
        // Causes: 1 allows any kind (group 277), 2 does not.
        InsertSql("GR_SP084", {{"ГруппаЗап", SqlInt(277)}, {"КодПричЗап", SqlInt(1)}}),
        InsertSql("SPR084", {{"КодПричЗап", SqlInt(2)}, {"Название", SqlText("Заявление")}}),
        // Kinds: 100 a crime of the external directory, 101 mapped to another kind of
        // interaction, 102 a crime but an incident by group 278, 103 unmapped.
        InsertSql("S_KOLVAR4",
                  {{"КодRidozi", SqlInt(10)}, {"SPR_Kolvar4", SqlText("75274971")}, {"ВидВзаимод", SqlInt(137)}}),
        InsertSql("S_KOLVAR4",
                  {{"КодRidozi", SqlInt(11)}, {"SPR_Kolvar4", SqlText("75274971")}, {"ВидВзаимод", SqlInt(1)}}),
        InsertSql("S_KUSPEXP", {{"КодВидаКУП", SqlInt(100)}, {"КодRidozi", SqlInt(10)}}),
        InsertSql("S_KUSPEXP", {{"КодВидаКУП", SqlInt(101)}, {"КодRidozi", SqlInt(11)}}),
        InsertSql("S_KUSPEXP", {{"КодВидаКУП", SqlInt(102)}, {"КодRidozi", SqlInt(10)}}),
        InsertSql("GR_KUSPVID", {{"ГруппаЗап", SqlInt(278)}, {"КодВидаКУП", SqlInt(102)}}),
        InsertSql("S_PRPREK", {{"КодРозПрек", SqlInt(1)}, {"КонтрОбяз", SqlInt(1)}}),
        InsertSql("S_PRPREK", {{"КодРозПрек", SqlInt(2)}, {"КонтрОбяз", SqlInt(0)}}),
        InsertSql("SPR065", {{"КатгУчВещи", SqlInt(1)}, {"Утрачено", SqlInt(1)}}),
        InsertSql("SPR065", {{"КатгУчВещи", SqlInt(2)}, {"Утрачено", SqlInt(0)}}),
    };
    for (const std::string& sql : rows) Exec(sql);
  }
};

// The class names are compared as an ordered list, so a validator that is added, dropped or moved
// in the chain fails here even when the card rules still hold.
TEST_F(EventCards, TheChainAttachesTheEventAndSearchValidators) {
  // TFVFieldsRequiredIfFieldsreNotNull is listed twice because two instances are attached, and
  // both entries are needed for the comparison to match. The same list serves the event table and
  // OBJECT_EVENT, and the lower-case spelling o_sobit shows that the table is recognised whatever
  // the case of its name.
  const std::vector<std::string> event = {"TEventFieldsValidator",
                                          "TEventDecisionNotificationFieldsValidator",
                                          "TFVFieldsRequiredIfFieldsreNotNull",
                                          "TFVFieldsRequiredIfFieldsreNotNull",
                                          "TDenyDatesGreaterThanCurrentValidator",
                                          "TFVEventDecision_AcceptedRegDate",
                                          "TFVEventFillCauseCodeValidator"};
  const struct {
    const char* Table;
    std::vector<std::string> Classes;
  } cases[] = {
      {"o_sobit", event},
      {"OBJECT_EVENT", event},
      {"SOURC_SB", {"TSimpleEventFieldsValidator"}},
      {"OB_P_ROZ", {"TSearchFieldsValidator"}},
      {"OBJECT_SEARCH_PERSON", {"TPersonSearchFieldsValidator"}},
      {"OBJECT_SEARCH_TRANSPORT", {"TTransportSearchFieldsValidator"}},
      {"OBJECT_SEARCH_WEAPON", {"TWeaponSearchFieldsValidator"}},
      {"SB_STAT", {"TFVSB_STAT"}},
      {"TEL_TRAF", {"TFVTelTrafficAnyRequired"}},
      {"RELSCH", {"TFVRelsch"}},
  };
  // EXPECT_EQ does not stop the loop, so the table name is added to the output to tell which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(ClassesOf(Open(c.Table)), c.Classes) << c.Table;
}

// The order required is commission, receipt, registration, with equal moments allowed. The check
// compares two fields of date and time on each side, so it belongs to the record and is asked
// through RecordRefusal.
TEST_F(EventCards, TheMomentsOfAnEventFollowEachOther) {
  ui::TDataSet& event = NewRecord("O_SOBIT");
  event.FieldByName("ДатаСоверш").set_Value(DateValue(2026, 3, 5));
  event.FieldByName("ВремяСовер").set_Value(TimeValue(12, 0));
  event.FieldByName("ДатаРегист").set_Value(DateValue(2026, 3, 5));
  event.FieldByName("ВремяРег.").set_Value(TimeValue(11, 30));
  EXPECT_EQ(RecordRefusal(event),
            "Дата-время совершения (05.03.2026 12:00:00) не могут быть больше даты-времени регистрации (05.03.2026 "
            "11:30:00).");
  // Commission and registration both stand at 05.03.2026 12:00 now, which is the boundary that
  // must still pass.
  event.FieldByName("ВремяРег.").set_Value(TimeValue(12, 0));
  EXPECT_EQ(RecordRefusal(event), "");
  // The receipt between them is compared with both; an empty time takes part as midnight.
  event.FieldByName("ДатаСообщ").set_Value(DateValue(2026, 3, 6));
  // The receipt at 09:00 has an earlier clock time than the registration at 12:00 but falls on the
  // next day, so the refusal proves that date and time are compared as one moment.
  event.FieldByName("ВремяСообщ").set_Value(TimeValue(9, 0));
  EXPECT_EQ(RecordRefusal(event),
            "Дата-время получения (06.03.2026 09:00:00) не могут быть больше даты-времени регистрации (05.03.2026 "
            "12:00:00).");
  event.FieldByName("ДатаСообщ").set_Value(DateValue(2026, 3, 5));
  event.FieldByName("ВремяСообщ").set_Value(TimeValue(12, 0));
  EXPECT_EQ(RecordRefusal(event), "");
  // Without its time the receipt counts as 05.03.2026 00:00, which is before the commission at
  // 12:00. The message prints the empty time as nothing, which leaves a space before the closing
  // bracket.
  event.FieldByName("ВремяСообщ").set_Value(core::Variant::Null());
  EXPECT_EQ(RecordRefusal(event),
            "Дата-время совершения (05.03.2026 12:00:00) не могут быть больше даты-времени получения (05.03.2026 ).");
  // With both times empty the commission and the receipt are equal at midnight, and the
  // registration at 12:00 is later, so the record passes again.
  event.FieldByName("ВремяСовер").set_Value(core::Variant::Null());
  EXPECT_EQ(RecordRefusal(event), "");
}

// These rules are asked of single fields through FieldRefusal, yet some of them read a
// neighbouring field: a time needs its date, and the place of work needs the declarer's category.
TEST_F(EventCards, EventFieldsOnTheirOwn) {
  ui::TDataSet& event = NewRecord("O_SOBIT");
  ui::TField& number = event.FieldByName("N регистр");
  // The number has not been touched yet, so this shows that a new record cannot keep it as it is.
  EXPECT_EQ(FieldRefusal(number), "Регистрационный номер указан неверно.");
  number.set_Value("15");
  EXPECT_EQ(FieldRefusal(number), "");
  // Moments against today and now (10.03.2026 10:00).
  const struct {
    const char* Date;
    const char* Time;
    core::Variant DateValue, TimeValue;
    std::string DateRefusal, TimeRefusal;
  } moments[] = {
      {"ДатаРегист", "ВремяРег.", qel_test::DateValue(2026, 3, 11), core::Variant::Null(),
       "Дата регистрации (11.03.2026) не должна быть больше текущей (10.03.2026).",
       "Дата-время регистрации не должны быть больше текущих."},
      {"ДатаРегист", "ВремяРег.", qel_test::DateValue(2026, 3, 10), TimeValue(10, 30), "",
       "Дата-время регистрации не должны быть больше текущих."},
      {"ДатаРаскр", "ВремяРаскр", qel_test::DateValue(2026, 3, 10), TimeValue(9, 59), "", ""},
      {"ДатаСообщ", "ВремяСообщ", qel_test::DateValue(2026, 3, 10), TimeValue(10, 1), "",
       "Дата-время получения не должны быть больше текущих."},
  };
  // The date field answers for the day alone and the time field for the whole moment. Tomorrow
  // with an empty time is refused by both; today at 10:30 passes on the date and is refused on the
  // time, because it is later than 10:00; today at 09:59 passes on both.
  for (const auto& c : moments) {
    // Both values are set before either field is asked, since the answer for the time depends on
    // the date beside it.
    event.FieldByName(c.Date).set_Value(c.DateValue);
    event.FieldByName(c.Time).set_Value(c.TimeValue);
    EXPECT_EQ(FieldRefusal(event.FieldByName(c.Date)), c.DateRefusal) << c.Date;
    EXPECT_EQ(FieldRefusal(event.FieldByName(c.Time)), c.TimeRefusal) << c.Time;
    // The record is shared by the rows, so the pair is emptied to keep a future moment from
    // staying behind on the card.
    event.FieldByName(c.Date).set_Value(core::Variant::Null());
    event.FieldByName(c.Time).set_Value(core::Variant::Null());
  }
  // The declarer's place of work, for a category of algorithm 5 only.
  ui::TField& work = event.FieldByName("РаботаЗаяв");
  // Category 6 leads to algorithm 1, so the empty place of work is accepted; category 5 leads to
  // algorithm 5 and makes it required.
  event.FieldByName("КодКтгЗаяв").set_Value(6);
  EXPECT_EQ(FieldRefusal(work), "");
  event.FieldByName("КодКтгЗаяв").set_Value(5);
  // Only the presence of a refusal is checked here; its wording is left open.
  EXPECT_NE(FieldRefusal(work), "");
  work.set_Value("Завод");
  EXPECT_EQ(FieldRefusal(work), "");
}

// Two groups of fields hang on the decision date of 02.03.2026: the notification and the material
// accepted elsewhere. Both groups allow the day of the decision itself, refuse an earlier day and
// refuse a day after today.
TEST_F(EventCards, DecisionNotificationAndAcceptedMaterial) {
  ui::TDataSet& event = NewRecord("O_SOBIT");
  event.FieldByName("ДатаРешен").set_Value(DateValue(2026, 3, 2));
  ui::TField& notified = event.FieldByName("УведомДата");
  ui::TField& way = event.FieldByName("КодСпУвед");
  notified.set_Value(DateValue(2026, 3, 2));
  // The way of notification is filled together with the date, so the rule that one requires the
  // other stays quiet and the next checks show the date comparisons alone.
  way.set_Value(1);
  EXPECT_EQ(FieldRefusal(notified), "");
  notified.set_Value(DateValue(2026, 3, 1));
  EXPECT_EQ(FieldRefusal(notified),
            "Дата направления уведомления о решении по событию не может предшествовать дате принятия "
            "решения.\rПроверьте соответствующие поля.");
  // This date is after the decision, so that rule is met and the refusal comes from the comparison
  // with today.
  notified.set_Value(DateValue(2026, 3, 11));
  EXPECT_EQ(FieldRefusal(notified),
            "Дата направления уведомления (11.03.2026) не должна быть больше текущей (10.03.2026).");
  // Filling only the way makes the date required; filling nothing requires nothing.
  notified.set_Value(core::Variant::Null());
  EXPECT_NE(FieldRefusal(notified), "");
  way.set_Value(core::Variant::Null());
  EXPECT_EQ(FieldRefusal(notified), "");
  EXPECT_EQ(FieldRefusal(way), "");

  ui::TField& accepted = event.FieldByName("ДатаПрин.");
  ui::TField& acceptedBy = event.FieldByName("КемПринят");
  // Number, date and receiving body are filled together, so that none of them is missing while the
  // date is tried against the decision and against today.
  event.FieldByName("N рег.прин").set_Value("7");
  accepted.set_Value(DateValue(2026, 3, 1));
  acceptedBy.set_Value("ОВД");
  EXPECT_EQ(FieldRefusal(accepted),
            "Дата регистрации принятого материала не может быть меньше даты решения о передаче.");
  accepted.set_Value(DateValue(2026, 3, 2));
  EXPECT_EQ(FieldRefusal(accepted), "");
  accepted.set_Value(DateValue(2026, 3, 12));
  EXPECT_EQ(FieldRefusal(accepted),
            "Дата регистрации принятого материала (12.03.2026) не должна быть больше текущей (10.03.2026).");
  // The date goes back to an acceptable day first, because the check that follows is about the
  // emptied receiving body, which the filled number and date still require.
  accepted.set_Value(DateValue(2026, 3, 3));
  acceptedBy.set_Value(core::Variant::Null());
  EXPECT_NE(FieldRefusal(acceptedBy), "");
}

// Decides by directory whether a kind counts as an incident. Kind 100 leads through КодRidozi 10
// to ВидВзаимод 137 and is accepted with cause 2. Kind 101 leads through 11 to the value 1, kind
// 102 has the mapping of 100 but is in group 278, and kind 103 has no mapping, so these three are
// refused. The quoted cause name comes from its SPR084 row.
TEST_F(EventCards, TheKindInTheRegisterFollowsTheRegistrationCause) {
  ui::TDataSet& event = NewRecord("O_SOBIT");
  ui::TField& kind = event.FieldByName("КодВидаКУП");
  const std::string incident =
      "При указанной причине регистрации \"Заявление\" Вид в КУСП не может быть происшествием.\r\nУкажите вид "
      "преступления по УК РФ.";
  const struct {
    core::Variant Cause;
    int Kind;
    std::string Refusal;
  } cases[] = {
      {2, 100, ""},       {2, 101, incident}, {2, 102, incident},
      {2, 103, incident}, {1, 103, ""},       {core::Variant::Null(), 103, ""},
  };
  // Kind 103 is refused under cause 2 but accepted under cause 1, which is in group 277, and under
  // an empty cause, so the rule needs a cause that restricts.
  for (const auto& c : cases) {
    event.FieldByName("КодПричЗап").set_Value(c.Cause);
    kind.set_Value(c.Kind);
    EXPECT_EQ(FieldRefusal(kind), c.Refusal) << c.Cause.AsString() << " " << c.Kind;
  }
}

// The two moments compared lie on different records, so the validator is created here by hand with
// the event as its extra argument. The event's registration stays at 05.03.2026 14:00 while the
// verification moves around it.
TEST_F(EventCards, AVerificationIsNotBeforeTheEventsRegistration) {
  ui::TDataSet& event = NewRecord("O_SOBIT");
  event.FieldByName("ДатаРегист").set_Value(DateValue(2026, 3, 5));
  event.FieldByName("ВремяРег.").set_Value(TimeValue(14, 0));
  ui::TDataSet& verification = NewRecord("SB_RAION");
  // The validator hangs on the controller of the verification record and reads the registration
  // from the event, so the event needs its date and time before the checks start.
  auto& validator = ui::CreateValidator<qel::TDutiesFieldsValidator>(*ui::GetRecordController(&verification), event);
  EXPECT_EQ(validator.Title(), "проверки уровня района");
  ui::TField& date = verification.FieldByName("ДатаПровер");
  ui::TField& time = verification.FieldByName("ВремяПров.");
  const struct {
    core::Variant Date, Time;
    std::string Refusal;
  } cases[] = {
      {DateValue(2026, 3, 5), TimeValue(13, 0),
       "Дата-время регистрации события не могут быть больше даты-времени проверки уровня района."},
      {DateValue(2026, 3, 5), TimeValue(14, 0), ""},
      {DateValue(2026, 3, 5), core::Variant::Null(), ""},
      {DateValue(2026, 3, 6), TimeValue(1, 0), ""},
      {DateValue(2026, 3, 4), TimeValue(23, 0),
       "Дата регистрации события не может быть больше даты проверки уровня района."},
  };
  // On the day of registration 13:00 is refused and 14:00 passes. An empty time on that day passes
  // too, unlike on the event card, where it counts as midnight. On another day the date decides:
  // 06.03 at 01:00 passes, and 04.03 at 23:00 gets the shorter message about dates.
  for (const auto& c : cases) {
    date.set_Value(c.Date);
    time.set_Value(c.Time);
    // The validator is called directly and not through the chain, so the text can come only from
    // this one.
    EXPECT_EQ(Refusal([&] { validator.DoValidateRecord(verification); }), c.Refusal) << date.AsString();
  }
  // Today at 11:00 is well after the registration but an hour past the current 10:00, so only the
  // comparison with now can refuse it.
  date.set_Value(DateValue(2026, 3, 10));
  time.set_Value(TimeValue(11, 0));
  EXPECT_EQ(Refusal([&] { validator.DoValidateField(time, true, false); }),
            "Дата-время проверки уровня района не должны быть больше текущих.");
  // Another level names itself.
  EXPECT_EQ(qel::TDutiesFieldsValidator(*ui::GetRecordController(&NewRecord("SBREGION")), event).Title(),
            "проверки уровня субъекта федерации");
}

// The category decides through its Утрачено flag in SPR065 whether the weapon counts as lost, and
// only then are the owner and the person who lost it required.
TEST_F(EventCards, AWantedWeaponNeedsItsCategoryAndForALostOneItsOwner) {
  ui::TDataSet& weapon = NewRecord("OBJECT_SEARCH_WEAPON");
  ui::TField& category = weapon.FieldByName("КатгУчВещи");
  // This field and the next belong to a part of the composite object, so their names must be built
  // with JoinFieldName from the part name and the column.
  ui::TField& lostBy = weapon.FieldByName(ui::JoinFieldName("part_OR_P_ROZ", "КемУтрачен"));
  ui::TField& owner = weapon.FieldByName(ui::JoinFieldName("part_OR_P_ROZ", "КодПринадл"));
  EXPECT_EQ(FieldRefusal(category), "Необходимо указать категорию.");
  const struct {
    core::Variant Category;
    std::string Refusal;
  } cases[] = {{1, "Необходимо указать, кому оружие принадлежит."}, {2, ""}, {3, ""}};
  // Category 1 has the flag set, category 2 has it at 0 and category 3 has no row. The last two
  // behave alike, so an unknown category requires no owner and is itself accepted.
  for (const auto& c : cases) {
    category.set_Value(c.Category);
    EXPECT_EQ(FieldRefusal(category), "");
    EXPECT_EQ(FieldRefusal(owner), c.Refusal) << c.Category.AsString();
  }
  // The loop ended on category 3, so the category of a lost weapon has to be restored before this
  // field becomes required.
  category.set_Value(1);
  EXPECT_EQ(FieldRefusal(lostBy), "Необходимо указать, кем утрачено оружие.");
  // A wanted weapon's document number is optional, a wanted case's is not.
  EXPECT_EQ(FieldRefusal(weapon.FieldByName("N докум")), "");
  EXPECT_NE(FieldRefusal(NewRecord("OB_P_ROZ").FieldByName("N докум")), "");
}

// Joins checks of single dates with the order of dates on the record. The theft date left at the
// end of the first half, 10.03.2016, takes part in the record checks of the second.
TEST_F(EventCards, WantedCaseDates) {
  ui::TDataSet& wanted = NewRecord("OB_P_ROZ");
  ui::TField& number = wanted.FieldByName("N в ГИЦ");
  number.set_Value("12a");
  EXPECT_EQ(FieldRefusal(number), "Номер в ГИАЦ должен состоять только из цифр.");
  number.set_Value("120");
  EXPECT_EQ(FieldRefusal(number), "");
  ui::TField& theft = wanted.FieldByName("ДатаХищен.");
  theft.set_Value(DateValue(2026, 3, 11));
  EXPECT_EQ(FieldRefusal(theft), "Дата хищения (11.03.2026) не должна быть больше текущей (10.03.2026).");
  // More than ten years back is asked about on leaving the field only.
  theft.set_Value(DateValue(2016, 3, 9));
  EXPECT_EQ(FieldRefusal(theft), "");
  const std::string question =
      "С введённой даты хищения прошло более 10 лет. Вы уверены в правильности введённой даты?";
  // The answer must be scripted before the call that asks. No ends in EAbort, which carries no
  // refusal text, so it is caught with EXPECT_THROW on the validator itself; Yes lets the same
  // date through.
  port_->Expect(ui::TPromptKind::MessageBox, question, ui::TScriptedAnswer::Button(ui::mrNo));
  EXPECT_THROW(ValidatorOf(wanted, "TSearchFieldsValidator").DoValidateField(theft, true, true), ui::EAbort);
  port_->Expect(ui::TPromptKind::MessageBox, question, ui::TScriptedAnswer::Button(ui::mrYes));
  EXPECT_EQ(FieldRefusal(theft, true), "");
  // Exactly ten years is not more than ten, so no answer is scripted and none may be asked for.
  theft.set_Value(DateValue(2016, 3, 10));
  EXPECT_EQ(FieldRefusal(theft, true), "");
  EXPECT_EQ(port_->Problems(), "");
  // Theft, registration, end; theft, registration, sending to the centre.
  wanted.FieldByName("ДатаРегист").set_Value(DateValue(2020, 1, 10));
  // One day before the registration is refused, and the same day, set next, is accepted.
  wanted.FieldByName("ДатаПрекр.").set_Value(DateValue(2020, 1, 9));
  EXPECT_EQ(RecordRefusal(wanted), "Дата регистрации (10.01.2020) не может быть больше даты прекращения (09.01.2020).");
  wanted.FieldByName("ДатаПрекр.").set_Value(DateValue(2020, 1, 10));
  // The end now equals the registration, so that pair is in order and the refusal can come only
  // from the sending date. The day chosen is earlier than the registration and the theft alike,
  // and the message names the registration.
  wanted.FieldByName("ДатаНапГИЦ").set_Value(DateValue(2016, 1, 1));
  EXPECT_EQ(RecordRefusal(wanted),
            "Дата регистрации (10.01.2020) не может быть больше даты направления в ГИАЦ (01.01.2016).");
}

// The same date rules apply to a person, but the date of loss is read from the part_LC_P_ROZ field
// and is called disappearance in the messages. A date after today is refused on the field, a date
// after the registration on the record.
TEST_F(EventCards, AWantedPersonsLossIsTheDisappearance) {
  ui::TDataSet& person = NewRecord("OBJECT_SEARCH_PERSON");
  ui::TField& disappeared = person.FieldByName(ui::JoinFieldName("part_LC_P_ROZ", "ДатаИсчезн"));
  disappeared.set_Value(DateValue(2026, 3, 11));
  EXPECT_EQ(FieldRefusal(disappeared), "Дата исчезновения (11.03.2026) не должна быть больше текущей (10.03.2026).");
  disappeared.set_Value(DateValue(2026, 3, 2));
  person.FieldByName("ДатаРегист").set_Value(DateValue(2026, 3, 1));
  EXPECT_EQ(RecordRefusal(person),
            "Дата исчезновения (02.03.2026) не может быть больше даты регистрации (01.03.2026).");
}

// The fields about finding the vehicle become required only through other fields: the date of
// finding through the end of the search, and who found the vehicle through the reason for ending
// it.
TEST_F(EventCards, EndingTheSearchOfAVehicle) {
  ui::TDataSet& vehicle = NewRecord("OBJECT_SEARCH_TRANSPORT");
  ui::TField& found = vehicle.FieldByName(ui::JoinFieldName("part_TR_P_ROZ", "ДатаОбнар"));
  ui::TField& reason = vehicle.FieldByName(ui::JoinFieldName("part_TR_P_ROZ", "КодРозПрек"));
  ui::TField& foundBy = vehicle.FieldByName(ui::JoinFieldName("part_TR_P_ROZ", "КодУстТС"));
  EXPECT_EQ(FieldRefusal(found), "");
  // This date turns the rule on and stays filled for the rest of the test, so the reasons below
  // are tried on a search that has ended.
  vehicle.FieldByName("ДатаПрекр.").set_Value(DateValue(2026, 3, 1));
  EXPECT_EQ(FieldRefusal(found), "При снятии транспортного средства с розыска необходимо заполнить поле '" +
                                     ui::FieldDisplayName(found) + "'.");
  // The expected text above is built with the same function, so the name is also pinned here as a
  // literal.
  EXPECT_EQ(ui::FieldDisplayName(found), "Дата обнаружения");
  const struct {
    core::Variant Reason;
    bool Refused;
  } cases[] = {{1, true}, {2, false}, {9, false}, {core::Variant::Null(), false}};
  // Reason 1 has КонтрОбяз at 1 and makes the field required; reason 2 has it at 0, reason 9 has
  // no row and the last is empty, and none of these three asks for it.
  for (const auto& c : cases) {
    reason.set_Value(c.Reason);
    EXPECT_EQ(FieldRefusal(foundBy),
              c.Refused ? "При снятии транспортного средства с розыска по выбранной причине необходимо заполнить поле "
                          "'Кем установлено ТС'."
                        : "")
        << c.Reason.AsString();
  }
}

TEST_F(EventCards, SmallEventDetailTables) {
  ui::TDataSet& statistics = NewRecord("SB_STAT");
  // The event and the department are filled first to show that they do not count as content: the
  // record is still refused until a figure such as КолПостр is given.
  statistics.FieldByName("КодСобытия").set_Value(1);
  statistics.FieldByName("КодОМ").set_Value("0101");
  EXPECT_EQ(RecordRefusal(statistics), "Необходимо заполнить хотя бы одно поле!");
  statistics.FieldByName("КолПостр").set_Value(2);
  EXPECT_EQ(RecordRefusal(statistics), "");

  ui::TDataSet& traffic = NewRecord("TEL_TRAF");
  EXPECT_EQ(RecordRefusal(traffic),
            "Должно быть заполнено хотя бы одно из полей: с телефонного номера, на телефонный номер, c IP-адреса, на "
            "IP-адрес.");
  // One of the four ends of the connection is enough, so a single address makes the record
  // acceptable.
  traffic.FieldByName("IPКуда").set_Value("10.0.0.1");
  EXPECT_EQ(RecordRefusal(traffic), "");

  ui::TDataSet& operations = NewRecord("RELSCH");
  ui::TField& date = operations.FieldByName("ДатаОперац");
  date.set_Value(DateValue(2026, 3, 11));
  EXPECT_EQ(FieldRefusal(date), "Дата операции (11.03.2026) не должна быть больше текущей (10.03.2026).");
  date.set_Value(DateValue(2026, 3, 10));
  EXPECT_EQ(FieldRefusal(date), "");
}

// Goes through the controller's Post, where a refusal is shown in a message box and reported as
// false instead of being handed back as text. The commission has no time and counts as 05.03 at
// midnight, still later than the receipt on 04.03. The receipt time of 10:00 in the message is not
// set by this test.
TEST_F(EventCards, ASourceCardPostIsRefusedThroughTheController) {
  ui::TDataSet& source = NewRecord("SOURC_SB");
  source.FieldByName("КодИсточн").set_Value(1);
  source.FieldByName("ДатаСоверш").set_Value(DateValue(2026, 3, 5));
  source.FieldByName("ДатаСообщ").set_Value(DateValue(2026, 3, 4));
  port_->Expect(
      ui::TPromptKind::MessageBox,
      "Дата-время совершения (05.03.2026 ) не могут быть больше даты-времени получения (04.03.2026 10:00:00).",
      ui::TScriptedAnswer::Button(ui::mrOk));
  EXPECT_FALSE(ui::GetRecordController(&source)->Post());
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace
