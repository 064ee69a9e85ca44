// Date checks of card fields against today (the current date at midnight of the
// injected clock) or now, and the validators built on them. An empty date passes every
// check; a refusal raises ui::EAbortValidation with the text the person sees.
//
//   qel::CheckDateIsNotGreaterThanCurrent(field, "рождения");
//   ui::CreateValidator<qel::TDenyDatesGreaterThanCurrentValidator>(controller, "ДатаРегист", "");
//   qel::CheckDateField(field, qel::cdtmLessEqual, "Дата регистрации", true);
//
// Messages against today name the moment by its title: the given title or, when that is
// empty, the field's caption, with a first word "Дата" (in any case) dropped; the date
// compared as its full value, so a date-time later on the current day is later than today.
// Checks under a mode (CheckDateField, CheckDateFieldPair) compare by day only.
#pragma once

#include <cstdint>
#include <string>

#include "ui/fieldvalidator.h"

namespace ui {
class TField;
}

namespace qel {

// The relation a date must keep to its reference.
enum TCheckDateTimeMode : std::uint8_t { cdtmLessThan, cdtmLessEqual, cdtmEqual, cdtmGreaterEqual, cdtmGreaterThan };

// The common check against today: refusedRelation -1 refuses a date before today, 1 one
// after it; equalAllowed false refuses today as well. "Дата %s (%s) %s текущей (%s)."
// with the title, the field's text, relationText and today.
void CheckDateWithCurrent(const ui::TField& field, int refusedRelation, const std::string& title,
                          const std::string& relationText, bool equalAllowed);
void CheckDateIsNotGreaterThanCurrent(const ui::TField& field, const std::string& title);
void CheckDateIsNotLessThanCurrent(const ui::TField& field, const std::string& title);
void CheckDateIsGreaterThanCurrent(const ui::TField& field, const std::string& title);
// The date field of timeField's dataset plus the time (empty: midnight) must not be later
// than now: "Дата-время %s не должны быть больше текущих.". No date: passes.
void CheckDateTimeAreNotGreaterThanCurrent(const ui::TField& timeField, const std::string& dateFieldName,
                                           const std::string& title);

// The field's day against today under mode; showDates puts both dates into the message.
void CheckDateField(const ui::TField& field, TCheckDateTimeMode mode, const std::string& title, bool showDates);
// The first field's day against the second's under mode.
void CheckDateFieldPair(const ui::TField& first, const ui::TField& second, TCheckDateTimeMode mode,
                        const std::string& firstTitle, const std::string& secondTitle);

// A date field not later than today; an empty title takes the field's dictionary caption
// (its name when it has none).
class TDenyDatesGreaterThanCurrentValidator : public ui::TFieldValidator {
 public:
  TDenyDatesGreaterThanCurrentValidator(ui::TDataSetRecordController& controller, std::string fieldName,
                                        std::string title);
  const char* ClassName() const override { return "TDenyDatesGreaterThanCurrentValidator"; }
  const std::string& FieldName() const { return fieldName_; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;

 private:
  std::string fieldName_;
  std::string title_;
};

// A date not later than today and, with its time field, a moment not later than now.
class TFVDateTimeAreNotGreaterThanCurrent : public ui::TFieldValidator {
 public:
  TFVDateTimeAreNotGreaterThanCurrent(ui::TDataSetRecordController& controller, std::string dateFieldName,
                                      std::string timeFieldName, std::string title);
  const char* ClassName() const override { return "TFVDateTimeAreNotGreaterThanCurrent"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;

 private:
  std::string dateFieldName_;
  std::string timeFieldName_;
  std::string title_;
};

// CheckDateField on one field.
class TFVDateRelationToCurrentDate : public ui::TFieldValidator {
 public:
  TFVDateRelationToCurrentDate(ui::TDataSetRecordController& controller, std::string fieldName, std::string title,
                               TCheckDateTimeMode mode, bool showDates);
  const char* ClassName() const override { return "TFVDateRelationToCurrentDate"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;

 private:
  std::string fieldName_;
  std::string title_;
  TCheckDateTimeMode mode_;
  bool showDates_;
};

}  // namespace qel
