// Value-type names of the data dictionary and their relation to Variant kinds.
//
// A value travels as a Variant together with an upper-case value-type name.
// Names are compared without regard to letter case.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/variant.h"

namespace dataschema {

inline constexpr const char* kFieldTypeString = "STRING";
inline constexpr const char* kFieldTypeInteger = "INTEGER";
inline constexpr const char* kFieldTypeWord = "WORD";
inline constexpr const char* kFieldTypeLargeInt = "LARGEINT";
inline constexpr const char* kFieldTypeFloat = "FLOAT";
inline constexpr const char* kFieldTypeDate = "DATE";
inline constexpr const char* kFieldTypeTime = "TIME";
inline constexpr const char* kFieldTypeDateTime = "DATETIME";
inline constexpr const char* kFieldTypeBoolean = "BOOLEAN";
inline constexpr const char* kFieldTypeBlob = "BLOB";
inline constexpr const char* kFieldTypeMemo = "MEMO";
inline constexpr const char* kFieldTypeCode = "CODE";
inline constexpr const char* kFieldTypeByte = "BYTE";
// Not determined yet; compatible with every type.
inline constexpr const char* kFieldTypeUnknown = "UNKNOWN";

// True when typeName equals one of typeNames without regard to case.
bool FieldTypeIDIs(std::string_view typeName, std::initializer_list<std::string_view> typeNames);

// The value-type name of a variant value:
//   Boolean                         -> "BOOLEAN"
//   integer fitting 32 bits         -> "INTEGER"
//   integer beyond 32 bits          -> "LARGEINT"
//   Double                          -> "FLOAT"
//   String                          -> "STRING"
//   DateTime                        -> "DATETIME"
//   byte array                      -> "CODE"
//   Empty, Null, arrays, objects    -> "" (no type can be derived)
std::string FieldTypeIdFromVariant(const core::Variant& value);

// True for the fourteen names above (any letter case).
bool IsKnownFieldType(std::string_view typeName);

// The Variant kind that holds values of a type: text types -> String, integer types ->
// Int, "FLOAT" -> Double, date/time types -> DateTime, "BOOLEAN" -> Boolean,
// "BLOB" and "CODE" -> Bytes, "UNKNOWN" -> Empty (any kind). Raises core::EConvertError
// for a name that is not a value-type name.
core::VarType VariantTypeOfFieldType(std::string_view typeName);

// The value converted to the Variant kind of the type (Null and Empty unchanged;
// "UNKNOWN" leaves the value as it is). Integer types check their range ("BYTE" 0..255,
// "WORD" 0..65535, "INTEGER" 32 bits); "CODE" takes bytes or hex text. Raises
// core::EConvertError when it cannot convert.
core::Variant VariantToFieldType(const core::Variant& value, std::string_view typeName);

// What VariantToFieldType needs of a type name, worked out once: a field converts each
// value it takes without comparing type names again.
struct TFieldValueConversion {
  bool Known = false;  // a value-type name; VariantToFieldType raises for the others
  core::VarType Kind = core::VarType::Empty;
  bool Code = false;            // "CODE": bytes or hex text
  std::int64_t Lo = 0, Hi = 0;  // the range of an integer type
};
TFieldValueConversion FieldValueConversionOf(std::string_view typeName);
// VariantToFieldType with the conversion of typeName (typeName names it in messages).
core::Variant VariantToFieldType(const core::Variant& value, const TFieldValueConversion& conversion,
                                 std::string_view typeName);
// The same for a value the caller gives up: a value already of the type's kind is moved,
// not copied (a loader converting every value of many rows).
core::Variant VariantToFieldType(core::Variant&& value, const TFieldValueConversion& conversion,
                                 std::string_view typeName);
// True when VariantToFieldType answers value itself, unchanged (Null, Empty, or a value
// already of the type's kind and range), so a loader may keep it without the call.
bool FieldTypeKeepsValue(const core::Variant& value, const TFieldValueConversion& conversion);

// The empty value of the original database for a type: text ' ', numbers 0,
// Boolean false, dates/times 1872-01-01 00:00:00, CODE one zero byte; BLOB, MEMO and
// UNKNOWN have none (Null).
core::Variant EmptyValueOfFieldType(std::string_view typeName);

// Type tests.
bool IsTextDataType(std::string_view typeName);      // STRING, MEMO
bool IsIntegerDataType(std::string_view typeName);   // INTEGER, WORD, LARGEINT, BYTE
bool IsFloatDataType(std::string_view typeName);     // FLOAT
bool IsNumericDataType(std::string_view typeName);   // integer types and FLOAT
bool IsDateTimeDataType(std::string_view typeName);  // DATE, TIME, DATETIME
bool IsBooleanDataType(std::string_view typeName);   // BOOLEAN
bool IsCodeDataType(std::string_view typeName);      // CODE
bool IsLobDataType(std::string_view typeName);       // BLOB, MEMO

}  // namespace dataschema
