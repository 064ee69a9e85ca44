// The single place where this system opens SQLite databases for its own tools and tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct sqlite3;

namespace dataschema {

struct SqliteCloser {
  void operator()(sqlite3* db) const;
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;

// Opens (creating when missing) a database with: WAL journal (file databases),
// foreign_keys on, a busy timeout of 5000 ms, case_sensitive_like on, double-quoted
// string literals off for DML and DDL. ":memory:" opens a private in-memory database.
// Raises core::EError with SQLite's message when it cannot open.
SqliteDb OpenDatabase(const std::string& path);

// Engine functions (UPPER, REGEXP, add_months, DUAL ...) belong to the SQL dialect layer,
// which this platform library cannot see: it registers them here, and OpenDatabase runs
// every registered initializer on each new connection, in registration order.
// Registering the same function twice keeps one entry.
using SqliteConnectionInitializer = void (*)(sqlite3* db);
void AddSqliteConnectionInitializer(SqliteConnectionInitializer init);
void RemoveSqliteConnectionInitializer(SqliteConnectionInitializer init);

// Runs one or more statements without results; raises core::EError with the message.
void ExecSql(sqlite3* db, std::string_view sql);

}  // namespace dataschema
