/*
 * Converts query trees to and from the component model's text and byte forms, and parameter lists
 * to and from a compact separated text. A tree is written by making its factory tree and handing
 * that to the component writer. Reading goes the other way: the component reader yields a factory
 * tree, BuildTreeFromFactories turns it into nodes, and the nodes are then told that loading is
 * over. Parameter lists bypass the factories and are joined and split directly here.
 */
#include "sqlmodel/store_sqlobjecttostring.h"

#include "core/exceptions.h"
#include "core/format.h"
#include "core/strutils.h"
#include "dataschema/component_stream.h"
#include "dataschema/variant_serializer.h"
#include "sqlmodel/enums.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/params.h"
#include "sqlmodel/store_factory.h"
#include "sqlmodel/values.h"
#include "store/store_internal.h"

namespace stmtree {

namespace {

// Lists the subtree with each node after all of its descendants, so for a root with children A and
// B the order is A, B, root. The list only borrows the nodes.
void CollectPostOrder(TSqlObject* node, TSqlObjectArray& list) {
  for (TSqlObject* child : node->get_SubItems()) CollectPostOrder(child, list);
  list.push_back(node);
}

dataschema::TComponentReadOptions ReadOptions() {
  dataschema::TComponentReadOptions options;
  // The same limit bounds the text, byte and JSON readers, which protects the recursive walks over
  // the tree from unbounded depth.
  options.MaxDepth = kStoredTreeMaxDepth;
  return options;
}

}  // namespace

namespace store {

// Takes ownership of the factory tree, which is released on return; the caller owns the returned
// nodes. The root must not be null, since the error message asks it for its class name.
std::unique_ptr<TSqlObject> BuildTreeFromFactories(std::unique_ptr<dataschema::TPersistentComponent> root) {
  auto* factory = dynamic_cast<const TSqlObjectFactory*>(root.get());
  if (!factory)
    throw EInvalidCast(core::Format("Invalid class typecast: %s is not %s", {root->ClassName(), "TSqlObjectFactory"}));
  std::unique_ptr<TSqlObject> node = factory->CreateInstance();
  TSqlObjectArray nodes;
  // The whole tree has to exist before this point, because DoLoaded receives the complete list at
  // once, with children ahead of their parents.
  CollectPostOrder(node.get(), nodes);
  DoLoaded(nodes);
  return node;
}

}  // namespace store

// The factory tree is a temporary that lives until the end of the full expression, long enough for
// the writer to finish.
std::string SqlObjectToString(const TSqlObject* node) {
  return dataschema::WriteComponentToString(*CreateSqlObjectFactory(node));
}

core::Bytes SqlObjectToBytes(const TSqlObject* node) {
  return dataschema::WriteComponentToBytes(*CreateSqlObjectFactory(node));
}

std::unique_ptr<TSqlObject> StringToSqlObject(std::string_view text) {
  return store::BuildTreeFromFactories(dataschema::ReadComponentFromString(text, ReadOptions()));
}

std::unique_ptr<TSqlObject> BytesToSqlObject(const core::Bytes& bytes) {
  return store::BuildTreeFromFactories(dataschema::ReadComponentFromBytes(bytes, ReadOptions()));
}

// ---- parameters ---------------------------------------------------------------------------

namespace {

// An item has the form name;type;direction;value, and items are joined by "/", so two parameters
// give n1;t1;d1;v1/n2;t2;d2;v2.
constexpr const char* kItemSeparator = "/";
constexpr const char* kFieldSeparator = ";";

// A field that would split its item or the list cannot be written.
void CheckField(const std::string& field, const char* what, const std::string& name) {
  if (field.find_first_of("/;") != std::string::npos)
    throw core::EWException(
        core::Format("Параметр запроса %s не сохраняется: %s содержит символ \"/\" или \";\"", {name, what}));
}

}  // namespace

// A null list and a list without parameters both give an empty text, which StringToParams reads
// back as null.
std::string ParamsToString(const TQueryParams* params) {
  if (!params) return std::string();
  std::string result;
  bool first = true;
  for (const TQueryParam* p : params->GetEnumerator()) {
    // Only parameters that carry a value can be stored; another kind stops the whole write with
    // EInvalidCast instead of being left out.
    auto* param = dynamic_cast<const TParamWithValue*>(p);
    if (!param)
      throw EInvalidCast(core::Format("Invalid class typecast: %s is not %s", {p->ClassName(), "TParamWithValue"}));
    const std::string& name = param->get_ParameterName();
    const std::string type = param->get_ValueType();
    CheckField(name, "имя", name);
    CheckField(type, "тип значения", name);
    if (!first) result += kItemSeparator;
    first = false;
    result += name + kFieldSeparator + type + kFieldSeparator + ParamTypeToString[param->get_ParamType()] +
              kFieldSeparator + dataschema::TVariantSerializer::Serialize(param->get_Value());
  }
  return result;
}

std::unique_ptr<TQueryParams> StringToParams(std::string_view text) {
  if (text.empty()) return nullptr;
  auto params = std::make_unique<TQueryParams>();
  const std::vector<std::string> items = core::Split(std::string(text), kItemSeparator);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::vector<std::string> fields = core::Split(items[i], kFieldSeparator);
    // The direction and value are taken by position, so the count must be exact. The message
    // counts items from 1: a bad entry at index 1 is reported as number 2.
    if (fields.size() != 4)
      throw core::EWException(
          core::Format("Неверная запись параметра запроса № %d: ожидается 4 поля через \";\", получено %d",
                       {static_cast<int>(i + 1), static_cast<int>(fields.size())}));
    const std::string& name = fields[0];
    const std::string& type = fields[1];
    const TParamType direction = DecodeParamType(fields[2]);
    // The variant text itself tells Null from Empty, so the type field is not needed to decide
    // between them.
    const core::Variant value = dataschema::TVariantSerializer::Deserialize(fields[3]);
    // Null and Empty are kept as they are (the value setter would turn a Null of type
    // "UNKNOWN" into Empty).
    std::unique_ptr<TValueConst> constant = value.IsNull()    ? TValueConst::CreateNull(type)
                                            : value.IsEmpty() ? TValueConst::CreateEmpty(type)
                                                              : std::make_unique<TValueConst>(value, type);
    params->AddQueryParam(name, std::move(constant), direction);
  }
  return params;
}

}  // namespace stmtree
