// The data dictionary of a SQLite file that holds no stored dictionary, derived from the
// file's own tables so that requests on it answer as SQLite itself does.
#pragma once

#include <string>

#include "dataschema/schemaspec.h"

struct sqlite3;

namespace stmtreequery {

// One table per table of the file (SQLite's own tables left out), one field per column:
// schema-level name = native name = column name; the value type from the declared type's
// affinity (INTEGER -> INTEGER, REAL -> FLOAT, TEXT -> STRING of SQLite's maximum text
// length, others -> UNKNOWN); text compared case-sensitively. The record id is the primary key; a table without one
// uses its rowid, a field that requests may name but "*" does not list. Names of any form are kept (the writers quote
// those that are not plain identifiers); left out are only names that are empty or not UTF-8, and a table or column
// whose name differs from an earlier one only in letter case (SQLite tells Cyrillic letter cases apart, the dictionary
// does not).
dataschema::IDBSchemaSpecPtr DeriveSchemaSpecFromTables(sqlite3* db);

// The field type of a declared column type, by SQLite's affinity rules.
const char* FieldTypeOfDeclaredType(const std::string& declaredType);

}  // namespace stmtreequery
