// The typed-value JSON of a variant ({"type":"CODE","value":"0A1B"}, ISO dates, exact
// 64-bit integers, floats with "NaN" and "Infinity") and the checked readers of JSON
// scalars, shared by the component JSON codec and the codecs that embed typed values.
// A detail header: it brings in <nlohmann/json.hpp>, so include it from .cpp files only.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "core/variant.h"

namespace dataschema {

using TOrderedJson = nlohmann::ordered_json;

// A float as JSON: a number, or "NaN", "Infinity" or "-Infinity".
TOrderedJson FloatToJson(double value);
// A variant as a typed value. Its "type" is valueType (a value-type name of the dictionary,
// any letter case) when the value holds the Variant kind of that type, otherwise the name
// of the value's own kind: "BOOLEAN", "INTEGER", "FLOAT", "STRING", "DATETIME", "BLOB";
// always "NULL", "EMPTY" and "ARRAY" (whose items carry their own kinds). An object handle
// raises EComponentWriteError.
TOrderedJson VariantToTypedJson(const core::Variant& value, const std::string& valueType);

// Checked reading of JSON values. Every refusal is an EComponentReadError
// "Invalid <subject> at <where>: <problem>".
class TJsonValueReader {
 public:
  // subject names the text in messages ("component JSON"); typed values may nest arrays
  // maxDepth levels deep.
  TJsonValueReader(const char* subject, int maxDepth) : subject_(subject), maxDepth_(maxDepth) {}

  [[noreturn]] void Fail(const std::string& where, const std::string& problem) const;
  std::int64_t Integer(const TOrderedJson& v, const std::string& where) const;
  double Float(const TOrderedJson& v, const std::string& where) const;
  const std::string& Text(const TOrderedJson& v, const std::string& where) const;
  core::Bytes Hex(const TOrderedJson& v, const std::string& where) const;
  // A typed value back as a variant; depth is the array level of j (1 at the top). The
  // type is "NULL", "EMPTY", "ARRAY" or a value-type name of the dictionary in upper case,
  // read as the Variant kind of that type ("UNKNOWN": by the JSON value's own kind).
  core::Variant TypedValue(const TOrderedJson& j, const std::string& where, int depth) const;

 private:
  core::Variant ValueOfKind(const TOrderedJson& v, core::VarType kind, const std::string& where) const;

  const char* subject_;
  int maxDepth_;
};

}  // namespace dataschema
