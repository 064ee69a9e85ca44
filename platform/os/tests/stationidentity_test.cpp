/*
 * Checks that a provider set by a test replaces the station's addresses and machine id, that
 * nullptr brings the system's back, and how a hexadecimal id becomes decimal text.
 */
#include "os/stationidentity.h"

#include <gtest/gtest.h>

namespace {

TEST(StationIdentity, ASetProviderAnswersAndAnEmptyOneRestoresTheSystems) {
  os::SetStationIdentityProvider([] { return os::TStationIdentity{{"10.0.0.5", "10.0.0.6"}, {"AA:BB"}, "7"}; });
  const os::TStationIdentity fixed = os::GetStationIdentity();
  EXPECT_EQ(fixed.IpAddresses, (std::vector<std::string>{"10.0.0.5", "10.0.0.6"}));
  EXPECT_EQ(fixed.MacAddresses, (std::vector<std::string>{"AA:BB"}));
  EXPECT_EQ(fixed.MachineId, "7");
  os::SetStationIdentityProvider(nullptr);
  const os::TStationIdentity system = os::GetStationIdentity();
  for (const std::string& ip : system.IpAddresses) EXPECT_NE(ip, "127.0.0.1") << "loopback is left out";
  for (const std::string& mac : system.MacAddresses) EXPECT_NE(mac, "00:00:00:00:00:00");
}

TEST(StationIdentity, TheMachineIdReadsAsFourDecimalWords) {
  // Each group of eight hex digits becomes one number without leading zeros, so 0000000a gives 10.
  // A wrong length or a single non-hex digit gives an empty string.
  EXPECT_EQ(os::DecimalMachineId("0000000100000002ffffffff0000000a"), "1-2-4294967295-10");
  EXPECT_EQ(os::DecimalMachineId("xyz"), "");
  EXPECT_EQ(os::DecimalMachineId("0000000100000002ffffffff0000000g"), "");
}

}  // namespace
