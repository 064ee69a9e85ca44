// The assignment card of a verification (SV_ASSIG): who assigned it comes from the
// verification's verifier, the deadline is checked against the verification's own, and the
// assignment's dates keep their order.
//
//   qel::InstallAssignmentCard();   // prepare-form entry and "CreateFieldValidators_SV_ASSIG"
#pragma once

#include "ui/card.h"
#include "ui/recordcontroller.h"

namespace qel {

// "Дата, до которой должно быть выполнено поручение не должна превышать срок окончания проверки."
extern const char* const SAssignmentDeadlineAfterVerification;

void InstallFormHandlers_SV_ASSIG(ui::tCommonViewEditForm& form);
void CreateFieldValidators_SV_ASSIG(ui::TDataSetRecordController& controller);
void InstallAssignmentCard(bool install);

}  // namespace qel
