/*
 * Answers whether a property belongs in the stored form and turns enumeration and set ordinals
 * into their identifier texts, for the codecs to call property by property. Values are read
 * through the accessors of TPropertyInfo, and the functions keep no state.
 */
#include "component_store.h"

#include "core/format.h"

namespace dataschema {

bool IsPropertyStored(const TPropertyInfo& p, const TPersistentComponent& obj) {
  if (p.IsStored) return p.IsStored(obj);
  switch (p.Kind) {
    case TPropertyKind::Integer:
    case TPropertyKind::Enumeration:
    case TPropertyKind::Set:
    case TPropertyKind::Boolean: return !p.DefaultZero || p.GetOrdinal(obj) != 0;
    case TPropertyKind::Int64: return p.GetOrdinal(obj) != 0;
    // NaN compares unequal to zero and is written; negative zero compares equal and is left out.
    case TPropertyKind::Double: return p.GetDouble(obj) != 0.0;
    case TPropertyKind::String:
    case TPropertyKind::ComponentRef: return !p.GetString(obj).empty();
    case TPropertyKind::StringList: return !p.GetStrings(obj).empty();
    case TPropertyKind::Variant: return !p.GetVariant(obj).IsEmpty();
    case TPropertyKind::Binary: return !p.GetBytes(obj).empty();
    case TPropertyKind::Object: return true;
  }
  return false;
}

const std::string& EnumIdentifier(const TPropertyInfo& p, const TPersistentComponent& obj, const std::string& path) {
  const std::int64_t v = p.GetOrdinal(obj);
  if (v < 0 || v >= static_cast<std::int64_t>(p.Identifiers.size()))
    throw EComponentWriteError(core::Format("Enumeration property %s holds %d, outside its identifiers", {path, v}));
  return p.Identifiers[static_cast<std::size_t>(v)];
}

std::vector<std::string> SetIdentifiers(const TPropertyInfo& p, const TPersistentComponent& obj,
                                        const std::string& path) {
  const auto mask = static_cast<std::uint64_t>(p.GetOrdinal(obj));
  const std::size_t n = p.Identifiers.size();
  // Shifting a 64-bit value by 64 is undefined, hence the test of n first. With three identifiers,
  // mask 5 gives the first and third, while mask 9 fails because 9 >> 3 is 1.
  if (n < 64 && (mask >> n) != 0)
    throw EComponentWriteError(core::Format("Set property %s holds elements outside its identifiers", {path}));
  std::vector<std::string> result;
  for (std::size_t i = 0; i < n; ++i)
    if (mask & (std::uint64_t{1} << i)) result.push_back(p.Identifiers[i]);
  return result;
}

}  // namespace dataschema
