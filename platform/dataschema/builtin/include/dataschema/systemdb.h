// Telling a database of this system from a foreign SQLite file, and whether this program
// can use it: the version rules every tool applies before it reads or changes one.
//
// A system database is a file whose header carries the system's application id (set by
// nax_dbinit when it creates the schema), or, for files made before that mark, whose
// SETTINGS table holds the stored dictionary row "dbd". Anything else is foreign: the
// tools do not change it and describe it by its own tables. A system database is usable
// only when its SETTINGS table, version row and stored dictionary read back and the
// dictionary is exactly the one this program was built with (the same version and content
// hash, schemahash.h); otherwise it is older, newer, made with another dictionary of the
// same version, or damaged. Only reads: a read-only connection is enough.
#pragma once

#include <cstdint>
#include <string>

#include "dataschema/programdictionary.h"
#include "dataschema/schemaspec.h"

struct sqlite3;

namespace dataschema {

// "NAXD" as the header's application id (PRAGMA application_id).
inline constexpr std::int32_t kSystemApplicationId = 0x4E415844;

enum class TSystemDbState {
  Foreign,          // not a database of this system
  Current,          // the program's dictionary version, stored whole
  Older,            // an older dictionary version (see Upgradable)
  Newer,            // a newer dictionary version than the program knows
  OtherDictionary,  // the program's version, but another content hash: the same version
                    // with a different dictionary, whose tables the program cannot trust
  Damaged,          // SETTINGS, the version row, the hash or the stored dictionary missing or
                    // unreadable, or a stored dictionary that does not match its own hash
};

struct TSystemDbCheck {
  TSystemDbState State = TSystemDbState::Foreign;
  std::string Message;      // for every state but Current: what the tools print
  IDBSchemaSpecPtr Schema;  // Current: the stored dictionary
  bool Upgradable = false;  // Older: the program's upgrade steps lead from its version
};

// Raises core::EError only when the file cannot be read as a database at all. The
// program's dictionary is the one compiled in unless given.
TSystemDbCheck CheckSystemDatabase(sqlite3* db, const std::string& path);
TSystemDbCheck CheckSystemDatabase(sqlite3* db, const std::string& path, const TProgramDictionary& program);

// No schema object and no application id: a new file nax_dbinit may fill. A database of
// the system whose tables were all dropped is not blank (it is damaged).
bool IsBlankDatabase(sqlite3* db);

// Sets the application id; runs in the caller's write transaction.
void MarkSystemDatabase(sqlite3* db);

}  // namespace dataschema
