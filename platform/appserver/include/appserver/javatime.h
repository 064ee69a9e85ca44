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

}  // namespace appserver
