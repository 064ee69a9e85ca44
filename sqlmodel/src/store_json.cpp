// The JSON form of query trees. The component model's JSON codec writes and reads the
// factory tree; the value of a constant, a serialised variant text in the factory, is
// turned into a typed JSON value on the way out and back on the way in.
#include "sqlmodel/store_json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/casefold.h"
#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/codevalue.h"
#include "dataschema/component_json.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/variant_serializer.h"
#include "sqlmodel/store_factories.h"
#include "sqlmodel/store_sqlobjecttostring.h"
#include "store_internal.h"

namespace stmtree {

namespace {

using Json = nlohmann::ordered_json;

// Does not return, which lets VariantOf end a branch with it and needs no value after the call.
// The place is a path such as root.children[0].Value[2].
[[noreturn]] void Fail(const std::string& where, const std::string& problem) {
  throw dataschema::EComponentReadError(
      core::Format("Invalid query-tree JSON at %s: %s", {where, problem}));
}

// ---- typed values -----------------------------------------------------------------------

Json Typed(const char* type, Json value) {
  Json j = Json::object();
  j["type"] = type;
  j["value"] = std::move(value);
  return j;
}

// JSON numbers cannot express NaN or the infinities, and the library would dump them as null, so
// they travel as texts that the FLOAT branch of VariantOf recognises.
Json FloatJson(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return v;
}

// Wraps a variant as a type name and a value. bytesType names only a Bytes value at this level,
// because the variant alone does not tell code from blob.
Json TypedJson(const core::Variant& v, const char* bytesType) {
  switch (v.Type()) {
    case core::VarType::Empty: return Typed("EMPTY", nullptr);
    case core::VarType::Null: return Typed("NULL", nullptr);
    case core::VarType::Boolean: return Typed("BOOLEAN", v.AsBool());
    case core::VarType::Int: return Typed("INTEGER", v.AsInt64());
    case core::VarType::Double: return Typed("FLOAT", FloatJson(v.AsDouble()));
    case core::VarType::String: return Typed("STRING", v.AsString());
    case core::VarType::DateTime: return Typed("DATETIME", core::FormatIsoDateTime(v.AsDateTime()));
    case core::VarType::Bytes: return Typed(bytesType, dataschema::BytesToHex(v.AsBytes()));
    case core::VarType::Array: {
      Json items = Json::array();
      // The constant's value type describes the array as a whole, so bytes inside it are named
      // BLOB. Nothing is lost on reading, since VariantOf decodes BLOB and CODE alike.
      for (const core::Variant& item : v.AsArray()) items.push_back(TypedJson(item, "BLOB"));
      return Typed("ARRAY", std::move(items));
    }
    case core::VarType::Object: break;
  }
  // Reached only for an object handle, as the other cases return; an array holding one fails too,
  // through the recursion.
  throw dataschema::EComponentWriteError("An object handle has no stored form");
}

const std::string& TextOf(const Json& v, const std::string& where) {
  if (!v.is_string()) Fail(where, "a text was expected");
  return v.get_ref<const std::string&>();
}

// The inverse of TypedJson, but wider: it also takes BYTE, MEMO, DATE and TIME, which TypedJson
// does not write, so a MEMO comes back out as STRING. Type names must match exactly, including
// case. Each failure names the path in where.
core::Variant VariantOf(const Json& j, const std::string& where, int depth) {
  // The constant's value starts at depth 1 and each array adds one, so the recursion ends even for
  // hostile nesting.
  if (depth > kStoredTreeMaxDepth) Fail(where, "variant arrays nested too deep");
  if (!j.is_object()) Fail(where, "a typed value {\"type\":..., \"value\":...} was expected");
  for (const auto& item : j.items())
    if (item.key() != "type" && item.key() != "value")
      Fail(where, core::Format("unknown key \"%s\"", {item.key()}));
  const auto typeIt = j.find("type");
  if (typeIt == j.end() || !typeIt->is_string()) Fail(where, "\"type\" text is missing");
  const std::string& type = typeIt->get_ref<const std::string&>();
  static const Json kNull;
  const auto valueIt = j.find("value");
  // A missing "value" counts as JSON null. So {"type":"NULL"} is complete, while
  // {"type":"INTEGER"} fails its own check below.
  const Json& v = valueIt == j.end() ? kNull : *valueIt;
  // EMPTY and NULL do not look at the value, so one given beside them is ignored.
  if (type == "EMPTY") return core::Variant();
  if (type == "NULL") return core::Variant::Null();
  if (type == "BOOLEAN") {
    if (!v.is_boolean()) Fail(where, "true or false was expected");
    return core::Variant(v.get<bool>());
  }
  if (type == "INTEGER" || type == "BYTE") {
    // The parser keeps non-negative integers as unsigned, and is_number_integer() is true for
    // those as well, hence the second test: -5 is taken here and 5 below.
    if (v.is_number_integer() && !v.is_number_unsigned()) return core::Variant(v.get<long long>());
    // The bound is checked before the cast so that a large number cannot wrap to a negative one:
    // 9223372036854775807 passes and 9223372036854775808 fails. A number written as 5.0 is a float
    // and fails too.
    if (v.is_number_unsigned() &&
        v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return core::Variant(static_cast<long long>(v.get<std::uint64_t>()));
    Fail(where, "a 64-bit integer was expected");
  }
  if (type == "FLOAT") {
    // Integers are welcome here, so 3 becomes 3.0.
    if (v.is_number()) return core::Variant(v.get<double>());
    if (v == "NaN") return core::Variant(std::numeric_limits<double>::quiet_NaN());
    if (v == "Infinity") return core::Variant(std::numeric_limits<double>::infinity());
    if (v == "-Infinity") return core::Variant(-std::numeric_limits<double>::infinity());
    Fail(where, "a number was expected");
  }
  if (type == "STRING" || type == "MEMO") return core::Variant(TextOf(v, where));
  // Parsing a date or hex text may throw an error that knows nothing of its place in the document;
  // the handlers below add the path.
  try {
    if (type == "DATETIME" || type == "DATE" || type == "TIME")
      return core::Variant::FromDateTime(core::ParseStorageDateTime(TextOf(v, where)));
    if (type == "BLOB" || type == "CODE") return core::Variant(dataschema::HexToBytes(TextOf(v, where)));
  } catch (const dataschema::EComponentReadError&) {
    // TextOf has already named the place, so its error goes on unchanged and the path is not added
    // twice.
    throw;
  } catch (const core::EWException& e) {
    Fail(where, e.what());
  }
  // Handled outside the try block because the elements report failures with their own index in the
  // path.
  if (type == "ARRAY") {
    if (!v.is_array()) Fail(where, "a list of typed values was expected");
    core::VariantArray items;
    for (std::size_t i = 0; i < v.size(); ++i)
      items.push_back(VariantOf(v[i], where + "[" + std::to_string(i) + "]", depth + 1));
    return core::Variant(std::move(items));
  }
  Fail(where, core::Format("unknown value type \"%s\"", {type}));
}

// ---- walking the component JSON ---------------------------------------------------------

bool IsConstantFactory(const Json& component) {
  // A component without a class text, or with a class that is not registered, is simply not a
  // constant here; rejecting it is left to the component reader.
  const auto it = component.find("class");
  if (it == component.end() || !it->is_string()) return false;
  const dataschema::TComponentClass* cls =
      dataschema::FindComponentClass(it->get_ref<const std::string&>());
  // Factories derived from TValueConstFactory count as well.
  return cls && cls->InheritsFrom(TValueConstFactory::StaticClass());
}

// Returns a pointer into the component itself, so callers can replace the value in place. It is
// null when there is no properties object or no Value in it.
Json* ValueProperty(Json& component) {
  auto props = component.find("properties");
  if (props == component.end() || !props->is_object()) return nullptr;
  auto value = props->find("Value");
  return value == props->end() ? nullptr : &*value;
}

// Calls fn on every component object of the tree (the readers check the rest).
template <class Fn>
void ForEachComponent(Json& component, const std::string& where, int depth, Fn&& fn) {
  if (!component.is_object()) return;
  if (depth > kStoredTreeMaxDepth)
    Fail(where, core::Format("components nested deeper than %d", {kStoredTreeMaxDepth}));
  // fn runs before "children" is looked up, so the lookup sees the component as fn left it and no
  // iterator is held across the change.
  fn(component, where);
  auto children = component.find("children");
  if (children == component.end() || !children->is_array()) return;
  for (std::size_t i = 0; i < children->size(); ++i)
    ForEachComponent((*children)[i], where + ".children[" + std::to_string(i) + "]", depth + 1, fn);
}

// An absent or non-text ValueType gives an empty text, not an error.
std::string ValueTypeOf(const Json& component) {
  const auto props = component.find("properties");
  if (props == component.end() || !props->is_object()) return {};
  const auto type = props->find("ValueType");
  return type != props->end() && type->is_string() ? type->get<std::string>() : std::string();
}

}  // namespace

// Works in three steps: the component codec writes the factory tree, the text is parsed again, and
// the constants' variant texts are replaced by typed values before the final dump.
std::string SerializeToJson(const TSqlObject* node) {
  std::unique_ptr<TSqlObjectFactory> factory = CreateSqlObjectFactory(node);
  Json j;
  try {
    j = Json::parse(dataschema::SerializeToJson(*factory));
  } catch (const Json::exception& e) {  // a text that is not UTF-8
    throw dataschema::EComponentWriteError(std::string("The query tree has no JSON form: ") + e.what());
  }
  ForEachComponent(j, "root", 1, [](Json& component, const std::string&) {
    if (!IsConstantFactory(component)) return;
    Json* value = ValueProperty(component);
    if (!value || !value->is_string()) return;
    // Decides only the name written for bytes; the hex digits are the same for CODE and BLOB.
    const bool isCode = core::SameText(ValueTypeOf(component), dataschema::kFieldTypeCode);
    *value = TypedJson(dataschema::TVariantSerializer::Deserialize(value->get<std::string>()),
                       isCode ? "CODE" : "BLOB");
  });
  // dump() needs its own handler because the texts unpacked from the variants were not part of the
  // earlier parse.
  try {
    return j.dump();
  } catch (const Json::exception& e) {  // a text that is not UTF-8
    throw dataschema::EComponentWriteError(std::string("The query tree has no JSON form: ") + e.what());
  }
}

// Mirrors SerializeToJson: typed values must become variant texts again before the component
// reader sees the document, as that is the form the constant's factory stores.
std::unique_ptr<TSqlObject> DeserializeSqlObjectFromJson(std::string_view json) {
  // The same bound as the component reader's: a component level takes a few JSON levels.
  const int jsonLimit = 4 * kStoredTreeMaxDepth + 8;
  Json j;
  try {
    j = Json::parse(json.begin(), json.end(), [jsonLimit](int depth, Json::parse_event_t, Json&) {
      // Checked during parsing, before the tree walk begins. With a maximum of 100 levels the
      // limit would be 4 * 100 + 8 = 408.
      if (depth > jsonLimit) throw dataschema::EComponentReadError(core::Format(
                                 "Invalid query-tree JSON: nested deeper than %d", {jsonLimit}));
      // Returning false would make the parser drop the element.
      return true;
    });
  } catch (const Json::exception& e) {
    throw dataschema::EComponentReadError(std::string("Invalid query-tree JSON: ") + e.what());
  }
  ForEachComponent(j, "root", 1, [](Json& component, const std::string& where) {
    if (!IsConstantFactory(component)) return;
    Json* value = ValueProperty(component);
    // A Value that is already a text therefore passes through as it stands.
    if (!value || !value->is_object()) return;  // the component reader judges the rest
    *value = dataschema::TVariantSerializer::Serialize(VariantOf(*value, where + ".Value", 1));
  });
  dataschema::TComponentReadOptions options;
  options.MaxDepth = kStoredTreeMaxDepth;
  std::string text;
  try {
    text = j.dump();
  } catch (const Json::exception& e) {
    throw dataschema::EComponentReadError(std::string("Invalid query-tree JSON: ") + e.what());
  }
  return store::BuildTreeFromFactories(dataschema::DeserializeFromJson(text, options));
}

}  // namespace stmtree
