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

// An authored dictionary (a folder laid out as dataschema/schemasource.h): the database
// of this system it describes stores empty values, so UseStandartNulls is false.
TToolDictionary LoadAuthoredDictionary(const std::string& dir);

// The dictionary a database of the system stores (SETTINGS "dbd", UseStandartNulls false),
// when it is current by the rules of dataschema/systemdb.h; an older, newer or damaged one
// is refused with the same message nax_dbinit gives. A foreign file gets the dictionary of
// its own tables (derived_schema.h) and standard NULLs.
TToolDictionary DictionaryOfDatabase(sqlite3* db, const std::string& path);

// Raises core::EError with nax_dbinit's message for a database of the system that is not
// current; a foreign file passes.
void RefuseUnusableSystemDatabase(sqlite3* db, const std::string& path);

// Neither a database nor a dictionary named: the main database's dictionary compiled into
// the program (the one nax_dbinit stores), UseStandartNulls false.
TToolDictionary BuiltinDictionary();

}  // namespace stmtreequery
