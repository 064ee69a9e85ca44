// The validators of event cards: the source card SOURC_SB and the incident card
// (OBJECT_EVENT or O_SOBIT), the registration-cause check of the event's kind in the
// register, and the verification duty cards of the three levels (SB_RAION, SB_UVD,
// SBREGION). Refusals raise ui::EAbortValidation.
//
//   ui::CreateValidator<qel::TEventFieldsValidator>(controller);
//   ui::CreateValidator<qel::TDutiesFieldsValidator>(verificationController, eventDataSet);
//
// The moments of an event (commission, receipt of the report, and on the incident card
// registration and solving) are each not later than today or now, and follow each other
// in that order, compared with their times (an empty time counts as midnight).
#pragma once

#include <string>
#include <vector>

#include "qel/core/datetimesequence.h"
#include "ui/fieldvalidator.h"

namespace qel {

class TSimpleEventFieldsValidator : public ui::TFieldValidator {
 public:
  explicit TSimpleEventFieldsValidator(ui::TDataSetRecordController& controller);
  const char* ClassName() const override { return "TSimpleEventFieldsValidator"; }
  const std::vector<TDateTimeFieldsRec>& Moments() const { return moments_; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  void DoValidateRecord(ui::TDataSet& dataSet) override;

 protected:
  std::vector<TDateTimeFieldsRec> moments_;
};

// Adds registration and solving to the moments, requires the registration number, and the
// declarer's place of work for a declarer category of algorithm 5.
class TEventFieldsValidator : public TSimpleEventFieldsValidator {
 public:
  explicit TEventFieldsValidator(ui::TDataSetRecordController& controller);
  const char* ClassName() const override { return "TEventFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

// The event's kind in the register ("КодВидаКУП") must be a crime kind of the external
// directory when the registration cause ("КодПричЗап") is not one of group 277.
class TFVEventFillCauseCodeValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVEventFillCauseCodeValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

// A verification of an event: not later than today or now, and not before the event's
// registration (date, and time on the registration day).
class TDutiesFieldsValidator : public ui::TFieldValidator {
 public:
  TDutiesFieldsValidator(ui::TDataSetRecordController& controller, ui::TDataSet& eventDataSet);
  const char* ClassName() const override { return "TDutiesFieldsValidator"; }
  // "проверки" and the level of the controller's table.
  const std::string& Title() const { return title_; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  void DoValidateRecord(ui::TDataSet& dataSet) override;

 private:
  ui::TDataSet& event_;
  std::string title_;
};

}  // namespace qel
