// The ownership card of a thing of value (VES_RAR): the owner is chosen among persons or
// organisations by the kind of ownership (S_BELONG's owner category), a change of kind
// drops the owner chosen for the former one, and the owner waits for a kind.
//
//   qel::InstallThingOwnerCard();   // the VES_RAR entry of the prepare-form dispatcher
#pragma once

#include "ui/card.h"

namespace qel {

extern const char* const kOwnerPersonFrame;        // "DBEditFrame_Owner_Person"
extern const char* const kOwnerOrganizationFrame;  // "DBEditFrame_Owner_Organization"
extern const char* const kOwnerLock;               // "HDAZQEMLO"

void InstallFormHandlers_VesRar(ui::tCommonViewEditForm& form);
void InstallThingOwnerCard();

}  // namespace qel
