// Rules shared by the binary and JSON component codecs: which properties are written,
// and the identifier forms of enumeration and set values.
#pragma once

#include <string>
#include <vector>

#include "dataschema/component.h"

namespace dataschema {

// The deepest nesting of sub-objects the codecs write: deeper is a reference cycle.
inline constexpr int kMaxWriteDepth = 256;

// Ordinals and Booleans are always written (unless the property's default is zero);
// Int64 and Double only when not zero; texts, lists, variants and bytes only when not
// empty; component references when not empty; sub-objects always (their own
// properties decide). A property's own IsStored predicate decides instead of the rule.
bool IsPropertyStored(const TPropertyInfo& p, const TPersistentComponent& obj);

// The identifier of an enumeration value; EComponentWriteError when out of range.
const std::string& EnumIdentifier(const TPropertyInfo& p, const TPersistentComponent& obj, const std::string& path);
// The identifiers of a set value in table order; EComponentWriteError for unknown bits.
std::vector<std::string> SetIdentifiers(const TPropertyInfo& p, const TPersistentComponent& obj,
                                        const std::string& path);

}  // namespace dataschema
