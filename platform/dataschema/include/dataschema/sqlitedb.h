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

// How OpenDatabase treats the file.
enum class TOpenMode {
  Create,    // read-write, creating a missing file; switched to the WAL journal
  Existing,  // read-write, never creating a file nor opening one through a symbolic link
             // (SQLite refuses a link as the last part of the path); switched to WAL
  ReadOnly,  // read-only and query_only, never creating or writing the file: its journal
             // mode stays as it was, and a read-only file can be read
};

// Opens a database with: foreign_keys on, a busy timeout of 5000 ms, case_sensitive_like
// on, double-quoted string literals off for DML and DDL, the registered initializers run;
// a writable file database gets the WAL journal. ":memory:" opens a private in-memory
// database. Raises core::EError with SQLite's message when it cannot open.
SqliteDb OpenDatabase(const std::string& path, TOpenMode mode = TOpenMode::Create);

// Engine functions (UPPER, REGEXP, add_months, DUAL ...) belong to the SQL dialect layer,
// which this platform library cannot see: it registers them here, and OpenDatabase runs
// every registered initializer on each new connection, in registration order.
// Registering the same function twice keeps one entry.
using SqliteConnectionInitializer = void (*)(sqlite3* db);
void AddSqliteConnectionInitializer(SqliteConnectionInitializer init);
void RemoveSqliteConnectionInitializer(SqliteConnectionInitializer init);

// Functions of a family too large to register on every connection (one per archive, say)
// are registered when a statement first names one: a provider registers the function the
// name stands for on db and answers true, or answers false for a name not of its family.
// ProvideSqliteFunction asks the providers in registration order; true when one provided.
using SqliteFunctionProvider = bool (*)(sqlite3* db, const std::string& name);
void AddSqliteFunctionProvider(SqliteFunctionProvider provider);
void RemoveSqliteFunctionProvider(SqliteFunctionProvider provider);
bool ProvideSqliteFunction(sqlite3* db, const std::string& name);

// Runs one or more statements without results; raises core::EError with the message.
void ExecSql(sqlite3* db, std::string_view sql);

}  // namespace dataschema
