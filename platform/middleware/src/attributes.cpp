/*
 * Looks up an attribute by name; a missing one gives an Empty Variant.
 */
#include "middleware/attributes.h"

namespace mw {

core::Variant TkbmMWAttributes::Get(const std::string& name) const {
  auto it = values_.find(name);
  return it == values_.end() ? core::Variant() : it->second;
}

}  // namespace mw
