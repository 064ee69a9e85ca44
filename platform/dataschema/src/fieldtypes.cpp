/*
 * Maps field type names to variant types, value ranges and empty values, and converts variants to
 * a named type. A name is first turned into a TFieldValueConversion, which holds the target
 * variant kind, the integer bounds and a flag for codes. VariantToFieldType then converts by that
 * record, and callers with many values of one type can obtain it once and pass it in.
 * FieldTypeKeepsValue tells beforehand whether conversion would leave a value as it is, which lets
 * the rvalue overload move instead of copy. Empty and null values pass through conversion
 * untouched.
 */
#include "dataschema/fieldtypes.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/casefold.h"
#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/formatsettings.h"
#include "core/variant.h"
#include "dataschema/codevalue.h"

namespace dataschema {

namespace {

bool Is(std::string_view typeName, const char* name) { return core::SameTextLatin(typeName, name); }

}  // namespace

bool FieldTypeIDIs(std::string_view typeName, std::initializer_list<std::string_view> typeNames) {
  for (std::string_view name : typeNames) {
    if (core::SameText(typeName, name)) return true;
  }
  return false;
}

std::string FieldTypeIdFromVariant(const core::Variant& value) {
  switch (value.Type()) {
    case core::VarType::Boolean: return kFieldTypeBoolean;
    case core::VarType::Int: {
      std::int64_t v = value.AsInt64();
      // The narrower type is preferred: 2147483647 gives kFieldTypeInteger, while 2147483648 gives
      // kFieldTypeLargeInt.
      bool fits = v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
      return fits ? kFieldTypeInteger : kFieldTypeLargeInt;
    }
    case core::VarType::Double: return kFieldTypeFloat;
    case core::VarType::String: return kFieldTypeString;
    case core::VarType::DateTime: return kFieldTypeDateTime;
    // Bytes are reported as a code, not a blob, although both types are stored as bytes.
    case core::VarType::Bytes: return kFieldTypeCode;
    // Empty and null values carry no type, so the result is an empty name that callers must
    // expect.
    default: return "";
  }
}

bool IsKnownFieldType(std::string_view typeName) {
  return FieldTypeIDIs(
      typeName, {kFieldTypeString, kFieldTypeInteger, kFieldTypeWord, kFieldTypeLargeInt, kFieldTypeFloat,
                 kFieldTypeDate, kFieldTypeTime, kFieldTypeDateTime, kFieldTypeBoolean, kFieldTypeBlob, kFieldTypeMemo,
                 kFieldTypeCode, kFieldTypeByte, kFieldTypeUnknown});
}

bool IsTextDataType(std::string_view t) { return Is(t, kFieldTypeString) || Is(t, kFieldTypeMemo); }
bool IsIntegerDataType(std::string_view t) {
  return Is(t, kFieldTypeInteger) || Is(t, kFieldTypeWord) || Is(t, kFieldTypeLargeInt) || Is(t, kFieldTypeByte);
}
bool IsFloatDataType(std::string_view t) { return Is(t, kFieldTypeFloat); }
bool IsNumericDataType(std::string_view t) { return IsIntegerDataType(t) || IsFloatDataType(t); }
bool IsDateTimeDataType(std::string_view t) {
  return Is(t, kFieldTypeDate) || Is(t, kFieldTypeTime) || Is(t, kFieldTypeDateTime);
}
bool IsBooleanDataType(std::string_view t) { return Is(t, kFieldTypeBoolean); }
bool IsCodeDataType(std::string_view t) { return Is(t, kFieldTypeCode); }
// Memo is both text and LOB, so the order of tests matters wherever the two are told apart:
// VariantTypeOfFieldType makes it a string, EmptyValueOfFieldType makes it null.
bool IsLobDataType(std::string_view t) { return Is(t, kFieldTypeBlob) || Is(t, kFieldTypeMemo); }

core::VarType VariantTypeOfFieldType(std::string_view t) {
  if (IsTextDataType(t)) return core::VarType::String;
  if (IsIntegerDataType(t)) return core::VarType::Int;
  if (IsFloatDataType(t)) return core::VarType::Double;
  if (IsDateTimeDataType(t)) return core::VarType::DateTime;
  if (IsBooleanDataType(t)) return core::VarType::Boolean;
  if (Is(t, kFieldTypeBlob) || IsCodeDataType(t)) return core::VarType::Bytes;
  if (Is(t, kFieldTypeUnknown)) return core::VarType::Empty;
  throw core::EConvertError(core::Format("Неизвестный тип значения \"%s\"", {std::string(t)}));
}

namespace {

// The value-type names whose conversions FieldValueConversionOf keeps.
constexpr std::string_view kValueTypeNames[] = {
    kFieldTypeString, kFieldTypeInteger, kFieldTypeWord, kFieldTypeLargeInt, kFieldTypeFloat,
    kFieldTypeDate,   kFieldTypeTime,    kFieldTypeDateTime, kFieldTypeBoolean, kFieldTypeBlob,
    kFieldTypeMemo,   kFieldTypeCode,    kFieldTypeByte, kFieldTypeUnknown};

TFieldValueConversion ComputeFieldValueConversion(std::string_view t) {
  TFieldValueConversion c;
  // An unknown name yields a record with Known unset instead of an exception; the error is raised
  // later, when a non-empty value is converted.
  if (!IsKnownFieldType(t)) return c;
  c.Known = true;
  c.Kind = VariantTypeOfFieldType(t);
  c.Code = IsCodeDataType(t);
  // The full 64-bit range stands for types without a narrower limit, so the range check needs no
  // special case for kFieldTypeLargeInt.
  c.Lo = std::numeric_limits<std::int64_t>::min();
  c.Hi = std::numeric_limits<std::int64_t>::max();
  if (Is(t, kFieldTypeByte)) {
    c.Lo = 0;
    c.Hi = 255;
  } else if (Is(t, kFieldTypeWord)) {
    c.Lo = 0;
    c.Hi = 65535;
  } else if (Is(t, kFieldTypeInteger)) {
    c.Lo = std::numeric_limits<std::int32_t>::min();
    c.Hi = std::numeric_limits<std::int32_t>::max();
  }
  return c;
}

}  // namespace

TFieldValueConversion FieldValueConversionOf(std::string_view t) {
  // Asked for every value a request or a form converts: the conversions of the value-type
  // names (Latin letters in any case) are worked out once; any other name as it comes.
  constexpr std::size_t kCount = std::size(kValueTypeNames);
  // A function-local static is initialised once even when several threads arrive together, and is
  // only read afterwards. Entry i belongs to kValueTypeNames[i], so both arrays share one order.
  static const std::array<TFieldValueConversion, kCount> kConversions = [] {
    std::array<TFieldValueConversion, kCount> all{};
    for (std::size_t i = 0; i < kCount; ++i) all[i] = ComputeFieldValueConversion(kValueTypeNames[i]);
    return all;
  }();
  // Comparing lengths first skips most of the case-insensitive comparisons.
  for (std::size_t i = 0; i < kCount; ++i)
    if (t.size() == kValueTypeNames[i].size() && core::SameTextLatin(t, kValueTypeNames[i])) return kConversions[i];
  return ComputeFieldValueConversion(t);
}

namespace {

// Turns a value into a whole number within c.Lo..c.Hi or throws. For a Byte, 300 is refused
// because it exceeds 255; the text "12.5" fails to parse as an integer, is read as the real 12.5,
// and is refused because truncation gives 12.
core::Variant CheckedInteger(const core::Variant& value, const TFieldValueConversion& c, std::string_view t) {
  std::int64_t v;
  long long whole = 0;
  // Text holding a real number is taken as that real: a fraction is refused, not rounded.
  const bool realText = value.Type() == core::VarType::String && !core::TryStrToInt64(value.AsString(), whole);
  if (value.Type() == core::VarType::Double || realText) {
    double d = value.AsDouble();
    // The finite test rejects NaN and infinities. The 9.2e18 limit lies just under 2^63 (about
    // 9.223e18), which keeps the cast below within int64; casting a double outside that range is
    // undefined behaviour.
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.2e18)
      throw core::EConvertError(core::Format("Значение %s не является целым числом", {value.DebugString()}));
    v = static_cast<std::int64_t>(d);
  } else {
    v = value.AsInt64();
  }
  if (v < c.Lo || v > c.Hi)
    throw core::EConvertError(core::Format("Значение %d вне допустимого диапазона типа \"%s\"", {v, std::string(t)}));
  return core::Variant(static_cast<long long>(v));
}

}  // namespace

core::Variant VariantToFieldType(const core::Variant& value, std::string_view t) {
  // Tested before the name is looked up, so a null value passes even with an unknown type name.
  if (value.IsEmptyOrNull()) return value;
  return VariantToFieldType(value, FieldValueConversionOf(t), t);
}

core::Variant VariantToFieldType(const core::Variant& value, const TFieldValueConversion& c, std::string_view t) {
  if (value.IsEmptyOrNull()) return value;
  if (!c.Known) VariantTypeOfFieldType(t);  // raises for a name that is not a value type
  switch (c.Kind) {
    case core::VarType::Empty: return value;
    case core::VarType::String:
      if (value.Type() == core::VarType::String) return value;
      return core::Variant(value.AsString());
    case core::VarType::Int:
      if (value.Type() == core::VarType::Int) {
        const std::int64_t v = value.AsInt64();
        // An integer already in range is returned as it is; one out of range goes on to
        // CheckedInteger, which raises the range error.
        if (v >= c.Lo && v <= c.Hi) return value;
      }
      return CheckedInteger(value, c, t);
    case core::VarType::Double:
      if (value.Type() == core::VarType::Double) return value;
      return core::Variant(value.AsDouble());
    case core::VarType::DateTime:
      if (value.Type() == core::VarType::DateTime) return value;
      return core::Variant::FromDateTime(value.AsDateTime());
    case core::VarType::Boolean: return core::Variant(value.AsBool());
    case core::VarType::Bytes:
      // Codes are rebuilt through TCodeValue even when the value is already bytes, so
      // FieldTypeKeepsValue must answer false for them.
      if (c.Code) return TCodeValue::FromVariant(value).AsVariant();  // hex text or bytes
      // A blob accepts bytes only; text is refused, not reinterpreted.
      if (value.Type() != core::VarType::Bytes)
        throw core::EConvertError(
            core::Format("Значение %s нельзя привести к типу \"%s\"", {value.DebugString(), std::string(t)}));
      return value;
    default: return value;
  }
}

// May answer true only where VariantToFieldType returns the value itself; the two switches have to
// be changed together. A false answer costs no more than a trip through the full conversion.
bool FieldTypeKeepsValue(const core::Variant& value, const TFieldValueConversion& c) {
  if (value.IsEmptyOrNull()) return true;
  if (!c.Known) return false;
  switch (c.Kind) {
    case core::VarType::Empty: return true;
    case core::VarType::String:
    case core::VarType::Double:
    case core::VarType::DateTime: return value.Type() == c.Kind;
    case core::VarType::Int: {
      if (value.Type() != core::VarType::Int) return false;
      const std::int64_t v = value.AsInt64();
      return v >= c.Lo && v <= c.Hi;
    }
    case core::VarType::Bytes: return !c.Code && value.Type() == core::VarType::Bytes;
    // Booleans land here as well, and are always rebuilt by the conversion.
    default: return false;
  }
}

core::Variant VariantToFieldType(core::Variant&& value, const TFieldValueConversion& c, std::string_view t) {
  // The test comes first because the value can be moved out only when nothing needs converting.
  if (FieldTypeKeepsValue(value, c)) return std::move(value);
  // An unknown type name gets here for any non-empty value, and the called overload throws for it.
  return VariantToFieldType(static_cast<const core::Variant&>(value), c, t);
}

core::Variant EmptyValueOfFieldType(std::string_view t) {
  // LOBs are tested before text so that Memo gives null and not a space.
  if (IsLobDataType(t) || Is(t, kFieldTypeUnknown)) return core::Variant::Null();
  // Empty text is a single space, not a zero-length string; the Filled condition in indexddl.cpp
  // and the phonetic refill both rely on this form.
  if (IsTextDataType(t)) return core::Variant(" ");
  if (IsIntegerDataType(t)) return core::Variant(0);
  if (IsFloatDataType(t)) return core::Variant(0.0);
  if (IsDateTimeDataType(t)) return core::Variant::FromDateTime(core::SDateNulInDateTime);
  if (IsBooleanDataType(t)) return core::Variant(false);
  // An empty code is one zero byte, not an empty byte array.
  if (IsCodeDataType(t)) return core::Variant(core::Bytes{0});
  throw core::EConvertError(core::Format("Неизвестный тип значения \"%s\"", {std::string(t)}));
}

}  // namespace dataschema
