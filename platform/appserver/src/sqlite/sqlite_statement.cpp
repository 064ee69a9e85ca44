/*
 * Compiles, binds and runs SQLite statements and raises their failures as ORA-style texts. A
 * statement comes from Prepare, gets its parameters from BindValues and is then stepped, by
 * StepToEnd when its rows don't matter. Failures of these steps go to RaiseSqliteError, which
 * reads the last error kept on the connection, so nothing else may run on that connection in
 * between. A TStatementWatch on the same connection interrupts long or cancelled steps, and its
 * Expired flag, reached through TErrorContext, tells a timeout from a cancel. Exec stands apart
 * and raises core::EError.
 */
#include <set>
#include <vector>

#include "appserver/javaerrors.h"
#include "core/casefold.h"
#include "core/clock.h"
#include "core/format.h"
#include "dataschema/qualifiedname.h"
#include "dataschema/sqlitedb.h"
#include "sqlite/sqlite_private.h"

namespace appserver::sqliteengine {

namespace {

// SQLite calls the progress handler after this many virtual-machine steps.
constexpr int kProgressSteps = 1000;

// The columns a "UNIQUE constraint failed: T.a, T.b" message names, and the table.
bool ParseUniqueMessage(const std::string& message, std::string& table, std::set<std::string>& columns) {
  static const std::string head = "UNIQUE constraint failed: ";
  // For "UNIQUE constraint failed: T.A, T.B" the loop below sets table to T and columns to A and
  // B; the items are split at the comma and space, then at the first dot.
  if (message.compare(0, head.size(), head) != 0) return false;
  std::string rest = message.substr(head.size());
  size_t start = 0;
  while (start < rest.size()) {
    size_t comma = rest.find(", ", start);
    std::string item = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t dot = item.find('.');
    // An item without a dot rejects the whole message, although table and columns may already hold
    // earlier items.
    if (dot == std::string::npos) return false;
    table = item.substr(0, dot);
    columns.insert(item.substr(dot + 1));
    if (comma == std::string::npos) break;
    start = comma + 2;
  }
  return !columns.empty();
}

// The index a "UNIQUE constraint failed: index 'NAME'" message names: SQLite names an index
// over expressions so, as its key has no columns to name.
bool ParseUniqueIndexMessage(const std::string& message, std::string& index) {
  static const std::string head = "UNIQUE constraint failed: index '";
  // The head itself ends in a quote, so a message equal to it would pass the last-character test;
  // the length test stops it before the subtraction below wraps around.
  if (message.compare(0, head.size(), head) != 0 || message.size() <= head.size() || message.back() != '\'')
    return false;
  index.clear();
  const std::string quoted = message.substr(head.size(), message.size() - head.size() - 1);
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    index += quoted[i];
    if (quoted[i] == '\'' && i + 1 < quoted.size() && quoted[i + 1] == '\'') ++i;  // %q doubles a quote
  }
  return !index.empty();
}

std::vector<std::string> IndexColumns(sqlite3* db, const std::string& index) {
  std::vector<std::string> cols;
  sqlite3_stmt* raw = nullptr;
  std::string sql = "PRAGMA index_info(" + dataschema::DoubleQuoteIdentifier(index) + ")";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return cols;
  }
  TStmt s(raw);
  while (sqlite3_step(raw) == SQLITE_ROW) {
    // The name is NULL for a key part that is an expression; the empty string put in its place
    // keeps such an index from matching a set of real column names.
    const unsigned char* name = sqlite3_column_text(raw, 2);
    cols.emplace_back(name ? reinterpret_cast<const char*>(name) : "");
  }
  return cols;
}

// The unique index of the table whose columns are exactly the ones the message names; a
// primary key is named "PK_" + table. A partial index (one with a WHERE) is named only when
// no index over all rows has those columns: that one fails whenever the partial one does.
std::string UniqueIndexName(sqlite3* db, const std::string& table, const std::set<std::string>& columns) {
  sqlite3_stmt* raw = nullptr;
  std::string sql = "PRAGMA index_list(" + dataschema::DoubleQuoteIdentifier(table) + ")";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    // Without the index list the table's own name goes into the error text.
    return table;
  }
  TStmt s(raw);
  std::string partial;
  while (sqlite3_step(raw) == SQLITE_ROW) {
    if (sqlite3_column_int(raw, 2) != 1) continue;
    std::string name = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
    std::string origin = reinterpret_cast<const char*>(sqlite3_column_text(raw, 3));
    std::vector<std::string> cols = IndexColumns(db, name);
    // Compared as sets, so an index on (B, A) matches a message that names A, B.
    if (std::set<std::string>(cols.begin(), cols.end()) != columns) continue;
    if (sqlite3_column_int(raw, 4) != 0) {
      if (partial.empty()) partial = name;
      continue;
    }
    return origin == "pk" ? "PK_" + table : name;
  }
  // An INTEGER PRIMARY KEY that is the rowid has no index in the list, so finding no match at all
  // is taken as a primary-key failure.
  return partial.empty() ? "PK_" + table : partial;
}

}  // namespace

TStatementWatch::TStatementWatch(sqlite3* db, std::uint64_t limitMs, const std::atomic<bool>& cancel)
    : db_(db), limitMs_(limitMs), cancel_(cancel) {
  // A connection holds one progress handler, so a second watch on it would replace this one, and
  // the end of either removes the handler. SQLite keeps the address of this object, which
  // therefore must not move.
  sqlite3_progress_handler(db_, kProgressSteps, &TStatementWatch::Check, this);
}

TStatementWatch::~TStatementWatch() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }

// A non-zero result makes the running step fail with SQLITE_INTERRUPT. With a limit of 5000 ms and
// a first check at tick 100000 the deadline becomes 105000, and the first check at or past it
// stops the statement. A limit of 0 leaves only the cancel flag in force.
int TStatementWatch::Check(void* self) {
  auto* w = static_cast<TStatementWatch*>(self);
  // Returns before the clock is looked at, so a cancel doesn't set expired_ and is reported as a
  // cancel, not as a timeout.
  if (w->cancel_.load()) return 1;
  if (w->limitMs_ != 0) {
    const std::uint64_t now = core::TickCount64();
    if (w->deadline_ == 0)
      w->deadline_ = now + w->limitMs_;
    else if (now >= w->deadline_)
      w->expired_ = true;
  }
  return w->expired_ ? 1 : 0;
}

void RaiseSqliteError(sqlite3* db, int rc, const TErrorContext& context) {
  const std::string message = sqlite3_errmsg(db);
  // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE is 2067, and
  // 2067 & 0xFF is 19, SQLITE_CONSTRAINT. The switch below compares the full rc, so a bare 19
  // would reach its default.
  const int primary = rc & 0xFF;
  if (primary == SQLITE_INTERRUPT) {
    if (context.Watch && context.Watch->Expired())
      RaiseJava(SqlTimeoutText(core::Format(
          "ORA-01013: user requested cancel of current operation: превышен предел времени выполнения запроса (%s мс)",
          {std::to_string(context.LimitMs)})));
    RaiseJava(CancelledText());
  }
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) RaiseJava(SqlErrorText(kOraResourceBusy));
  if (primary == SQLITE_CONSTRAINT) {
    switch (rc) {
      case SQLITE_CONSTRAINT_UNIQUE:
      case SQLITE_CONSTRAINT_PRIMARYKEY: {
        std::string table;
        std::set<std::string> columns;
        std::string index;
        // The index form is tried first because its message starts with the other form's head too,
        // and a dot inside the index name would be read there as the end of a table name.
        if (!ParseUniqueIndexMessage(message, index))
          index = ParseUniqueMessage(message, table, columns) ? UniqueIndexName(db, table, columns) : "UNIQUE";
        RaiseJava(SqlErrorText(OraUniqueViolated(context.Schema, index)));
      }
      case SQLITE_CONSTRAINT_NOTNULL: {
        static const std::string head = "NOT NULL constraint failed: ";
        // "NOT NULL constraint failed: T.NAME" gives table T and column NAME; text without a dot
        // is passed whole as the column, with an empty table.
        std::string item = message.compare(0, head.size(), head) == 0 ? message.substr(head.size()) : message;
        size_t dot = item.find('.');
        RaiseJava(SqlErrorText(OraCannotInsertNull(context.Schema, dot == std::string::npos ? "" : item.substr(0, dot),
                                                   dot == std::string::npos ? item : item.substr(dot + 1))));
      }
      case SQLITE_CONSTRAINT_FOREIGNKEY:
        // SQLite's foreign-key message names neither the constraint nor the side that failed, so
        // the name is a fixed "FK" and the caller's Deleting flag picks the text.
        RaiseJava(SqlErrorText(context.Deleting ? OraChildRecordFound(context.Schema, "FK")
                                                : OraParentKeyNotFound(context.Schema, "FK")));
      case SQLITE_CONSTRAINT_CHECK: {
        static const std::string head = "CHECK constraint failed: ";
        std::string name = message.compare(0, head.size(), head) == 0 ? message.substr(head.size()) : "CHECK";
        RaiseJava(SqlErrorText(OraCheckViolated(context.Schema, name)));
      }
      // Other constraint codes, such as a trigger's RAISE, leave the switch and are raised below
      // with SQLite's own message.
      default: break;
    }
  }
  RaiseJava(SqlErrorText(message));
}

namespace {

// A function SQLite does not know yet, when a provider registers it on the connection
// (functions of a family are registered when first named): the name the message gives.
bool ProvidedMissingFunction(sqlite3* db) {
  // Reads the connection's last message, so it has to follow the failed prepare directly.
  static const std::string head = "no such function: ";
  const std::string message = sqlite3_errmsg(db);
  if (message.compare(0, head.size(), head) != 0) return false;
  return dataschema::ProvideSqliteFunction(db, message.substr(head.size()));
}

}  // namespace

TStmt Prepare(sqlite3* db, const std::string& sql, const TErrorContext& context) {
  // Each pass may register one function the statement names; a name no provider takes ends it.
  constexpr int kMaxProvidedFunctions = 16;
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
  // For a text with two unknown functions F and G the first prepare fails on F, the second on G,
  // and the third succeeds once both are registered. At most 16 registrations mean at most 17
  // prepares.
  for (int provided = 0; rc != SQLITE_OK && provided < kMaxProvidedFunctions && ProvidedMissingFunction(db);
       ++provided) {
    sqlite3_finalize(raw);
    raw = nullptr;
    rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
  }
  TStmt stmt(raw);
  if (rc != SQLITE_OK) RaiseSqliteError(db, sqlite3_extended_errcode(db), context);
  // SQLite reports success with a null statement for text that is empty or holds only comments.
  if (!raw) RaiseJava(SqlErrorText("ORA-00900: invalid SQL statement"));
  return stmt;
}

void BindValues(sqlite3* db, sqlite3_stmt* stmt, const TEngineStatement& statement, const TErrorContext& context) {
  for (int i = 1; i <= sqlite3_bind_parameter_count(stmt); ++i) {
    const char* bindName = sqlite3_bind_parameter_name(stmt, i);
    // Nameless "?" parameters have a null name, and the "@" and "$" forms are refused as well.
    if (!bindName || bindName[0] != ':') RaiseJava(SqlErrorText("ORA-01008: not all variables bound"));
    const std::string name = bindName + 1;
    auto it = statement.Values.find(name);
    // The scan runs only after the exact lookup failed and doesn't stop at a hit, so of several
    // names differing in case the last in the map's order is used.
    if (it == statement.Values.end())
      for (auto jt = statement.Values.begin(); jt != statement.Values.end(); ++jt)
        if (core::SameTextLatin(jt->first, name)) it = jt;
    if (it == statement.Values.end()) RaiseJava(SqlErrorText("ORA-01008: not all variables bound: " + name));
    const core::Variant& v = it->second;
    int rc = SQLITE_OK;
    switch (v.Type()) {
      case core::VarType::Empty:
      case core::VarType::Null: rc = sqlite3_bind_null(stmt, i); break;
      case core::VarType::Boolean: rc = sqlite3_bind_int(stmt, i, v.AsBool() ? 1 : 0); break;
      case core::VarType::Int: rc = sqlite3_bind_int64(stmt, i, v.AsInt64()); break;
      case core::VarType::Double: rc = sqlite3_bind_double(stmt, i, v.AsDouble()); break;
      case core::VarType::String: {
        std::string s = v.AsString();
        // SQLITE_TRANSIENT makes SQLite take its own copy; s is gone at the end of this block,
        // before the statement is stepped.
        rc = sqlite3_bind_text(stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        break;
      }
      case core::VarType::DateTime: {
        std::string s = core::FormatStorageDateTime(v.AsDateTime());
        rc = sqlite3_bind_text(stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        break;
      }
      case core::VarType::Bytes: {
        const core::Bytes& b = v.AsBytes();
        rc = sqlite3_bind_blob(stmt, i, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        break;
      }
      default: RaiseJava(SqlErrorText("ORA-01008: not all variables bound: " + name));
    }
    if (rc != SQLITE_OK) RaiseSqliteError(db, rc, context);
  }
}

void StepToEnd(sqlite3* db, sqlite3_stmt* stmt, const TErrorContext& context) {
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  // The step's own code may be just the primary one; RaiseSqliteError needs the extended code to
  // tell a UNIQUE failure from a NOT NULL one.
  if (rc != SQLITE_DONE) RaiseSqliteError(db, sqlite3_extended_errcode(db), context);
}

void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // The text is copied before sqlite3_free releases it, and freed before the throw, which would
    // otherwise leak it.
    std::string message = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    throw core::EError(core::Format("Ошибка SQLite: %s", {message}));
  }
}

}  // namespace appserver::sqliteengine
