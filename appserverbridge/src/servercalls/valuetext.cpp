/*
 * Turns Variant values into text in two separate styles. ValueText and ArrayText call each other
 * to write nested values, cut long ones and turn conversion failures into text; JavaValueAsString
 * and ParamsAsString are their entry points and hold a TExceptionLogOff meanwhile. VariantToStr
 * and ArrayForm form the second pair: they write values whole, quote strings and let exceptions
 * through. Both styles take array elements from ElementsOf and type names from VariantTypeName.
 */
#include "servercalls/valuetext.h"

#include <exception>

#include "appserver/procedures.h"
#include "servercalls/functionutils.h"
#include "service/exceptionlogoff.h"
#include "core/casefold.h"
#include "core/format.h"
#include "core/variant.h"
#include "core/strutils.h"

namespace apsbridge {

namespace {

constexpr std::size_t kMaxShownChars = 255;
constexpr std::size_t kMaxShownElements = 256;

// True for an empty text too. The unsigned char matters: as signed values, the bytes of non-Latin
// UTF-8 letters would be negative and count as blank.
bool TrimsToNothing(const std::string& text) {
  for (unsigned char c : text)
    if (c > ' ') return false;
  return true;
}

bool IsArrayLike(const core::Variant& v) {
  return v.Type() == core::VarType::Array || v.Type() == core::VarType::Bytes;
}

// Bytes are shown like the array of numbers they are.
core::VariantArray ElementsOf(const core::Variant& v) {
  if (v.Type() == core::VarType::Array) return v.AsArray();
  core::VariantArray out;
  for (std::uint8_t b : v.AsBytes()) out.emplace_back(static_cast<int>(b));
  return out;
}

// The length is taken after the conversion and before the cut, so the size shown is the full one:
// a text of 300 characters becomes its first 255 followed by "... size: 300", while one of 255
// stays whole. Blank texts are quoted to be visible in a message.
std::string StringValueText(const std::string& raw, bool fromUtf8) {
  std::string text = fromUtf8 ? ConvStrFromAppServer(raw) : raw;
  const std::size_t length = core::Utf8Length(text);
  if (length >= kMaxShownChars + 1)
    text = core::Utf8Substr(text, 0, kMaxShownChars) + "..." + " size: " + std::to_string(length);
  if (TrimsToNothing(text)) text = "'" + text + "'";
  return text;
}

std::string ArrayText(const core::Variant& value, const std::string& separator, bool fromUtf8);

// Catches failures per value: as ArrayText comes back here for each element, one element that
// cannot be converted leaves its own "<exception ...>" text and its neighbours are still shown.
std::string ValueText(const core::Variant& value, bool fromUtf8) {
  if (value.IsNull()) return "<null>";
  try {
    if (IsArrayLike(value)) return ArrayText(value, ", ", fromUtf8);
    if (value.Type() == core::VarType::String) return StringValueText(value.AsString(), fromUtf8);
    std::string text = value.AsString();
    // The type name tells a blank value of another type from a blank string, which StringValueText
    // quotes without one.
    if (TrimsToNothing(text)) text = "'" + text + "'<" + VariantTypeName(value) + ">";
    return text;
  } catch (const std::exception& e) {
    std::string text = "<exception <" + std::string(e.what()) + "> on <" + VariantTypeName(value) + ">>";
    if (IsArrayLike(value)) text += " size: " + std::to_string(ElementsOf(value).size());
    return text;
  }
}

// The separator serves the outer level alone, since ValueText joins nested arrays with ", ". With
// 300 elements the first 256 are written, then "..." and "] size 300".
std::string ArrayText(const core::Variant& value, const std::string& separator, bool fromUtf8) {
  const core::VariantArray items = ElementsOf(value);
  std::string text;
  for (std::size_t i = 0; i < items.size() && i < kMaxShownElements; ++i) {
    if (i > 0) text += separator;
    text += ValueText(items[i], fromUtf8);
  }
  if (items.size() > kMaxShownElements) text += "...";
  return "[" + text + "] size " + std::to_string(items.size());
}

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Pads each part to a fixed width: 5 March 2024, 07:08:09 and 4 ms gives "05/03/2024
// 07:08:09.004".
std::string DateText(core::TDateTime value) {
  const core::DateParts p = core::DecodeDateTime(value);
  std::string ms = std::to_string(p.msec);
  while (ms.size() < 3) ms = "0" + ms;
  std::string year = std::to_string(p.year);
  while (year.size() < 4) year = "0" + year;
  return TwoDigits(p.day) + "/" + TwoDigits(p.month) + "/" + year + " " + TwoDigits(p.hour) + ":" +
         TwoDigits(p.minute) + ":" + TwoDigits(p.second) + "." + ms;
}

// Each element brings a trailing comma and the last one is dropped; the emptiness test is needed
// because pop_back on an empty string is undefined. An empty array gives "[]".
std::string ArrayForm(const core::Variant& value) {
  std::string text;
  for (const core::Variant& item : ElementsOf(value)) text += VariantToStr(item, false) + ",";
  if (!text.empty()) text.pop_back();
  return "[" + text + "]";
}

}  // namespace

std::string JavaValueAsString(const core::Variant& value, bool fromUtf8) {
  // Values that fail to convert are part of the text, not errors to log.
  TExceptionLogOff logOff;
  return ValueText(value, fromUtf8);
}

std::string ParamsAsString(const core::Variant& value, const std::string& prefix, const std::string& separator) {
  if (value.Type() != core::VarType::Array || value.AsArray().size() < 2) return {};
  TExceptionLogOff logOff;
  core::VariantArray shown;
  // Secrets are replaced in a new array before any text is made, so the caller's value stays as it
  // was.
  for (const core::Variant& item : value.AsArray()) shown.push_back(appserver::HideSecretParameter(item));
  return prefix + ArrayText(core::Variant(std::move(shown)), separator, true);
}

std::string VariantTypeName(const core::Variant& value) {
  switch (value.Type()) {
    case core::VarType::Empty: return "Default";
    case core::VarType::Null: return "Null";
    case core::VarType::Boolean: return "Boolean";
    case core::VarType::Int: return "Int64";
    case core::VarType::Double: return "Double";
    case core::VarType::String: return "string";
    case core::VarType::DateTime: return "Date";
    case core::VarType::Bytes: return "Array of Byte";
    case core::VarType::Array: return "Array of Variant";
    case core::VarType::Object: return "Unknown";
  }
  return "Unknown";
}

std::string VariantToStr(const core::Variant& value, bool withType) {
  std::string text;
  switch (value.Type()) {
    case core::VarType::Array:
    case core::VarType::Bytes: text = ArrayForm(value); break;
    case core::VarType::Empty: text = "EMPTY"; break;
    case core::VarType::Null: text = "NULL"; break;
    case core::VarType::DateTime: text = DateText(value.AsDateTime()); break;
    case core::VarType::String: text = "'" + value.AsString() + "'"; break;
    case core::VarType::Object: text = value.DebugString(); break;
    default: text = value.AsString(); break;
  }
  // The type is added to the outermost value alone, because ArrayForm asks for its elements
  // without one: "[1,2]{Array of Variant}".
  if (withType) text = core::Format("%s{%s}", {text, VariantTypeName(value)});
  return text;
}

std::string VariantArrayToStr(const core::VariantArray& values, bool withType) {
  std::vector<std::string> parts;
  for (const core::Variant& v : values) parts.push_back(VariantToStr(v, withType));
  return core::Join(parts, ", ");
}

}  // namespace apsbridge
