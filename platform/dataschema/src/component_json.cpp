/*
 * Writes a component tree as JSON text and rebuilds the tree from such text, driven in both
 * directions by the property tables of the classes. Reading first measures the nesting, then
 * parses, creates each component through the class registry, sets its properties and inserts its
 * finished children. The Loaded calls come last, once the whole tree stands. A failure on the way
 * raises an exception, and the part built so far is destroyed. A new property kind needs a case in
 * both the writer and the reader.
 */
#include "dataschema/component_json.h"

#include <cstdint>
#include <limits>

#include "component_store.h"
#include "core/format.h"
#include "dataschema/codevalue.h"
#include "dataschema/component_json_values.h"

namespace dataschema {

namespace {

using Json = TOrderedJson;

const char* const kSubject = "component JSON";

// --- writer ---

Json PropertiesJson(const TPersistentComponent& obj, const std::string& path, int depth) {
  // Depth grows by one per sub-object, so a getter that leads back to an outer object ends in this
  // error and not in endless recursion.
  if (depth > kMaxWriteDepth)
    throw EComponentWriteError("Sub-objects nested too deep in " + std::string(obj.ClassName()));
  Json props = Json::object();
  for (const TPropertyInfo* p : obj.ClassInfo().Properties()) {
    // The reader sets only the properties it finds in the text, so one left out here keeps the
    // value its component is created with.
    if (!IsPropertyStored(*p, obj)) continue;
    const std::string name = path + p->Name;
    switch (p->Kind) {
      case TPropertyKind::Integer:
      case TPropertyKind::Int64: props[p->Name] = p->GetOrdinal(obj); break;
      case TPropertyKind::Enumeration: props[p->Name] = EnumIdentifier(*p, obj, name); break;
      case TPropertyKind::Set: props[p->Name] = SetIdentifiers(*p, obj, name); break;
      case TPropertyKind::Boolean: props[p->Name] = p->GetOrdinal(obj) != 0; break;
      case TPropertyKind::Double: props[p->Name] = FloatToJson(p->GetDouble(obj)); break;
      case TPropertyKind::String:
      case TPropertyKind::ComponentRef: props[p->Name] = p->GetString(obj); break;
      case TPropertyKind::StringList: props[p->Name] = p->GetStrings(obj); break;
      case TPropertyKind::Variant:
        props[p->Name] =
            VariantToTypedJson(p->GetVariant(obj), p->ValueTypeName ? p->ValueTypeName(obj) : std::string());
        break;
      case TPropertyKind::Binary: props[p->Name] = BytesToHex(p->GetBytes(obj)); break;
      case TPropertyKind::Object: {
        const TPersistentComponent* sub = p->GetObject(obj);
        if (!sub) break;
        Json subProps = PropertiesJson(*sub, name + ".", depth + 1);
        // A sub-object that is absent or has nothing stored gets no key at all, and the reader
        // then leaves it alone.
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
  // The name is written only when there is one, while "properties" and "children" appear even when
  // empty. The reader requires only "class".
  if (!c.Name().empty()) j["name"] = c.Name();
  j["properties"] = PropertiesJson(c, std::string(), 0);
  Json children = Json::array();
  for (std::size_t i = 0; i < c.ComponentCount(); ++i) children.push_back(ComponentJson(*c.Components(i)));
  j["children"] = std::move(children);
  return j;
}

// --- reader ---

[[noreturn]] void Fail(const std::string& where, const std::string& problem) {
  // Borrows the value reader's Fail so that errors in structure and in values read alike; the
  // depth of 0 plays no part in it.
  TJsonValueReader(kSubject, 0).Fail(where, problem);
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
      // Skips the character after a backslash, so an escaped quote does not end the string.
      // Brackets inside strings are not counted: {"a":"[["} has depth 1.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      // Stops at the first excess, so a result above the limit means only that the text is too
      // deep: with limit 8, the ninth open bracket returns 9.
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      // Surplus closing brackets take the count below zero, but such text is not valid JSON and
      // the parser refuses it.
      --depth;
    }
  }
  return deepest;
}

class JsonReader {
 public:
  // The options are kept by reference and must outlive the reader.
  explicit JsonReader(const TComponentReadOptions& options) : opt_(options), values_(kSubject, options.MaxDepth) {}

  // Reads one component with its subtree; the root has depth 1. The where text grows on the way
  // down, as in root(X).children[0], so that an error names its place.
  std::unique_ptr<TPersistentComponent> Component(const Json& j, int depth, const std::string& where) {
    if (depth > opt_.MaxDepth) Fail(where, core::Format("components nested deeper than %d", {opt_.MaxDepth}));
    if (!j.is_object()) Fail(where, "a component must be a JSON object");
    // Unknown keys are refused up front, since a misspelt "children" would otherwise drop a
    // subtree unnoticed.
    for (const auto& item : j.items()) {
      const std::string& key = item.key();
      if (key != "class" && key != "name" && key != "properties" && key != "children")
        Fail(where, core::Format("unknown key \"%s\"", {key}));
    }
    const auto cls = j.find("class");
    if (cls == j.end() || !cls->is_string()) Fail(where, "\"class\" text is missing");
    const std::string className = cls->get<std::string>();
    const TComponentClass* info = FindComponentClass(className);
    if (!info) throw EClassNotFound(core::Format("Class %s not found (component JSON at %s)", {className, where}));
    // Only the root is held to RootClass, and before it is created; which children are allowed is
    // decided by CanOwn inside InsertComponent.
    if (depth == 1 && opt_.RootClass && !info->InheritsFrom(*opt_.RootClass))
      throw EComponentReadError(core::Format("Invalid class typecast: the JSON holds a %s, not a %s",
                                             {info->Name(), opt_.RootClass->Name()}));
    std::unique_ptr<TPersistentComponent> obj = info->CreateInstance();
    const std::string here = where + "(" + className + ")";
    if (const auto name = j.find("name"); name != j.end()) {
      if (!name->is_string()) Fail(here, "\"name\" must be a text");
      obj->SetName(name->get<std::string>());
    }
    // Properties are set before the children are inserted, so a setter cannot count on finding
    // children. The sub-object level starts again at 1 for each component.
    if (const auto props = j.find("properties"); props != j.end()) {
      if (!props->is_object()) Fail(here, "\"properties\" must be an object");
      Properties(*obj, *props, here, 1);
    }
    if (const auto children = j.find("children"); children != j.end()) {
      if (!children->is_array()) Fail(here, "\"children\" must be an array");
      // A child is complete with its own children before it is inserted, so it has no owner while
      // its properties are being set.
      for (std::size_t i = 0; i < children->size(); ++i)
        obj->InsertComponent(Component((*children)[i], depth + 1, here + ".children[" + std::to_string(i) + "]"));
    }
    return obj;
  }

 private:
  void Properties(TPersistentComponent& target, const Json& props, const std::string& where, int level) {
    if (level > opt_.MaxDepth) Fail(where, core::Format("sub-objects nested deeper than %d", {opt_.MaxDepth}));
    for (const auto& item : props.items()) {
      const std::string path = where + "." + item.key();
      const TPropertyInfo* p = target.ClassInfo().FindProperty(item.key());
      if (!p) Fail(path, "no such property");
      Value(target, *p, item.value(), path, level);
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

  void Value(TPersistentComponent& obj, const TPropertyInfo& p, const Json& v, const std::string& where, int level) {
    switch (p.Kind) {
      // Accepts -2147483648 to 4294967295. The number is passed on as read, so -1 and 4294967295
      // still differ when they reach the setter.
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
        // Identifiers with indexes 0 and 2 give 1 + 4 = 5, and a repeated identifier sets the same
        // bit again. AddProperty caps a set at 64 identifiers, which keeps the shift below 64.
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
      case TPropertyKind::Variant: return p.SetVariant(obj, values_.TypedValue(v, where, 1));
      case TPropertyKind::Binary: return p.SetBytes(obj, Hex(v, where));
      case TPropertyKind::Object: {
        if (!v.is_object()) Fail(where, "an object of properties was expected");
        TPersistentComponent* sub = p.GetObject(obj);
        // The reader fills sub-objects but does not create them, so the getter must already return
        // one after CreateInstance and the setters that ran earlier.
        if (!sub) Fail(where, "the component has no such sub-object");
        return Properties(*sub, v, where, level + 1);
      }
    }
  }

  std::int64_t Integer(const Json& v, const std::string& where) const { return values_.Integer(v, where); }
  double Float(const Json& v, const std::string& where) const { return values_.Float(v, where); }
  const std::string& Text(const Json& v, const std::string& where) const { return values_.Text(v, where); }
  core::Bytes Hex(const Json& v, const std::string& where) const { return values_.Hex(v, where); }

  const TComponentReadOptions& opt_;
  TJsonValueReader values_;
};

// Goes bottom up: when a component's Loaded runs, those of all its children have already run.
void CallLoaded(TPersistentComponent& c) {
  for (std::size_t i = 0; i < c.ComponentCount(); ++i) CallLoaded(*c.Components(i));
  c.Loaded();
}

}  // namespace

std::string SerializeToJson(const TPersistentComponent& root) { return ComponentJson(root).dump(); }

std::unique_ptr<TPersistentComponent> DeserializeFromJson(std::string_view json, const TComponentReadOptions& options) {
  core::Contract(options.MaxDepth >= 1 && options.MaxDepth <= 4096, "component read depth must be 1..4096");
  // A component level takes at most four JSON levels (component, children, typed value,
  // array) plus the levels of its sub-objects and variant arrays.
  const int jsonLimit = 4 * options.MaxDepth + 8;
  // With MaxDepth 10 the limit is 48, and a 49th open level is refused before the parser starts.
  if (NestingDepth(json, jsonLimit) > jsonLimit)
    Fail("the top", core::Format("JSON nested deeper than %d", {jsonLimit}));
  Json j;
  try {
    // Parser exceptions become EComponentReadError, so callers need not know the JSON library's
    // own types.
    j = Json::parse(json.begin(), json.end());
  } catch (const Json::exception& e) {
    throw EComponentReadError(std::string("Invalid component JSON: ") + e.what());
  }
  JsonReader reader(options);
  std::unique_ptr<TPersistentComponent> root = reader.Component(j, 1, "root");
  // Runs after the whole tree is built, so Loaded sees properties, owners and children in place
  // throughout.
  CallLoaded(*root);
  return root;
}

}  // namespace dataschema
