// The SETTINGS reader: the system-wide settings rows of table SETTINGS, read by key
// (field "КлючНастр"), as text (field "ЗначТекст") or as BLOB (field "BinData"); and the
// writer of a text value.
//
// An absent key is told from an empty value: the Try... forms answer false for a key
// that has no row, and true with an empty value for a row whose value is empty (on a
// database that stores empty values, the text ' ' reads as empty).
#pragma once

#include <string>

#include "core/variant.h"

namespace ui {

class TDravoConnection;

extern const char* const kSettingsTable;      // "SETTINGS"
extern const char* const kSettingsKeyField;   // "КлючНастр"
extern const char* const kSettingsTextField;  // "ЗначТекст"
extern const char* const kSettingsBlobField;  // "BinData"

bool TryReadSettingText(TDravoConnection& connection, const std::string& key, std::string& value);
bool TryReadSettingBlob(TDravoConnection& connection, const std::string& key, core::Bytes& value);
// The text, or defaultValue when the key has no row.
std::string ReadSettingText(TDravoConnection& connection, const std::string& key, const std::string& defaultValue = {});

// Writes the text under the key: updates the key's row or adds one, in a transaction of
// the connection (joining an open one). The key and the text are bound, never written
// into the SQL; an empty text is stored as the database's empty value.
void WriteSettingText(TDravoConnection& connection, const std::string& key, const std::string& value);

}  // namespace ui
