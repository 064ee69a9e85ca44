/*
 * Converts single values between variants and JSON, and checks each JSON value's kind before
 * taking it. A variant becomes an object with "type" and "value", where the type name selects how
 * the value is read back, since JSON alone cannot tell a date from a text or bytes from a string.
 * Arrays nest such objects and recurse in both directions. Reading errors all leave through Fail,
 * which adds the subject and the place.
 */
#include "dataschema/component_json_values.h"

#include <cmath>
#include <limits>

#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/codevalue.h"
#include "dataschema/component.h"
#include "dataschema/fieldtypes.h"

namespace dataschema {

namespace {

TOrderedJson Typed(const char* type, TOrderedJson value) {
  TOrderedJson j = TOrderedJson::object();
  j["type"] = type;
  j["value"] = std::move(value);
  return j;
}

// The dictionary's own spelling of a value-type name given in any letter case; nullptr
// for a text that is no value-type name.
const char* CanonicalTypeName(std::string_view name) {
  static const char* const kNames[] = {kFieldTypeString,  kFieldTypeInteger, kFieldTypeWord, kFieldTypeLargeInt,
                                       kFieldTypeFloat,   kFieldTypeDate,    kFieldTypeTime, kFieldTypeDateTime,
                                       kFieldTypeBoolean, kFieldTypeBlob,    kFieldTypeMemo, kFieldTypeCode,
                                       kFieldTypeByte,    kFieldTypeUnknown};
  for (const char* known : kNames)
    if (FieldTypeIDIs(name, {known})) return known;
  return nullptr;
}

}  // namespace

TOrderedJson FloatToJson(double v) {
  // JSON has no number for NaN or the infinities, so they travel as three texts that Float turns
  // back. All NaN values come back as the quiet NaN.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return v;
}

TOrderedJson VariantToTypedJson(const core::Variant& v, const std::string& valueType) {
  // The value's own type name, when it names the kind the value holds.
  const char* named = nullptr;
  // The caller's type name is kept only if its kind equals the kind actually held. A name of kind
  // Int beside a String value is dropped for kFieldTypeString, because the reader would otherwise
  // expect an integer and refuse the text.
  if (const char* canonical = CanonicalTypeName(valueType); canonical && VariantTypeOfFieldType(canonical) == v.Type())
    named = canonical;
  auto type = [named](const char* ofKind) { return named ? named : ofKind; };
  switch (v.Type()) {
    case core::VarType::Empty: return Typed("EMPTY", nullptr);
    case core::VarType::Null: return Typed("NULL", nullptr);
    case core::VarType::Boolean: return Typed(type(kFieldTypeBoolean), v.AsBool());
    case core::VarType::Int: return Typed(type(kFieldTypeInteger), v.AsInt64());
    case core::VarType::Double: return Typed(type(kFieldTypeFloat), FloatToJson(v.AsDouble()));
    case core::VarType::String: return Typed(type(kFieldTypeString), v.AsString());
    case core::VarType::DateTime: return Typed(type(kFieldTypeDateTime), core::FormatIsoDateTime(v.AsDateTime()));
    case core::VarType::Bytes: return Typed(type(kFieldTypeBlob), BytesToHex(v.AsBytes()));
    case core::VarType::Array: {
      TOrderedJson items = TOrderedJson::array();
      // Items are passed no type name, so each is labelled by its own kind.
      for (const core::Variant& item : v.AsArray()) items.push_back(VariantToTypedJson(item, std::string()));
      return Typed("ARRAY", std::move(items));
    }
    case core::VarType::Object: break;
  }
  throw EComponentWriteError("An object handle has no stored form");
}

void TJsonValueReader::Fail(const std::string& where, const std::string& problem) const {
  // Always throws, and callers rely on it: Float, for one, has no return after its last Fail.
  throw EComponentReadError(core::Format("Invalid %s at %s: %s", {std::string(subject_), where, problem}));
}

std::int64_t TJsonValueReader::Integer(const TOrderedJson& v, const std::string& where) const {
  if (!v.is_number_integer()) Fail(where, "an integer was expected");
  // Tested before the conversion, which would turn larger numbers negative: 9223372036854775807
  // passes and 9223372036854775808 is refused.
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    Fail(where, "the integer exceeds 64 bits");
  return v.get<std::int64_t>();
}

double TJsonValueReader::Float(const TOrderedJson& v, const std::string& where) const {
  // Whole numbers are accepted as well, so 5 reads as 5.0; other than numbers, only the three
  // texts of FloatToJson pass.
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (s == "Infinity") return std::numeric_limits<double>::infinity();
    if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  }
  Fail(where, "a number was expected");
}

const std::string& TJsonValueReader::Text(const TOrderedJson& v, const std::string& where) const {
  if (!v.is_string()) Fail(where, "a text was expected");
  // The reference points into v, so the JSON value must outlive its use.
  return v.get_ref<const std::string&>();
}

core::Bytes TJsonValueReader::Hex(const TOrderedJson& v, const std::string& where) const {
  const std::string& text = Text(v, where);
  try {
    return HexToBytes(text);
  } catch (const core::EWException& e) {
    // Raises the decoder's message again with the place in the JSON added.
    Fail(where, e.what());
  }
}

core::Variant TJsonValueReader::TypedValue(const TOrderedJson& j, const std::string& where, int depth) const {
  // Depth counts nested arrays only, from 1 at the property's own value, and bounds the recursion
  // below.
  if (depth > maxDepth_) Fail(where, core::Format("variant arrays nested deeper than %d", {maxDepth_}));
  if (!j.is_object()) Fail(where, "a typed value {\"type\":..., \"value\":...} was expected");
  for (const auto& item : j.items())
    if (item.key() != "type" && item.key() != "value") Fail(where, core::Format("unknown key \"%s\"", {item.key()}));
  const auto typeIt = j.find("type");
  if (typeIt == j.end() || !typeIt->is_string()) Fail(where, "\"type\" text is missing");
  const std::string& type = typeIt->get_ref<const std::string&>();
  static const TOrderedJson kNull;
  const auto valueIt = j.find("value");
  // A missing "value" is treated as JSON null. "EMPTY" and "NULL" ignore the value, "ARRAY" and
  // the definite kinds refuse null, and an undetermined kind reads it as Null.
  const TOrderedJson& v = valueIt == j.end() ? kNull : *valueIt;
  if (type == "EMPTY") return core::Variant();
  if (type == "NULL") return core::Variant::Null();
  if (type == "ARRAY") {
    if (!v.is_array()) Fail(where, "a list of typed values was expected");
    core::VariantArray items;
    for (std::size_t i = 0; i < v.size(); ++i)
      items.push_back(TypedValue(v[i], where + "[" + std::to_string(i) + "]", depth + 1));
    return core::Variant(std::move(items));
  }
  // A value-type name of the dictionary, written as the writer writes it.
  const char* canonical = CanonicalTypeName(type);
  // The lookup ignores letter case but this comparison does not, so a known name in different case
  // is refused too.
  if (!canonical || type != canonical) Fail(where, core::Format("unknown value type \"%s\"", {type}));
  return ValueOfKind(v, VariantTypeOfFieldType(type), where);
}

// Reads v strictly as the given kind, with no conversion from text to number or from 0 and 1 to
// Boolean. A kind without a case of its own falls through to the choice by JSON kind.
core::Variant TJsonValueReader::ValueOfKind(const TOrderedJson& v, core::VarType kind, const std::string& where) const {
  switch (kind) {
    case core::VarType::Boolean:
      if (!v.is_boolean()) Fail(where, "true or false was expected");
      return core::Variant(v.get<bool>());
    case core::VarType::Int: return core::Variant(static_cast<long long>(Integer(v, where)));
    case core::VarType::Double: return core::Variant(Float(v, where));
    case core::VarType::String: return core::Variant(Text(v, where));
    case core::VarType::DateTime: {
      const std::string& text = Text(v, where);
      try {
        return core::Variant::FromDateTime(core::ParseStorageDateTime(text));
      } catch (const core::EWException& e) {
        Fail(where, e.what());
      }
    }
    case core::VarType::Bytes: return core::Variant(Hex(v, where));
    default: break;
  }
  // "UNKNOWN": a value whose type is not determined is read by its JSON kind.
  if (v.is_null()) return core::Variant::Null();
  // Each of these calls passes a kind that has its own case above, so the recursion goes one step
  // and ends.
  if (v.is_boolean()) return ValueOfKind(v, core::VarType::Boolean, where);
  // Must precede the general number test, which integers also satisfy: 5 becomes an Int and 5.5 a
  // Double.
  if (v.is_number_integer()) return ValueOfKind(v, core::VarType::Int, where);
  if (v.is_number()) return ValueOfKind(v, core::VarType::Double, where);
  // With no type to go by, a text stays a String, even one that looks like a date, hex bytes or
  // "NaN".
  if (v.is_string()) return ValueOfKind(v, core::VarType::String, where);
  Fail(where, "a JSON null, true, false, number or text was expected");
}

}  // namespace dataschema
