// The persistent component model: components with an owner and ordered owned children,
// per-class tables of published properties, and a registry that creates classes by name.
// The binary ("TPF0") and JSON codecs in component_stream.h / component_json.h read and
// write every class through these tables.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/exceptions.h"
#include "core/variant.h"
#include "core/wbase.h"

namespace dataschema {

class TPersistentComponent;

// Ownership, registry and property-table errors that a caller can meet at run time.
class EComponentError : public core::EWException {
 public:
  using core::EWException::EWException;
  const char* ClassName() const override { return "EComponentError"; }
};

// A stored component (binary or JSON) that cannot be read: corrupt, truncated, or naming
// classes, properties or values that do not exist.
class EComponentReadError : public EComponentError {
 public:
  using EComponentError::EComponentError;
  const char* ClassName() const override { return "EReadError"; }
};

// A class name of a stored component that is not registered.
class EClassNotFound : public EComponentReadError {
 public:
  using EComponentReadError::EComponentReadError;
  const char* ClassName() const override { return "EClassNotFound"; }
};

// A component that cannot be written (a value with no stored form).
class EComponentWriteError : public EComponentError {
 public:
  using EComponentError::EComponentError;
  const char* ClassName() const override { return "EWriteError"; }
};

enum class TPropertyKind : std::uint8_t {
  Integer,  // 32-bit signed (a Cardinal is stored as its 32-bit pattern)
  Int64,
  Enumeration,  // index into Identifiers; stored as the identifier
  Set,          // bit mask over Identifiers (at most 64); stored as the identifiers
  Boolean,
  Double,
  String,      // UTF-8 text
  StringList,  // stored as the sub-property "<Name>.Strings"
  Variant,
  Binary,        // a defined property holding bytes
  Object,        // a sub-object owned by the component; its properties are stored as "<Name>.<Sub>"
  ComponentRef,  // a reference to a component, stored as an identifier (its name)
};

const char* PropertyKindName(TPropertyKind kind);

// One published property of a class. Only the accessors of the property's kind are set:
// ordinal kinds (Integer, Int64, Enumeration, Set, Boolean) use GetOrdinal/SetOrdinal,
// String and ComponentRef use GetString/SetString, and so on.
struct TPropertyInfo {
  std::string Name;
  TPropertyKind Kind = TPropertyKind::Integer;
  std::vector<std::string> Identifiers;  // Enumeration, Set

  // Written only when not zero / not empty even for kinds that are always written
  // (Integer, Enumeration, Set, Boolean): the property's default is zero.
  bool DefaultZero = false;
  // "Store it?": when set, decides instead of the kind's rule (ordinals and Booleans
  // always; Int64 and Double when not zero; texts, lists, variants, bytes and references
  // when not empty; sub-objects always, their own properties deciding).
  std::function<bool(const TPersistentComponent&)> IsStored;
  // Variant properties: the value-type name the JSON form tags a byte-array value with
  // (for example "CODE"); "BLOB" when absent or empty.
  std::function<std::string(const TPersistentComponent&)> ValueTypeName;

  std::function<std::int64_t(const TPersistentComponent&)> GetOrdinal;
  std::function<void(TPersistentComponent&, std::int64_t)> SetOrdinal;
  std::function<double(const TPersistentComponent&)> GetDouble;
  std::function<void(TPersistentComponent&, double)> SetDouble;
  std::function<std::string(const TPersistentComponent&)> GetString;
  std::function<void(TPersistentComponent&, const std::string&)> SetString;
  std::function<std::vector<std::string>(const TPersistentComponent&)> GetStrings;
  std::function<void(TPersistentComponent&, std::vector<std::string>)> SetStrings;
  std::function<core::Variant(const TPersistentComponent&)> GetVariant;
  std::function<void(TPersistentComponent&, const core::Variant&)> SetVariant;
  std::function<core::Bytes(const TPersistentComponent&)> GetBytes;
  std::function<void(TPersistentComponent&, core::Bytes)> SetBytes;
  // Object: the sub-object (never null for an object that exists; owned by the component).
  std::function<TPersistentComponent*(const TPersistentComponent&)> GetObject;

  // Index of text in Identifiers without regard to ASCII case, or -1.
  int IdentifierIndex(std::string_view text) const;
};

// The metadata of one component class: its name, parent, factory and own properties.
// Each class builds its TComponentClass once (a function-local static in StaticClass());
// building it registers nothing: see RegisterComponentClass.
class TComponentClass {
 public:
  using Factory = std::unique_ptr<TPersistentComponent> (*)();

  // create is null for an abstract class.
  TComponentClass(std::string name, const TComponentClass* parent, Factory create);

  template <class T>
  static std::unique_ptr<TPersistentComponent> Make() {
    return std::make_unique<T>();
  }

  const std::string& Name() const { return name_; }
  const TComponentClass* Parent() const { return parent_; }
  bool IsAbstract() const { return create_ == nullptr; }
  // True for this class and every class derived from other.
  bool InheritsFrom(const TComponentClass& other) const;
  // A new instance; EComponentError for an abstract class.
  std::unique_ptr<TPersistentComponent> CreateInstance() const;

  // Adds a property after the class's own ones. A name already used by the class or an
  // ancestor (without regard to ASCII case), an empty name, missing accessors or more
  // than 64 set identifiers fail a contract.
  TPropertyInfo& AddProperty(TPropertyInfo info);
  const std::vector<TPropertyInfo>& OwnProperties() const { return own_; }
  // The stored order: the ancestors' properties top-down, then the class's own.
  std::vector<const TPropertyInfo*> Properties() const;
  const TPropertyInfo* FindProperty(std::string_view name) const;

  // Shorthands over member fields of T (integral, enumeration, bool, double, string...).
  template <class T, class F>
  TPropertyInfo& AddInteger(std::string name, F T::*field, bool defaultZero = false) {
    return AddOrdinalField<T, F>(std::move(name), TPropertyKind::Integer, field, {}, defaultZero);
  }
  template <class T, class F>
  TPropertyInfo& AddInt64(std::string name, F T::*field) {
    return AddOrdinalField<T, F>(std::move(name), TPropertyKind::Int64, field, {}, false);
  }
  template <class T, class F>
  TPropertyInfo& AddEnum(std::string name, F T::*field, std::vector<std::string> identifiers) {
    return AddOrdinalField<T, F>(std::move(name), TPropertyKind::Enumeration, field, std::move(identifiers), false);
  }
  // field holds a bit mask: bit i set means Identifiers[i] is in the set.
  template <class T, class F>
  TPropertyInfo& AddSet(std::string name, F T::*field, std::vector<std::string> identifiers) {
    return AddOrdinalField<T, F>(std::move(name), TPropertyKind::Set, field, std::move(identifiers), false);
  }
  template <class T>
  TPropertyInfo& AddBoolean(std::string name, bool T::*field) {
    return AddOrdinalField<T, bool>(std::move(name), TPropertyKind::Boolean, field, {}, false);
  }
  template <class T>
  TPropertyInfo& AddDouble(std::string name, double T::*field) {
    TPropertyInfo p = NewProperty(std::move(name), TPropertyKind::Double);
    p.GetDouble = [field](const TPersistentComponent& c) { return static_cast<const T&>(c).*field; };
    p.SetDouble = [field](TPersistentComponent& c, double v) { static_cast<T&>(c).*field = v; };
    return AddProperty(std::move(p));
  }
  template <class T>
  TPropertyInfo& AddString(std::string name, std::string T::*field, TPropertyKind kind = TPropertyKind::String) {
    TPropertyInfo p = NewProperty(std::move(name), kind);
    p.GetString = [field](const TPersistentComponent& c) { return static_cast<const T&>(c).*field; };
    p.SetString = [field](TPersistentComponent& c, const std::string& v) { static_cast<T&>(c).*field = v; };
    return AddProperty(std::move(p));
  }
  template <class T>
  TPropertyInfo& AddStringList(std::string name, std::vector<std::string> T::*field) {
    TPropertyInfo p = NewProperty(std::move(name), TPropertyKind::StringList);
    p.GetStrings = [field](const TPersistentComponent& c) { return static_cast<const T&>(c).*field; };
    p.SetStrings = [field](TPersistentComponent& c, std::vector<std::string> v) {
      static_cast<T&>(c).*field = std::move(v);
    };
    return AddProperty(std::move(p));
  }
  template <class T>
  TPropertyInfo& AddVariant(std::string name, core::Variant T::*field) {
    TPropertyInfo p = NewProperty(std::move(name), TPropertyKind::Variant);
    p.GetVariant = [field](const TPersistentComponent& c) { return static_cast<const T&>(c).*field; };
    p.SetVariant = [field](TPersistentComponent& c, const core::Variant& v) { static_cast<T&>(c).*field = v; };
    return AddProperty(std::move(p));
  }
  template <class T>
  TPropertyInfo& AddBinary(std::string name, core::Bytes T::*field) {
    TPropertyInfo p = NewProperty(std::move(name), TPropertyKind::Binary);
    p.GetBytes = [field](const TPersistentComponent& c) { return static_cast<const T&>(c).*field; };
    p.SetBytes = [field](TPersistentComponent& c, core::Bytes v) { static_cast<T&>(c).*field = std::move(v); };
    return AddProperty(std::move(p));
  }
  // field is a sub-object owned by the component for its whole life.
  template <class T, class S>
  TPropertyInfo& AddObject(std::string name, std::unique_ptr<S> T::*field) {
    TPropertyInfo p = NewProperty(std::move(name), TPropertyKind::Object);
    p.GetObject = [field](const TPersistentComponent& c) -> TPersistentComponent* {
      return (static_cast<const T&>(c).*field).get();
    };
    return AddProperty(std::move(p));
  }

 private:
  static TPropertyInfo NewProperty(std::string name, TPropertyKind kind) {
    TPropertyInfo p;
    p.Name = std::move(name);
    p.Kind = kind;
    return p;
  }
  template <class T, class F>
  TPropertyInfo& AddOrdinalField(std::string name, TPropertyKind kind, F T::*field,
                                 std::vector<std::string> identifiers, bool defaultZero) {
    TPropertyInfo p = NewProperty(std::move(name), kind);
    p.Identifiers = std::move(identifiers);
    p.DefaultZero = defaultZero;
    p.GetOrdinal = [field](const TPersistentComponent& c) {
      return static_cast<std::int64_t>(static_cast<const T&>(c).*field);
    };
    p.SetOrdinal = [field](TPersistentComponent& c, std::int64_t v) { static_cast<T&>(c).*field = static_cast<F>(v); };
    return AddProperty(std::move(p));
  }

  std::string name_;
  const TComponentClass* parent_;
  Factory create_;
  std::vector<TPropertyInfo> own_;
};

// Base of every streamable component. A component owns its children (in order) and
// answers its class metadata; derived classes override StaticClass()/ClassInfo():
//
//   static const TComponentClass& StaticClass();
//   const TComponentClass& ClassInfo() const override { return StaticClass(); }
//
// Published here: "Tag" (Integer, written only when not 0). The component name is
// stored in the stream header, not as a property.
class TPersistentComponent : public core::TWBaseClass {
 public:
  TPersistentComponent();
  ~TPersistentComponent() override;

  static const TComponentClass& StaticClass();
  virtual const TComponentClass& ClassInfo() const { return StaticClass(); }
  const char* ClassName() const override { return ClassInfo().Name().c_str(); }
  bool InheritsFrom(const TComponentClass& cls) const { return ClassInfo().InheritsFrom(cls); }

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  std::int32_t Tag() const { return tag_; }
  void SetTag(std::int32_t tag) { tag_ = tag; }

  TPersistentComponent* Owner() const { return owner_; }
  std::size_t ComponentCount() const { return children_.size(); }
  TPersistentComponent* Components(std::size_t index) const;  // contract: index in range

  // Appends child to the owned components. Takes ownership also when it fails: a child
  // this component refuses (CanOwn false) is freed and EComponentError names both classes.
  TPersistentComponent& InsertComponent(std::unique_ptr<TPersistentComponent> child);
  // Removes child (which must be owned here) and hands it to the caller.
  std::unique_ptr<TPersistentComponent> ExtractComponent(TPersistentComponent* child);

  // Called on every component of a tree after the whole tree was read, children first.
  virtual void Loaded() {}

 protected:
  // Whether child may become an owned component; the default accepts every one.
  virtual bool CanOwn(const TPersistentComponent& child) const { return true; }

 private:
  std::string name_;
  std::int32_t tag_ = 0;
  TPersistentComponent* owner_ = nullptr;
  std::vector<std::unique_ptr<TPersistentComponent>> children_;
};

// The class registry by name (without regard to ASCII case). It is filled explicitly by
// the Initialize() of the libraries that own the classes, never by static initialisers.
// Registering the same class twice registers it once; another class under a taken name,
// or an abstract class, fails a contract.
void RegisterComponentClass(const TComponentClass& cls);
void RegisterComponentClasses(std::initializer_list<const TComponentClass*> classes);
void UnregisterComponentClass(const TComponentClass& cls);
const TComponentClass* FindComponentClass(std::string_view name);  // nullptr when absent
// A new instance of the registered class; EClassNotFound when it is not registered.
std::unique_ptr<TPersistentComponent> CreateComponentByClassName(std::string_view name);

}  // namespace dataschema
