/*
 * Decides from a station's addresses and a user's permission rows whether the user may work there,
 * and which IP and MAC to record. CheckStation expects rows already ordered by SortUserFilterRows
 * and returns the verdict, the addresses, a refusal message and a text attachment listing multiple
 * addresses. It does no database access of its own; the user name comes through a callback.
 */
#include "login/stationcheck.h"

#include <algorithm>

#include "core/casefold.h"
#include "core/format.h"
#include "core/variant.h"

namespace qel::detail {

namespace {

const char* const SStationAddressesUnknown = "Не удалось определить IP и MAC станции.";
const char* const SNoValidPermissions = "Не найдено действующих разрешений для IP и MAC станции.";
const char* const SDevicesSetupNeeded = "\r\nНеобходима настройка разрешённых устройств пользователя.";
const char* const SUserCannotWorkHere =
    "Не найдено действующих разрешений для IP и MAC станции.\r\nПользователь %s не может работать с этой "
    "станции.\r\n\r\n%s\r\nСообщите указанные адреса администратору.%s";
const char* const SSeveralAddresses = "У рабочей станции несколько %s-адресов:";
const char* const SYourIp = "%sВаш IP: %s\r\n";
const char* const SYourMac = "%sВаш MAC-адрес: %s\r\n";

// The end date itself still counts: a row ending on 10 May is valid that day and expired on 11
// May.
bool Expired(const TUserFilterRow& row, core::TDateTime today) { return row.EndDate && today > *row.EndDate; }

// A single address adds nothing, so an ordinary station leaves the attachment empty.
void ListSeveral(std::string& attachment, const char* kind, const std::vector<std::string>& addresses) {
  if (addresses.size() < 2) return;
  attachment += core::Format(SSeveralAddresses, {kind}) + "\r\n";
  for (const std::string& address : addresses) attachment += address + "\r\n";
}

std::string JoinAddresses(const std::vector<std::string>& addresses) {
  std::string text;
  for (const std::string& address : addresses) text += (text.empty() ? "" : ", ") + address;
  return text;
}

}  // namespace

// Rows without an end come first, then the latest end dates: ends of 3 May, none and 9 May are
// ordered none, 9 May, 3 May. Equal rows keep their order.
void SortUserFilterRows(std::vector<TUserFilterRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const TUserFilterRow& a, const TUserFilterRow& b) {
    if (!a.EndDate || !b.EndDate) return !a.EndDate && b.EndDate;
    return *a.EndDate > *b.EndDate;
  });
}

TStationCheck CheckStation(const os::TStationIdentity& station, const std::vector<TUserFilterRow>& rows,
                           core::TDateTime today, const std::function<std::string()>& userName) {
  TStationCheck check;
  const std::vector<std::string>& ips = station.IpAddresses;
  const std::vector<std::string>& macs = station.MacAddresses;
  // Fills only what is still empty, so an address settled by a permission row takes precedence
  // over the first in the list.
  auto chooseFirsts = [&] {
    if (check.IP.empty() && !ips.empty()) check.IP = ips.front();
    if (check.MAC.empty() && !macs.empty()) check.MAC = macs.front();
  };
  // A station lacking either kind of address is refused, even for a user without any permission
  // rows.
  if (ips.empty() || macs.empty()) {
    check.Message = SStationAddressesUnknown;
    chooseFirsts();
    return check;
  }
  if (ips.size() == 1) check.IP = ips.front();
  ListSeveral(check.Attachment, "IP", ips);
  if (macs.size() == 1) check.MAC = macs.front();
  ListSeveral(check.Attachment, "MAC", macs);

  if (rows.empty()) {
    // No rows at all means that the user is not restricted to particular stations.
    check.Allowed = true;
  } else if (Expired(rows.front(), today)) {
    // The front row has the latest end, so if it has expired, so have all the others.
    check.Message = std::string(SNoValidPermissions) + SDevicesSetupNeeded;
  } else {
    for (const TUserFilterRow& row : rows) {
      if (Expired(row, today)) break;
      // A row that names no address permits nothing.
      if (row.Ip.empty() && row.Mac.empty()) continue;
      // Each address given in a row must belong to the station; MACs are compared without regard
      // to case.
      if (!row.Ip.empty() && std::find(ips.begin(), ips.end(), row.Ip) == ips.end()) continue;
      if (!row.Mac.empty() &&
          std::none_of(macs.begin(), macs.end(), [&](const std::string& mac) { return core::SameText(mac, row.Mac); }))
        continue;
      // The search goes on after a match while an address is unsettled. With IPs A and B, a first
      // row matching only the MAC allows the login, and a following row for B makes B the recorded
      // IP.
      check.Allowed = true;
      if (check.IP.empty() && !row.Ip.empty()) check.IP = row.Ip;
      if (check.MAC.empty() && !row.Mac.empty()) check.MAC = row.Mac;
      if (!check.IP.empty() && !check.MAC.empty()) break;
    }
    if (!check.Allowed) {
      // Each format takes the text so far as its first argument, so the MAC line is appended after
      // the IP line.
      std::string block;
      if (!ips.empty()) block = core::Format(SYourIp, {block, JoinAddresses(ips)});
      if (!macs.empty()) block = core::Format(SYourMac, {block, JoinAddresses(macs)});
      check.Message = core::Format(SUserCannotWorkHere,
                                   {userName ? userName() : std::string(), block, std::string(SDevicesSetupNeeded)});
    }
  }
  chooseFirsts();
  return check;
}

}  // namespace qel::detail
