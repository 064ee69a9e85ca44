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

// Runs one or more statements without results; raises core::EError with the message.
void ExecSql(sqlite3* db, std::string_view sql);

}  // namespace dataschema
