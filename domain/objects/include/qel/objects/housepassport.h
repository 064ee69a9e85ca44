// The card of a house passport (BUILDPAS): the department follows the administrative site,
// and the address is chosen among the addresses of the site already in the card index.
//
//   qel::InstallHousePassportCard();   // the prepare-form entry of BUILDPAS
#pragma once

#include "ui/card.h"
#include "ui/rowcommand.h"

namespace qel {

extern const char* const SHouseAddressNeedsSiteAndRegion;  // "Прежде чем выбрать адрес жилого дома ..."

void InstallFormHandlers_House_Passport(ui::tCommonViewEditForm& form, ui::TRowCommand command);

void InstallHousePassportCard();

}  // namespace qel
