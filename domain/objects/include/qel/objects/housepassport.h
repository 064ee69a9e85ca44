// The card of a house passport (BUILDPAS): the department follows the administrative site,
// and the address is chosen among the addresses of the site already in the card index.
//
//   qel::InstallHousePassportCard();   // the prepare-form entry of BUILDPAS and the address list's stored request
//
// The address list is the stored request kHouseAddressRequestGuid on O_ADRESS (parameters
// "АдмУчасток" and "КодОбласти", ui/storedrequests.h): the distinct seven address fields of
// the site's addresses whose settlement has a federal key. The card fills only the site; the
// region left unset (or 0) stands for any region, so the list is not limited to the card's
// region.
#pragma once

#include "ui/card.h"
#include "ui/rowcommand.h"

namespace qel {

extern const char* const kHouseAddressRequestGuid;         // "{0677295B-6CB0-4263-88D7-CC654C1C2B1F}"
extern const char* const SHouseAddressNeedsSiteAndRegion;  // "Прежде чем выбрать адрес жилого дома ..."

void InstallFormHandlers_House_Passport(ui::tCommonViewEditForm& form, ui::TRowCommand command);

// false (the library unloads) drops the stored request.
void InstallHousePassportCard(bool install = true);

}  // namespace qel
