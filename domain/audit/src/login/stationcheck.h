// The station check of a login: the station's addresses against the devices allowed to the
// user (USER_FILTER rows). Pure: the caller reads the rows and the station.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "os/stationidentity.h"

namespace qel::detail {

struct TUserFilterRow {
  std::string Ip;   // "" : any IP
  std::string Mac;  // "" : any MAC
  // The last day the row allows; none: no end (an empty ДатаОконч.).
  std::optional<core::TDateTime> EndDate;
};

struct TStationCheck {
  bool Allowed = false;
  std::string Message;
  std::string IP;          // chosen for the session
  std::string MAC;         // chosen for the session
  std::string Attachment;  // the address lists of a station with several addresses
};

// The rows in scan order: those without an end first, then by end date, latest first.
void SortUserFilterRows(std::vector<TUserFilterRow>& rows);

// rows in scan order; userName is asked only when the message names the user.
TStationCheck CheckStation(const os::TStationIdentity& station, const std::vector<TUserFilterRow>& rows,
                           core::TDateTime today, const std::function<std::string()>& userName);

}  // namespace qel::detail
