// TRenamingDict: pairs old name -> new name. Asking for a name without a pair gives the
// name itself. Keys compare without regard to case (Unicode simple case folding).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace dataschema {

class TRenamingDict {
 public:
  // Sets (or replaces) the pair for oldName.
  void Add(std::string_view oldName, std::string_view newName);
  bool Contains(std::string_view oldName) const;
  bool TryGet(std::string_view oldName, std::string& newName) const;
  std::string Rename(std::string_view name) const;
  void Remove(std::string_view oldName);
  void Clear() { pairs_.clear(); }
  int Count() const { return static_cast<int>(pairs_.size()); }

 private:
  // folded key -> new name
  std::map<std::string, std::string> pairs_;
};

}  // namespace dataschema
