// Where stmtree-query takes the data dictionary from, and the NULL convention that goes
// with it.
#pragma once

#include <string>

#include "dataschema/schemaspec.h"

struct sqlite3;

namespace stmtreequery {

struct TToolDictionary {
  dataschema::IDBSchemaSpecPtr Schema;
  bool UseStandartNulls = false;
};

// An authored dictionary (DIR/dictionary.json, the layout of schematext.h): the database
// of this system it describes stores empty values, so UseStandartNulls is false.
TToolDictionary LoadAuthoredDictionary(const std::string& dir);

// The dictionary a database file stores (SETTINGS "dbd", UseStandartNulls false); a file
// without one gets the dictionary of its own tables (derived_schema.h) and standard NULLs.
TToolDictionary DictionaryOfDatabase(sqlite3* db);

// Neither a database nor a dictionary named: the main database's dictionary compiled into
// the program (the one nax_dbinit stores), UseStandartNulls false.
TToolDictionary BuiltinDictionary();

}  // namespace stmtreequery
