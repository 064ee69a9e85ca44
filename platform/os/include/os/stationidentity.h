// Who the station is: its IP addresses, MAC addresses and machine id, as the login audit
// records them. They are what this machine reports about itself, so they identify a
// workstation for the audit and the allowed-devices rule, never prove it.
//
// The provider is injectable: programs use the system's (IPv4 addresses of the interfaces
// that are up, other than loopback; their hardware addresses other than all zeros; the
// machine id of /etc/machine-id), tests set a fixed one.
//
//   os::SetStationIdentityProvider([] { return os::TStationIdentity{{"10.0.0.5"}, {"aa:bb:cc:00:11:22"}, "1-2-3-4"};
//   }); const os::TStationIdentity station = os::GetStationIdentity();
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace os {

struct TStationIdentity {
  std::vector<std::string> IpAddresses;   // in the order the provider gives them
  std::vector<std::string> MacAddresses;  // "aa:bb:cc:dd:ee:ff", lower case from the system
  std::string MachineId;                  // decimal text; "" when unknown
};

using TStationIdentityProvider = std::function<TStationIdentity()>;

// An empty provider restores the system's.
void SetStationIdentityProvider(TStationIdentityProvider provider);
TStationIdentity GetStationIdentity();

// The system's answer (what the default provider gives).
TStationIdentity ReadSystemStationIdentity();
// The machine id (32 hex digits) as four 32-bit words in decimal joined by "-"; "" for a
// text that is not 32 hex digits.
std::string DecimalMachineId(const std::string& hexMachineId);

}  // namespace os
