// The route tests' database on PostgreSQL: the test dictionary's schema made by
// `nax_dbinit --engine pg`, the two accounts and the same 250 rows as on SQLite
// (test_dictionary.h), and SQL run straight on it.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "test_dictionary.h"

namespace apsbridge_test {

namespace pg_detail {
using TConn = std::unique_ptr<PGconn, void (*)(PGconn*)>;
using TResult = std::unique_ptr<PGresult, void (*)(PGresult*)>;

inline TResult Run(const std::string& connInfo, const std::string& sql) {
  TConn conn(PQconnectdb(connInfo.c_str()), PQfinish);
  TResult result(PQexec(conn.get(), sql.c_str()), PQclear);
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw std::runtime_error(std::string(PQerrorMessage(conn.get())) + ": " + sql);
  return result;
}
}  // namespace pg_detail

// Runs SQL on a connection of its own; raises on an error.
inline void ExecOnPg(const std::string& connInfo, const std::string& sql) { pg_detail::Run(connInfo, sql); }

// The first column of the first row as text ("" when none or NULL).
inline std::string ScalarOnPg(const std::string& connInfo, const std::string& sql) {
  pg_detail::TResult r = pg_detail::Run(connInfo, sql);
  if (PQntuples(r.get()) == 0 || PQgetisnull(r.get(), 0, 0)) return "";
  return PQgetvalue(r.get(), 0, 0);
}

// Makes the database in the empty PostgreSQL database of connInfo from the dictionary at dictionaryPath.
inline void MakeItemsPgDatabase(const std::string& dbinit, const std::string& dictionaryPath,
                                const std::string& connInfo) {
  InitItemsDatabase(dbinit, dictionaryPath, connInfo, "--engine pg");
  ExecOnPg(connInfo,
           "INSERT INTO \"ITEMS\"(\"ID\", \"NAME\", \"TITLE\", \"DT\", \"KOD\", \"AMOUNT\", \"FLAG\", \"DATA\") "
           "SELECT i, 'Запись ' || i, 'Заголовок ' || i, '2001-02-03 00:00:00', '0A1B', i + 0.25, i % 2, "
           "'\\x00ff10'::bytea FROM generate_series(1, 250) g(i)");
}

}  // namespace apsbridge_test
