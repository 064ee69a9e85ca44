// TDateTime: days since 1899-12-30 as a double; the fraction is the time of day.
// Negative values follow the classic rule: the integer part counts days back,
// the fraction is always the time forward from that day's midnight, so
// -1.25 is 1899-12-29 06:00.
#pragma once

#include <string>
#include <string_view>

#include "core/calendar.h"

namespace core {

using TDateTime = double;

struct DateParts {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, msec = 0;
};

// Absent date, time and date-time of the original database: 1872-01-01.
extern const TDateTime SDateNulInDate;      // 1872-01-01 00:00:00 = -10225
extern const TDateTime SDateNulInTime;      // 00:00:00 on 1872-01-01
extern const TDateTime SDateNulInDateTime;  // 1872-01-01 00:00:00

TDateTime EncodeDate(int year, int month, int day);                    // raises EConvertError
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);  // fraction of a day
TDateTime EncodeDateTime(const DateParts& parts);
// The one helper that joins a date part and a time part into a date-time.
TDateTime CombineDateTime(TDateTime date, TDateTime time);
DateParts DecodeDateTime(TDateTime value);
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// 'YYYY-MM-DD HH:MM:SS' (the storage form) and back; the parser also takes 'YYYY-MM-DD'
// and an ISO 'T' separator with optional milliseconds. Raises EConvertError on bad text.
std::string FormatStorageDateTime(TDateTime value);
TDateTime ParseStorageDateTime(std::string_view text);
// ISO 8601 with milliseconds: 'YYYY-MM-DDTHH:MM:SS.mmm'.
std::string FormatIsoDateTime(TDateTime value);

}  // namespace core
