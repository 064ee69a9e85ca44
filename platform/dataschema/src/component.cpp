/*
 * Describes component classes at run time, keeps components in owned trees and creates them by
 * class name. Each class description holds its own properties and a pointer to its parent, so
 * lookups and inheritance tests walk that chain upwards. Descriptions are compared by address and
 * the registry stores bare pointers, so a class needs one lasting description object. A class must
 * be registered before it can be created by name.
 */
#include "dataschema/component.h"

#include <algorithm>
#include <map>

#include "core/casefold.h"
#include "core/format.h"

namespace dataschema {

const char* PropertyKindName(TPropertyKind kind) {
  switch (kind) {
    case TPropertyKind::Integer: return "Integer";
    case TPropertyKind::Int64: return "Int64";
    case TPropertyKind::Enumeration: return "Enumeration";
    case TPropertyKind::Set: return "Set";
    case TPropertyKind::Boolean: return "Boolean";
    case TPropertyKind::Double: return "Double";
    case TPropertyKind::String: return "String";
    case TPropertyKind::StringList: return "StringList";
    case TPropertyKind::Variant: return "Variant";
    case TPropertyKind::Binary: return "Binary";
    case TPropertyKind::Object: return "Object";
    case TPropertyKind::ComponentRef: return "ComponentRef";
  }
  return "?";
}

// The index found here is what the JSON reader hands to SetOrdinal, or uses as the bit number in a
// set, so the order of Identifiers must follow the property's ordinals.
int TPropertyInfo::IdentifierIndex(std::string_view text) const {
  for (std::size_t i = 0; i < Identifiers.size(); ++i)
    if (core::SameTextLatin(Identifiers[i], text)) return static_cast<int>(i);
  return -1;
}

// --- TComponentClass ---

TComponentClass::TComponentClass(std::string name, const TComponentClass* parent, Factory create)
    : name_(std::move(name)), parent_(parent), create_(create) {
  core::Contract(!name_.empty() && name_.size() <= 255, "component class name must be 1..255 bytes");
}

// The walk starts at this class, so a class inherits from itself.
bool TComponentClass::InheritsFrom(const TComponentClass& other) const {
  for (const TComponentClass* c = this; c; c = c->parent_)
    if (c == &other) return true;
  return false;
}

std::unique_ptr<TPersistentComponent> TComponentClass::CreateInstance() const {
  if (!create_) throw EComponentError(core::Format("Cannot create an instance of the abstract class %s", {name_}));
  return create_();
}

static bool HasAccessors(const TPropertyInfo& p) {
  switch (p.Kind) {
    case TPropertyKind::Integer:
    case TPropertyKind::Int64:
    case TPropertyKind::Enumeration:
    case TPropertyKind::Set:
    case TPropertyKind::Boolean: return p.GetOrdinal && p.SetOrdinal;
    case TPropertyKind::Double: return p.GetDouble && p.SetDouble;
    case TPropertyKind::String:
    case TPropertyKind::ComponentRef: return p.GetString && p.SetString;
    case TPropertyKind::StringList: return p.GetStrings && p.SetStrings;
    case TPropertyKind::Variant: return p.GetVariant && p.SetVariant;
    case TPropertyKind::Binary: return p.GetBytes && p.SetBytes;
    // A sub-object is obtained from its owner and filled in place, never replaced, so a getter is
    // enough.
    case TPropertyKind::Object: return static_cast<bool>(p.GetObject);
  }
  return false;
}

TPropertyInfo& TComponentClass::AddProperty(TPropertyInfo info) {
  // The dot is reserved because the JSON writer joins a sub-object's name and its property's name
  // with one.
  core::Contract(!info.Name.empty() && info.Name.size() <= 255 && info.Name.find('.') == std::string::npos,
                 "property name must be 1..255 bytes without '.': " + info.Name);
  // The lookup covers the ancestors too, so a derived class cannot redeclare an inherited
  // property, which would make lookup by name ambiguous.
  core::Contract(FindProperty(info.Name) == nullptr,
                 core::Format("property %s.%s is declared twice", {name_, info.Name}));
  core::Contract(HasAccessors(info), core::Format("property %s.%s lacks accessors of its kind", {name_, info.Name}));
  const bool needsIdents = info.Kind == TPropertyKind::Enumeration || info.Kind == TPropertyKind::Set;
  core::Contract(!needsIdents || !info.Identifiers.empty(),
                 core::Format("property %s.%s has no identifiers", {name_, info.Name}));
  // A set travels as a 64-bit mask with one bit per identifier: index 63 takes the last bit and a
  // 65th identifier would have none.
  core::Contract(info.Kind != TPropertyKind::Set || info.Identifiers.size() <= 64,
                 core::Format("set property %s.%s has more than 64 identifiers", {name_, info.Name}));
  own_.push_back(std::move(info));
  return own_.back();
}

// Collects the chain from this class up to the root and then walks it backwards, so inherited
// properties come first and "Tag" precedes those of derived classes. The pointers lead into the
// class descriptions, so declare all properties before taking them.
std::vector<const TPropertyInfo*> TComponentClass::Properties() const {
  std::vector<const TComponentClass*> chain;
  for (const TComponentClass* c = this; c; c = c->parent_) chain.push_back(c);
  std::vector<const TPropertyInfo*> result;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const TPropertyInfo& p : (*it)->own_) result.push_back(&p);
  return result;
}

const TPropertyInfo* TComponentClass::FindProperty(std::string_view name) const {
  for (const TComponentClass* c = this; c; c = c->parent_)
    for (const TPropertyInfo& p : c->own_)
      if (core::SameTextLatin(p.Name, name)) return &p;
  return nullptr;
}

// --- TPersistentComponent ---

TPersistentComponent::TPersistentComponent() = default;

TPersistentComponent::~TPersistentComponent() {
  // Children go first (last to first), while this component is still whole.
  while (!children_.empty()) children_.pop_back();
}

const TComponentClass& TPersistentComponent::StaticClass() {
  // The lambda finishes the description, properties included, before the static is initialised, so
  // no caller meets a half-declared class. Later calls return the same object, which the address
  // comparisons depend on.
  static const TComponentClass cls = [] {
    TComponentClass c("TPersistentComponent", nullptr, &TComponentClass::Make<TPersistentComponent>);
    c.AddInteger("Tag", &TPersistentComponent::tag_, /*defaultZero=*/true);
    return c;
  }();
  return cls;
}

TPersistentComponent* TPersistentComponent::Components(std::size_t index) const {
  core::Contract(index < children_.size(),
                 core::Format("component index %d out of range (%d)",
                              {static_cast<std::int64_t>(index), static_cast<std::int64_t>(children_.size())}));
  return children_[index].get();
}

// Takes ownership even when it refuses: if CanOwn says no, the exception destroys the child
// together with the parameter.
TPersistentComponent& TPersistentComponent::InsertComponent(std::unique_ptr<TPersistentComponent> child) {
  core::Contract(child != nullptr, "InsertComponent: no component");
  core::Contract(child->owner_ == nullptr, "InsertComponent: the component already has an owner");
  // The child has no owner yet, so a cycle can arise only if it is this component or the root of
  // the tree this component sits in; walking up the owners finds both.
  for (const TPersistentComponent* o = this; o; o = o->owner_)
    core::Contract(o != child.get(), "InsertComponent: a component cannot own itself");
  if (!CanOwn(*child))
    throw EComponentError(core::Format("%s cannot own a component of class %s",
                                       {std::string(ClassName()), std::string(child->ClassName())}));
  child->owner_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

// Hands ownership back to the caller and keeps the order of the remaining children.
std::unique_ptr<TPersistentComponent> TPersistentComponent::ExtractComponent(TPersistentComponent* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [child](const auto& c) { return c.get() == child; });
  core::Contract(it != children_.end(), "ExtractComponent: not an owned component");
  // The pointer is moved out before the erase, which would otherwise destroy the component.
  std::unique_ptr<TPersistentComponent> result = std::move(*it);
  children_.erase(it);
  // InsertComponent accepts only a component without an owner, so this must be cleared before the
  // component can be placed elsewhere.
  result->owner_ = nullptr;
  return result;
}

// --- registry ---

namespace {

struct LatinLess {
  using is_transparent = void;
  // The same comparison decides uniqueness and lookup, so two names it treats as equal share one
  // registry entry. With is_transparent, find takes a string_view without building a std::string.
  bool operator()(std::string_view a, std::string_view b) const { return core::CompareTextLatin(a, b) < 0; }
};

std::map<std::string, const TComponentClass*, LatinLess>& Registry() {
  // Built on first use, so a class registered from another file's static initialiser finds the map
  // ready whatever the initialisation order.
  static std::map<std::string, const TComponentClass*, LatinLess> registry;
  return registry;
}

}  // namespace

void RegisterComponentClass(const TComponentClass& cls) {
  core::Contract(!cls.IsAbstract(), "an abstract class cannot be registered: " + cls.Name());
  auto& reg = Registry();
  auto it = reg.find(cls.Name());
  if (it != reg.end()) {
    // Registering the same description again changes nothing; a different one under an equal name
    // breaks the contract.
    core::Contract(it->second == &cls, "another component class is registered as " + cls.Name());
    return;
  }
  reg.emplace(cls.Name(), &cls);
}

void RegisterComponentClasses(std::initializer_list<const TComponentClass*> classes) {
  for (const TComponentClass* cls : classes) {
    core::Contract(cls != nullptr, "RegisterComponentClasses: no class");
    RegisterComponentClass(*cls);
  }
}

void UnregisterComponentClass(const TComponentClass& cls) {
  auto& reg = Registry();
  auto it = reg.find(cls.Name());
  // The address test keeps a class that was never registered from removing another one that holds
  // its name.
  if (it != reg.end() && it->second == &cls) reg.erase(it);
}

const TComponentClass* FindComponentClass(std::string_view name) {
  auto& reg = Registry();
  auto it = reg.find(name);
  return it == reg.end() ? nullptr : it->second;
}

std::unique_ptr<TPersistentComponent> CreateComponentByClassName(std::string_view name) {
  const TComponentClass* cls = FindComponentClass(name);
  // FindComponentClass answers nullptr for an unknown name; here that becomes an exception, so the
  // caller never gets a null component for that reason.
  if (!cls) throw EClassNotFound(core::Format("Class %s not found", {std::string(name)}));
  return cls->CreateInstance();
}

}  // namespace dataschema
