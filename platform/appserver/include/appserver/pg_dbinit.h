// Creating and checking the main database on PostgreSQL: what `nax_dbinit --engine pg
// CONNINFO` does, and the check that keeps passwords off command lines.
//
// CONNINFO is a libpq connection string (key=value pairs or a postgresql:// URI). One that
// holds a password (a password= key, or user:password@ in a URI) is refused: the password
// comes from libpq's passfile (~/.pgpass or passfile=) instead.
//
// The database must be in UTF8 and have the Unicode collation "C.utf8". A database with
// no tables gets the tables of the program's dictionary (schemaddl_pg.h) and the
// dictionary with its version in SETTINGS, in one transaction that holds an advisory lock,
// so two processes creating the same database at once both succeed. An existing one must
// be current by the version rules of the SQLite databases: a newer one is refused
// (kDbInitTooNew); an older one is upgraded by the dictionary's upgrade steps
// (schemaupgrade.h) in one transaction under the same lock, its rows kept, or refused
// unchanged (kDbInitTooOld) when no step leads from its version, or with kDbInitFailed when
// its stored dictionary is not the one the steps start from; one of the same version with
// another dictionary hash or one without SETTINGS among other tables is refused
// (kDbInitFailed). Exit codes are those of dataschema/dbinit.h.
#pragma once

#include <iosfwd>
#include <string>

#include "dataschema/programdictionary.h"

namespace appserver {

// Whether the connection string holds a password; a string libpq cannot parse raises
// core::EError with its message.
bool ConnInfoHoldsPassword(const std::string& conninfo);

// The refusal of a connection string holding a password.
extern const char* const kPasswordInConnInfoRefusal;

int InitializePostgresDatabase(const std::string& conninfo, std::ostream& out, std::ostream& err,
                               const dataschema::TProgramDictionary& program);

}  // namespace appserver
