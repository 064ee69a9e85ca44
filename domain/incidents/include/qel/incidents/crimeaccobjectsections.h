// The criminal police's sections of accounting-object cards, for a card of a connection of
// the criminal-police edition (the edition installs the handlers while it lives):
// - link sections after the standard ones: the relations with operative information
//   ("Оперинформация", O_INFO), organised groups ("ОПФ", O_OPF) and case files ("ДОУ",
//   O_DELO);
// - on person, organisation, address and organised-group cards, the property section
//   "Прикрытие": the pseudonym covers (PSVD_COV) of the card's object.
#pragma once

namespace qel {

inline constexpr const char* kCoverSectionLayoutKind = "HV1ENZBUO_OBJECT_SECTION";
inline constexpr const char* kCoverSectionLinkParam = "LINK_3AOYP1JQP";

void InstallEventHandler_BuildAccObjectSections(bool install);

}  // namespace qel
