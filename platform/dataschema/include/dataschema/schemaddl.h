// SQLite DDL of a data dictionary.
//
// Columns use native names (always double-quoted). Record-id fields form the primary
// key and are NOT NULL without default; foreign-key columns, BLOB and MEMO columns may be
// NULL; every other column is NOT NULL with the DEFAULT of its empty value: text ' ',
// DATE/TIME/DATETIME '1872-01-01 00:00:00', CODE '00', numbers and Booleans 0. Text sizes
// are enforced with CHECK(length(col) <= n). Unique fields and compound unique keys get
// unique indexes, foreign keys their REFERENCES clause with the delete action. No index
// or CHECK uses anything but length(). Temporary tables are created as ordinary tables;
// emptying them after each transaction is the database server's work.
#pragma once

#include <string>

#include "dataschema/schemaspec.h"

namespace dataschema {

// The SQLite storage type of a value type ("TEXT", "INTEGER", "REAL", "BLOB").
std::string SqliteColumnType(const std::string& typeId);
// The DEFAULT literal of a type's empty value ("' '", "0", "'00'", ...); "" for none.
std::string SqliteEmptyDefault(const std::string& typeId);

// The statements creating every table and index, each ended by ";\n".
std::string GenerateSqliteDdl(const IDBSchemaSpec& schema);

}  // namespace dataschema
