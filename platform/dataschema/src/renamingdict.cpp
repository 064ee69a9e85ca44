/*
 * Maps old names to new ones, folding the old name on each access so that lookups ignore letter
 * case.
 */
#include "dataschema/renamingdict.h"

#include "core/casefold.h"

namespace dataschema {

// Adding an old name again replaces its earlier new name.
void TRenamingDict::Add(std::string_view oldName, std::string_view newName) {
  pairs_[core::FoldCase(oldName)] = std::string(newName);
}

bool TRenamingDict::Contains(std::string_view oldName) const { return pairs_.count(core::FoldCase(oldName)) > 0; }

bool TRenamingDict::TryGet(std::string_view oldName, std::string& newName) const {
  auto it = pairs_.find(core::FoldCase(oldName));
  if (it == pairs_.end()) return false;
  newName = it->second;
  return true;
}

// A name without an entry comes back unchanged, and renames aren't followed in chains.
std::string TRenamingDict::Rename(std::string_view name) const {
  std::string out;
  return TryGet(name, out) ? out : std::string(name);
}

void TRenamingDict::Remove(std::string_view oldName) { pairs_.erase(core::FoldCase(oldName)); }

}  // namespace dataschema
