// The registration rules of the event card (O_SOBIT): the registration number of the
// event's journal, department and year, the window in which the user who entered an event
// may still correct its registration data, and the receipt fields a new event requires.
//
//   form.AddHandler(std::make_unique<qel::TFHEvent_RegistrationNumber>(form));
//
// The number is the stored maximum of the year plus one at the moment the card takes it;
// nothing reserves it, so two cards may take the same one: the unique index "ADSH9K371"
// then refuses the second save and the card keeps its number.
#pragma once

#include <string>

#include "core/datetime.h"
#include "core/variant.h"
#include "ui/card.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TField;
}

namespace qel {

// The lock key of the nine registration fields and the reason of the receipt fields' marks.
inline constexpr const char* kRegistrationDataLockKey = "7HWYVLT03";
inline constexpr const char* kReceiptFieldsRequiredReason = "JII50UXYP";
// The configuration parameter of the hour the duty day changes.
inline constexpr const char* kCfgDutyDayStart = "ДежСутки";

class TFHEvent_RegistrationNumber : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHEvent_RegistrationNumber(ui::tCommonViewEditForm& form);
  ~TFHEvent_RegistrationNumber() override;
  const char* ClassName() const override { return "TFHEvent_RegistrationNumber"; }

  // N регистр := the next number of the record's journal and department in the year of
  // ДатаРегист (today when empty).
  void TakeNewNumber();

 private:
  void OnAfterInsert(core::TComEvent& event);
  void OnRegistrationDateChanged(ui::TField& field, const core::Variant& previous);
};

// The nine registration fields are editable while the record is being entered, and for
// the user who entered it until the duty day after its receipt stamp changes.
class TFHRegistrationDataEnable : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHRegistrationDataEnable(ui::tCommonViewEditForm& form);
  ~TFHRegistrationDataEnable() override;
  const char* ClassName() const override { return "TFHRegistrationDataEnable"; }
  void Evaluate();
  bool Editable() const { return editable_; }

 private:
  void OnPrepareRecord(core::TComEvent& event);
  bool ComputeEditable() const;
  bool editable_ = false;
};

// The moment until which a stamp's registration data may be corrected: the duty-day start
// on the stamp's date, one day later when the stamp's time is at or after it.
core::TDateTime RegistrationCorrectionDeadline(core::TDateTime receiptDate, core::TDateTime receiptTime,
                                               core::TDateTime dutyDayStart);
// The time of day of "ДежСутки"; a missing or unreadable value counts as 00:00.
core::TDateTime ReadDutyDayStart();

// ДатаСообщ, КодФормПос, КодСпсПост and Отв.Дежурн are required of a record being entered,
// and of a stored record only where it already holds them.
class TFHRequiredFields : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHRequiredFields(ui::tCommonViewEditForm& form);
  ~TFHRequiredFields() override;
  const char* ClassName() const override { return "TFHRequiredFields"; }
  void Evaluate();

 private:
  void OnPrepareRecord(core::TComEvent& event);
};

// Whether the dataset's record is being entered: inserted, or saved provisionally and
// edited again.
bool IsEventInInputMode(const ui::TDataSet& dataSet);

}  // namespace qel
