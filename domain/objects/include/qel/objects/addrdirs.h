// The older address directories (SLOVO1 districts, SLOVO3 regions, SO_NASPN settlements,
// SO_UL streets) filled from an address: a directory choice opened from an address marks its
// browser with the address ("5IPBJ0GY4") and presets a new row's parent code from the
// address (SO_UL "КодНасПунк", SO_NASPN "КодРайона", SLOVO1 "КодОбласти"); the parent
// choices of a directory card opened from a foreign address (state other than 143) leave
// out the entries that belong to Russia ("КодПринАдр" 1).
//
//   qel::InstallAddrDirsInputHandlers(true);   // package load; false at unload
#pragma once

namespace qel {

extern const char* const kAttrDirectoryAddress;  // "5IPBJ0GY4"

void InstallAddrDirsInputHandlers(bool install);

}  // namespace qel
