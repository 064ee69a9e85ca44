/*
 * Formats times with zero-padded, fixed-width fields, day before month: 5 March 2026, 9:07 gives
 * "05/03/2026 09:07:00", and the time alone is "09:07:00".
 */
#include "session/sessiontexts.h"

#include <cstdio>

namespace mwclient {

std::string TimeText(core::TDateTime value) {
  const core::DateParts p = core::DecodeDateTime(value);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second);
  return buf;
}

std::string DateTimeText(core::TDateTime value) {
  const core::DateParts p = core::DecodeDateTime(value);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", p.day, p.month, p.year, p.hour, p.minute, p.second);
  return buf;
}

}  // namespace mwclient
