// Conversions of the values that cross to the application server: texts, time
// zone, Java time and request ids.
//
// One switch (on at load) decides whether texts and date-times are transformed. Text
// is UTF-8 inside the program and on the server, so the text conversions leave text
// unchanged either way; with the switch on, date-times go from local time to UTC and
// back (by the clock's time zone). Java times are milliseconds since 1970-01-01 00:00
// and apply no time-zone change.
#pragma once

#include <cstdint>
#include <string>

#include "core/datetime.h"
#include "core/variant.h"

namespace apsbridge {

void SetupJavaAppServerParamsTransformation(bool enabled);
bool IsJavaAppServerParamsTransformation();

std::string ConvStrToAppServer(const std::string& text);
std::string ConvStrFromAppServer(const std::string& text);
core::TDateTime ConvDateTimeToAppServer(core::TDateTime value);    // local -> UTC when on
core::TDateTime ConvDateTimeFromAppServer(core::TDateTime value);  // UTC -> local when on
// A copy; a string passes through ConvStrFromAppServer.
core::Variant ConvertJavaValue(const core::Variant& value);
// The same for a value the caller gives up: moved, not copied, where nothing converts.
core::Variant ConvertJavaValue(core::Variant&& value);

// Milliseconds since 1970-01-01 00:00 of a date-time (a date before 1899-12-30 is first
// put on the plain number line: Trunc(D) - Frac(D)), rounded.
std::int64_t DateTimeToJavaTime(core::TDateTime value);
core::TDateTime JavaTimeToDateTime(std::int64_t milliseconds);

// A new random GUID in upper-case text form without braces (36 characters).
std::string GetJavaRequestId();

}  // namespace apsbridge
