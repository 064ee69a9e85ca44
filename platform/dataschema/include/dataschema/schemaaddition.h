// Schema additions: groups of tables that only some databases of the system carry (those of
// one police service), each named by a GUID text. The dictionary lists the additions its
// database uses in "additions", and each table of an addition carries the table attribute
// kTableAttrSchemaAddition with the addition's GUID:
//
//   "additions": ["{1E0CF16E-9C67-4029-B723-2257E2FF955A}"]
//   "attributes": {"{5B0D2C71-8E43-4F4A-9D8B-2E61C7A4F0D3}": "{1E0CF16E-9C67-4029-B723-2257E2FF955A}"}
//
// Like the directory mark, neither makes another database, so the content hash leaves both
// out (schemahash.h). GUIDs compare without regard to letter case; a text that is no GUID
// is kept as given and simply matches nothing else.
#pragma once

#include <string>
#include <string_view>

#include "dataschema/schemaspec.h"

namespace dataschema {

inline constexpr const char* kTableAttrSchemaAddition = "{5B0D2C71-8E43-4F4A-9D8B-2E61C7A4F0D3}";

// Whether the schema lists the addition among those it uses.
bool SchemaUsesAddition(const IDBSchemaSpec& schema, std::string_view guid);
// The addition the table belongs to; "" for a table every database has.
std::string TableSchemaAddition(const ITableSpec& table);

}  // namespace dataschema
