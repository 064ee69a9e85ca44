#include "dataschema/component_json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "component_store.h"
#include "core/datetime.h"
#include "core/format.h"
#include "dataschema/codevalue.h"

namespace dataschema {

namespace {

using Json = nlohmann::ordered_json;

// --- writer ---

Json FloatJson(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return v;
}

Json Typed(const char* type, Json value) {
  Json j = Json::object();
  j["type"] = type;
  j["value"] = std::move(value);
  return j;
}

Json VariantJson(const core::Variant& v, const std::string& bytesType) {
  switch (v.Type()) {
    case core::VarType::Empty: return Typed("EMPTY", nullptr);
    case core::VarType::Null: return Typed("NULL", nullptr);
    case core::VarType::Boolean: return Typed("BOOLEAN", v.AsBool());
    case core::VarType::Int: return Typed("INTEGER", v.AsInt64());
    case core::VarType::Double: return Typed("FLOAT", FloatJson(v.AsDouble()));
    case core::VarType::String: return Typed("STRING", v.AsString());
    case core::VarType::DateTime: return Typed("DATETIME", core::FormatIsoDateTime(v.AsDateTime()));
    case core::VarType::Bytes:
      return Typed(bytesType.empty() ? "BLOB" : bytesType.c_str(), BytesToHex(v.AsBytes()));
    case core::VarType::Array: {
      Json items = Json::array();
      for (const core::Variant& item : v.AsArray()) items.push_back(VariantJson(item, std::string()));
      return Typed("ARRAY", std::move(items));
    }
    case core::VarType::Object: throw EComponentWriteError("An object handle has no stored form");
  }
  return nullptr;
}

constexpr int kMaxWriteDepth = 256;

Json PropertiesJson(const TPersistentComponent& obj, const std::string& path, int depth) {
  if (depth > kMaxWriteDepth)
    throw EComponentWriteError("Sub-objects nested too deep in " + std::string(obj.ClassName()));
  Json props = Json::object();
  for (const TPropertyInfo* p : obj.ClassInfo().Properties()) {
    if (!IsPropertyStored(*p, obj)) continue;
    const std::string name = path + p->Name;
    switch (p->Kind) {
      case TPropertyKind::Integer:
      case TPropertyKind::Int64: props[p->Name] = p->GetOrdinal(obj); break;
      case TPropertyKind::Enumeration: props[p->Name] = EnumIdentifier(*p, obj, name); break;
      case TPropertyKind::Set: props[p->Name] = SetIdentifiers(*p, obj, name); break;
      case TPropertyKind::Boolean: props[p->Name] = p->GetOrdinal(obj) != 0; break;
      case TPropertyKind::Double: props[p->Name] = FloatJson(p->GetDouble(obj)); break;
      case TPropertyKind::String:
      case TPropertyKind::ComponentRef: props[p->Name] = p->GetString(obj); break;
      case TPropertyKind::StringList: props[p->Name] = p->GetStrings(obj); break;
      case TPropertyKind::Variant:
        props[p->Name] =
            VariantJson(p->GetVariant(obj), p->ValueTypeName ? p->ValueTypeName(obj) : std::string());
        break;
      case TPropertyKind::Binary: props[p->Name] = BytesToHex(p->GetBytes(obj)); break;
      case TPropertyKind::Object: {
        const TPersistentComponent* sub = p->GetObject(obj);
        if (!sub) break;
        Json subProps = PropertiesJson(*sub, name + ".", depth + 1);
        if (!subProps.empty()) props[p->Name] = std::move(subProps);
        break;
      }
    }
  }
  return props;
}

Json ComponentJson(const TPersistentComponent& c) {
  Json j = Json::object();
  j["class"] = c.ClassInfo().Name();
  if (!c.Name().empty()) j["name"] = c.Name();
  j["properties"] = PropertiesJson(c, std::string(), 0);
  Json children = Json::array();
  for (std::size_t i = 0; i < c.ComponentCount(); ++i) children.push_back(ComponentJson(*c.Components(i)));
  j["children"] = std::move(children);
  return j;
}

// --- reader ---

[[noreturn]] void Fail(const std::string& where, const std::string& problem) {
  throw EComponentReadError(core::Format("Invalid component JSON at %s: %s", {where, problem}));
}

// The deepest nesting of arrays and objects, found before parsing so that a hostile text
// cannot exhaust the stack of the parser or of the value's destructor.
int NestingDepth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

class JsonReader {
 public:
  explicit JsonReader(const TComponentReadOptions& options) : opt_(options) {}

  std::unique_ptr<TPersistentComponent> Component(const Json& j, int depth, const std::string& where) {
    if (depth > opt_.MaxDepth)
      Fail(where, core::Format("components nested deeper than %d", {opt_.MaxDepth}));
    if (!j.is_object()) Fail(where, "a component must be a JSON object");
    for (const auto& item : j.items()) {
      const std::string& key = item.key();
      if (key != "class" && key != "name" && key != "properties" && key != "children")
        Fail(where, core::Format("unknown key \"%s\"", {key}));
    }
    const auto cls = j.find("class");
    if (cls == j.end() || !cls->is_string()) Fail(where, "\"class\" text is missing");
    const std::string className = cls->get<std::string>();
    const TComponentClass* info = FindComponentClass(className);
    if (!info)
      throw EClassNotFound(core::Format("Class %s not found (component JSON at %s)", {className, where}));
    if (depth == 1 && opt_.RootClass && !info->InheritsFrom(*opt_.RootClass))
      throw EComponentReadError(core::Format("Invalid class typecast: the JSON holds a %s, not a %s",
                                             {info->Name(), opt_.RootClass->Name()}));
    std::unique_ptr<TPersistentComponent> obj = info->CreateInstance();
    const std::string here = where + "(" + className + ")";
    if (const auto name = j.find("name"); name != j.end()) {
      if (!name->is_string()) Fail(here, "\"name\" must be a text");
      obj->SetName(name->get<std::string>());
    }
    if (const auto props = j.find("properties"); props != j.end()) {
      if (!props->is_object()) Fail(here, "\"properties\" must be an object");
      Properties(*obj, *props, here, 1);
    }
    if (const auto children = j.find("children"); children != j.end()) {
      if (!children->is_array()) Fail(here, "\"children\" must be an array");
      for (std::size_t i = 0; i < children->size(); ++i)
        obj->InsertComponent(Component((*children)[i], depth + 1,
                                       here + ".children[" + std::to_string(i) + "]"));
    }
    return obj;
  }

 private:
  void Properties(TPersistentComponent& target, const Json& props, const std::string& where,
                  int level) {
    if (level > opt_.MaxDepth)
      Fail(where, core::Format("sub-objects nested deeper than %d", {opt_.MaxDepth}));
    for (const auto& item : props.items()) {
      const std::string path = where + "." + item.key();
      const TPropertyInfo* p = target.ClassInfo().FindProperty(item.key());
      if (!p) Fail(path, "no such property");
      Value(target, *p, item.value(), path, level);
    }
  }

  std::int64_t Integer(const Json& v, const std::string& where) {
    if (!v.is_number_integer()) Fail(where, "an integer was expected");
    if (v.is_number_unsigned() &&
        v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      Fail(where, "the integer exceeds 64 bits");
    return v.get<std::int64_t>();
  }

  double Float(const Json& v, const std::string& where) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
      const std::string s = v.get<std::string>();
      if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
      if (s == "Infinity") return std::numeric_limits<double>::infinity();
      if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
    }
    Fail(where, "a number was expected");
  }

  const std::string& Text(const Json& v, const std::string& where) {
    if (!v.is_string()) Fail(where, "a text was expected");
    return v.get_ref<const std::string&>();
  }

  core::Bytes Hex(const Json& v, const std::string& where) {
    const std::string& text = Text(v, where);
    try {
      return HexToBytes(text);
    } catch (const core::EWException& e) {
      Fail(where, e.what());
    }
  }

  std::vector<std::string> Texts(const Json& v, const std::string& where) {
    if (!v.is_array()) Fail(where, "a list of texts was expected");
    std::vector<std::string> items;
    for (const Json& item : v) items.push_back(Text(item, where));
    return items;
  }

  int Identifier(const TPropertyInfo& p, const Json& v, const std::string& where) {
    const std::string& ident = Text(v, where);
    const int index = p.IdentifierIndex(ident);
    if (index < 0) Fail(where, core::Format("%s is not one of the property's identifiers", {ident}));
    return index;
  }

  core::Variant TypedValue(const Json& j, const std::string& where, int depth) {
    if (depth > opt_.MaxDepth) Fail(where, core::Format("variant arrays nested deeper than %d", {opt_.MaxDepth}));
    if (!j.is_object()) Fail(where, "a typed value {\"type\":..., \"value\":...} was expected");
    for (const auto& item : j.items())
      if (item.key() != "type" && item.key() != "value")
        Fail(where, core::Format("unknown key \"%s\"", {item.key()}));
    const auto typeIt = j.find("type");
    if (typeIt == j.end() || !typeIt->is_string()) Fail(where, "\"type\" text is missing");
    const std::string& type = typeIt->get_ref<const std::string&>();
    static const Json kNull;
    const auto valueIt = j.find("value");
    const Json& v = valueIt == j.end() ? kNull : *valueIt;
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

  void Value(TPersistentComponent& obj, const TPropertyInfo& p, const Json& v,
             const std::string& where, int level) {
    switch (p.Kind) {
      case TPropertyKind::Integer: {
        const std::int64_t n = Integer(v, where);
        // 32-bit signed, or a Cardinal's unsigned value.
        if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::uint32_t>::max())
          Fail(where, "the integer exceeds 32 bits");
        return p.SetOrdinal(obj, n);
      }
      case TPropertyKind::Int64: return p.SetOrdinal(obj, Integer(v, where));
      case TPropertyKind::Enumeration: return p.SetOrdinal(obj, Identifier(p, v, where));
      case TPropertyKind::Set: {
        if (!v.is_array()) Fail(where, "a list of identifiers was expected");
        std::uint64_t mask = 0;
        for (const Json& item : v) mask |= std::uint64_t{1} << Identifier(p, item, where);
        return p.SetOrdinal(obj, static_cast<std::int64_t>(mask));
      }
      case TPropertyKind::Boolean:
        if (!v.is_boolean()) Fail(where, "true or false was expected");
        return p.SetOrdinal(obj, v.get<bool>() ? 1 : 0);
      case TPropertyKind::Double: return p.SetDouble(obj, Float(v, where));
      case TPropertyKind::String:
      case TPropertyKind::ComponentRef: return p.SetString(obj, Text(v, where));
      case TPropertyKind::StringList: return p.SetStrings(obj, Texts(v, where));
      case TPropertyKind::Variant: return p.SetVariant(obj, TypedValue(v, where, 1));
      case TPropertyKind::Binary: return p.SetBytes(obj, Hex(v, where));
      case TPropertyKind::Object: {
        if (!v.is_object()) Fail(where, "an object of properties was expected");
        TPersistentComponent* sub = p.GetObject(obj);
        if (!sub) Fail(where, "the component has no such sub-object");
        return Properties(*sub, v, where, level + 1);
      }
    }
  }

  const TComponentReadOptions& opt_;
};

void CallLoaded(TPersistentComponent& c) {
  for (std::size_t i = 0; i < c.ComponentCount(); ++i) CallLoaded(*c.Components(i));
  c.Loaded();
}

}  // namespace

std::string SerializeToJson(const TPersistentComponent& root) {
  return ComponentJson(root).dump();
}

std::unique_ptr<TPersistentComponent> DeserializeFromJson(std::string_view json,
                                                          const TComponentReadOptions& options) {
  core::Contract(options.MaxDepth >= 1 && options.MaxDepth <= 4096,
                 "component read depth must be 1..4096");
  // A component level takes at most four JSON levels (component, children, typed value,
  // array) plus the levels of its sub-objects and variant arrays.
  const int jsonLimit = 4 * options.MaxDepth + 8;
  if (NestingDepth(json, jsonLimit) > jsonLimit)
    Fail("the top", core::Format("JSON nested deeper than %d", {jsonLimit}));
  Json j;
  try {
    j = Json::parse(json.begin(), json.end());
  } catch (const Json::exception& e) {
    throw EComponentReadError(std::string("Invalid component JSON: ") + e.what());
  }
  JsonReader reader(options);
  std::unique_ptr<TPersistentComponent> root = reader.Component(j, 1, "root");
  CallLoaded(*root);
  return root;
}

}  // namespace dataschema
