// The validators of the editable fields of an event decision, on the event card and on
// the decision card: the notification of the decision (not later than today, not before
// the decision), the notification fields and the fields of a material accepted from
// another body required together, and the acceptance not before the decision to pass it.
//
//   qel::CreateEventDecisionEditableFieldsValidators(controller);
#pragma once

#include "ui/fieldvalidator.h"

namespace ui {
class TDataSetRecordController;
}

namespace qel {

class TEventDecisionNotificationFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TEventDecisionNotificationFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

class TFVEventDecision_AcceptedRegDate : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVEventDecision_AcceptedRegDate"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

// Attaches, in order: the notification validator, the notification fields required
// together, the accepted material's fields required together, its registration date not
// later than today, and TFVEventDecision_AcceptedRegDate.
void CreateEventDecisionEditableFieldsValidators(ui::TDataSetRecordController& controller);

}  // namespace qel
