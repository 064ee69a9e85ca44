/*
 * Keeps named default values in a store keyed by case-folded name and reads them back either raw
 * or as a requested kind. A name the store does not hold falls back to the public TProjParameter
 * of that name. The free functions work on the current store: the one installed on this thread by
 * the innermost live TConfigDefaultsScope, otherwise a single process-wide store. The typed Read
 * functions all pass through TypedConfigDefault, which checks the kind before the value is
 * converted.
 */
#include "dataschema/configdefaults.h"

#include "core/casefold.h"
#include "core/format.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/projparams.h"
#include "valuekinds.h"

namespace dataschema {

using detail::TValueKind;

namespace {

// Kept per thread, so a scope opened on one thread does not redirect the others. A new thread
// starts with null and uses the process store, even when its creator is inside a scope.
thread_local TConfigDefaults* currentConfigDefaults = nullptr;

}  // namespace

void TConfigDefaults::Set(const std::string& name, const core::Variant& value) {
  // Conversion happens on writing, so TryGet hands an own value back unchanged. A value stored
  // while no such parameter was found stays in the type it came with.
  std::shared_ptr<TProjParameter> param = FindPublicProjParam(name);
  SetOwn(name, param ? param->ConvertValue(value) : value);
}

bool TConfigDefaults::TryGet(const std::string& name, core::Variant& value) const {
  if (TryGetOwn(name, value)) return true;
  // TryGetOwn has released lock_ by now, so the parameter lookup runs outside the lock.
  std::shared_ptr<TProjParameter> param = FindPublicProjParam(name);
  if (!param) return false;
  value = param->StoredValue();
  return true;
}

bool TConfigDefaults::Exists(const std::string& name) const {
  core::Variant value;
  // A name holding an empty or null value still counts as existing; only the typed reads treat it
  // as absent.
  return TryGet(name, value);
}

void TConfigDefaults::Clear(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  values_.erase(core::FoldCase(name));
}

void TConfigDefaults::ClearAll() {
  std::lock_guard<std::mutex> guard(lock_);
  values_.clear();
}

bool TConfigDefaults::TryGetOwn(const std::string& name, core::Variant& value) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = values_.find(core::FoldCase(name));
  if (it == values_.end()) return false;
  value = it->second;
  return true;
}

void TConfigDefaults::SetOwn(const std::string& name, const core::Variant& value) {
  std::lock_guard<std::mutex> guard(lock_);
  values_[core::FoldCase(name)] = value;
}

TConfigDefaults& ProcessConfigDefaults() {
  static TConfigDefaults store;
  return store;
}

TConfigDefaults& CurrentConfigDefaults() {
  return currentConfigDefaults ? *currentConfigDefaults : ProcessConfigDefaults();
}

// The store is held by address and must outlive the scope. Scopes must end on the thread that
// opened them, in reverse order, because each destructor puts back the pointer its constructor
// saw.
TConfigDefaultsScope::TConfigDefaultsScope(TConfigDefaults& store) : previous_(currentConfigDefaults) {
  currentConfigDefaults = &store;
}

TConfigDefaultsScope::~TConfigDefaultsScope() { currentConfigDefaults = previous_; }

void SetConfigDefault(const std::string& name, const core::Variant& value) { CurrentConfigDefaults().Set(name, value); }

bool TryGetDefaults(const std::string& name, core::Variant& value) {
  return CurrentConfigDefaults().TryGet(name, value);
}

bool ConfigDefaultExists(const std::string& name) { return CurrentConfigDefaults().Exists(name); }

void ClearConfigDefault(const std::string& name) { CurrentConfigDefaults().Clear(name); }

namespace {

// The value of name for a read of the kind; false when absent or without data. The type
// is the public parameter's when the name is one, else the value's own.
bool TypedConfigDefault(const std::string& name, TValueKind kind, core::Variant& value) {
  if (!TryGetDefaults(name, value)) return false;
  std::shared_ptr<TProjParameter> param = FindPublicProjParam(name);
  // Without a parameter an empty value has no type to check, so it reads as absent.
  if (value.IsEmptyOrNull() && !param) return false;
  const std::string type = param ? param->TypeName() : FieldTypeIdFromVariant(value);
  // A parameter's type is checked even when its value is empty, so a read of the wrong kind fails
  // at once instead of quietly giving the fallback.
  if (!detail::TypeIsOfKind(type, kind))
    throw EProjParamError(core::Format("Значение по умолчанию \"%s\" типа %s нельзя прочитать как %s",
                                       {name, type, detail::KindTypeNames(kind)}));
  return !value.IsEmptyOrNull();
}

}  // namespace

bool ReadBooleanDefault(const std::string& name, bool fallback) {
  core::Variant value;
  return TypedConfigDefault(name, TValueKind::Boolean, value) ? value.AsBool() : fallback;
}

std::int64_t ReadIntegerDefault(const std::string& name, std::int64_t fallback) {
  core::Variant value;
  return TypedConfigDefault(name, TValueKind::Integer, value) ? value.AsInt64() : fallback;
}

std::string ReadStringDefault(const std::string& name, const std::string& fallback) {
  core::Variant value;
  return TypedConfigDefault(name, TValueKind::Text, value) ? value.AsString() : fallback;
}

core::TDateTime ReadDateTimeDefault(const std::string& name, core::TDateTime fallback) {
  core::Variant value;
  return TypedConfigDefault(name, TValueKind::DateTime, value) ? value.AsDateTime() : fallback;
}

TCodeValue ReadCodeDefault(const std::string& name) {
  core::Variant value;
  // There is no fallback argument here: an absent or empty default gives a default-constructed
  // TCodeValue.
  return TypedConfigDefault(name, TValueKind::Code, value) ? TCodeValue::FromVariant(value) : TCodeValue();
}

}  // namespace dataschema
