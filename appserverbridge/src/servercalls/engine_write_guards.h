// The write rules of a session applied to one data change tree: each rule that holds the
// change's table adds its condition to an UPDATE's or DELETE's WHERE and gives the count
// queries of its guards.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "appserver/sqltranslation.h"

namespace stmtree {
class TDataChangeSqlQuery;
class TSqlQuery;
}  // namespace stmtree

namespace apsbridge {

struct TGuardTrees {
  std::string Refusal;
  std::unique_ptr<stmtree::TSqlQuery> Matching;
  std::unique_ptr<stmtree::TSqlQuery> Allowed;
  bool OnNewRows = false;
};

struct TGuardContext {
  std::string Table;  // the schema-level name of the change's target
  const dataschema::IDBSchemaSpec& Schema;
  std::string DriverId;
};

// Call it after the read restrictions narrowed the change, so the guards count only rows the
// session sees.
std::vector<TGuardTrees> ApplyWriteRules(stmtree::TDataChangeSqlQuery& change, const TGuardContext& context,
                                         const appserver::TSessionWriteRules& rules);

}  // namespace apsbridge
