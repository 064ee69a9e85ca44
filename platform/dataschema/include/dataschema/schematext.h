// The text form of a data dictionary: the source under resources/schema and the stored
// form kept in the database (SETTINGS "dbd") and sent to clients are the same JSON
// layout; the stored form always carries every native name.
//
// {"schema": "NAX", "version": "1.0.0", "fulltext_engine": "none",
//  "tables": [{"name": "SETTINGS", "native": "SETTINGS", "caption": "...",
//    "temporary": false, "record_id": ["..."], "attributes": {"{GUID}": "value"},
//    "fields": [{"name": "КлючНастр", "native": "KLYUCHNASTR", "type": "STRING",
//      "size": 100, "caption": "...", "case_sensitive": true, "code_companion": "...",
//      "unique": false, "fulltext": "", "money": false, "domain": "", "decimals": -1,
//      "phonetic": "", "required": false, "attributes": {}}],
//    "foreign_keys": [{"name": "...", "fields": ["..."], "ref_table": "...",
//      "ref_fields": ["..."], "on_delete": "cascade"}],
//    "unique_keys": [{"name": "...", "fields": ["...", "..."]}]}],
//  "sequences": [{"name": "SEQ_DELA", "start": 1}]}
//
// Members other than "name" and "type" are optional; a sequence starts at 1 unless
// "start" (an integer) says otherwise.
#pragma once

#include <string>
#include <string_view>

#include "dataschema/schemaspec.h"

namespace dataschema {

// Raises core::EError naming the problem when the text is not a valid dictionary; a
// dictionary is only returned whole.
IDBSchemaSpecPtr LoadSchemaSpecFromText(std::string_view text);
// Compact JSON of the dictionary, every member written.
std::string SchemaSpecToText(const IDBSchemaSpec& schema);

}  // namespace dataschema
