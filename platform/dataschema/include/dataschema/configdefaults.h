// Configuration defaults: named values the whole program reads (the signed-in user's
// codes, the project parameters), so that new records and request dialogs pick them up.
//
//   dataschema::SetConfigDefault("КодОМ", departCode);
//   if (dataschema::ReadBooleanDefault("НовыйКОАП")) ...
//
// A store holds the values set by name. Reading a name the store has no value for falls
// through to the public project parameter of that key (projparams.h): its stored value,
// else its default. A value set for a declared parameter is converted to its type first.
//
// Which store: a client program has one store per process. Code that runs for a
// server-side connection works on the store of that connection's session, made the
// thread's current store (TConfigDefaultsScope; ui::TSessionConfigScope for a
// connection) while such code runs, so two sessions served by one process never see each
// other's values. Every function below works on the current store.
//
// Typed reads raise EProjParamError naming the value when it is of another kind (for a
// declared parameter: when the parameter's type is); an absent value, and one without
// data, read as the fallback.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "core/datetime.h"
#include "core/variant.h"
#include "dataschema/codevalue.h"

namespace dataschema {

class TConfigDefaults {
 public:
  // Raises EProjParamError when the name is a public parameter's and the value does not
  // fit its type; nothing is set then.
  void Set(const std::string& name, const core::Variant& value);
  // The value set here, else the public parameter's stored value or default.
  bool TryGet(const std::string& name, core::Variant& value) const;
  bool Exists(const std::string& name) const;
  // Forgets the value set here (a parameter then reads its stored value again).
  void Clear(const std::string& name);
  void ClearAll();
  // Only what was set in this store.
  bool TryGetOwn(const std::string& name, core::Variant& value) const;
  void SetOwn(const std::string& name, const core::Variant& value);

 private:
  mutable std::mutex lock_;
  std::map<std::string, core::Variant> values_;  // by folded name
};

// The store of the client process.
TConfigDefaults& ProcessConfigDefaults();
// The thread's current store: the innermost scope's, else the process store.
TConfigDefaults& CurrentConfigDefaults();

// Makes a store the calling thread's current one while it lives (scopes nest).
class TConfigDefaultsScope {
 public:
  explicit TConfigDefaultsScope(TConfigDefaults& store);
  ~TConfigDefaultsScope();
  TConfigDefaultsScope(const TConfigDefaultsScope&) = delete;
  TConfigDefaultsScope& operator=(const TConfigDefaultsScope&) = delete;

 private:
  TConfigDefaults* previous_;
};

// The current store's operations.
void SetConfigDefault(const std::string& name, const core::Variant& value);
bool TryGetDefaults(const std::string& name, core::Variant& value);
bool ConfigDefaultExists(const std::string& name);
void ClearConfigDefault(const std::string& name);

bool ReadBooleanDefault(const std::string& name, bool fallback = false);
std::int64_t ReadIntegerDefault(const std::string& name, std::int64_t fallback = 0);
std::string ReadStringDefault(const std::string& name, const std::string& fallback = {});
core::TDateTime ReadDateTimeDefault(const std::string& name, core::TDateTime fallback = 0);
// The Null code when absent or without data.
TCodeValue ReadCodeDefault(const std::string& name);

}  // namespace dataschema
