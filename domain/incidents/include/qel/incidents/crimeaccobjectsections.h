// The criminal police's link sections of accounting-object cards: after the standard ones,
// a card of a connection of the criminal-police edition gets the relations with operative
// information ("Оперинформация", O_INFO), organised groups ("ОПФ", O_OPF) and case files
// ("ДОУ", O_DELO). The edition installs the handler while it lives.
#pragma once

namespace qel {

void InstallEventHandler_BuildAccObjectSections(bool install);

}  // namespace qel
