// The relatives card (LC_RODST): the kinship list fits the sexes of the person and of the
// relative, and the relative list fits the kinship. Each restriction follows the sex
// (КодПола) of the row a card field names; a sex other than 1 or 2 lifts it.
//
//   qel::InstallRelativeCard();   // the LC_RODST entry of the prepare-form dispatcher
#pragma once

#include "ui/card.h"

namespace qel {

extern const char* const kKinshipFrame;                  // "DBEditFrame_Kinship" (S_RODSTV)
extern const char* const kKinshipToFrame;                // "DBEditFrame_KinshipTo" (O_LICO)
extern const char* const kKinshipByPersonSexRequest;     // "3DR7X7ZMM"
extern const char* const kKinshipByRelativeSexRequest;   // "J64NQRQQM"
extern const char* const kRelativeByKinshipRequest;      // "DKRFE74TA"

void InstallFormHandlers_Relative(ui::tCommonViewEditForm& form);
void InstallRelativeCard();

}  // namespace qel
