// The test dictionary of the bridge's route tests: the built-in dictionary plus ITEMS, a
// table with an integer record id and one field of each kind the routes convert (text,
// case-insensitive text, DATE, CODE, money, Boolean, BLOB). A database of it is made by the
// real `nax_dbinit --dict`, as an installation makes one, with two accounts (kItemsAdminLogin
// level 0, kItemsUserLogin level 1) and 250 rows seeded (ID 1..250, NAME "Запись N", AMOUNT
// N + 0.25, FLAG true for odd N, DATA the bytes 00 FF 10).
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "dataschema/builtin_schema.h"
#include "queryparser/parser.h"
#include "sqlmodel/merge_requests.h"
#include "sqlmodel/statements.h"

namespace apsbridge_test {

inline const char* const kItemsTable = R"json({"name": "ITEMS", "native": "ITEMS", "record_id": ["ID"], "fields": [
  {"name": "ID", "native": "ID", "type": "INTEGER"},
  {"name": "NAME", "native": "NAME", "type": "STRING", "size": 50},
  {"name": "TITLE", "native": "TITLE", "type": "STRING", "size": 50, "case_sensitive": false},
  {"name": "DT", "native": "DT", "type": "DATE"},
  {"name": "KOD", "native": "KOD", "type": "CODE", "size": 2},
  {"name": "AMOUNT", "native": "AMOUNT", "type": "FLOAT", "money": true},
  {"name": "FLAG", "native": "FLAG", "type": "BOOLEAN"},
  {"name": "DATA", "native": "DATA", "type": "BLOB"}]})json";

inline const char* const kAdminPassword = "пароль-админа";
inline const char* const kItemsUserPassword = "пароль-пользователя";
// Logins are user codes (two hex digits per level).
inline const char* const kItemsAdminLogin = "0101";
inline const char* const kItemsUserLogin = "0102";

inline std::string TestDictionaryText() {
  nlohmann::json d = nlohmann::json::parse(dataschema::BuiltinSchemaText());
  d["tables"].push_back(nlohmann::json::parse(kItemsTable));
  return d.dump();
}

// Runs SQL on a connection of its own; raises on an error.
inline void ExecOn(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_busy_timeout(db, 5000);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string text = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(text + ": " + sql);
}

// The first column of the first row as text ("" when none).
inline std::string ScalarOn(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  std::string value;
  if (s && sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
    value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return value;
}

// Makes the schema of the dictionary at dictionaryPath in database with nax_dbinit (dbinit: the program's path) and
// adds the two accounts; engineArguments come first ("--engine pg" for a PostgreSQL connection string). Raises when
// the program fails.
inline void InitItemsDatabase(const std::string& dbinit, const std::string& dictionaryPath, const std::string& database,
                              const std::string& engineArguments = "") {
  auto run = [&](const std::string& arguments, const std::string& input) {
    const std::string command = "'" + dbinit + "' " + engineArguments + " --dict '" + dictionaryPath + "' " +
                                arguments + " '" + database + "' >/dev/null";
    FILE* child = popen(command.c_str(), "w");
    if (!child) throw std::runtime_error("popen");
    std::fputs(input.c_str(), child);
    if (pclose(child) != 0) throw std::runtime_error("nax_dbinit failed: " + command);
  };
  run("", "");
  run(std::string("--add-account ") + kItemsAdminLogin + " --level 0", std::string(kAdminPassword) + "\n");
  run(std::string("--add-account ") + kItemsUserLogin + " --level 1", std::string(kItemsUserPassword) + "\n");
}

// Writes the dictionary (the test dictionary unless another text is given) to dictionaryPath and makes the SQLite
// database at databasePath from it with nax_dbinit, the accounts and the rows seeded; raises when the program fails.
inline void MakeItemsDatabase(const std::string& dbinit, const std::string& dictionaryPath,
                              const std::string& databasePath,
                              const std::string& dictionaryText = TestDictionaryText()) {
  std::ofstream(dictionaryPath) << dictionaryText;
  InitItemsDatabase(dbinit, dictionaryPath, databasePath);
  ExecOn(databasePath,
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
         "INSERT INTO ITEMS(ID, NAME, TITLE, DT, KOD, AMOUNT, FLAG, DATA) "
         "SELECT i, 'Запись ' || i, 'Заголовок ' || i, '2001-02-03 00:00:00', '0A1B', i + 0.25, i % 2, X'00FF10' "
         "FROM n");
}

// The request of a text in the request language, as a cursor request (a SELECT
// without ORDER BY is wrapped in one); nullptr when the text is no query.
inline std::unique_ptr<stmtree::TCursorSpecification> RequestOfText(const std::string& text) {
  std::unique_ptr<stmtree::TSqlObject> parsed =
      stmtreeparser::TRootRequestParser().Execute(text, {}, stmtreeparser::cmForFinishing);
  if (auto* cursor = dynamic_cast<stmtree::TCursorSpecification*>(parsed.get())) {
    parsed.release();
    return std::unique_ptr<stmtree::TCursorSpecification>(cursor);
  }
  const stmtree::TSqlQuery* query = dynamic_cast<stmtree::TSqlQuery*>(parsed.get());
  if (!query) return nullptr;
  const stmtree::TSqlQuery* one[] = {query};
  return stmtree::BulkMergeRequests(one, stmtree::boAnd);
}

}  // namespace apsbridge_test
