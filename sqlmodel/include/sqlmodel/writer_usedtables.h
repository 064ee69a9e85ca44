// The tables the select list of a SELECT takes its fields from, with the alias path by
// which each is reached through sub-selects. Fields under an aggregate (COUNT, MAX, MIN,
// SUM, AVG over one argument place, as the base hooks write them) contribute nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace stmtree {

class TSelect;
class TSource_Table;
struct TTableSourcePathItem;

struct TSourcePathItem {
  virtual ~TSourcePathItem() = default;
  std::string Alias;                           // the FROM alias by which the path enters a SELECT
  std::unique_ptr<TTableSourcePathItem> Next;  // the continuation inside a sub-select
};

struct TTableSourcePathItem : TSourcePathItem {
  TSource_Table* Source = nullptr;  // the table at which the path ends (not owned)
};

using TTableSourcePathList = std::vector<std::unique_ptr<TTableSourcePathItem>>;

// One path per distinct table source, in the order of the select list. Expressions that
// are not pure SQL are replaced in the tree by their expression trees first.
TTableSourcePathList GetUsedInColumnsTables(TSelect* select);

}  // namespace stmtree
