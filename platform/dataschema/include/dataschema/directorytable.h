// Directory tables: lists of values other tables refer to (organs, articles, kinds). A
// table is one when its dictionary entry carries the table attribute kTableAttrDirectory
// with the value "1":
//
//   "attributes": {"{A8BFB622-E563-4A93-ACF8-BC0D425C6437}": "1"}
//
// The mark tells programs how a table is used and makes no other database, so the
// dictionary's content hash leaves it out (schemahash.h).
#pragma once

#include "dataschema/schemaspec.h"

namespace dataschema {

inline constexpr const char* kTableAttrDirectory = "{A8BFB622-E563-4A93-ACF8-BC0D425C6437}";

inline bool IsDirectoryTable(const ITableSpec& table) { return table.AttributeValue(kTableAttrDirectory) == "1"; }

}  // namespace dataschema
