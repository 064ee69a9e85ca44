/*
 * Adds a program to the S_PROGR list unless its internal name is there already. RegisterProgram
 * builds the same statement for both engines, differing only in the placeholders, and passes it to
 * the function that connects, runs it and tells from the number of affected rows whether one was
 * added. The check and the insert are one statement, so there is no transaction to manage and a
 * failure leaves the table unchanged.
 */
#include "programregistry.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>

#include "appserver/pg_engine.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/sqlitedb.h"

namespace dbinit {

namespace {

const char* const kProgramsTable = "S_PROGR";

// The insert with the internal name as parameter 1 and the title as 2 (param(n) writes the
// engine's placeholder); it adds nothing when the name is listed already.
std::string InsertStatement(const dataschema::ITableSpec& table, const std::function<std::string(int)>& param) {
  auto native = [&](const char* field) {
    dataschema::IFieldSpecPtr spec = table.FindField(field);
    if (!spec) throw core::EError(core::Format("В таблице %s нет поля %s", {table.Name(), field}));
    return "\"" + spec->NativeName() + "\"";
  };
  const std::string name = "\"" + table.NativeName() + "\"";
  const std::string code = native("КодПрограм");
  const std::string internal = native("ВнутренИмя");
  // The inner SELECT always gives one row: codes 1 and 4 make n = 5, an empty table makes n = 1.
  // NOT EXISTS then drops that row if the internal name is present, so nothing is inserted.
  return "INSERT INTO " + name + "(" + code + ", " + internal + ", " + native("Название") + ") SELECT n, " +
         param(1) + ", " + param(2) + " FROM (SELECT coalesce(max(" + code + "), 0) + 1 AS n FROM " + name +
         ") next_code WHERE NOT EXISTS (SELECT 1 FROM " + name + " WHERE " + internal + " = " + param(1) + ")";
}

bool RegisterInSqlite(const std::string& path, const std::string& sql, const TProgramRow& program) {
  dataschema::SqliteDb db = dataschema::OpenDatabase(path, dataschema::TOpenMode::Existing);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
    throw core::EError(sqlite3_errmsg(db.get()));
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  // The statement mentions ?1 twice, but it is one parameter and is bound once.
  sqlite3_bind_text(raw, 1, program.InternalName.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(raw, 2, program.Title.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(raw) != SQLITE_DONE) throw core::EError(sqlite3_errmsg(db.get()));
  return sqlite3_changes(db.get()) > 0;
}

bool RegisterInPostgres(const std::string& conninfo, const std::string& sql, const TProgramRow& program) {
  std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(conninfo.c_str()), PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK) throw core::EError(PQerrorMessage(conn.get()));
  const char* values[] = {program.InternalName.c_str(), program.Title.c_str()};
  std::unique_ptr<PGresult, void (*)(PGresult*)> result(
      PQexecParams(conn.get(), sql.c_str(), 2, nullptr, values, nullptr, nullptr, 0), PQclear);
  // An INSERT without RETURNING ends in PGRES_COMMAND_OK; another status is raised as an error.
  if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) throw core::EError(PQerrorMessage(conn.get()));
  // libpq gives the row count as text, hence the comparison with "0".
  return std::string(PQcmdTuples(result.get())) != "0";
}

}  // namespace

bool RegisterProgram(const std::string& engineId, const std::string& path, const dataschema::IDBSchemaSpec& schema,
                     const TProgramRow& program) {
  dataschema::ITableSpecPtr table;
  // A dictionary without this table is accepted and gives the same false as a program already
  // listed.
  if (!schema.TryGetTableSpec(kProgramsTable, table)) return false;
  // PostgreSQL deduces one type for a parameter used twice only when the statement names it.
  if (engineId == appserver::kPgEngineId)
    return RegisterInPostgres(
        path, InsertStatement(*table, [](int n) { return "CAST($" + std::to_string(n) + " AS VARCHAR)"; }), program);
  return RegisterInSqlite(path, InsertStatement(*table, [](int n) { return "?" + std::to_string(n); }), program);
}

}  // namespace dbinit
