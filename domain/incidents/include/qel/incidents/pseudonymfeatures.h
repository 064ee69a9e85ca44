// The choice of a pseudonym's feature (PSVD_OSB "Особеннст."): the user first picks the
// concept ("Особенность агента", S_PSEVD); the choice then offers only the features of that
// concept (S_TP_AG rows with its "ПонятиеАг"). A cancelled concept opens no list. For cards
// of a connection of the criminal-police edition, which installs the handler while it lives.
#pragma once

namespace qel {

inline constexpr const char* kPseudonymFeatureConceptCaption = "Особенность агента";

void InstallChoiceHandlers_PSVD_OSB(bool install);

}  // namespace qel
