/*
 * Checks that a list of dates, or of dates with times, does not run backwards, and optionally that
 * neighbours are not equal. TSequence first picks the elements that have values and then compares
 * neighbours among them, throwing ui::EAbortValidation at the first bad pair. The free function
 * and the record check walk the whole list, while the field check looks just at the pairs around
 * the changed field.
 */
#include "qel/core/datetimesequence.h"

#include <cmath>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "validators/fielddisplaytext.h"

namespace qel {

namespace {

int Sign(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }

// Whole seconds of the time of day, so that values read back from storage compare equal.
double SecondsOfDay(core::TDateTime value) { return std::round(core::TimeOf(value) * 86400.0); }

struct TSequence {
  // Both references are borrowed, so the data set and the list must outlive the TSequence; it is
  // built on the stack for a single check.
  ui::TDataSet& DataSet;
  const std::vector<TDateTimeFieldsRec>& Items;
  bool UsesTimes;
  bool EqualRefused;
  bool TimeRequired;

  // Indexes of the elements that take part, in list order.
  std::vector<std::size_t> Present() const {
    std::vector<std::size_t> present;
    for (std::size_t i = 0; i < Items.size(); ++i) {
      if (DataSet.FieldByName(Items[i].DateField).IsNull()) continue;
      // With TimeRequired an element lacking its time is left out like one lacking its date.
      // Otherwise it stays in and Time() counts it as midnight.
      if (TimeRequired && !Items[i].TimeField.empty() && DataSet.FieldByName(Items[i].TimeField).IsNull()) continue;
      present.push_back(i);
    }
    return present;
  }

  core::TDateTime Date(const TDateTimeFieldsRec& item) const {
    return DataSet.FieldByName(item.DateField).AsDateTime();
  }
  core::TDateTime Time(const TDateTimeFieldsRec& item) const {
    const ui::TField& field = DataSet.FieldByName(item.TimeField);
    return field.IsNull() ? 0 : field.AsDateTime();
  }
  std::string ValueText(const TDateTimeFieldsRec& item) const {
    std::string text = FieldDisplayText(DataSet.FieldByName(item.DateField));
    if (UsesTimes) text += " " + FieldDisplayText(DataSet.FieldByName(item.TimeField));
    return text;
  }

  // The earlier list element comes first, and a relation above 0 means it holds the later value.
  // Equality is refused just when EqualRefused is set. Usually no format is chosen and the pair
  // passes without any text being built.
  void CheckPair(const TDateTimeFieldsRec& earlier, const TDateTimeFieldsRec& later) const {
    const int relation = UsesTimes ? CompareDateTime(Date(earlier), Time(earlier), Date(later), Time(later))
                                   : Sign(core::DateOf(Date(earlier)), core::DateOf(Date(later)));
    const char* format = nullptr;
    if (relation > 0)
      format = UsesTimes ? "Дата-время %s (%s) не могут быть больше даты-времени %s (%s)."
                         : "Дата %s (%s) не может быть больше даты %s (%s).";
    else if (relation == 0 && EqualRefused)
      format = UsesTimes ? "Дата-время %s (%s) не может быть равна дате-времени %s (%s)."
                         : "Дата %s (%s) не может быть равна дате %s (%s).";
    if (!format) return;
    std::string message = format;
    // Each pass fills the first "%s" still left, so the four parts must keep the order of the
    // placeholders, and a title must not contain "%s" itself.
    for (const std::string& part : {earlier.Title, ValueText(earlier), later.Title, ValueText(later)})
      message.replace(message.find("%s"), 2, part);
    // The later moment is the one at fault.
    throw ui::EAbortValidation(message);
  }
};

}  // namespace

// Days decide first, and times count just when the days are equal: 10 March 23:59:59 against 11
// March 00:00:00 gives -1. The time of day inside the date arguments is ignored. Times are rounded
// to seconds, so 0.41666666 of a day, or 35999.9994 seconds, equals 10:00:00, which is 36000.
int CompareDateTime(core::TDateTime date1, core::TDateTime time1, core::TDateTime date2, core::TDateTime time2) {
  const int days = Sign(core::DateOf(date1), core::DateOf(date2));
  if (days != 0) return days;
  return Sign(SecondsOfDay(time1), SecondsOfDay(time2));
}

void CheckDateTimeSequence(ui::TDataSet& dataSet, const std::vector<TDateTimeFieldsRec>& items, bool usesTimes,
                           bool equalRefused, bool timeRequired) {
  const TSequence sequence{dataSet, items, usesTimes, equalRefused, timeRequired};
  const std::vector<std::size_t> present = sequence.Present();
  // Neighbours are enough, since order carries over from pair to pair. Elements without values are
  // already gone: with 5 March, null and 1 March the first and third are compared and refused.
  // Fewer than two elements give no pair.
  for (std::size_t i = 1; i < present.size(); ++i) sequence.CheckPair(items[present[i - 1]], items[present[i]]);
}

TDateTimeSequenceValidator::TDateTimeSequenceValidator(ui::TDataSetRecordController& controller,
                                                       std::vector<TDateTimeFieldsRec> items, bool equalRefused,
                                                       bool timeRequired)
    : TFieldValidator(controller), items_(std::move(items)), equalRefused_(equalRefused), timeRequired_(timeRequired) {
  std::size_t times = 0;
  std::size_t dates = 0;
  for (const TDateTimeFieldsRec& item : items_) {
    times += item.TimeField.empty() ? 0 : 1;
    dates += item.DateField.empty() ? 0 : 1;
  }
  // A count of 0 or of the full list size means all or none. A mixture would leave some pairs with
  // times and others without, while usesTimes_ is one switch for the whole list.
  core::Contract(times == 0 || times == items_.size(),
                 "Имена полей времени либо все должны быть пусты, либо все заполнены");
  core::Contract(dates == 0 || dates == items_.size(),
                 "Имена полей даты либо все должны быть пусты, либо все заполнены");
  usesTimes_ = !items_.empty() && times == items_.size();
  // An empty list satisfies both conditions above and fails this one.
  core::Contract(dates > 0 || usesTimes_, "Последовательность дат без имён полей");
}

// For elements A, B and C a change in B checks A with B and B with C, and leaves other pairs to
// the record check. A field whose element takes no part, such as a cleared date, matches nothing
// and passes.
void TDateTimeSequenceValidator::DoValidateField(ui::TField& field, bool, bool) {
  const TSequence sequence{field.DataSet(), items_, usesTimes_, equalRefused_, timeRequired_};
  const std::vector<std::size_t> present = sequence.Present();
  for (std::size_t i = 0; i < present.size(); ++i) {
    const TDateTimeFieldsRec& item = items_[present[i]];
    if (!core::SameText(item.DateField, field.FieldName()) &&
        (item.TimeField.empty() || !core::SameText(item.TimeField, field.FieldName())))
      continue;
    if (i > 0) sequence.CheckPair(items_[present[i - 1]], item);
    if (i + 1 < present.size()) sequence.CheckPair(item, items_[present[i + 1]]);
    // One element is enough: a field name listed twice is checked at its first present place.
    return;
  }
}

void TDateTimeSequenceValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  CheckDateTimeSequence(dataSet, items_, usesTimes_, equalRefused_, timeRequired_);
}

}  // namespace qel
