/*
 * Turns query trees into trees of storable factories and back. BuildFrom copies a node's
 * properties and makes a child factory for each sub-item; CreateInstance walks the components the
 * other way and rebuilds the nodes. A registry keyed by node class picks the factory class, so
 * registration has to come before any conversion. InitializeStoredForm fills the registry and
 * installs an application event handler through which other code can ask for a factory;
 * FinalizeStoredForm undoes both once its calls balance those of the former.
 */
#include "sqlmodel/store_factory.h"

#include <map>

#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "store/store_factories.h"

namespace stmtree {

using dataschema::TComponentClass;
using dataschema::TPersistentComponent;

// ---- TSqlObjectFactory ------------------------------------------------------------------

const TComponentClass& TSqlObjectFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TSqlObjectFactory", &TPersistentComponent::StaticClass(), nullptr);
    c.AddString("Id", &TSqlObjectFactory::Id);
    return c;
  }();
  return cls;
}

bool TSqlObjectFactory::IsNeedInsertAsChild(const TPersistentComponent&) const { return true; }

// CreateInstance depends on this limit: it casts components to TSqlObjectFactory without a check.
bool TSqlObjectFactory::CanOwn(const TPersistentComponent& child) const {
  return child.InheritsFrom(TSqlObjectFactory::StaticClass());
}

void TSqlObjectFactory::DoBuildFactory(const TSqlObject& node) { Id = node.get_Id(); }

void TSqlObjectFactory::DoBuildInstance(TSqlObject& node) const { node.set_Id(Id); }

std::unique_ptr<TSqlObject> TSqlObjectFactory::NewInstance() const {
  return std::unique_ptr<TSqlObject>(GetInstanceClass().NewInstance());
}

void TSqlObjectFactory::BuildFrom(const TSqlObject& node) {
  DoBuildFactory(node);
  // Recurses through the whole subtree in sub-item order. A null sub-item or one of an
  // unregistered class fails a contract here, so a tree is not stored with gaps.
  for (const TSqlObject* child : node.get_SubItems()) CreateSqlObjectFactory(*this, child);
}

std::unique_ptr<TSqlObject> TSqlObjectFactory::CreateInstance() const {
  std::unique_ptr<TSqlObject> node = NewInstance();
  DoBuildInstance(*node);
  for (std::size_t i = 0; i < ComponentCount(); ++i) {
    const TPersistentComponent* component = Components(i);
    // Overrides can keep a component out of the child list by returning false.
    if (!IsNeedInsertAsChild(*component)) continue;
    // CanOwn admits factories only.
    node->InsertItem(static_cast<const TSqlObjectFactory*>(component)->CreateInstance());
  }
  return node;
}

// ---- registry ---------------------------------------------------------------------------

namespace {

// Created on first use, so registration works during static initialisation too.
std::map<const TSqlClassInfo*, const TComponentClass*>& Registry() {
  static std::map<const TSqlClassInfo*, const TComponentClass*> registry;
  return registry;
}

}  // namespace

void RegisterSqlObjectFactory(const TSqlClassInfo* nodeClass, const TComponentClass* factoryClass) {
  core::Contract(nodeClass != nullptr, "RegisterSqlObjectFactory: класс узла не задан");
  core::Contract(factoryClass != nullptr, nodeClass->Name);
  core::Contract(factoryClass->InheritsFrom(TSqlObjectFactory::StaticClass()) && !factoryClass->IsAbstract(),
                 factoryClass->Name());
  dataschema::RegisterComponentClass(*factoryClass);
  // Registering a node class again replaces its factory class.
  Registry()[nodeClass] = factoryClass;
}

void RegisterSqlObjectFactories(const std::vector<TSqlObjectFactoryPair>& pairs) {
  for (const TSqlObjectFactoryPair& pair : pairs) RegisterSqlObjectFactory(pair.first, pair.second);
}

void UnregisterSqlObjectFactory(const TSqlClassInfo* nodeClass) {
  auto it = Registry().find(nodeClass);
  if (it == Registry().end()) return;
  // Must precede the erase, which invalidates the iterator.
  dataschema::UnregisterComponentClass(*it->second);
  Registry().erase(it);
}

const TComponentClass* FindSqlObjectFactoryClass(const TSqlClassInfo& nodeClass) {
  // Looks up the exact class: a descendant of a registered node class is not found through its
  // parent.
  auto it = Registry().find(&nodeClass);
  return it == Registry().end() ? nullptr : it->second;
}

// Returns null for a null node or an unregistered class of the root; an unregistered class deeper
// in the tree still fails the contract in BuildFrom.
std::unique_ptr<TSqlObjectFactory> TryCreateSqlObjectFactory(const TSqlObject* obj) {
  if (!obj) return nullptr;
  const TComponentClass* cls = FindSqlObjectFactoryClass(obj->GetClass());
  if (!cls) return nullptr;
  // Registration admits concrete factory classes only.
  std::unique_ptr<TSqlObjectFactory> factory(static_cast<TSqlObjectFactory*>(cls->CreateInstance().release()));
  factory->BuildFrom(*obj);
  return factory;
}

std::unique_ptr<TSqlObjectFactory> CreateSqlObjectFactory(const TSqlObject* obj) {
  core::Contract(obj != nullptr, "CreateSqlObjectFactory: узел не задан");
  std::unique_ptr<TSqlObjectFactory> factory = TryCreateSqlObjectFactory(obj);
  core::ContractFmt(factory != nullptr, "Для класса %s не зарегистрирована фабрика хранения", {obj->ClassName()});
  return factory;
}

TSqlObjectFactory* CreateSqlObjectFactory(TPersistentComponent& owner, const TSqlObject* obj) {
  std::unique_ptr<TSqlObjectFactory> factory = CreateSqlObjectFactory(obj);
  // Taken before the move empties the pointer. The owner holds the factory from then on, and the
  // result is a borrowed pointer.
  TSqlObjectFactory* raw = factory.get();
  owner.InsertComponent(std::move(factory));
  return raw;
}

// ---- application event ------------------------------------------------------------------

const char* const evCreatePersistenceFactory = "7YHRG8KTI";

void TCreatePersistenceFactoryData::SetFactory(std::unique_ptr<TPersistentComponent> factory) {
  // Factory is a plain pointer for the reader of the answer; ownership goes to Owner if there is
  // one, otherwise to Unowned.
  Factory = factory.get();
  if (!factory) return;
  if (Owner)
    Owner->InsertComponent(std::move(factory));
  else
    Unowned = std::move(factory);
}

namespace {

// Answers for query-tree nodes and lets the event go on to other packages' handlers.
void CreatePersistenceFactoryHandler(void*, core::TComEvent& event) {
  auto* data = event.DataAs<TCreatePersistenceFactoryData>();
  if (!data) return;
  // An object that is not a query node gives null here, and the event is left unanswered.
  auto* node = dynamic_cast<const TSqlObject*>(data->Object);
  if (std::unique_ptr<TSqlObjectFactory> factory = TryCreateSqlObjectFactory(node))
    data->SetFactory(std::move(factory));
}

int& InitCount() {
  static int count = 0;
  return count;
}

}  // namespace

void InitializeStoredForm() {
  // Counts nested calls: after two calls the count is 2, the first FinalizeStoredForm lowers it to
  // 1 and returns, and the second reaches 0 and cleans up.
  if (InitCount()++ > 0) return;
  RegisterSqlObjectFactories(StandardSqlObjectFactories());
  core::InstallAppEventHandler(evCreatePersistenceFactory, core::ProcToEventHandler(&CreatePersistenceFactoryHandler));
}

void FinalizeStoredForm() {
  // A surplus call finds zero and returns without making the count negative.
  if (InitCount() == 0 || --InitCount() > 0) return;
  core::RemoveAppEventHandler(evCreatePersistenceFactory, core::ProcToEventHandler(&CreatePersistenceFactoryHandler));
  for (const TSqlObjectFactoryPair& pair : StandardSqlObjectFactories()) UnregisterSqlObjectFactory(pair.first);
}

}  // namespace stmtree
