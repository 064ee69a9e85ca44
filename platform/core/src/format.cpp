/*
 * Builds text from a Delphi-style format string and a list of Variant arguments. FormatV walks the
 * string once, copies plain characters and, for each specifier, reads index, width and precision,
 * takes an argument, converts it by type and pads the result. Floating-point arguments go through
 * std::to_chars, after which the point is swapped for the separator from FormatSettings. A
 * malformed specifier, a missing argument or a number that cannot be read from its argument throws
 * EConvertError through BadFormat.
 */
#include "core/format.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstdlib>

#include "core/exceptions.h"
#include "core/formatsettings.h"
#include "core/strutils.h"
#include "core/variant.h"

namespace core {

namespace {

[[noreturn]] void BadFormat(const std::string& fmt) {
  throw EConvertError("Формат '" + fmt + "' неверен или несовместим с аргументом");
}

// Number text through std::to_chars: its decimal point is '.' whatever the process locale says
// (printf's follows LC_NUMERIC), and the caller puts the settings' separator in its place.
// Exponents come out as printf writes them ("E+05"), upper case.
std::string CharsOf(double value, std::chars_format form, int precision) {
  // The longest text: a sign, 309 integer digits of a fixed form, the point and the decimals.
  std::string buf(static_cast<size_t>(precision) + 330, '\0');
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, form, precision);
  buf.resize(static_cast<size_t>(res.ptr - buf.data()));
  for (char& c : buf)
    if (c == 'e') c = 'E';
  return buf;
}

void PutDecimalSeparator(std::string& s) {
  const char sep = FormatSettings().DecimalSeparator;
  for (char& c : s)
    if (c == '.') c = sep;
}

// Delphi's general float form: up to `digits` significant digits, no trailing zeros,
// exponent as E[-]n when the number is very large or small.
std::string GeneralFloat(double value, int digits) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  std::string s = CharsOf(value, std::chars_format::general, digits);
  const size_t e = s.find('E');
  // Turns E+06 into E6 and E-07 into E-7: the plus sign and leading zeros go, the minus stays.
  // With 3 digits 1234567 becomes 1.23E6.
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    bool neg = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    s = mant + "E" + (neg ? "-" : "") + exp;
  }
  PutDecimalSeparator(s);
  return s;
}

std::string FixedFloat(double value, int prec, char conv) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (conv == 'e') {
    // Three exponent digits, as the classic formatter writes them.
    std::string s = CharsOf(value, std::chars_format::scientific, prec);
    const size_t e = s.find('E');
    // Skips E and the sign, then fills up to three digits: 1.50E+05 becomes 1.50E+005.
    std::string exp = s.substr(e + 2);
    while (exp.size() < 3) exp = "0" + exp;
    s = s.substr(0, e + 2) + exp;
    PutDecimalSeparator(s);
    return s;
  }
  // From 1e300 up the fixed form would run to more than 300 digits, so the general form with 15
  // digits is used.
  if (std::fabs(value) >= 1e300) return GeneralFloat(value, 15);
  std::string s = CharsOf(value, std::chars_format::fixed, prec);
  PutDecimalSeparator(s);
  return s;
}

std::int64_t IntegerArg(const Variant& v, const std::string& fmt) {
  // Doubles are refused rather than rounded; text is accepted when it parses as an integer.
  switch (v.Type()) {
    case VarType::Int:
    case VarType::Boolean: return v.AsInt64();
    case VarType::String: {
      long long i = 0;
      if (!TryStrToInt64(v.AsString(), i)) BadFormat(fmt);
      return i;
    }
    default: BadFormat(fmt);
  }
}

double FloatArg(const Variant& v, const std::string& fmt) {
  switch (v.Type()) {
    case VarType::Int:
    case VarType::Double:
    case VarType::DateTime: return v.AsDouble();
    case VarType::String: {
      double d = 0;
      if (!TryStrToFloat(v.AsString(), d)) BadFormat(fmt);
      return d;
    }
    default: BadFormat(fmt);
  }
}

}  // namespace

// Seventeen significant digits let a finite double be read back exactly, and the point stays '.'
// whatever FormatSettings holds: 0.1 gives 0.10000000000000001.
std::string PlainFloatText(double value) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 17);
  return std::string(buf, res.ptr);
}

std::string FormatV(const std::string& fmt, const std::vector<Variant>& args) {
  std::string out;
  size_t next = 0;  // next sequential argument
  size_t i = 0;
  const size_t n = fmt.size();
  // Each call advances next, for star values too; running past the end is a format error.
  auto takeArg = [&]() -> const Variant& {
    if (next >= args.size()) BadFormat(fmt);
    return args[next++];
  };
  auto readNumber = [&](size_t& pos, int& value) {
    if (pos < n && fmt[pos] == '*') {
      ++pos;
      value = static_cast<int>(IntegerArg(takeArg(), fmt));
      return true;
    }
    if (pos >= n || fmt[pos] < '0' || fmt[pos] > '9') return false;
    long v = 0;
    while (pos < n && fmt[pos] >= '0' && fmt[pos] <= '9') {
      v = v * 10 + (fmt[pos] - '0');
      // Checked at each digit, so v cannot overflow however long the number is.
      if (v > 100000) BadFormat(fmt);
      ++pos;
    }
    value = static_cast<int>(v);
    return true;
  };

  while (i < n) {
    const char c = fmt[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    if (i >= n) BadFormat(fmt);
    if (fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // %[index:][-][width][.prec]type
    int number = -1;
    bool left = false;
    int width = -1, prec = -1;
    size_t save = i;
    // A leading number may be an index or a width, which only the colon after it decides. For %5d
    // the scan goes back to save and 5 is read again as the width. A star is left out because
    // reading it consumes an argument, which going back would not return.
    if (i < n && fmt[i] != '*' && readNumber(i, number) && i < n && fmt[i] == ':') {
      // Later specifiers go on from here: "%1:s %s" uses arguments 1 and 2, counted from 0.
      next = static_cast<size_t>(number);
      ++i;
    } else {
      i = save;
    }
    if (i < n && fmt[i] == '-') {
      left = true;
      ++i;
    }
    readNumber(i, width);
    if (i < n && fmt[i] == '.') {
      ++i;
      if (!readNumber(i, prec)) BadFormat(fmt);
    }
    if (i >= n) BadFormat(fmt);
    char type = fmt[i++];
    if (type >= 'A' && type <= 'Z') type = static_cast<char>(type - 'A' + 'a');
    // Taken after width and precision, so %*.*f consumes the width, the precision and then the
    // value.
    const Variant& arg = takeArg();
    std::string text;
    switch (type) {
      case 's':
        text = arg.AsString();
        if (prec >= 0 && Utf8Length(text) > static_cast<size_t>(prec))
          text = Utf8Substr(text, 0, static_cast<size_t>(prec));
        break;
      case 'd':
      case 'u': {
        std::int64_t v = IntegerArg(arg, fmt);
        bool neg = false;
        std::uint64_t mag;
        if (type == 'u') {
          // The bits are reread as unsigned: -1 gives 18446744073709551615.
          mag = static_cast<std::uint64_t>(v);
        } else {
          neg = v < 0;
          // Negating as unsigned also works for the lowest int64, whose magnitude does not fit in
          // an int64.
          mag = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        }
        std::string digits = std::to_string(mag);
        // Zeros go in before the sign is added, so %.5d of -42 gives -00042.
        if (prec > 0 && digits.size() < static_cast<size_t>(prec))
          digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
        text = (neg ? "-" : "") + digits;
        break;
      }
      case 'x': {
        std::uint64_t v = static_cast<std::uint64_t>(IntegerArg(arg, fmt));
        char buf[32];
        text.assign(buf, std::to_chars(buf, buf + sizeof buf, v, 16).ptr);
        for (char& c : text) c = static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
        if (prec > 0 && text.size() < static_cast<size_t>(prec))
          text.insert(0, static_cast<size_t>(prec) - text.size(), '0');
        break;
      }
      case 'f': text = FixedFloat(FloatArg(arg, fmt), prec < 0 ? 2 : std::min(prec, 18), 'f'); break;
      case 'e': {
        // Here precision counts significant digits, one of them before the point: %.3e of 12345
        // keeps two decimals and gives 1.23E+004.
        const int digits = prec < 0 ? 15 : std::clamp(prec, 1, 18);
        text = FixedFloat(FloatArg(arg, fmt), digits - 1, 'e');
        break;
      }
      case 'g': text = GeneralFloat(FloatArg(arg, fmt), prec < 0 || prec > 18 ? 15 : (prec == 0 ? 1 : prec)); break;
      default: BadFormat(fmt);
    }
    const size_t len = Utf8Length(text);
    // Width is a minimum counted in characters, not bytes; longer text is kept whole, and a
    // negative star width adds no padding.
    if (width > 0 && len < static_cast<size_t>(width)) {
      const std::string pad(static_cast<size_t>(width) - len, ' ');
      text = left ? text + pad : pad + text;
    }
    out += text;
  }
  return out;
}

std::string Format(const std::string& fmt, std::initializer_list<Variant> args) {
  return FormatV(fmt, std::vector<Variant>(args));
}

}  // namespace core
