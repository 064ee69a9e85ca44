/*
 * Converts between calendar fields, text and TDateTime, a double whose whole part counts days and
 * whose fraction is the time of day. Encoding validates the fields and throws EConvertError on bad
 * ones. DecodeDateTime is the way back: DateOf, TimeOf and both formatters go through it, so they
 * share its rounding to the millisecond. On negative days the fraction still counts forward in
 * time, a rule that CombineDateTime and DecodeDateTime both keep.
 */
#include "core/datetime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/calendar.h"
#include "core/exceptions.h"

namespace core {

namespace {

constexpr long long kMSecsPerDay = 86400000LL;

[[noreturn]] void BadDate(std::string_view text) { throw EConvertError("Неверная дата: " + std::string(text)); }

}  // namespace

const TDateTime SDateNulInDate = -10225.0;
const TDateTime SDateNulInTime = -10225.0;
const TDateTime SDateNulInDateTime = -10225.0;

TDateTime EncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    BadDate(buf);
  }
  return static_cast<double>(DelphiDayNumber({year, month, day}));
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", hour, minute, second, msec);
    throw EConvertError(std::string("Неверное время: ") + buf);
  }
  // The 1000.0 moves the sum to floating point, so the division keeps the fraction: 06:00 gives
  // 21600000 / 86400000 = 0.25.
  return (((hour * 60 + minute) * 60 + second) * 1000.0 + msec) / kMSecsPerDay;
}

// On a negative day the time is moved away from zero: date -2 with time 0.25 gives -2.25, not
// -1.75.
TDateTime CombineDateTime(TDateTime date, TDateTime time) {
  const double d = std::trunc(date);
  const double t = std::fabs(time - std::trunc(time));
  return d < 0 ? d - t : d + t;
}

TDateTime EncodeDateTime(const DateParts& p) {
  return CombineDateTime(EncodeDate(p.year, p.month, p.day), EncodeTime(p.hour, p.minute, p.second, p.msec));
}

DateParts DecodeDateTime(TDateTime value) {
  if (!std::isfinite(value)) throw EConvertError("Неверное значение даты");
  // Rounding the whole value first lets a positive time just short of midnight carry into the next
  // day. For -2.25 ms is -194400000, which gives day -2 and, from the magnitude, 21600000 ms or
  // 06:00.
  const long long ms = std::llround(value * kMSecsPerDay);
  const long long days = ms / kMSecsPerDay;  // truncates toward zero
  const long long time = std::llabs(ms) % kMSecsPerDay;
  const TCivilDate date = CivilDateOfDelphiDay(days);
  DateParts p;
  p.year = date.year;
  p.month = date.month;
  p.day = date.day;
  p.hour = static_cast<int>(time / 3600000);
  p.minute = static_cast<int>(time / 60000 % 60);
  p.second = static_cast<int>(time / 1000 % 60);
  p.msec = static_cast<int>(time % 1000);
  return p;
}

TDateTime DateOf(TDateTime value) {
  const DateParts p = DecodeDateTime(value);
  return EncodeDate(p.year, p.month, p.day);
}

TDateTime TimeOf(TDateTime value) {
  const DateParts p = DecodeDateTime(value);
  return EncodeTime(p.hour, p.minute, p.second, p.msec);
}

// Milliseconds are cut off, not rounded: 10:00:59.999 is written as 10:00:59.
std::string FormatStorageDateTime(TDateTime value) {
  const DateParts p = DecodeDateTime(value);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  return buf;
}

std::string FormatIsoDateTime(TDateTime value) {
  const DateParts p = DecodeDateTime(value);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.msec);
  return buf;
}

TDateTime ParseStorageDateTime(std::string_view text) {
  // Fixed layout: YYYY-MM-DD[( |T)HH:MM:SS[.mmm]]
  auto digits = [&](size_t pos, size_t count, int& out) {
    // The length test comes first, so short text fails before a character is read; out changes
    // only on success.
    if (pos + count > text.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      v = v * 10 + (text[i] - '0');
    }
    out = v;
    return true;
  };
  DateParts p;
  if (!digits(0, 4, p.year) || text.size() < 10 || text[4] != '-' || !digits(5, 2, p.month) || text[7] != '-' ||
      !digits(8, 2, p.day))
    BadDate(text);
  if (text.size() > 10) {
    if ((text[10] != ' ' && text[10] != 'T') || text.size() < 19 || !digits(11, 2, p.hour) || text[13] != ':' ||
        !digits(14, 2, p.minute) || text[16] != ':' || !digits(17, 2, p.second))
      BadDate(text);
    size_t pos = 19;
    if (pos < text.size() && text[pos] == '.') {
      size_t n = 0;
      int ms = 0;
      ++pos;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // Digits past the third are read but dropped, so .1239 gives 123, while the padding below
        // turns .5 into 500.
        if (n < 3) ms = ms * 10 + (text[pos] - '0');
        ++n;
        ++pos;
      }
      if (n == 0) BadDate(text);
      for (size_t i = n; i < 3; ++i) ms *= 10;
      p.msec = ms;
    }
    if (pos != text.size()) BadDate(text);
  }
  // The digits helper yields no negative numbers, so the time fields need only upper limits; a
  // failure reports the whole text.
  if (!IsValidDate(p.year, p.month, p.day) || p.hour > 23 || p.minute > 59 || p.second > 59) BadDate(text);
  return EncodeDateTime(p);
}

}  // namespace core
