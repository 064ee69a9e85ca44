// Helpers shared by the factory units of the stored form.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "dataschema/component.h"
#include "sqlmodel/sqlobject.h"

namespace stmtree::store {

// The node as class T; a node of another class fails a contract naming it.
template <class T>
const T& NodeAs(const TSqlObject& node) {
  auto* typed = dynamic_cast<const T*>(&node);
  core::Contract(typed != nullptr, node.ClassName());
  return *typed;
}
template <class T>
T& NodeAs(TSqlObject& node) {
  auto* typed = dynamic_cast<T*>(&node);
  core::Contract(typed != nullptr, node.ClassName());
  return *typed;
}

// The class metadata of a concrete factory F.
template <class F>
dataschema::TComponentClass ConcreteClass(const char* name, const dataschema::TComponentClass& parent) {
  return dataschema::TComponentClass(name, &parent, &dataschema::TComponentClass::Make<F>);
}

// The node tree of a factory tree read from a stored form: the root must be a query-tree
// factory (EInvalidCast otherwise); Loaded() runs on every node, children first.
std::unique_ptr<TSqlObject> BuildTreeFromFactories(std::unique_ptr<dataschema::TPersistentComponent> root);

// Identifiers of the stored enumerations, in declaration order.
extern const std::vector<std::string> kBooleanOpIds;
extern const std::vector<std::string> kComparisonIds;
extern const std::vector<std::string> kCodeComparisonIds;
extern const std::vector<std::string> kJoinTypeIds;
extern const std::vector<std::string> kOrderDirectionIds;
extern const std::vector<std::string> kUnionTypeIds;
extern const std::vector<std::string> kTransactionCommandIds;
extern const std::vector<std::string> kParamTypeIds;

}  // namespace stmtree::store

// An abstract factory class without own properties.
#define STORE_DEFINE_ABSTRACT(Factory, Parent)                                                 \
  const ::dataschema::TComponentClass& Factory::StaticClass() {                                \
    static const ::dataschema::TComponentClass cls(#Factory, &Parent::StaticClass(), nullptr); \
    return cls;                                                                                \
  }

#define STORE_DEFINE_INSTANCE_CLASS(Factory, Node) \
  const TSqlClassInfo& Factory::GetInstanceClass() const { return Node::ClassInfo; }

// A concrete factory class without own properties.
#define STORE_DEFINE_SIMPLE(Factory, Parent, Node)                                 \
  const ::dataschema::TComponentClass& Factory::StaticClass() {                    \
    static const ::dataschema::TComponentClass cls =                               \
        ::stmtree::store::ConcreteClass<Factory>(#Factory, Parent::StaticClass()); \
    return cls;                                                                    \
  }                                                                                \
  STORE_DEFINE_INSTANCE_CLASS(Factory, Node)
