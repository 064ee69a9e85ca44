// The persistence factories of query trees: one streamable component per node, whose
// published properties are the node's stored fields and whose owned components are the
// factories of the node's children, in order. The binary ("TPF0") and JSON codecs of the
// component model write and read them; CreateInstance turns a factory tree back into
// nodes.
//
// The registry maps a node class (exact class, no inheritance) to its factory class. It is
// filled by InitializeStoredForm(), which also installs the application-event handler
// "7YHRG8KTI" through which other packages are asked for the factories of their objects.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dataschema/component.h"
#include "sqlmodel/sqlobject.h"

namespace stmtree {

// Base of every query-tree factory. Published: "Id" (the node's role id).
class TSqlObjectFactory : public dataschema::TPersistentComponent {
 public:
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }

  // The node class this factory builds.
  virtual const TSqlClassInfo& GetInstanceClass() const = 0;
  // Whether an owned component becomes a child node (true except for helper components
  // such as the value factory of a parameter).
  virtual bool IsNeedInsertAsChild(const dataschema::TPersistentComponent& component) const;

  // Copies the node's stored fields (DoBuildFactory), then creates one owned factory per
  // child of the node, in child order. A child without a factory fails a contract.
  void BuildFrom(const TSqlObject& node);
  // A new node tree (owned by the caller): the node, its stored fields (DoBuildInstance),
  // then the nodes of the owned factories inserted as children. A child the node refuses
  // passes the node's error on; nothing leaks. Loaded() is not called here.
  std::unique_ptr<TSqlObject> CreateInstance() const;

  std::string Id;

 protected:
  virtual void DoBuildFactory(const TSqlObject& node);
  virtual void DoBuildInstance(TSqlObject& node) const;
  // A new node of GetInstanceClass(); classes whose fields only a constructor sets
  // override it.
  virtual std::unique_ptr<TSqlObject> NewInstance() const;
  // Only factories can be owned.
  bool CanOwn(const dataschema::TPersistentComponent& child) const override;
};

// --- registry -------------------------------------------------------------------------

using TSqlObjectFactoryPair = std::pair<const TSqlClassInfo*, const dataschema::TComponentClass*>;

// Adds the pair to the registry and registers the factory class with the component class
// registry, so that the stream readers can create it by name. A nil class, a factory
// class that is not a concrete TSqlObjectFactory fail a contract naming the class.
void RegisterSqlObjectFactory(const TSqlClassInfo* nodeClass, const dataschema::TComponentClass* factoryClass);
void RegisterSqlObjectFactories(const std::vector<TSqlObjectFactoryPair>& pairs);
// Removes the pair of a node class and unregisters its factory class.
void UnregisterSqlObjectFactory(const TSqlClassInfo* nodeClass);
// The factory class registered for exactly this node class, or nullptr.
const dataschema::TComponentClass* FindSqlObjectFactoryClass(const TSqlClassInfo& nodeClass);

// The factory tree of obj, or nullptr for a nil object or a class without a factory.
std::unique_ptr<TSqlObjectFactory> TryCreateSqlObjectFactory(const TSqlObject* obj);
// The same; a nil object or a class without a factory fails a contract.
std::unique_ptr<TSqlObjectFactory> CreateSqlObjectFactory(const TSqlObject* obj);
// The same, owned by owner (appended to its components); returns the factory.
TSqlObjectFactory* CreateSqlObjectFactory(dataschema::TPersistentComponent& owner, const TSqlObject* obj);

// --- application event "7YHRG8KTI": create the persistence factory of an object ----------

extern const char* const evCreatePersistenceFactory;  // "7YHRG8KTI"

// Payload of evCreatePersistenceFactory. A handler that makes a factory hands it to
// SetFactory: it is appended to Owner's components when there is an owner, otherwise
// kept in Unowned for the sender.
struct TCreatePersistenceFactoryData {
  const core::TWBaseClass* Object = nullptr;                  // the object to persist
  dataschema::TPersistentComponent* Owner = nullptr;          // owner of the factory, or null
  dataschema::TPersistentComponent* Factory = nullptr;        // the result (out)
  std::unique_ptr<dataschema::TPersistentComponent> Unowned;  // the result without owner

  void SetFactory(std::unique_ptr<dataschema::TPersistentComponent> factory);
};

// --- start-up -------------------------------------------------------------------------

// Registers the 52 factories of the query-tree nodes and installs the event handler
// (counted: a second call only counts). FinalizeStoredForm undoes it on the last call.
void InitializeStoredForm();
void FinalizeStoredForm();

}  // namespace stmtree
