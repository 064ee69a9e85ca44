// Creating and checking the main database: what the nax_dbinit program does.
#pragma once

#include <iosfwd>
#include <string>

#include "dataschema/programdictionary.h"

namespace dataschema {

// Exit codes of InitializeDatabase.
inline constexpr int kDbInitOk = 0;
inline constexpr int kDbInitFailed = 1;  // cannot open, create, read or upgrade the database, a
                                         // symbolic link, a foreign or a damaged database, or
                                         // one of the same version with a different dictionary
                                         // (systemdb.h)
inline constexpr int kDbInitTooNew = 2;  // the database is newer than the program
inline constexpr int kDbInitTooOld = 3;  // older, and no upgrade step leads to this version
inline constexpr int kDbInitUsage = 64;  // the program's command line cannot be used (EX_USAGE)

// The default database file: <local data folder>/nax.db ($XDG_DATA_HOME/nax or
// ~/.local/share/nax), the folder created when missing.
std::string DefaultDatabasePath();

// Opens (creating when missing, mode 0600) the database at path; a path that is a symbolic
// link is refused, also a dangling one. A new database gets the tables of the compiled-in
// dictionary and the dictionary with its version in SETTINGS, all in one write transaction
// that first checks the file is still empty, so two processes creating the same file at
// once both succeed. An existing one must be current by the rules of systemdb.h: a newer
// one is refused (kDbInitTooNew); an older one is upgraded by the program's upgrade steps
// (schemaupgrade.h) in one write transaction, its rows kept, or refused unchanged
// (kDbInitTooOld) when no step leads from its version; a foreign or damaged one, or one of
// the same version with a different dictionary, is refused with kDbInitFailed. On success it prints the
// tables with their row counts. Messages go to out (progress and table list) and err
// (refusals and errors).
// The program's dictionary is the one compiled in unless given.
int InitializeDatabase(const std::string& path, std::ostream& out, std::ostream& err);
int InitializeDatabase(const std::string& path, std::ostream& out, std::ostream& err,
                       const TProgramDictionary& program);

}  // namespace dataschema
