// The source of the main database's data dictionary, the folder resources/schema, and its
// lock file. Read at build time by the schema generator (and by tools that take an
// authored dictionary); programs never read the folder at run time.
//
//   dictionary.json    {"schema", "version", "fulltext_engine", "sequences", "upgrades"}:
//                      the version and what is not a table (schematext.h, schemaupgrade.h);
//                      the steps of an upgrade are "add_table", "add_field", "add_index",
//                      "add_sequence", "replace_table" and {"refill_phonetic": "<table>"},
//                      which sets every phonetic companion of the table's rows to the key
//                      of its field (phonetickey.h) inside the upgrade's transaction, in
//                      batches, changing no row that holds its key already. A table that
//                      gains a companion needs its "add_field" step and then the refill;
//                      a change of the key's rules needs a new version with a refill of
//                      every table that has a companion
//   tables/<name>.json one table each (the table member of schematext.h), the file named
//                      after the table; read in the sorted order of the file names, so the
//                      dictionary never depends on the order a directory lists them in
//   dictionary.lock    the version and content hash (schemahash.h) last accepted; the
//                      generator refuses a dictionary whose hash moved while its version
//                      did not, and one the lock does not match until the lock is refreshed
#pragma once

#include <string>

#include "dataschema/schemaspec.h"
#include "dataschema/schemaupgrade.h"

namespace dataschema {

struct TSchemaSource {
  IDBSchemaSpecPtr Schema;
  TSchemaUpgrades Upgrades;  // checked against Schema (CheckSchemaUpgrades)
};

// Raises core::EError naming the file and the problem.
TSchemaSource LoadSchemaSource(const std::string& dir);

struct TSchemaLock {
  std::string Version;
  std::string Hash;
};

// The lock file: {"version": "...", "sha256": "..."}. Raises core::EError when it cannot
// be read or holds anything else.
TSchemaLock ReadSchemaLock(const std::string& path);
void WriteSchemaLock(const std::string& path, const TSchemaLock& lock);

// "" when the dictionary agrees with the lock; otherwise what is wrong and what to do.
std::string SchemaLockProblem(const TSchemaLock& lock, const IDBSchemaSpec& schema);

// Checked before the lock is refreshed for a new version: when steps lead from the locked
// version, the dictionary they imply for it must be the one the lock accepted, or
// something came without its step (a sequence that did is named). "" when it is, or when
// no steps lead from the locked version (its databases are then made anew).
std::string SchemaLockUpgradeProblem(const TSchemaLock& lock, const TSchemaSource& source);

}  // namespace dataschema
