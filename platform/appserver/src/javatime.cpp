/*
 * Converts between stored date texts, TDateTime day numbers and Java milliseconds since
 * 1970-01-01. Texts in the plain storage form are computed in whole numbers; others go through the
 * general parser and floating point. No time zone is applied.
 */
#include "appserver/javatime.h"

#include <cmath>

namespace appserver {

namespace {
constexpr double kUnixEpochDays = 25569.0;
constexpr double kMillisPerDay = 86400000.0;
constexpr std::int64_t kMillisPerDayInt = 86400000;
constexpr std::int64_t kUnixEpochDayNumber = 25569;

// The two digits at text[pos] as a number, or -1.
int TwoDigits(std::string_view text, size_t pos) {
  // A character below '0' wraps to a huge unsigned value, so the single test against 9 refuses
  // both sides of the digit range.
  const unsigned high = static_cast<unsigned char>(text[pos]) - '0';
  const unsigned low = static_cast<unsigned char>(text[pos + 1]) - '0';
  return high <= 9 && low <= 9 ? static_cast<int>(high * 10 + low) : -1;
}

}  // namespace

std::int64_t StorageDateTimeToJavaMillis(std::string_view text) {
  // The size is tested first, which keeps the fixed positions read here and below inside the text.
  const bool withTime = text.size() == 19 && text[10] == ' ' && text[13] == ':' && text[16] == ':';
  if ((withTime || text.size() == 10) && text[4] == '-' && text[7] == '-') {
    const int century = TwoDigits(text, 0), years = TwoDigits(text, 2);
    const int month = TwoDigits(text, 5), day = TwoDigits(text, 8);
    const int hour = withTime ? TwoDigits(text, 11) : 0;
    const int minute = withTime ? TwoDigits(text, 14) : 0;
    const int second = withTime ? TwoDigits(text, 17) : 0;
    if (century >= 0 && years >= 0 && month >= 0 && day >= 0 && hour >= 0 && hour <= 23 && minute >= 0 &&
        minute <= 59 && second >= 0 && second <= 59 && core::IsValidDate(century * 100 + years, month, day)) {
      // A day number is whole, so the instant is exact without the fraction rule.
      const auto dayNumber = static_cast<std::int64_t>(core::EncodeDate(century * 100 + years, month, day));
      // For "1970-01-02 00:00:01" the day number is 25570, giving 1 * 86400000 + 1000 = 86401000.
      return (dayNumber - kUnixEpochDayNumber) * kMillisPerDayInt + ((hour * 60 + minute) * 60 + second) * 1000LL;
    }
  }
  return DateTimeToJavaMillis(core::ParseStorageDateTime(text));
}

std::int64_t DateTimeToJavaMillis(core::TDateTime value) {
  double d = value;
  // In a negative TDateTime the fraction still counts forward from the start of the day: -1.25 is
  // six hours into day -1, which is -0.75 on the number line.
  if (d < 0) d = std::trunc(d) - (d - std::trunc(d));  // Trunc(D) - Frac(D): the plain number line
  // Rounded, not cut, because a fraction of a day is seldom exact in binary and cutting could lose
  // a millisecond.
  return static_cast<std::int64_t>(std::llround((d - kUnixEpochDays) * kMillisPerDay));
}

core::TDateTime JavaMillisToDateTime(std::int64_t millis) {
  double r = static_cast<double>(millis) / kMillisPerDay + kUnixEpochDays;
  double frac = r - std::trunc(r);
  // The reverse step: -0.75 becomes (0 - 2) + 0.75 = -1.25. Whole negative days are the same in
  // both forms and need no change.
  if (r < 0 && frac != 0) return (std::trunc(r) - 2) - frac;
  return r;
}

}  // namespace appserver
