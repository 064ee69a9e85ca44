// Request and result attributes: named Variants that travel beside a request's
// arguments ("SCHEMA", "TABLENAME", "CURSORID"...). Names are compared exactly.
// Objects travel as the Variant's object handle (a weak reference that reads as
// absent once the object is gone), never as an address or an integer.
#pragma once

#include <map>
#include <string>

#include "core/variant.h"

namespace mw {

class TkbmMWAttributes {
 public:
  void Set(const std::string& name, core::Variant value) { values_[name] = std::move(value); }
  // The value, or Empty when the attribute is absent.
  core::Variant Get(const std::string& name) const;
  bool Contains(const std::string& name) const { return values_.count(name) != 0; }
  void Remove(const std::string& name) { values_.erase(name); }
  void Clear() { values_.clear(); }
  bool IsEmpty() const { return values_.empty(); }
  const std::map<std::string, core::Variant>& Items() const { return values_; }

 private:
  std::map<std::string, core::Variant> values_;
};

}  // namespace mw
