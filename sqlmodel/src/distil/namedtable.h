// FindNamedTable: a dictionary's table by the name a FROM item gives it, with what registering
// the item's names needs of the dictionary alone. Requests of one dictionary name the same
// tables again and again: each name is looked up once per dictionary on a thread.
#pragma once

#include <string>

#include "dataschema/schemaspec.h"

namespace stmtree {

class TTableNames;

struct TNamedTable {
  dataschema::ITableSpecPtr Spec;      // nullptr for DUAL or a name the dictionary does not know
  const std::string* Table = nullptr;  // the table part of the name (the item's name without an alias)
  const TTableNames* Names = nullptr;  // the table's shared names (TableNamesOf)
};

// The table the name stands for in schema. Table and Names live until the next call on the
// thread: use them at once. A dictionary is never changed in place; one freed and another
// made at its address is told apart by its owner, so its names are looked up again.
TNamedTable FindNamedTable(const dataschema::IDBSchemaSpecPtr& schema, const std::string& name);

}  // namespace stmtree
