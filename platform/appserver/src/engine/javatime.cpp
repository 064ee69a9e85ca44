#include "appserver/javatime.h"

#include <cmath>

#include "core/calendar.h"

namespace appserver {

namespace {
constexpr double kUnixEpochDays = 25569.0;
constexpr double kMillisPerDay = 86400000.0;
constexpr std::int64_t kMillisPerDayInt = 86400000;

// The two digits at text[pos] as a number, or -1 when one is not a digit.
inline int TwoDigits(std::string_view text, size_t pos) {
  const unsigned high = static_cast<unsigned char>(text[pos]) - static_cast<unsigned>('0');
  const unsigned low = static_cast<unsigned char>(text[pos + 1]) - static_cast<unsigned>('0');
  return high <= 9 && low <= 9 ? static_cast<int>(high * 10 + low) : -1;
}

// The day of a text beginning "YYYY-MM-DD" (a valid date of TDateTime's range) counted from
// 1970-01-01; false for any other beginning.
bool PlainDay(std::string_view text, std::int64_t& days) {
  if (text[4] != '-' || text[7] != '-') return false;
  const int century = TwoDigits(text, 0), yearOfCentury = TwoDigits(text, 2);
  const int month = TwoDigits(text, 5), day = TwoDigits(text, 8);
  if (century < 0 || yearOfCentury < 0) return false;
  const int year = century * 100 + yearOfCentury;
  if (!core::IsValidDate(year, month, day)) return false;
  days = core::DaysFromUnixEpoch({year, month, day});
  return true;
}

// The seconds of the day of a text whose "hh:mm:ss" stands at 11 (its separators checked
// by the caller); false when one is not a valid number.
bool PlainTime(std::string_view text, std::int64_t& seconds) {
  const int hour = TwoDigits(text, 11), minute = TwoDigits(text, 14), second = TwoDigits(text, 17);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return false;
  seconds = (hour * 60 + minute) * 60 + second;
  return true;
}

}  // namespace

std::int64_t StorageDateTimeToJavaMillis(std::string_view text) {
  const bool withTime = text.size() == 19 && text[10] == ' ' && text[13] == ':' && text[16] == ':';
  std::int64_t days = 0, seconds = 0;
  if ((withTime || text.size() == 10) && PlainDay(text, days) && (!withTime || PlainTime(text, seconds)))
    // A day number is whole, so the instant is exact without the fraction rule.
    return days * kMillisPerDayInt + seconds * 1000;
  return DateTimeToJavaMillis(core::ParseStorageDateTime(text));
}

std::int64_t TStorageDateTimeReader::Millis(std::string_view text) {
  const bool withTime = text.size() == 19 && text[10] == ' ' && text[13] == ':' && text[16] == ':';
  std::int64_t seconds = 0;
  if ((!withTime && text.size() != 10) || (withTime && !PlainTime(text, seconds)))
    return StorageDateTimeToJavaMillis(text);
  if (day_[0] == 0 || text.compare(0, sizeof day_, std::string_view(day_, sizeof day_)) != 0) {
    std::int64_t days = 0;
    if (!PlainDay(text, days)) return StorageDateTimeToJavaMillis(text);
    text.copy(day_, sizeof day_);
    dayMillis_ = days * kMillisPerDayInt;
  }
  return dayMillis_ + seconds * 1000;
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
