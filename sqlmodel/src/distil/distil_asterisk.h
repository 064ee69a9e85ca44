// "*" expansion in SELECT lists and the columns that FROM items expose.
#pragma once

#include "dataschema/schemaspec.h"
#include "sqlmodel/techinfo.h"

namespace stmtree {

class TQualifiedField;
class TFromClauseItem;
class TNamesResolver;

// Replaces the SELECT column holding the "*" field by one column per field it stands
// for: from what name registration stored in the resolver / straight from the schema
// (an unknown table gives no columns). Contract failure when the field is no column.
void BuildAsteriskColumns(TQualifiedField* field, TNamesResolver* resolver);
void BuildAsteriskColumns(TQualifiedField* field, const dataschema::IDBSchemaSpecPtr& schema);

// The fields "*" stands for.
dataschema::IFieldSpecArray GetDravoAsteriskFieldSpecs(const dataschema::ITableSpec& table);

// The columns a FROM item exposes: a schema table's fields, a WITH item's declared
// columns, or a sub-query's output columns (asterisks expanded).
TColumnExprTechInfo_Array ExtractColumns(const dataschema::IDBSchemaSpecPtr& schema, TFromClauseItem* item);

}  // namespace stmtree
