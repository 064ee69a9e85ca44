// The workstation's local SQLite database: one private file per operating-system user,
// under the local data folder ($XDG_DATA_HOME/<project> or ~/.local/share/<project>),
// that keeps what a workstation remembers between runs (local program parameters, the
// preferences of the signed-in user). It is a plain SQLite connection, not a dataset kind.
//
//   dataschema::SqliteDb local = dataschema::ConnectToSQlite();  // the default file
//   dataschema::ExecSql(local.get(), "CREATE TABLE IF NOT EXISTS ...");
#pragma once

#include <string>

#include "dataschema/sqlitedb.h"

namespace dataschema {

// The default local database file: <local data folder>/local.db (the folder made with
// mode 0700 when missing).
std::string DefaultLocalDatabasePath();

// Opens the local database fileName, or the default one when fileName is empty. A missing
// file is created with mode 0600, so only its user reads it; a path that is a symbolic
// link is refused, also a dangling one. The connection is made as OpenDatabase makes
// every connection (WAL journal, double-quoted strings off). Raises core::EError naming
// the file when it cannot be created or opened.
SqliteDb ConnectToSQlite(const std::string& fileName = {});

}  // namespace dataschema
