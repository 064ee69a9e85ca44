// The card of an operation on a weapon control card (KAR_OPR): the act chosen for the
// operation is one of the act types its template allows (S_ACTOPR), and a new act made
// from the choice gets the type when the template allows only one.
//
//   qel::InstallCardOperationCard();   // the KAR_OPR entry of the prepare-form dispatcher
#pragma once

#include "ui/card.h"

namespace qel {

extern const char* const kOperationActFrame;    // "DBEditFrame_Act"
extern const char* const kOperationActRequest;  // the act choice's request by the template's types

void InstallFormHandlers_KAR_OPR(ui::tCommonViewEditForm& form);
void InstallCardOperationCard();

}  // namespace qel
