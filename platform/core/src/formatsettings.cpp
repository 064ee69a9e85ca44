/*
 * Converts numbers and dates to text and back. Output takes its separators from one process-wide
 * settings object unless the caller passes its own, and parsing reads the decimal separator from
 * that object. The Try functions do the parsing and leave the result untouched on failure; the
 * StrTo functions wrap them and turn a failure into EConvertError.
 */
#include "core/formatsettings.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/exceptions.h"

namespace core {

namespace {

std::string TrimBlanks(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return text.substr(b, e - b);
}

}  // namespace

// Built on the first call; a separator changed through the reference affects later conversions
// everywhere.
TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

std::string FloatToStr(double value, const TFormatSettings& settings) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Catches negative zero too, which compares equal to 0 and would otherwise print as "-0".
  if (value == 0) return "0";
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // regardless of the C locale; 1e30 becomes "1e+30" here and "1E+30" after the loop.
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, res.ptr);
  for (char& c : s) {
    if (c == '.')
      c = settings.DecimalSeparator;
    else if (c == 'e')
      c = 'E';
  }
  return s;
}

std::string FloatToStr(double value) { return FloatToStr(value, FormatSettings()); }

bool TryStrToFloat(const std::string& text, double& value) {
  std::string s = TrimBlanks(text);
  if (s.empty()) return false;
  const char sep = FormatSettings().DecimalSeparator;
  // A plain '.' stays valid beside the configured separator: with ',' both "1,5" and "1.5" give
  // 1.5.
  for (char& c : s)
    if (c == sep) c = '.';
  const char* begin = s.data();
  // from_chars accepts a leading minus but no plus, so the plus is skipped by hand.
  if (*begin == '+') ++begin;
  double v = 0;
  auto res = std::from_chars(begin, s.data() + s.size(), v);
  // The pointer test rejects trailing text: "12abc" parses as 12 but stops at 'a'. A value out of
  // range sets ec.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
  value = v;
  return true;
}

double StrToFloat(const std::string& text) {
  double v = 0;
  if (!TryStrToFloat(text, v)) throw EConvertError("'" + text + "' не является числом");
  return v;
}

std::string IntToStr(long long value) { return std::to_string(value); }

bool TryStrToInt64(const std::string& text, long long& value) {
  std::string s = TrimBlanks(text);
  if (s.empty()) return false;
  const char* begin = s.data();
  if (*begin == '+') ++begin;
  long long v = 0;
  // Base 10 without fraction or exponent: "1.5" stops at the dot and fails.
  auto res = std::from_chars(begin, s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
  value = v;
  return true;
}

long long StrToInt64(const std::string& text) {
  long long v = 0;
  if (!TryStrToInt64(text, v)) throw EConvertError("'" + text + "' не является целым числом");
  return v;
}

std::string DateToStr(TDateTime value) {
  const DateParts p = DecodeDateTime(value);
  const char s = FormatSettings().DateSeparator;
  char buf[32];
  // Day first, zero-padded: 5 March 2024 with '.' gives "05.03.2024".
  std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", p.day, s, p.month, s, p.year);
  return buf;
}

std::string DateTimeToStr(TDateTime value) {
  const DateParts p = DecodeDateTime(value);
  char buf[32];
  std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", p.hour, p.minute, p.second);
  return DateToStr(value) + buf;
}

}  // namespace core
