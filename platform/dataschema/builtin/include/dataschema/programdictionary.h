// The dictionary a program works with: the one compiled in, or an authored one given on
// the command line (a single file in the dictionary's text form, or a folder laid out as
// schemasource.h). The version rules of systemdb.h and the database initialiser of
// dbinit.h compare a database with it.
#pragma once

#include <string>

#include "dataschema/schemaspec.h"
#include "dataschema/schemaupgrade.h"

namespace dataschema {

struct TProgramDictionary {
  IDBSchemaSpecPtr Schema;
  TSchemaUpgrades Upgrades;
  std::string Hash;  // schemahash.h
  std::string Ddl;   // the SQLite DDL of its tables
};

// The dictionary compiled into the program.
const TProgramDictionary& BuiltinProgramDictionary();

// A folder: its dictionary.json and tables (schemasource.h), upgrade steps checked; a
// file: the dictionary's text form (schematext.h), without upgrade steps. Raises
// core::EError naming the path and the problem.
TProgramDictionary LoadProgramDictionary(const std::string& fileOrDir);

}  // namespace dataschema
