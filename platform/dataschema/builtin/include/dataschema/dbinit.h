// Creating and checking the main database: what the nax_dbinit program does.
#pragma once

#include <iosfwd>
#include <string>

namespace dataschema {

// Exit codes of InitializeDatabase.
inline constexpr int kDbInitOk = 0;
inline constexpr int kDbInitFailed = 1;     // cannot open, create or read the database
inline constexpr int kDbInitTooNew = 2;     // the database is newer than the program
inline constexpr int kDbInitTooOld = 3;     // older, and no upgrade step leads to this version

// The default database file: <local data folder>/nax.db ($XDG_DATA_HOME/nax or
// ~/.local/share/nax), the folder created when missing.
std::string DefaultDatabasePath();

// Opens (creating when missing, mode 0600) the database at path. A new database gets the
// tables of the compiled-in dictionary and the dictionary with its version in SETTINGS.
// An existing one must hold the same dictionary version: a newer one is refused
// (kDbInitTooNew), an older one too while no upgrade step exists (kDbInitTooOld). On
// success it prints the tables with their row counts. Messages go to out (progress and
// table list) and err (refusals and errors).
int InitializeDatabase(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace dataschema
