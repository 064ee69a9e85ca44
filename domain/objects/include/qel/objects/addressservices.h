// The address services the domain core asks of this area: the city district of a street,
// the OKATO cut to its level, the cutting elements covering an address and those
// contradicting a cutting element. qel::Initialize fills the core's slots (true) and
// qel::Finalize empties them (false).
#pragma once

namespace qel {

void InstallAddressServices(bool install);

}  // namespace qel
