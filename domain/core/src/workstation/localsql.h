// One prepared statement on the workstation's local database, its values bound by name or
// position. Errors raise core::EError with SQLite's message.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "core/exceptions.h"

namespace qel::detail {

class TLocalStatement {
 public:
  TLocalStatement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) Raise();
  }
  ~TLocalStatement() { sqlite3_finalize(stmt_); }
  TLocalStatement(const TLocalStatement&) = delete;
  TLocalStatement& operator=(const TLocalStatement&) = delete;

  void Bind(const char* name, const std::string& text) { Bind(Index(name), text); }
  void Bind(int index, const std::string& text) {
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
      Raise();
  }
  void Bind(int index, std::int64_t number) {
    if (sqlite3_bind_int64(stmt_, index, number) != SQLITE_OK) Raise();
  }
  // True while a row came back, false when the statement is done.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) Raise();
    return false;
  }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::string Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }
  std::int64_t Integer(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  int Index(const char* name) {
    const int index = sqlite3_bind_parameter_index(stmt_, name);
    if (index == 0) throw core::EError(std::string("Нет параметра запроса ") + name);
    return index;
  }
  [[noreturn]] void Raise() { throw core::EError(std::string("Ошибка SQLite: ") + sqlite3_errmsg(db_)); }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace qel::detail
