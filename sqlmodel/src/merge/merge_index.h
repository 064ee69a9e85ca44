// What the analysis of the copies of merged requests learns: per copy the renamings of
// WITH items, parameters and aliases; the joining path of every top-level FROM item and
// the first item seen with each path.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/casefold.h"
#include "dataschema/renamingdict.h"

namespace stmtree {

class TSqlObject;
class TSelect;
class TFromClauseItem;
class TCommonTableExpression;
class TParameter;

namespace merge {

class TRenamingIndex {
 public:
  explicit TRenamingIndex(size_t copyCount);
  TRenamingIndex(const TRenamingIndex&) = delete;
  TRenamingIndex& operator=(const TRenamingIndex&) = delete;

  // Registers the names of copy number index (copies in order, each once).
  void Analyse(size_t index, TSelect* copy);
  // Frees the FROM items whose join an earlier item already makes.
  void DropMarkedItems();

  // Renames parameters, aliases and WITH items of the subtree as in copy number index.
  void MapNames(size_t index, TSqlObject* root) const;
  // True when the item is the first one recorded with its joining path.
  bool IsFirstWithItsPath(const TFromClauseItem* item) const;

  std::unique_ptr<dataschema::TRenamingDict> TakeAliases(size_t index);

 private:
  struct TCopyDicts {
    dataschema::TRenamingDict With, Params;
    std::unique_ptr<dataschema::TRenamingDict> Aliases = std::make_unique<dataschema::TRenamingDict>();
  };
  // The copy, the FROM item and its alias of the first item seen with a path.
  struct TJoiningPathInfo {
    size_t Copy;
    const TFromClauseItem* Item;
    std::string Alias;
  };
  using TNameSet = std::set<std::string, core::TextLess>;

  void RegisterWith(size_t index, const TCommonTableExpression* item);
  void RegisterParam(size_t index, const TParameter* param);
  void RegisterNested(size_t index, const TSelect* copy, TSqlObject* node);
  void ProcessFromItem(size_t index, TFromClauseItem* item, bool first, bool topLevel);
  void GiveUniqueAlias(size_t index, const TFromClauseItem* item, const std::string& alias, bool first);
  std::string NextFreeName(const std::string& base, const TNameSet& used);
  void MapNode(const TCopyDicts& dicts, TSqlObject* node) const;

  std::vector<TCopyDicts> dicts_;
  std::map<std::string, TJoiningPathInfo> paths_;
  std::map<const TFromClauseItem*, std::string> itemPaths_;
  TNameSet usedNames_;  // aliases and WITH-item names
  TNameSet usedParams_;
  std::set<const TCommonTableExpression*> registeredWith_;
  std::vector<TFromClauseItem*> toDrop_;
  long long counter_ = 0;  // shared by every renaming
};

// True for a name whose first 14 characters are "NRP_6XDARN5LS_" in any letter case.
bool IsReservedParamName(const std::string& name);

}  // namespace merge
}  // namespace stmtree
