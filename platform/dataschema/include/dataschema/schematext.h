// The text form of a data dictionary: the stored copy kept in the database (SETTINGS
// "dbd") and sent to clients at login, and the layout of the source files under
// resources/schema (schemasource.h), which hold the same members split by table.
//
// {"schema": "NAX", "version": "1.0.0", "sha256": "<hex>", "fulltext_engine": "none",
//  "additions": ["{GUID}"],
//  "tables": [{"name": "SETTINGS", "native": "SETTINGS", "caption": "...",
//    "temporary": false, "record_id": ["..."], "attributes": {"{GUID}": "value"},
//    "fields": [{"name": "КлючНастр", "native": "KLYUCHNASTR", "type": "STRING",
//      "size": 100, "caption": "...", "case_sensitive": true, "code_companion": "...",
//      "unique": false, "fulltext": "", "money": false, "domain": "", "decimals": -1,
//      "phonetic": "", "required": false, "attributes": {}}],
//    "foreign_keys": [{"name": "...", "fields": ["..."], "ref_table": "...",
//      "ref_fields": ["..."], "on_delete": "cascade", "property_reference": true}],
//    "unique_keys": [{"name": "...", "fields": ["...", "..."]}],
//    "indexes": [{"name": "...", "unique": true, "fields": ["...", {"year": "..."}],
//      "where": [{"field": "...", "equals": true}, {"field": "...", "filled": true}]}]}],
//  "sequences": [{"name": "SEQ_DELA", "start": 1}]}
//
// An index key part is a field name or a built-in function of one ({"year": "<field>"}: the
// year of a DATE or DATETIME field); "where" lists conditions a row must all meet to be in
// the index: "equals" a literal of the field's type (a date as "YYYY-MM-DD[ HH:MM:SS]", a
// code as hex text) or "filled" true (schemaspec.h, TIndexCondition).
//
// Members other than "schema", "version", "tables", "fields" and each "name", "type" and
// key "fields" are optional, and the reader gives a missing one its default: "" and
// false, none, "case_sensitive" true, "decimals" -1, "on_delete" "no_action", a
// sequence's "start" 1, a native name by the rule of nativename.h. The written text
// leaves every member at its default out, except the native names, which it always
// writes (a reader needs no naming rule). "sha256" is the content hash (schemahash.h) the
// writer computed; the reader takes it without checking it (SchemaTextHash gives it, so
// the database check can tell a stored copy that does not match its hash). Unknown
// members are refused.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dataschema/schemaspec.h"

namespace dataschema {

// Raises core::EError naming the problem when the text is not a valid dictionary; a
// dictionary is only returned whole.
IDBSchemaSpecPtr LoadSchemaSpecFromText(std::string_view text);
// Compact JSON of the dictionary with its hash, members at their defaults left out.
std::string SchemaSpecToText(const IDBSchemaSpec& schema);
// SchemaSpecToText of a dictionary many sessions share (the program's, a database's): made
// once per dictionary object while it lives. LoadSchemaSpecFromText of a text it gave (or
// of a text read before, while its dictionary lives) returns that dictionary again.
std::shared_ptr<const std::string> SharedSchemaSpecText(const IDBSchemaSpecPtr& schema);
// The "sha256" member of a dictionary text; nullopt when it has none. Raises core::EError
// when the text is no JSON object or the member no text.
std::optional<std::string> SchemaTextHash(std::string_view text);

}  // namespace dataschema
