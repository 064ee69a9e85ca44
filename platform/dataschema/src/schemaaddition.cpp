/*
 * Tells whether a schema uses a given addition, matching guids without regard to Latin case, and
 * which addition a table names.
 */
#include "dataschema/schemaaddition.h"

#include "core/strutils.h"

namespace dataschema {

bool SchemaUsesAddition(const IDBSchemaSpec& schema, std::string_view guid) {
  for (const std::string& used : schema.UsedAdditions())
    if (core::SameTextLatin(used, guid)) return true;
  return false;
}

std::string TableSchemaAddition(const ITableSpec& table) { return table.AttributeValue(kTableAttrSchemaAddition); }

}  // namespace dataschema
