// The reusable date checks and validators on records of the system's database, with the
// session's fixed clock (10.03.2026 10:00): dates against today and now, under a mode,
// sequences of dates and of dates with times, and fields required by other fields.
#include "qel/core/datefieldchecks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/exceptions.h"
#include "qel/core/datetimesequence.h"
#include "qel/core/fieldtitles.h"
#include "qel_session.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "validation_refusal.h"
#include "validators/callbackfieldvalidator.h"
#include "validators/requiredfieldvalidators.h"

namespace {

// Exercises the date checks and the validators built on them, on fresh records under a clock fixed
// at 10 March 2026, 10:00. A test sets field values, runs a check or one validator directly, and
// compares the exact refusal text, where an empty string means that the value passed. The first
// fixture supplies inserted records for checks against today and now. The second adds one record
// with a controller, on which sequence, required-field and callback validators are created.
// Validators are called one at a time, so several on the same controller do not disturb each
// other.
core::Variant Day(int day, int month = 3) { return core::Variant::FromDateTime(core::EncodeDate(2026, month, day)); }
core::Variant At(int hour, int minute) { return core::Variant::FromDateTime(core::EncodeTime(hour, minute, 0)); }

using qel_test::Refusal;

class DateChecks : public qel_test::QelSession {
 protected:
  // A new record of the table, inserted and not posted.
  ui::TDataSet& NewRecord(const std::string& table) {
    // The fixture owns the datasets, so the returned reference stays good as later records are
    // added: the vector may move its pointers, but not the datasets they point to.
    datasets_.push_back(ui::CreateDataSet(Connection(), table));
    datasets_.back()->Open();
    datasets_.back()->Insert();
    return *datasets_.back();
  }
  std::vector<std::unique_ptr<ui::TDataSet>> datasets_;
};

TEST_F(DateChecks, ADateAgainstToday) {
  ui::TDataSet& record = NewRecord("LC_D_PRF");
  ui::TField& date = record.FieldByName("ДатаРегист");
  // One expected text for each of the three checks; an empty one means that the check passes.
  struct TCase {
    core::Variant Value;
    std::string NotLater, NotEarlier, Later;
  };
  // The days lie on both sides of the 10th. Only the strict check refuses the 10th itself, and a
  // null date passes all three.
  const TCase cases[] = {
      {core::Variant::Null(), "", "", ""},
      {Day(9), "", "Дата рождения (09.03.2026) не должна быть меньше текущей (10.03.2026).",
       "Дата рождения (09.03.2026) должна быть больше текущей (10.03.2026)."},
      {Day(10), "", "", "Дата рождения (10.03.2026) должна быть больше текущей (10.03.2026)."},
      {Day(11), "Дата рождения (11.03.2026) не должна быть больше текущей (10.03.2026).", "", ""},
  };
  for (const TCase& c : cases) {
    date.set_Value(c.Value);
    // A null value has no text to show, so the failure message gets a word of its own.
    const std::string shown = date.IsNull() ? "null" : date.AsString();
    EXPECT_EQ(Refusal([&] { qel::CheckDateIsNotGreaterThanCurrent(date, "Дата рождения"); }), c.NotLater) << shown;
    // The title is given in three spellings, in full, in lower case with a double space, and
    // without its first word, and all must come out as "Дата рождения".
    EXPECT_EQ(Refusal([&] { qel::CheckDateIsNotLessThanCurrent(date, "дата  рождения"); }), c.NotEarlier) << shown;
    EXPECT_EQ(Refusal([&] { qel::CheckDateIsGreaterThanCurrent(date, "рождения"); }), c.Later) << shown;
  }
  // No title: the field's caption, "Дата постановки на учёт", without its first word.
  date.set_Value(Day(11));
  EXPECT_EQ(Refusal([&] { qel::CheckDateIsNotGreaterThanCurrent(date, ""); }),
            "Дата постановки на учёт (11.03.2026) не должна быть больше текущей (10.03.2026).");
}

TEST_F(DateChecks, ADateWithItsTimeAgainstNow) {
  ui::TDataSet& record = NewRecord("SU_ADM");
  ui::TDataSetRecordController& controller = ui::CreateRecordController(record);
  // The validator takes the date field, the time field and the title used in its texts.
  auto& validator =
      ui::CreateValidator<qel::TFVDateTimeAreNotGreaterThanCurrent>(controller, "ЮК_ДатИзм", "ЮК_ВрИзм", "изменения");
  ui::TField& date = record.FieldByName("ЮК_ДатИзм");
  ui::TField& time = record.FieldByName("ЮК_ВрИзм");
  struct TCase {
    core::Variant Date, Time;
    std::string Refusal;
  };
  // Now is 10:00 on the 10th, so 10:01 is refused and 9:59 passes. The time matters only on the
  // current day: yesterday at 23:59 passes, and so does a record lacking either its date or its
  // time.
  const TCase cases[] = {
      {Day(10), At(23, 59), "Дата-время изменения не должны быть больше текущих."},
      {Day(10), At(10, 1), "Дата-время изменения не должны быть больше текущих."},
      {Day(10), At(9, 59), ""},
      {Day(10), core::Variant::Null(), ""},
      {Day(9), At(23, 59), ""},
      {core::Variant::Null(), At(23, 59), ""},
  };
  for (const TCase& c : cases) {
    date.set_Value(c.Date);
    time.set_Value(c.Time);
    // The check is started from the time field, yet it has to read the date field as well.
    EXPECT_EQ(Refusal([&] { validator.DoValidateField(time, true, false); }), c.Refusal) << time.AsString();
  }
  // A date after today is refused by itself, with the text for dates alone, when the check is
  // started from the date field.
  date.set_Value(Day(11));
  EXPECT_EQ(Refusal([&] { validator.DoValidateField(date, true, false); }),
            "Дата изменения (11.03.2026) не должна быть больше текущей (10.03.2026).");
}

TEST_F(DateChecks, ADateUnderAMode) {
  ui::TDataSet& record = NewRecord("LC_D_PRF");
  ui::TField& date = record.FieldByName("ДатаРегист");
  ui::TField& end = record.FieldByName("ДатаПрекр.");
  date.set_Value(Day(11));
  // The "%s" in the title is filled with the word's ending and the first letter is raised, giving
  // "Дата регистрации". The last argument, false, keeps the two dates out of the text.
  EXPECT_EQ(Refusal([&] { qel::CheckDateField(date, qel::cdtmLessEqual, "дат%s регистрации", false); }),
            "Дата регистрации не должна быть больше текущей даты.");
  // With true, both the field's date and today's are shown in brackets.
  EXPECT_EQ(Refusal([&] { qel::CheckDateField(date, qel::cdtmLessEqual, "Дата регистрации", true); }),
            "Дата регистрации (11.03.2026) не должна быть больше текущей даты (10.03.2026).");
  EXPECT_EQ(Refusal([&] { qel::CheckDateField(date, qel::cdtmGreaterEqual, "Дата регистрации", false); }), "");
  date.set_Value(Day(10));
  // The text says how the values stand to each other, not which mode was asked for: on the 10th
  // itself, "greater than" fails because the dates are equal.
  EXPECT_EQ(Refusal([&] { qel::CheckDateField(date, qel::cdtmGreaterThan, "Дата регистрации", false); }),
            "Дата регистрации не должна быть равна текущей дате.");
  EXPECT_EQ(Refusal([&] { qel::CheckDateField(date, qel::cdtmEqual, "Дата регистрации", false); }), "");
  date.set_Value(Day(9));
  // The same under the equality mode: the 9th is refused as being less than today.
  EXPECT_EQ(Refusal([&] { qel::CheckDateField(date, qel::cdtmEqual, "Дата регистрации", false); }),
            "Дата регистрации не должна быть меньше текущей даты.");
  // Two dates of the record: the second title is the reference as given.
  end.set_Value(Day(1));
  // The 9th against the 1st breaks "less or equal". The comma that ends the second title is
  // dropped before the full stop.
  EXPECT_EQ(
      Refusal([&] { qel::CheckDateFieldPair(date, end, qel::cdtmLessEqual, "Дата регистрации", "даты прекращения,"); }),
      "Дата регистрации не должна быть больше даты прекращения.");
  end.set_Value(core::Variant::Null());
  // With one of the two dates empty there is nothing to compare, so even the equality mode passes.
  EXPECT_EQ(Refusal([&] { qel::CheckDateFieldPair(date, end, qel::cdtmEqual, "a", "b"); }), "");

  ui::TDataSetRecordController& controller = ui::CreateRecordController(record);
  auto& validator = ui::CreateValidator<qel::TFVDateRelationToCurrentDate>(controller, "ДатаРегист", "Дата регистрации",
                                                                           qel::cdtmGreaterEqual, false);
  // The date is still the 9th from above, which is before today and so breaks "greater or equal".
  EXPECT_EQ(Refusal([&] { validator.DoValidateField(date, true, true); }),
            "Дата регистрации не должна быть меньше текущей даты.");
  EXPECT_EQ(Refusal([&] { validator.DoValidateField(end, true, true); }), "");
}

// Adds one SU_ADM record and its controller, shared by the helpers below. Both raw pointers are
// set anew for each test; the record itself belongs to datasets_.
class DateSequences : public DateChecks {
 protected:
  void SetUp() override {
    // The session has to be set up first, because NewRecord opens its dataset on the session's
    // connection.
    DateChecks::SetUp();
    record_ = &NewRecord("SU_ADM");
    controller_ = &ui::CreateRecordController(*record_);
  }
  void Set(const char* field, const core::Variant& value) { record_->FieldByName(field).set_Value(value); }
  // Checks from a single field, as for a new record (true) and as the final check rather than on
  // leaving the field (false).
  std::string FieldRefusal(qel::TDateTimeSequenceValidator& validator, const char* field) {
    return Refusal([&] { validator.DoValidateField(record_->FieldByName(field), true, false); });
  }
  // Checks the whole sequence at once, whichever field was changed.
  std::string RecordRefusal(qel::TDateTimeSequenceValidator& validator) {
    return Refusal([&] { validator.DoValidateRecord(*record_); });
  }

  ui::TDataSet* record_ = nullptr;
  ui::TDataSetRecordController* controller_ = nullptr;
};

TEST_F(DateSequences, DatesOnlyGoForwardAndSkipTheEmptyOnes) {
  // Each element pairs a field with the title for its texts, in the order the dates must follow.
  // The first flag refuses equal neighbours, the second leaves out elements without a time; both
  // are off here.
  auto& sequence = ui::CreateValidator<qel::TDateTimeSequenceValidator>(
      *controller_,
      std::vector<qel::TDateTimeFieldsRec>{
          {"ДатаСостав", "составления"}, {"ДатаРегист", "регистрации"}, {"ДатаНаправ", "направления"}},
      false, false);
  Set("ДатаСостав", Day(5));
  Set("ДатаНаправ", Day(1));
  // The empty middle date makes the first and the third neighbours.
  const std::string backwards = "Дата составления (05.03.2026) не может быть больше даты направления (01.03.2026).";
  EXPECT_EQ(RecordRefusal(sequence), backwards);
  // Either end of the offending pair reports it, in the same words and with the earlier element
  // named first.
  EXPECT_EQ(FieldRefusal(sequence, "ДатаНаправ"), backwards);
  EXPECT_EQ(FieldRefusal(sequence, "ДатаСостав"), backwards);
  // The middle date filled: the field check of the first date looks at the next only.
  Set("ДатаРегист", Day(6));
  // The 5th against the 6th is in order, so this field passes although the third date, the 1st, is
  // still wrong.
  EXPECT_EQ(FieldRefusal(sequence, "ДатаСостав"), "");
  EXPECT_EQ(FieldRefusal(sequence, "ДатаРегист"),
            "Дата регистрации (06.03.2026) не может быть больше даты направления (01.03.2026).");
  // A field outside the list is ignored, even while the sequence itself is broken.
  EXPECT_EQ(FieldRefusal(sequence, "ДатаОпред."), "");
  Set("ДатаНаправ", Day(6));
  // Equal dates pass unless refused.
  EXPECT_EQ(RecordRefusal(sequence), "");
  auto& strict = ui::CreateValidator<qel::TDateTimeSequenceValidator>(
      *controller_, std::vector<qel::TDateTimeFieldsRec>{{"ДатаРегист", "регистрации"}, {"ДатаНаправ", "направления"}},
      true, false);
  // The 6th stands in both fields. The title's leading word changes its case with the comparison:
  // "даты" after "больше", "дате" after "равна".
  EXPECT_EQ(RecordRefusal(strict), "Дата регистрации (06.03.2026) не может быть равна дате направления (06.03.2026).");
}

TEST_F(DateSequences, DatesWithTimesCompareTheTimeOnTheSameDay) {
  // With three parts an element names its date field, its time field and its title.
  const std::vector<qel::TDateTimeFieldsRec> items = {{"ЮК_ДатИзм", "ЮК_ВрИзм", "совершения"},
                                                      {"ГМП_ДатИзм", "ГМП_ВрИзм", "регистрации"}};
  auto& sequence = ui::CreateValidator<qel::TDateTimeSequenceValidator>(*controller_, items, true, true);
  Set("ЮК_ДатИзм", Day(5));
  Set("ЮК_ВрИзм", At(12, 30));
  Set("ГМП_ДатИзм", Day(5));
  Set("ГМП_ВрИзм", At(11, 0));
  // Both dates are the 5th, so the times decide: 12:30 is after 11:00. The text then shows date
  // and time together.
  EXPECT_EQ(FieldRefusal(sequence, "ГМП_ВрИзм"),
            "Дата-время совершения (05.03.2026 12:30:00) не могут быть больше даты-времени регистрации (05.03.2026 "
            "11:00:00).");
  Set("ГМП_ВрИзм", At(12, 30));
  // Equal dates with equal times count as equal, and the first flag refuses that.
  EXPECT_EQ(RecordRefusal(sequence),
            "Дата-время совершения (05.03.2026 12:30:00) не может быть равна дате-времени регистрации (05.03.2026 "
            "12:30:00).");
  // The 6th at 1:00 is later than the 5th at 12:30; the smaller time must not count once the dates
  // differ.
  Set("ГМП_ДатИзм", Day(6));
  Set("ГМП_ВрИзм", At(1, 0));
  EXPECT_EQ(RecordRefusal(sequence), "");
  // With the time required, an element without its time stays out.
  Set("ГМП_ДатИзм", Day(4));
  Set("ГМП_ВрИзм", core::Variant::Null());
  EXPECT_EQ(RecordRefusal(sequence), "");
  // The same values with the time not required: the 4th now takes part by its date alone, comes
  // after the 5th in the list and is refused.
  EXPECT_NE(RecordRefusal(ui::CreateValidator<qel::TDateTimeSequenceValidator>(*controller_, items, true, false)), "");
}

TEST_F(DateSequences, AListOfHalfNamedFieldsIsAProgrammingError) {
  // Tries to build a validator from the list and gives the text of the contract failure, or ""
  // when the list is accepted.
  auto made = [&](std::vector<qel::TDateTimeFieldsRec> items) {
    try {
      ui::CreateValidator<qel::TDateTimeSequenceValidator>(*controller_, std::move(items), false, false);
    } catch (const core::EContractFailed& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  // The first element names a time field and the second does not; the time fields must be named in
  // all elements or in none.
  EXPECT_NE(made({{"ДатаСостав", "ЮК_ВрИзм", "а"}, {"ДатаРегист", "б"}})
                .find("Имена полей времени либо все должны быть пусты, либо все заполнены"),
            std::string::npos);
  EXPECT_NE(
      made({{"ДатаСостав", "а"}, {"", "б"}}).find("Имена полей даты либо все должны быть пусты, либо все заполнены"),
      std::string::npos);
  // Leaving all the date fields unnamed is refused as well, so a list that is uniformly empty is
  // no way round the rule.
  EXPECT_NE(made({{"", "а"}, {"", "б"}}), "");
  EXPECT_EQ(made({{"ДатаСостав", "а"}, {"ДатаРегист", "б"}}), "");
}

TEST_F(DateSequences, FieldsRequiredByOtherFields) {
  // The first list holds the conditions and the second the fields that become required once a
  // condition is filled.
  auto& ifFilled = ui::CreateValidator<qel::TFVFieldsRequiredIfFieldsreNotNull>(
      *controller_, std::vector<std::string>{"ДатаРегист", "ДатаНаправ"}, std::vector<std::string>{"ДатаРешен"});
  // The dependent form has a single leading field, followed by the fields it makes required.
  auto& dependent = ui::CreateValidator<qel::TFVDependentFieldsRequired>(*controller_, "ДатаОпред.",
                                                                         std::vector<std::string>{"датаВступл"});
  ui::TField& decision = record_->FieldByName("ДатаРешен");
  ui::TField& entry = record_->FieldByName("ДатаВступл");
  // The expected texts are built from the fields' display names, so they follow the captions
  // instead of repeating them.
  const std::string decisionEmpty = "Поле \"" + ui::FieldDisplayName(decision) + "\" должно быть заполнено.";
  const std::string entryEmpty = "Поле \"" + ui::FieldDisplayName(entry) + "\" должно быть заполнено.";
  auto refusal = [](ui::TFieldValidator& validator, ui::TField& field) {
    try {
      validator.DoValidateField(field, true, false);
    } catch (const core::EError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  // While the condition fields are empty, the empty required fields pass.
  EXPECT_EQ(refusal(ifFilled, decision), "");
  EXPECT_EQ(refusal(dependent, entry), "");
  Set("ДатаНаправ", Day(2));
  Set("ДатаОпред.", Day(2));
  // ДатаНаправ alone is filled and ДатаРегист is still empty: one filled condition is enough.
  EXPECT_EQ(refusal(ifFilled, decision), decisionEmpty);
  EXPECT_EQ(refusal(dependent, entry), entryEmpty);
  // Other fields are not theirs to require.
  EXPECT_EQ(refusal(ifFilled, entry), "");
  EXPECT_EQ(refusal(dependent, decision), "");
  Set("ДатаРешен", Day(3));
  Set("ДатаВступл", Day(3));
  // The conditions still hold; the refusals stop because the required fields now have values.
  EXPECT_EQ(refusal(ifFilled, decision), "");
  EXPECT_EQ(refusal(dependent, entry), "");
}

TEST_F(DateSequences, ACallbackGetsItsFieldAndText) {
  std::vector<std::string> calls;
  auto& callback = ui::CreateValidator<qel::TCallbackFieldValidator>(
      *controller_, "ДатаРегист",
      [&](ui::TField& field, const std::string& text) { calls.push_back(field.FieldName() + " " + text); },
      "протокола");
  // The callback was registered for ДатаРегист, so a check of another field must not call it; the
  // single recorded entry below proves that.
  callback.DoValidateField(record_->FieldByName("ДатаНаправ"), true, true);
  callback.DoValidateField(record_->FieldByName("ДатаРегист"), true, true);
  EXPECT_EQ(calls, std::vector<std::string>{"ДатаРегист протокола"});

  qel::TFieldTitles titles;
  titles.AddTitle("ДатаРегист", "регистрации");
  EXPECT_EQ(titles.GetTitle("ДатаРегист"), "регистрации");
  // Titles are looked up by exact letter case, and an unknown name gives an empty string, not an
  // exception.
  EXPECT_EQ(titles.GetTitle("датарегист"), "");
}

}  // namespace
