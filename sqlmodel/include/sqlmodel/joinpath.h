// Joining paths: a canonical text per FROM item that tells how the item is reached from
// the main table (source, join type, condition and the items the condition refers to).
// Two items with equal paths are the same join. Also the conversion of inner joins into
// left joins with IS NOT NULL tests, which keeps a request's join requirement inside its
// own branch when requests are joined by OR.
#pragma once

#include <string>

namespace dataschema {
class TRenamingDict;
}

namespace stmtree {

class TFromClauseItem;
class TSelect;

// The joining path of a FROM item of a SELECT, in upper case. dict (may be nullptr)
// renames the table of an item that reads a WITH item. A sub-query source never matches
// anything: it takes a number from a process-wide counter.
std::string JoiningPathAsString(const TFromClauseItem* item, const dataschema::TRenamingDict* dict);

// "(" referred ")(" joinType ")(" condition ")(" source ")".
std::string BuildJoiningPath(const std::string& referredPaths, const std::string& joinType,
                             const std::string& condition, const std::string& source);

// Every inner join of the SELECT becomes a left join; the columns of the joined item that
// its condition reads get IS NOT NULL tests appended to the SELECT's WHERE. In place.
void ConvertInnerJoinsToLeftJoins(TSelect* select);

}  // namespace stmtree
