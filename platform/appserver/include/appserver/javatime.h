// Date-times as the server sends and receives them: Java milliseconds since 1970-01-01
// 00:00 of the same clock (no time-zone change), with the classic rule for dates before
// 1899-12-30 (the fraction of a negative TDateTime counts forwards from its day's start).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/datetime.h"

namespace appserver {

std::int64_t DateTimeToJavaMillis(core::TDateTime value);
core::TDateTime JavaMillisToDateTime(std::int64_t millis);
// DateTimeToJavaMillis(core::ParseStorageDateTime(text)), the plain "YYYY-MM-DD hh:mm:ss"
// and "YYYY-MM-DD" texts counted in whole numbers (a cursor converts one per cell);
// raises core::EConvertError as the parser does.
std::int64_t StorageDateTimeToJavaMillis(std::string_view text);

// StorageDateTimeToJavaMillis for the texts of a cursor's cells, one after another: the
// day of the last plain text is kept, so a text on the same day (the dates of a column
// repeat, the empty date most of all) has only its time read. Not shared between threads.
class TStorageDateTimeReader {
 public:
  std::int64_t Millis(std::string_view text);

 private:
  char day_[10] = {};  // "YYYY-MM-DD" of dayMillis_; empty until a plain text was read
  std::int64_t dayMillis_ = 0;
};

}  // namespace appserver
