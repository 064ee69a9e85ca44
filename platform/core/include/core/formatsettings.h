// Culture-free text of numbers and dates, with settable separators.
#pragma once

#include <string>

#include "core/datetime.h"

namespace core {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char DateSeparator = '.';
};

// The process-wide settings (set at start-up, read everywhere).
TFormatSettings& FormatSettings();

// Shortest text that reads back to the same double ("0.1", "1E20" style avoided: "1e+20").
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& settings);
// Reads a number with '.' or the settings' decimal separator; raises EConvertError.
double StrToFloat(const std::string& text);
bool TryStrToFloat(const std::string& text, double& value);
std::string IntToStr(long long value);
// Whole text as a 64-bit integer (leading/trailing blanks allowed); raises EConvertError.
long long StrToInt64(const std::string& text);
bool TryStrToInt64(const std::string& text, long long& value);

// "DD.MM.YYYY" and "DD.MM.YYYY HH:MM:SS" with the date separator.
std::string DateToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value);

}  // namespace core
