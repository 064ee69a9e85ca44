// The weapon part of a wanted record (DB object OBJECT_SEARCH_WEAPON) and the triad
// directory whose kind, calibre and country it takes.
#pragma once

#include <string_view>

namespace qel {

inline constexpr const char* kWantedWeaponPart = "part_OR_P_ROZ";
inline constexpr const char* kWantedTriadField = "КодТриад";
inline constexpr std::string_view kWantedTriadTable = "S_TRIAD";
// The part's fields S_TRIAD fills, under the same names there.
inline constexpr const char* kWantedTriadParts[] = {"ВидОружРоз", "КодКалибра", "КодСтраны"};

}  // namespace qel
