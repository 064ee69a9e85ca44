// The data dictionary stored in its database: SETTINGS row "dbd" holds the dictionary
// text (schematext.h, with its content hash) in "BinData", row "general.dbd.version" its
// version in "ЗначТекст".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dataschema/schemaspec.h"

struct sqlite3;

namespace dataschema {

inline constexpr const char* kSettingsTable = "SETTINGS";
inline constexpr const char* kDictionarySettingKey = "dbd";
inline constexpr const char* kDictionaryVersionKey = "general.dbd.version";

// Compares dotted version texts number by number ("1.10" > "1.9"; missing parts count
// as 0): -1, 0 or 1. Raises core::EConvertError when a part of either text is not a
// number (so "" and "1..2" are refused too).
int CompareSchemaVersions(std::string_view a, std::string_view b);

// Whether the database has a table named SETTINGS.
bool HasSettingsTable(sqlite3* db);
// Whether SETTINGS has its key column and a "dbd" row; false, never raising, when the
// table, the column or the row is missing.
bool HasStoredSchemaSpecRow(sqlite3* db);
// The stored version; nullopt when the database has no SETTINGS table or no row. Raises
// core::EError when SETTINGS cannot be read (a column missing).
std::optional<std::string> ReadStoredSchemaVersion(sqlite3* db);
// The content hash the stored dictionary text carries; nullopt for a text written before
// texts carried it. Raises core::EError as LoadSchemaSpecFromDatabase does when the text
// is missing or no JSON object. The hash is read, not checked against the text.
std::optional<std::string> ReadStoredSchemaHash(sqlite3* db);
// Loads the stored dictionary; raises core::EError when it is missing or corrupt.
IDBSchemaSpecPtr LoadSchemaSpecFromDatabase(sqlite3* db);
// Writes (replacing) the two rows from the dictionary, with its hash; the dictionary must contain the
// SETTINGS table. Runs in the caller's transaction.
void StoreSchemaSpec(sqlite3* db, const IDBSchemaSpec& schema);

}  // namespace dataschema
