// Pieces shared by the SQLite engine's sources: statements under the time limit and the
// cancel flag, binding, and SQLite's errors as the server's Java-side texts.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "appserver/engine.h"

namespace appserver::sqliteengine {

struct StmtCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using TStmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

// While it lives, SQLite's progress handler stops the connection's statement past the
// deadline or when the cancel flag is set. The time limit counts from the first progress
// check of a step (a few hundred virtual-machine steps after it begins), so a step that
// ends sooner costs no clock reading; `Restart` starts the count afresh for the next step
// of a cursor.
class TStatementWatch {
 public:
  TStatementWatch(sqlite3* db, std::uint64_t limitMs, const std::atomic<bool>& cancel);
  ~TStatementWatch();
  TStatementWatch(const TStatementWatch&) = delete;
  TStatementWatch& operator=(const TStatementWatch&) = delete;
  void Restart() { deadline_ = 0; }
  bool Expired() const { return expired_; }

 private:
  static int Check(void* self);
  sqlite3* db_;
  std::uint64_t deadline_ = 0;
  std::uint64_t limitMs_;
  const std::atomic<bool>& cancel_;
  bool expired_ = false;
};

// What a failed statement is raised as.
struct TErrorContext {
  std::string Schema;     // in the Oracle texts
  bool Deleting = false;  // a foreign-key failure means a child record exists
  const TStatementWatch* Watch = nullptr;
  std::uint64_t LimitMs = 0;
};

// Raises EJavaSideError for the connection's last error (rc the step's or prepare's code).
[[noreturn]] void RaiseSqliteError(sqlite3* db, int rc, const TErrorContext& context);

// Prepares sql; a failure is raised as RaiseSqliteError.
TStmt Prepare(sqlite3* db, const std::string& sql, const TErrorContext& context);
// Binds every ":name" of the statement from values (name compared without regard to
// Latin case); a name without a value raises ORA-01008.
void BindValues(sqlite3* db, sqlite3_stmt* stmt, const TEngineStatement& statement, const TErrorContext& context);
// Runs a statement without rows to the end under the watch; raises on failure.
void StepToEnd(sqlite3* db, sqlite3_stmt* stmt, const TErrorContext& context);
// Runs SQL text without parameters; raises core::EError with SQLite's message.
void Exec(sqlite3* db, const std::string& sql);

}  // namespace appserver::sqliteengine
