#include "dataschema/component_json_values.h"

#include <cmath>
#include <limits>

#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/codevalue.h"
#include "dataschema/component.h"

namespace dataschema {

namespace {

TOrderedJson Typed(const char* type, TOrderedJson value) {
  TOrderedJson j = TOrderedJson::object();
  j["type"] = type;
  j["value"] = std::move(value);
  return j;
}

}  // namespace

TOrderedJson FloatToJson(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return v;
}

TOrderedJson VariantToTypedJson(const core::Variant& v, const std::string& bytesType) {
  switch (v.Type()) {
    case core::VarType::Empty: return Typed("EMPTY", nullptr);
    case core::VarType::Null: return Typed("NULL", nullptr);
    case core::VarType::Boolean: return Typed("BOOLEAN", v.AsBool());
    case core::VarType::Int: return Typed("INTEGER", v.AsInt64());
    case core::VarType::Double: return Typed("FLOAT", FloatToJson(v.AsDouble()));
    case core::VarType::String: return Typed("STRING", v.AsString());
    case core::VarType::DateTime: return Typed("DATETIME", core::FormatIsoDateTime(v.AsDateTime()));
    case core::VarType::Bytes:
      return Typed(bytesType.empty() ? "BLOB" : bytesType.c_str(), BytesToHex(v.AsBytes()));
    case core::VarType::Array: {
      TOrderedJson items = TOrderedJson::array();
      for (const core::Variant& item : v.AsArray()) items.push_back(VariantToTypedJson(item, std::string()));
      return Typed("ARRAY", std::move(items));
    }
    case core::VarType::Object: break;
  }
  throw EComponentWriteError("An object handle has no stored form");
}

void TJsonValueReader::Fail(const std::string& where, const std::string& problem) const {
  throw EComponentReadError(core::Format("Invalid %s at %s: %s", {std::string(subject_), where, problem}));
}

std::int64_t TJsonValueReader::Integer(const TOrderedJson& v, const std::string& where) const {
  if (!v.is_number_integer()) Fail(where, "an integer was expected");
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    Fail(where, "the integer exceeds 64 bits");
  return v.get<std::int64_t>();
}

double TJsonValueReader::Float(const TOrderedJson& v, const std::string& where) const {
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
  return v.get_ref<const std::string&>();
}

core::Bytes TJsonValueReader::Hex(const TOrderedJson& v, const std::string& where) const {
  const std::string& text = Text(v, where);
  try {
    return HexToBytes(text);
  } catch (const core::EWException& e) {
    Fail(where, e.what());
  }
}

core::Variant TJsonValueReader::TypedValue(const TOrderedJson& j, const std::string& where, int depth) const {
  if (depth > maxDepth_) Fail(where, core::Format("variant arrays nested deeper than %d", {maxDepth_}));
  if (!j.is_object()) Fail(where, "a typed value {\"type\":..., \"value\":...} was expected");
  for (const auto& item : j.items())
    if (item.key() != "type" && item.key() != "value") Fail(where, core::Format("unknown key \"%s\"", {item.key()}));
  const auto typeIt = j.find("type");
  if (typeIt == j.end() || !typeIt->is_string()) Fail(where, "\"type\" text is missing");
  const std::string& type = typeIt->get_ref<const std::string&>();
  static const TOrderedJson kNull;
  const auto valueIt = j.find("value");
  const TOrderedJson& v = valueIt == j.end() ? kNull : *valueIt;
  if (type == "EMPTY") return core::Variant();
  if (type == "NULL") return core::Variant::Null();
  if (type == "BOOLEAN") {
    if (!v.is_boolean()) Fail(where, "true or false was expected");
    return core::Variant(v.get<bool>());
  }
  if (type == "INTEGER" || type == "BYTE") return core::Variant(static_cast<long long>(Integer(v, where)));
  if (type == "FLOAT") return core::Variant(Float(v, where));
  if (type == "STRING" || type == "MEMO") return core::Variant(Text(v, where));
  if (type == "DATETIME" || type == "DATE" || type == "TIME") {
    const std::string& text = Text(v, where);
    try {
      return core::Variant::FromDateTime(core::ParseStorageDateTime(text));
    } catch (const core::EWException& e) {
      Fail(where, e.what());
    }
  }
  if (type == "BLOB" || type == "CODE") return core::Variant(Hex(v, where));
  if (type == "ARRAY") {
    if (!v.is_array()) Fail(where, "a list of typed values was expected");
    core::VariantArray items;
    for (std::size_t i = 0; i < v.size(); ++i)
      items.push_back(TypedValue(v[i], where + "[" + std::to_string(i) + "]", depth + 1));
    return core::Variant(std::move(items));
  }
  Fail(where, core::Format("unknown value type \"%s\"", {type}));
}

}  // namespace dataschema
