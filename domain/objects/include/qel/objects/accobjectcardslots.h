// The card installers and domain-core slots this area fills for accounting-object cards:
// the A_RELAT card, the desk-menu card and the object-category pair of object-link cards.
// Called once from the library's start-up; the core's registries are cleared at its end.
#pragma once

namespace qel {

void RegisterAccObjectCardSlots();

}  // namespace qel
