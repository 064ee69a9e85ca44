#include "appserver/javatime.h"

#include <cmath>

namespace appserver {

namespace {
constexpr double kUnixEpochDays = 25569.0;
constexpr double kMillisPerDay = 86400000.0;
}  // namespace

std::int64_t DateTimeToJavaMillis(core::TDateTime value) {
  double d = value;
  if (d < 0) d = std::trunc(d) - (d - std::trunc(d));  // Trunc(D) - Frac(D): the plain number line
  return static_cast<std::int64_t>(std::llround((d - kUnixEpochDays) * kMillisPerDay));
}

core::TDateTime JavaMillisToDateTime(std::int64_t millis) {
  double r = static_cast<double>(millis) / kMillisPerDay + kUnixEpochDays;
  double frac = r - std::trunc(r);
  if (r < 0 && frac != 0) return (std::trunc(r) - 2) - frac;
  return r;
}

}  // namespace appserver
