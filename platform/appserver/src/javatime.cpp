#include "appserver/javatime.h"

#include <cmath>

namespace appserver {

namespace {
constexpr double kUnixEpochDays = 25569.0;
constexpr double kMillisPerDay = 86400000.0;
constexpr std::int64_t kMillisPerDayInt = 86400000;
constexpr std::int64_t kUnixEpochDayNumber = 25569;

// The number of count digits at text[pos], or -1.
int Digits(std::string_view text, size_t pos, size_t count) {
  int v = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

}  // namespace

std::int64_t StorageDateTimeToJavaMillis(std::string_view text) {
  const bool withTime = text.size() == 19 && text[10] == ' ' && text[13] == ':' && text[16] == ':';
  if ((withTime || text.size() == 10) && text[4] == '-' && text[7] == '-') {
    const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    const int hour = withTime ? Digits(text, 11, 2) : 0;
    const int minute = withTime ? Digits(text, 14, 2) : 0;
    const int second = withTime ? Digits(text, 17, 2) : 0;
    if (year >= 0 && month >= 0 && day >= 0 && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 &&
        second <= 59 && core::IsValidDate(year, month, day)) {
      // A day number is whole, so the instant is exact without the fraction rule.
      const auto dayNumber = static_cast<std::int64_t>(core::EncodeDate(year, month, day));
      return (dayNumber - kUnixEpochDayNumber) * kMillisPerDayInt + ((hour * 60 + minute) * 60 + second) * 1000LL;
    }
  }
  return DateTimeToJavaMillis(core::ParseStorageDateTime(text));
}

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
