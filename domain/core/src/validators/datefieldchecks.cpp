/*
 * Refuses dates that stand in the wrong relation to today, to the present moment or to another
 * date, by throwing ui::EAbortValidation with a Russian message. The free functions do the
 * checking; the validator classes pick a field by name and pass it on with their stored title.
 * CheckDateWithCurrent and its three wrappers compare moments, while CheckDateField and
 * CheckDateFieldPair compare whole days, ask Accepted and leave the wording to RefuseRelation. A
 * null date passes all these checks, so requiring a value is a separate matter.
 */
#include "qel/core/datefieldchecks.h"

#include <cmath>
#include <vector>

#include "core/casefold.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/datetime.h"
#include "core/formatsettings.h"
#include "core/strutils.h"
#include "dataschema/schemaspec.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "validators/fielddisplaytext.h"

namespace qel {

namespace {

constexpr double kOneMillisecond = 1.0 / 86400000.0;

// -1, 0 or 1; values within a millisecond are equal.
int CompareMoments(core::TDateTime a, core::TDateTime b) {
  // A TDateTime counts in days, so times are binary fractions; without this margin rounding noise
  // could turn two equal moments into a refusal.
  if (std::fabs(a - b) < kOneMillisecond) return 0;
  return a < b ? -1 : 1;
}

// The time of day is cut off first: 00:01 and 23:59 of one day give 0 here, where CompareMoments
// gives -1.
int CompareDays(core::TDateTime a, core::TDateTime b) {
  const double dayA = core::DateOf(a);
  const double dayB = core::DateOf(b);
  return dayA < dayB ? -1 : dayA > dayB ? 1 : 0;
}

// The title as messages against today show it: blanks collapsed, a first word "Дата"
// dropped.
std::string TitleForToday(const ui::TField& field, const std::string& title) {
  // The caller's message already begins with "Дата", so "Дата  рождения" is split into "Дата", ""
  // and "рождения" and comes back as "рождения". Without the drop the word would appear twice.
  std::vector<std::string> words;
  for (const std::string& word : core::Split(title.empty() ? ui::FieldDisplayName(field) : title, " "))
    if (!word.empty()) words.push_back(word);
  if (!words.empty() && core::SameText(words.front(), "Дата")) words.erase(words.begin());
  return core::Join(words, " ");
}

// "текущей дат%s" style texts: every "%s" replaced.
std::string ReplacePlaceholder(std::string text, const std::string& with) {
  // The search resumes behind the inserted text, so a replacement that itself contains "%s" is not
  // expanded again and the loop ends.
  for (std::size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + with.size()))
    text.replace(at, 2, with);
  return text;
}

std::string UpperFirst(const std::string& text) {
  if (text.empty()) return text;
  // The offset is in bytes: a Cyrillic first letter takes two in UTF-8, and cutting after one byte
  // would split it.
  const std::size_t length = core::Utf8Offset(text, 1);
  return core::UpperCase(text.substr(0, length)) + text.substr(length);
}

// The relation is that of the checked date to its reference. With cdtmLessEqual, -1 and 0 pass and
// 1 is refused; with cdtmEqual just 0 passes.
bool Accepted(TCheckDateTimeMode mode, int relation) {
  switch (relation) {
    case -1: return mode == cdtmLessThan || mode == cdtmLessEqual;
    case 0: return mode == cdtmLessEqual || mode == cdtmEqual || mode == cdtmGreaterEqual;
    default: return mode == cdtmGreaterEqual || mode == cdtmGreaterThan;
  }
}

// The relation must be -1, 0 or 1, because relation + 1 indexes both tables. The ending follows
// the case the word demands: "текущей дат%s" becomes "больше текущей даты" for 1 and "равна
// текущей дате" for 0. In the subject "%s" becomes "а", so "дат%s выдачи" opens the message as
// "Дата выдачи".
[[noreturn]] void RefuseRelation(int relation, std::string subject, const std::string& reference) {
  static const char* const kWords[] = {"меньше", "равна", "больше"};
  static const char* const kEndings[] = {"ы", "е", "ы"};
  subject = UpperFirst(ReplacePlaceholder(subject, "а"));
  std::string message =
      subject + " не должна быть " + kWords[relation + 1] + " " + ReplacePlaceholder(reference, kEndings[relation + 1]);
  // A reference may end in a comma; it is turned into the full stop instead of being followed by
  // one.
  if (!message.empty() && message.back() == ',')
    message.back() = '.';
  else
    message += '.';
  throw ui::EAbortValidation(message);
}

// The dictionary's title of the field: its caption, else its name.
std::string DictionaryTitle(const ui::TField& field) {
  if (const auto spec = field.FieldSpec(); spec && !spec->Caption().empty()) return spec->Caption();
  return field.FieldName();
}

}  // namespace

void CheckDateWithCurrent(const ui::TField& field, int refusedRelation, const std::string& title,
                          const std::string& relationText, bool equalAllowed) {
  // Read once, so that the comparison and the date quoted in the message agree even if midnight
  // passes in between.
  const core::TDateTime today = core::Today();
  if (field.IsNull()) return;
  const int relation = CompareMoments(field.AsDateTime(), today);
  // Two things refuse: the relation named by the caller, and equality when equalAllowed is false.
  // CheckDateIsGreaterThanCurrent passes -1 and false, which leaves 1 as the one relation that
  // gets through.
  if (relation != refusedRelation && (equalAllowed || relation != 0)) return;
  throw ui::EAbortValidation("Дата " + TitleForToday(field, title) + " (" + FieldDisplayText(field) + ") " +
                             relationText + " текущей (" + core::DateToStr(today) + ").");
}

void CheckDateIsNotGreaterThanCurrent(const ui::TField& field, const std::string& title) {
  CheckDateWithCurrent(field, 1, title, "не должна быть больше", true);
}

void CheckDateIsNotLessThanCurrent(const ui::TField& field, const std::string& title) {
  CheckDateWithCurrent(field, -1, title, "не должна быть меньше", true);
}

void CheckDateIsGreaterThanCurrent(const ui::TField& field, const std::string& title) {
  CheckDateWithCurrent(field, -1, title, "должна быть больше", false);
}

void CheckDateTimeAreNotGreaterThanCurrent(const ui::TField& timeField, const std::string& dateFieldName,
                                           const std::string& title) {
  const ui::TField& dateField = timeField.DataSet().FieldByName(dateFieldName);
  if (dateField.IsNull()) return;
  // A missing time counts as midnight, so today's date without a time passes at any hour.
  const core::TDateTime time = timeField.IsNull() ? 0 : core::TimeOf(timeField.AsDateTime());
  const core::TDateTime moment = core::CombineDateTime(core::DateOf(dateField.AsDateTime()), time);
  if (CompareMoments(moment, core::Now()) > 0)
    throw ui::EAbortValidation("Дата-время " + title + " не должны быть больше текущих.");
}

void CheckDateField(const ui::TField& field, TCheckDateTimeMode mode, const std::string& title, bool showDates) {
  if (field.IsNull()) return;
  const core::TDateTime today = core::Today();
  const int relation = CompareDays(field.AsDateTime(), today);
  if (Accepted(mode, relation)) return;
  std::string subject = title;
  std::string reference = "текущей дат%s";
  // With dates shown, a refusal reads like "Дата выдачи (06.03.2024) не должна быть больше текущей
  // даты (05.03.2024)."; the "%s" in the reference is filled in later by RefuseRelation, once the
  // relation has chosen the ending.
  if (showDates) {
    subject += " (" + FieldDisplayText(field) + ")";
    reference += " (" + core::DateToStr(today) + ")";
  }
  RefuseRelation(relation, subject, reference);
}

// The mode reads from first to second: cdtmLessEqual demands that first is not on a later day than
// second. One null side is enough to skip the check.
void CheckDateFieldPair(const ui::TField& first, const ui::TField& second, TCheckDateTimeMode mode,
                        const std::string& firstTitle, const std::string& secondTitle) {
  if (first.IsNull() || second.IsNull()) return;
  const int relation = CompareDays(first.AsDateTime(), second.AsDateTime());
  if (!Accepted(mode, relation)) RefuseRelation(relation, firstTitle, secondTitle);
}

TDenyDatesGreaterThanCurrentValidator::TDenyDatesGreaterThanCurrentValidator(ui::TDataSetRecordController& controller,
                                                                             std::string fieldName, std::string title)
    : TFieldValidator(controller), fieldName_(std::move(fieldName)), title_(std::move(title)) {}

// The name must match exactly, letter case included. A refusal leaves by exception, so the
// inherited check runs just for values that passed.
void TDenyDatesGreaterThanCurrentValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  if (field.FieldName() == fieldName_)
    CheckDateIsNotGreaterThanCurrent(field, title_.empty() ? DictionaryTitle(field) : title_);
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

TFVDateTimeAreNotGreaterThanCurrent::TFVDateTimeAreNotGreaterThanCurrent(ui::TDataSetRecordController& controller,
                                                                         std::string dateFieldName,
                                                                         std::string timeFieldName, std::string title)
    : TFieldValidator(controller),
      dateFieldName_(std::move(dateFieldName)),
      timeFieldName_(std::move(timeFieldName)),
      title_(std::move(title)) {}

// The date field is judged alone against today, the time field together with the date read from
// its data set. A change of either is thus checked from its own side, and the title serves both
// messages.
void TFVDateTimeAreNotGreaterThanCurrent::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  if (field.FieldName() == dateFieldName_)
    CheckDateIsNotGreaterThanCurrent(field, title_);
  else if (field.FieldName() == timeFieldName_)
    CheckDateTimeAreNotGreaterThanCurrent(field, dateFieldName_, title_);
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

TFVDateRelationToCurrentDate::TFVDateRelationToCurrentDate(ui::TDataSetRecordController& controller,
                                                           std::string fieldName, std::string title,
                                                           TCheckDateTimeMode mode, bool showDates)
    : TFieldValidator(controller),
      fieldName_(std::move(fieldName)),
      title_(std::move(title)),
      mode_(mode),
      showDates_(showDates) {}

void TFVDateRelationToCurrentDate::DoValidateField(ui::TField& field, bool, bool) {
  if (field.FieldName() == fieldName_) CheckDateField(field, mode_, title_, showDates_);
}

}  // namespace qel
