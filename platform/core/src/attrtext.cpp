/*
 * Turns the value attributes of an object into the text of one JSON object and back, and copies
 * them directly between two objects. Writing runs through ToJson and reading through FromJson;
 * both recurse into arrays, and a new kind of value needs a matching case in each. Dates and byte
 * arrays have no JSON type, so they travel as objects with a single marker key. Attributes that
 * hold objects are left out of the text and are not copied.
 */
#include "core/attrtext.h"

#include <nlohmann/json.hpp>

#include "core/exceptions.h"
#include "core/hex.h"

namespace core {

namespace {

using json = nlohmann::json;

const char* const kBadText = "Некорректный текст атрибутов";
const char* const kDateTimeKey = "DateTime";
const char* const kBytesKey = "Bytes";

// Empty and Null both become null, so an Empty value reads back as Null. An object handle inside
// an array also becomes null, which keeps the positions of the other items.
json ToJson(const Variant& value) {
  switch (value.Type()) {
    case VarType::Empty:
    case VarType::Null:
    case VarType::Object: return nullptr;
    case VarType::Boolean: return value.AsBool();
    case VarType::Int: return value.AsInt64();
    case VarType::Double: return value.AsDouble();
    case VarType::String: return value.AsString();
    // Noon of 2024-01-01 is written as {"DateTime":45292.5}.
    case VarType::DateTime: return json{{kDateTimeKey, value.AsDateTime()}};
    case VarType::Bytes: {
      return json{{kBytesKey, HexEncode(value.AsBytes(), THexCase::Lower)}};
    }
    case VarType::Array: {
      json items = json::array();
      for (const Variant& item : value.AsArray()) items.push_back(ToJson(item));
      return items;
    }
  }
  return nullptr;
}

Variant FromJson(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return Variant::Null();
    case json::value_t::boolean: return j.get<bool>();
    case json::value_t::number_integer: return j.get<std::int64_t>();
    // The parser gives non-negative integers this type, so 12 arrives here and -12 in the case
    // above.
    case json::value_t::number_unsigned: return static_cast<std::int64_t>(j.get<std::uint64_t>());
    case json::value_t::number_float: return j.get<double>();
    case json::value_t::string: return j.get<std::string>();
    case json::value_t::array: {
      VariantArray items;
      for (const json& item : j) items.push_back(FromJson(item));
      return Variant(std::move(items));
    }
    case json::value_t::object: {
      // The marker must be the only key and its value must have the right type; an object of
      // another shape is an error, not a guess.
      if (j.size() == 1 && j.contains(kDateTimeKey) && j[kDateTimeKey].is_number())
        return Variant::FromDateTime(j[kDateTimeKey].get<double>());
      if (j.size() == 1 && j.contains(kBytesKey) && j[kBytesKey].is_string()) {
        std::optional<Bytes> bytes = TryHexDecode(j[kBytesKey].get<std::string>());
        if (!bytes) throw EError(kBadText);
        return Variant(std::move(*bytes));
      }
      throw EError(kBadText);
    }
    default: throw EError(kBadText);
  }
}

}  // namespace

std::string WriteAttributesText(const TWBaseClass& object) {
  json all = json::object();
  for (const std::string& id : object.AttrIds())
    if (!object.get_AttrObject(id)) all[id] = ToJson(object.get_Attr(id));
  return all.empty() ? std::string() : all.dump();
}

void ReadAttributesText(const std::string& text, TWBaseClass& object) {
  if (text.empty()) return;
  // With exceptions turned off, malformed text parses to a discarded value. That is not an object
  // either, so one check covers both bad syntax and a wrong top-level type.
  const json all = json::parse(text, nullptr, false);
  if (!all.is_object()) throw EError(kBadText);
  std::vector<std::pair<std::string, Variant>> values;
  for (const auto& [id, value] : all.items()) values.emplace_back(id, FromJson(value));
  // Nothing is set unless the whole text reads.
  for (const auto& [id, value] : values) object.set_Attr(id, value);
}

// The first loop removes value attributes of the target that the source does not hold as values;
// the second adds or replaces the rest. AttrIds returns its own list, so deleting while looping
// does not disturb it.
void CopyValueAttributes(const TWBaseClass& from, TWBaseClass& to) {
  for (const std::string& id : to.AttrIds())
    if (!to.get_AttrObject(id) && (!from.HasAttr(id) || from.get_AttrObject(id))) to.DeleteAttr(id);
  for (const std::string& id : from.AttrIds())
    if (!from.get_AttrObject(id)) to.set_Attr(id, from.get_Attr(id));
}

}  // namespace core
