// An ordered sequence of dates (or dates with times) of one record that must not go
// backwards: registration before the decision, the decision before its execution. Only
// the elements that hold a date take part, so an empty middle date makes the first and
// the third neighbours.
//
//   std::vector<qel::TDateTimeFieldsRec> steps = {{"ДатаУстан.", "установления связи"},
//                                                 {"ДатаПрекр.", "прекращения связи"}};
//   qel::CheckDateTimeSequence(dataSet, steps, false, false, false);   // the record check
//   ui::CreateValidator<qel::TDateTimeSequenceValidator>(controller, steps, true, false);
//
// A refusal raises ui::EAbortValidation naming the earlier and the later moment with their
// values. The list's shape (time names all empty or all filled, the same for date names)
// is a programming contract checked when the validator is made.
#pragma once

#include <string>
#include <vector>

#include "core/datetime.h"
#include "ui/fieldvalidator.h"

namespace qel {

struct TDateTimeFieldsRec {
  std::string DateField;
  std::string TimeField;  // "" when the date carries no separate time
  std::string Title;      // the moment in the genitive: "регистрации"

  TDateTimeFieldsRec(std::string dateField, std::string title)
      : DateField(std::move(dateField)), Title(std::move(title)) {}
  TDateTimeFieldsRec(std::string dateField, std::string timeField, std::string title)
      : DateField(std::move(dateField)), TimeField(std::move(timeField)), Title(std::move(title)) {}
};

// -1, 0 or 1: the days, and the times of day only when the days are equal.
int CompareDateTime(core::TDateTime date1, core::TDateTime time1, core::TDateTime date2, core::TDateTime time2);

// The record check of a sequence: each pair of consecutive present elements, the first
// refused pair raising. usesTimes compares with the times; equalRefused refuses equal
// moments; timeRequired keeps an element naming a time out while its time is empty.
void CheckDateTimeSequence(ui::TDataSet& dataSet, const std::vector<TDateTimeFieldsRec>& items, bool usesTimes,
                           bool equalRefused, bool timeRequired);

class TDateTimeSequenceValidator : public ui::TFieldValidator {
 public:
  // Contract failures: time names partly empty ("Имена полей времени либо все должны быть
  // пусты, либо все заполнены"), date names partly empty, or no date names and no times.
  TDateTimeSequenceValidator(ui::TDataSetRecordController& controller, std::vector<TDateTimeFieldsRec> items,
                             bool equalRefused, bool timeRequired);
  const char* ClassName() const override { return "TDateTimeSequenceValidator"; }
  const std::vector<TDateTimeFieldsRec>& Items() const { return items_; }

  // The pairs the field's element forms with its present neighbours (before, then after).
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  void DoValidateRecord(ui::TDataSet& dataSet) override;

 private:
  std::vector<TDateTimeFieldsRec> items_;
  bool usesTimes_ = false;
  bool equalRefused_;
  bool timeRequired_;
};

}  // namespace qel
