// The PostgreSQL engine of the application server (driver id "pg"), the multi-user
// engine behind the same contract as the SQLite one (engine.h). TEngineSettings's
// DatabasePath is a libpq connection string (its password from libpq's passfile). What it
// does differently inside:
// - one libpq connection per session, READ COMMITTED; the first data change opens the
//   transaction and every statement in it runs inside a savepoint, so a failed one undoes
//   only itself and the transaction stays usable;
// - a cursor outside a write transaction reads on a pooled connection in a REPEATABLE
//   READ, READ ONLY transaction through a server-side cursor fetched in batches;
// - parameters are bound with PQexecParams, never written into the text; a cancel reaches
//   the server through PQcancel; the time limit and the lock wait are the server's
//   statement_timeout and lock_timeout;
// - column origins come from the result's table and column numbers;
// - SQLSTATEs become the Oracle texts of the SQLite engine; a lost database becomes the
//   "Connection refused" text, and the engine's own connections reconnect at their next
//   use, so new logins work once the database is back.
// The stored dictionary is checked at open as on SQLite; the database must be UTF8 and
// have the "C.utf8" collation (nax_dbinit --engine pg creates such a database).
#pragma once

#include <memory>

#include "appserver/engine.h"

namespace appserver {

inline constexpr const char* kPgEngineId = "pg";

// Raises EEngineDatabaseRefused when the database cannot be served.
std::unique_ptr<IEngine> OpenPgEngine(const TEngineSettings& settings);

}  // namespace appserver
