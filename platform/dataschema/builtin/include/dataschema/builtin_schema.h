// The main database's data dictionary, compiled into the program at build time from
// resources/schema (programs never read that folder at run time).
#pragma once

#include <string_view>

#include "dataschema/schemaspec.h"
#include "dataschema/schemaupgrade.h"

namespace dataschema {

// The stored dictionary text (schematext.h), its version, its content hash
// (schemahash.h), its upgrade steps (schemaupgrade.h) and the SQLite DDL of its tables.
std::string_view BuiltinSchemaText();
std::string_view BuiltinSchemaVersion();
std::string_view BuiltinSchemaHash();
std::string_view BuiltinSchemaUpgradesText();
std::string_view BuiltinSchemaDdl();

// The dictionary, loaded once from BuiltinSchemaText.
IDBSchemaSpecPtr BuiltinSchemaSpec();
// The upgrade steps, loaded once from BuiltinSchemaUpgradesText.
const TSchemaUpgrades& BuiltinSchemaUpgrades();

}  // namespace dataschema
