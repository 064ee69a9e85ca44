// The content hash of a data dictionary: SHA-256, as 64 lower-case hex digits, of its
// canonical text (the stored text of schematext.h without the version). It changes with
// anything the database is made from and with nothing else: two dictionaries with the
// same hash give the same tables, columns, indexes and sequences. The version, the
// tables' directory marks (directorytable.h) and the schema additions with their table
// marks (schemaaddition.h) are left out: the hash says whether the content moved while the
// version stood still.
#pragma once

#include <string>

#include "dataschema/schemaspec.h"

namespace dataschema {

std::string SchemaSpecHash(const IDBSchemaSpec& schema);

}  // namespace dataschema
