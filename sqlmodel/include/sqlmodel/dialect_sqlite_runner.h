// Runs a query tree on a SQLite database: writes it with the "sqlite" dialect, binds its
// ":name" parameters from the statement's parameter list through the dialect's
// CheckValue/CheckValueTypeForParam (the local-current-date parameters refreshed from
// the clock) and returns the rows.
#pragma once

#include <string>
#include <vector>

#include "core/variant.h"

struct sqlite3;

namespace stmtree {

class TSqlQuery;
class TSqlObject;
class TQueryParams;

struct TSqliteRows {
  std::vector<std::string> Columns;
  std::vector<std::vector<core::Variant>> Rows;  // Int, Double, String, Bytes or Null
};

class TSqliteTreeRunner {
 public:
  explicit TSqliteTreeRunner(sqlite3* db) : db_(db) {}

  // values (optional): caller's parameter values, copied into the statement's list with
  // SetupParameters (which refreshes the record-id and code companions).
  TSqliteRows Run(TSqlQuery* tree, const TQueryParams* values = nullptr);
  // Runs a transaction command or another statement without parameters.
  void Execute(TSqlObject* node);
  const std::string& LastSql() const { return lastSql_; }

 private:
  TSqliteRows RunText(const std::string& sql, TSqlQuery* tree);

  sqlite3* db_;
  std::string lastSql_;
};

}  // namespace stmtree
