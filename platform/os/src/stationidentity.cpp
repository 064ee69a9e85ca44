/*
 * Gathers what identifies this computer: its IPv4 addresses, hardware addresses and machine id. A
 * provider, if set, replaces the system lookup entirely. Values that can't be read are left empty
 * or out, without an error.
 */
#include "os/stationidentity.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <mutex>

namespace os {

namespace {

std::mutex g_stationMutex;
TStationIdentityProvider g_stationProvider;

// A missing or unreadable file gives an empty string, which callers treat as no value.
std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

// The system lists an interface once per address, so a card with two IPv4 addresses would
// otherwise add its hardware address twice.
void AddOnce(std::vector<std::string>& list, const std::string& value) {
  if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

void SetStationIdentityProvider(TStationIdentityProvider provider) {
  std::lock_guard lock(g_stationMutex);
  g_stationProvider = std::move(provider);
}

TStationIdentity GetStationIdentity() {
  TStationIdentityProvider provider;
  {
    std::lock_guard lock(g_stationMutex);
    // Copied under the lock but called after it is released, so a provider may itself set another
    // one without a deadlock.
    provider = g_stationProvider;
  }
  return provider ? provider() : ReadSystemStationIdentity();
}

// Cuts 32 hex digits into four 32-bit numbers: "0000000a000000ff0000000000000001" becomes
// "10-255-0-1". Other input gives an empty string, and the digit check means std::stoul has no
// reason to throw.
std::string DecimalMachineId(const std::string& hexMachineId) {
  if (hexMachineId.size() != 32 || !std::all_of(hexMachineId.begin(), hexMachineId.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
      }))
    return {};
  std::string text;
  for (std::size_t word = 0; word < 4; ++word) {
    const std::uint32_t value = static_cast<std::uint32_t>(std::stoul(hexMachineId.substr(word * 8, 8), nullptr, 16));
    text += (word == 0 ? "" : "-") + std::to_string(value);
  }
  return text;
}

TStationIdentity ReadSystemStationIdentity() {
  TStationIdentity station;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* item = list; item; item = item->ifa_next) {
      // An interface may come without an address, so the pointer is tested before its family is
      // read.
      if (!item->ifa_addr || !(item->ifa_flags & IFF_UP) || (item->ifa_flags & IFF_LOOPBACK)) continue;
      if (item->ifa_addr->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      const auto* address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
      if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) AddOnce(station.IpAddresses, text);
      // The hardware address of an interface that carries an address.
      const std::string mac = ReadFirstLine(std::string("/sys/class/net/") + item->ifa_name + "/address");
      if (!mac.empty() && mac != "00:00:00:00:00:00") AddOnce(station.MacAddresses, mac);
    }
    freeifaddrs(list);
  }
  station.MachineId = DecimalMachineId(ReadFirstLine("/etc/machine-id"));
  return station;
}

}  // namespace os
