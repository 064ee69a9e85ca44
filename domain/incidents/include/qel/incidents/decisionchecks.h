// The rules a new decision on an event must satisfy before it is written: the field checks
// and record checks of the decision record (dates against today and the event's
// registration, the extension limit "ПродлРеш.", the double number of refusal materials, a
// material the prosecutor holds, one decision per moment and none later than the newest),
// the single procedure-code point of algorithm 60, and the once-per-event rule of algorithm 51.
//
//   ui::CreateValidator<qel::TEventDecisionFieldValidator>(controller, eventDataSet);
//   ui::CreateValidator<qel::TFVArticlePoints>(controller);
//
// Every refusal raises ui::EAbortValidation with the system's text; the warning about a
// department other than the event's lets the record pass.
#pragma once

#include "core/saferef.h"
#include "ui/fieldvalidator.h"

namespace ui {
class TDataSet;
}

namespace qel {

extern const char* const SDecisionDateAfterToday;
extern const char* const SDecisionDateBeforeRegistration;
extern const char* const SDecisionMomentAfterNow;
extern const char* const SDecisionMomentBeforeRegistration;
extern const char* const SDecisionBeforeFirstAssignment;
extern const char* const SDecisionWithoutVerification;
extern const char* const SExtensionBeforeDecision;
extern const char* const SExtensionTooLong;  // "%d": the most days
extern const char* const SDoubleNumberRequired;
extern const char* const SSameDecisionMoment;
extern const char* const SLaterDecisionsExist;
extern const char* const SDecisionByOtherDepartment;
extern const char* const SSingleUpkPoint;
extern const char* const SDecisionNotRepeatable;  // "%s": the kind's name
extern const char* const SDecisionOnlyByProsecutor;

class TEventDecisionFieldValidator : public ui::TFieldValidator {
 public:
  TEventDecisionFieldValidator(ui::TDataSetRecordController& controller, ui::TDataSet& eventDataSet);
  const char* ClassName() const override { return "TEventDecisionFieldValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  void DoValidateRecord(ui::TDataSet& dataSet) override;

 private:
  core::TSafeRef<ui::TDataSet> event_;
};

class TFVArticlePoints : public ui::TFieldValidator {
 public:
  using ui::TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVArticlePoints"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

// Raises SDecisionNotRepeatable when the kind (a record with КодРешения and Название) has
// algorithm 51 and the event already has a decision of it.
void CheckDecisionOncePerEvent(ui::TDataSet& decisionKind, const core::Variant& event);

}  // namespace qel
