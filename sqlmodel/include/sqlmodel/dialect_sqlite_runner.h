// Runs a query tree on a SQLite database: writes it with the "sqlite" dialect, binds its
// ":name" parameters from the statement's parameter list through the dialect's
// CheckValue/CheckValueTypeForParam (the local-current-date parameters refreshed from
// the clock) and returns the rows.
//
// A data change with RETURNING ... INTO puts the returned values into its INTO parameters
// (declared in the statement's parameter list, not as input parameters), converted to their
// value types: no row gives NULLs; more than one row is refused, as Oracle refuses it, and
// the statement's changes are undone.
//
// Every statement runs under a time limit read on the monotonic tick of core's clock
// (SQLite's progress handler looks at it while the statement works): past the limit the
// statement stops with ESqliteTimeLimit, is finalised, and the connection stays usable.
// An interrupted data change inside an explicit transaction rolls that transaction back,
// as SQLite does for every interrupted statement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/variant.h"

struct sqlite3;

namespace stmtree {

class TSqlQuery;
class TSqlObject;
class TQueryParams;
class TParamWithValue;

struct TSqliteRows {
  std::vector<std::string> Columns;
  std::vector<std::vector<core::Variant>> Rows;  // Int, Double, String, Bytes or Null
};

// The time limit of a statement when its runner is given none: ten minutes. The longest
// statements of the system (reports over a whole database) take seconds to minutes on
// SQLite, so this ends only a runaway statement, such as a recursive WITH without end,
// instead of letting it hold its connection for ever. 0 means no limit.
inline constexpr std::uint64_t kDefaultStatementTimeLimitMs = 10 * 60 * 1000;

// A statement ran past the runner's time limit and was stopped.
class ESqliteTimeLimit : public core::EError {
 public:
  ESqliteTimeLimit(std::uint64_t limitMs, const std::string& sql);
  const char* ClassName() const override { return "ESqliteTimeLimit"; }
};

class TSqliteTreeRunner {
 public:
  explicit TSqliteTreeRunner(sqlite3* db, std::uint64_t timeLimitMs = kDefaultStatementTimeLimitMs)
      : db_(db), timeLimitMs_(timeLimitMs) {}

  // Milliseconds a statement may run, from the start of its first step to its last row;
  // 0: no limit.
  std::uint64_t TimeLimitMs() const { return timeLimitMs_; }
  void SetTimeLimitMs(std::uint64_t milliseconds) { timeLimitMs_ = milliseconds; }
  // Off (the system's database): parameter values take the neutral empty values of
  // CheckValue (an empty text is bound as one blank, an unassigned number as 0...). On (a
  // database that keeps NULLs): an empty text is bound as the empty string and an
  // unassigned value as NULL.
  bool UseStandartNulls() const { return useStandartNulls_; }
  void SetUseStandartNulls(bool on) { useStandartNulls_ = on; }

  // values (optional): caller's parameter values, copied into the statement's list with
  // SetupParameters (which refreshes the record-id and code companions). The rows are
  // those of a SELECT or of a RETURNING list.
  TSqliteRows Run(TSqlQuery* tree, const TQueryParams* values = nullptr);
  // Runs a transaction command or another statement without parameters.
  void Execute(TSqlObject* node);
  const std::string& LastSql() const { return lastSql_; }

 private:
  TSqliteRows RunText(const std::string& sql, TSqlQuery* tree);
  TSqliteRows RunReturningInto(const std::string& sql, TSqlQuery* tree, const std::vector<TParamWithValue*>& into);

  sqlite3* db_;
  std::uint64_t timeLimitMs_;
  bool useStandartNulls_ = false;
  std::string lastSql_;
};

}  // namespace stmtree
