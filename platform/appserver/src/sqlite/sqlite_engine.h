// The SQLite engine of the application server (driver id "sqlite"): connections from
// dataschema::OpenDatabase (WAL, busy timeout, the SQL layer's engine functions), the
// stored dictionary checked at open, BEGIN IMMEDIATE for the first data change, cursors
// outside a write transaction on pooled read-only connections, the statement time limit
// on SQLite's progress handler, and SQLite's errors as Oracle texts.
#pragma once

#include <memory>

#include "appserver/engine.h"

namespace appserver {

inline constexpr const char* kSqliteEngineId = "sqlite";

// Raises EEngineDatabaseRefused when the database cannot be served.
std::unique_ptr<IEngine> OpenSqliteEngine(const TEngineSettings& settings);

// The engine's tables outside the dictionary.
inline constexpr const char* kAccountsTable = "NAX_ACCOUNTS";
inline constexpr const char* kServerStateTable = "NAX_SERVER_STATE";

}  // namespace appserver
