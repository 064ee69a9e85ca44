// The JSON form of query trees. The component model's JSON codec writes and reads the
// factory tree; the value of a constant, a serialised variant text in the factory, is
// turned into a typed JSON value on the way out and back on the way in.
#include "sqlmodel/store_json.h"

#include "core/format.h"
#include "dataschema/component_json.h"
#include "dataschema/component_json_values.h"
#include "dataschema/variant_serializer.h"
#include "store/store_factories.h"
#include "sqlmodel/store_sqlobjecttostring.h"
#include "store/store_internal.h"

namespace stmtree {

namespace {

using Json = dataschema::TOrderedJson;

const dataschema::TJsonValueReader& ValueReader() {
  static const dataschema::TJsonValueReader reader("query-tree JSON", kStoredTreeMaxDepth);
  return reader;
}

[[noreturn]] void Fail(const std::string& where, const std::string& problem) { ValueReader().Fail(where, problem); }

// ---- walking the component JSON ---------------------------------------------------------

bool IsConstantFactory(const Json& component) {
  const auto it = component.find("class");
  if (it == component.end() || !it->is_string()) return false;
  const dataschema::TComponentClass* cls = dataschema::FindComponentClass(it->get_ref<const std::string&>());
  return cls && cls->InheritsFrom(TValueConstFactory::StaticClass());
}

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
  if (depth > kStoredTreeMaxDepth) Fail(where, core::Format("components nested deeper than %d", {kStoredTreeMaxDepth}));
  fn(component, where);
  auto children = component.find("children");
  if (children == component.end() || !children->is_array()) return;
  for (std::size_t i = 0; i < children->size(); ++i)
    ForEachComponent((*children)[i], where + ".children[" + std::to_string(i) + "]", depth + 1, fn);
}

std::string ValueTypeOf(const Json& component) {
  const auto props = component.find("properties");
  if (props == component.end() || !props->is_object()) return {};
  const auto type = props->find("ValueType");
  return type != props->end() && type->is_string() ? type->get<std::string>() : std::string();
}

}  // namespace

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
    // The constant's own value type names the value where it fits the value's kind.
    *value = dataschema::VariantToTypedJson(dataschema::TVariantSerializer::Deserialize(value->get<std::string>()),
                                            ValueTypeOf(component));
  });
  try {
    return j.dump();
  } catch (const Json::exception& e) {  // a text that is not UTF-8
    throw dataschema::EComponentWriteError(std::string("The query tree has no JSON form: ") + e.what());
  }
}

std::unique_ptr<TSqlObject> DeserializeSqlObjectFromJson(std::string_view json) {
  // The same bound as the component reader's: a component level takes a few JSON levels.
  const int jsonLimit = 4 * kStoredTreeMaxDepth + 8;
  Json j;
  try {
    j = Json::parse(json.begin(), json.end(), [jsonLimit](int depth, Json::parse_event_t, Json&) {
      if (depth > jsonLimit)
        throw dataschema::EComponentReadError(
            core::Format("Invalid query-tree JSON: nested deeper than %d", {jsonLimit}));
      return true;
    });
  } catch (const Json::exception& e) {
    throw dataschema::EComponentReadError(std::string("Invalid query-tree JSON: ") + e.what());
  }
  ForEachComponent(j, "root", 1, [](Json& component, const std::string& where) {
    if (!IsConstantFactory(component)) return;
    Json* value = ValueProperty(component);
    if (!value || !value->is_object()) return;  // the component reader judges the rest
    *value = dataschema::TVariantSerializer::Serialize(ValueReader().TypedValue(*value, where + ".Value", 1));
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
