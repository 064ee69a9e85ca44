// Joins the generic card-field handlers and the wanted-object check to the card
// preparation: the dispatcher's slots for thing, transport, handset, court-statistics and
// patrol cards, the record choices of employees and of wanted objects, and the late
// preparation's card check; and the stored request of employees not dismissed.
//
//   qel::InstallCardFieldHandlers(true);   // at start-up, after RegisterCardPreparation
#pragma once

namespace qel {

void InstallCardFieldHandlers(bool install);

}  // namespace qel
