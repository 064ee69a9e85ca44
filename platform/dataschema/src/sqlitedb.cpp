#include "dataschema/sqlitedb.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"

namespace dataschema {

namespace {

constexpr int kBusyTimeoutMs = 5000;

std::mutex& InitializersMutex() {
  static std::mutex m;
  return m;
}

std::vector<SqliteConnectionInitializer>& Initializers() {
  static std::vector<SqliteConnectionInitializer> list;
  return list;
}

std::vector<SqliteFunctionProvider>& Providers() {
  static std::vector<SqliteFunctionProvider> list;
  return list;
}

// The registries share one lock; a function is listed at most once.
template <class F>
void AddOnce(std::vector<F>& list, F entry) {
  std::lock_guard lock(InitializersMutex());
  if (entry && std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
}

template <class F>
void RemoveEntry(std::vector<F>& list, F entry) {
  std::lock_guard lock(InitializersMutex());
  list.erase(std::remove(list.begin(), list.end(), entry), list.end());
}

}  // namespace

void AddSqliteFunctionProvider(SqliteFunctionProvider provider) { AddOnce(Providers(), provider); }

void RemoveSqliteFunctionProvider(SqliteFunctionProvider provider) { RemoveEntry(Providers(), provider); }

bool ProvideSqliteFunction(sqlite3* db, const std::string& name) {
  std::vector<SqliteFunctionProvider> providers;
  {
    std::lock_guard lock(InitializersMutex());
    providers = Providers();
  }
  for (auto provider : providers)
    if (provider(db, name)) return true;
  return false;
}

void AddSqliteConnectionInitializer(SqliteConnectionInitializer init) { AddOnce(Initializers(), init); }

void RemoveSqliteConnectionInitializer(SqliteConnectionInitializer init) { RemoveEntry(Initializers(), init); }

void SqliteCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

void ExecSql(sqlite3* db, std::string_view sql) {
  char* error = nullptr;
  std::string text(sql);
  if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    throw core::EError(core::Format("Ошибка SQLite: %s", {message}));
  }
}

namespace {

// Switching a new file to WAL needs the file to itself for a moment, and SQLite answers
// "database is locked" at once (without the busy handler) while another process opening
// the same new file holds it. Retry for as long as the busy timeout would wait.
void SwitchToWal(sqlite3* db) {
  constexpr int kPauseMs = 10;
  for (int waited = 0;; waited += kPauseMs) {
    int rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL;", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return;
    if ((rc & 0xFF) != SQLITE_BUSY || waited >= kBusyTimeoutMs) break;
    sqlite3_sleep(kPauseMs);
  }
  ExecSql(db, "PRAGMA journal_mode = WAL;");  // raises with SQLite's message
}

}  // namespace

SqliteDb OpenDatabase(const std::string& path, TOpenMode mode) {
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case TOpenMode::Create: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case TOpenMode::Existing: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW; break;
    case TOpenMode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
  }
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  SqliteDb db(raw);
  if (rc != SQLITE_OK) {
    std::string message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    throw core::EError(core::Format("Не удалось открыть базу данных %s: %s", {path, message}));
  }
  sqlite3_extended_result_codes(raw, 1);
  // Double-quoted texts are identifiers only, never string literals.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  ExecSql(raw, "PRAGMA foreign_keys = ON; PRAGMA case_sensitive_like = ON;");
  // A read-only connection leaves the journal mode alone: switching to WAL writes the file.
  if (mode != TOpenMode::ReadOnly && path != ":memory:" && !path.empty()) SwitchToWal(raw);
  std::vector<SqliteConnectionInitializer> inits;
  {
    std::lock_guard lock(InitializersMutex());
    inits = Initializers();
  }
  for (auto init : inits) init(raw);
  // Then it runs under query_only, as every read-only transaction does (after the
  // initializers, which may create temporary views).
  if (mode == TOpenMode::ReadOnly) ExecSql(raw, "PRAGMA query_only = ON;");
  return db;
}

}  // namespace dataschema
