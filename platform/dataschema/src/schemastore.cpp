/*
 * Keeps a database's own description inside its SQLite file, as two SETTINGS rows: one holds the
 * dictionary text as a blob, the other its version as text. StoreSchemaSpec replaces both rows as
 * one unit, and LoadSchemaSpecFromDatabase reads both and refuses them when the versions disagree.
 * The connection belongs to the caller and is never closed here. Statements are made by Prepare
 * and finalized when they leave scope, also on an exception.
 */
#include "dataschema/schemastore.h"

#include <sqlite3.h>

#include <charconv>
#include <vector>

#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "dataschema/nativename.h"
#include "dataschema/qualifiedname.h"
#include "dataschema/schematext.h"
#include "dataschema/sqlitedb.h"

namespace dataschema {

namespace {

// The SETTINGS columns by the native-name rule; StoreSchemaSpec checks the dictionary agrees.
const std::string& KeyColumn() {
  static const std::string name = NativeNameOf("КлючНастр");
  return name;
}
const std::string& TextColumn() {
  static const std::string name = NativeNameOf("ЗначТекст");
  return name;
}
const std::string& BlobColumn() {
  static const std::string name = NativeNameOf("BinData");
  return name;
}

// A statement left unfinalized would make sqlite3_close fail with SQLITE_BUSY.
struct StmtCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

Stmt Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  // On failure SQLite leaves raw null, so the throw leaks nothing.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
    throw core::EError(core::Format("Ошибка SQLite: %s", {std::string(sqlite3_errmsg(db))}));
  return Stmt(raw);
}

// SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because callers pass temporary
// strings that are gone before the statement runs. Parameter indexes start at 1.
void Bind(sqlite3_stmt* s, int index, const std::string& text) {
  sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Only the key's value can be a bound parameter; table and column names cannot, so they are quoted
// into the text.
std::string Select(const std::string& column) {
  return "SELECT " + DoubleQuoteIdentifier(column) + " FROM " + DoubleQuoteIdentifier(kSettingsTable) + " WHERE " +
         DoubleQuoteIdentifier(KeyColumn()) + " = ?";
}

// The whole part must be a number: an empty part, "2a", "-1" and a value too large for long long
// are all refused.
long long VersionPart(std::string_view part) {
  long long v = 0;
  auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
  if (part.empty() || ec != std::errc() || ptr != part.data() + part.size() || v < 0)
    throw core::EConvertError(core::Format("Неверный номер версии \"%s\"", {std::string(part)}));
  return v;
}

// "1.10" gives 1 and 10. A trailing dot leaves an empty last part, so "1.2." throws, as does an
// empty text.
std::vector<long long> VersionParts(std::string_view text) {
  std::vector<long long> parts;
  for (;;) {
    std::size_t p = text.find('.');
    parts.push_back(VersionPart(text.substr(0, p)));
    if (p == std::string_view::npos) return parts;
    text = text.substr(p + 1);
  }
}

}  // namespace

// Parts compare as numbers and missing ones count as 0: "1.10" is above "1.9", and "1.2" equals
// "1.2.0". Both texts are parsed in full first, so a malformed version throws even where an
// earlier part already differs.
int CompareSchemaVersions(std::string_view a, std::string_view b) {
  std::vector<long long> pa = VersionParts(a), pb = VersionParts(b);
  for (std::size_t i = 0; i < pa.size() || i < pb.size(); ++i) {
    long long va = i < pa.size() ? pa[i] : 0, vb = i < pb.size() ? pb[i] : 0;
    if (va != vb) return va < vb ? -1 : 1;
  }
  return 0;
}

bool HasSettingsTable(sqlite3* db) {
  Stmt s = Prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  Bind(s.get(), 1, kSettingsTable);
  return sqlite3_step(s.get()) == SQLITE_ROW;
}

bool HasStoredSchemaSpecRow(sqlite3* db) {
  if (!HasSettingsTable(db)) return false;
  Stmt column = Prepare(db, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
  Bind(column.get(), 1, kSettingsTable);
  Bind(column.get(), 2, KeyColumn());
  if (sqlite3_step(column.get()) != SQLITE_ROW) return false;
  Stmt row = Prepare(db, "SELECT 1 FROM " + DoubleQuoteIdentifier(kSettingsTable) + " WHERE " +
                             DoubleQuoteIdentifier(KeyColumn()) + " = ?");
  Bind(row.get(), 1, kDictionarySettingKey);
  return sqlite3_step(row.get()) == SQLITE_ROW;
}

// No value means that the table or the row is missing, whereas a row with a NULL text gives an
// empty string.
std::optional<std::string> ReadStoredSchemaVersion(sqlite3* db) {
  if (!HasSettingsTable(db)) return std::nullopt;
  Stmt s = Prepare(db, Select(TextColumn()));
  Bind(s.get(), 1, kDictionaryVersionKey);
  if (sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
  const unsigned char* text = sqlite3_column_text(s.get(), 0);
  return std::string(text ? reinterpret_cast<const char*>(text) : "");
}

namespace {

std::string StoredSchemaText(sqlite3* db) {
  if (!HasSettingsTable(db)) throw core::EError("В базе данных нет таблицы SETTINGS с описанием базы данных");
  Stmt s = Prepare(db, Select(BlobColumn()));
  Bind(s.get(), 1, kDictionarySettingKey);
  if (sqlite3_step(s.get()) != SQLITE_ROW) throw core::EError("В базе данных не сохранено описание базы данных");
  // SQLite returns a null pointer for an empty blob as well as for NULL; both become an empty
  // string here. The bytes are copied before the next step, which invalidates the pointer.
  const void* blob = sqlite3_column_blob(s.get(), 0);
  std::string text(static_cast<const char*>(blob ? blob : ""),
                   static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 0)));
  // A second row would make the choice of dictionary arbitrary, so it is refused.
  if (sqlite3_step(s.get()) == SQLITE_ROW) throw core::EError("В базе данных сохранено несколько описаний базы данных");
  return text;
}

}  // namespace

// A missing table or row throws from StoredSchemaText rather than giving an empty optional.
std::optional<std::string> ReadStoredSchemaHash(sqlite3* db) { return SchemaTextHash(StoredSchemaText(db)); }

IDBSchemaSpecPtr LoadSchemaSpecFromDatabase(sqlite3* db) {
  IDBSchemaSpecPtr schema = LoadSchemaSpecFromText(StoredSchemaText(db));
  std::optional<std::string> version = ReadStoredSchemaVersion(db);
  // The version row must exist and equal the dictionary's own version character for character.
  if (!version || *version != schema.get()->Version())
    throw core::EError(core::Format("Версия сохранённого описания базы данных (%s) не совпадает с \"%s\"",
                                    {schema->Version(), version.value_or("")}));
  return schema;
}

void StoreSchemaSpec(sqlite3* db, const IDBSchemaSpec& schema) {
  ITableSpecPtr settings = GetTableSpecByName(schema, kSettingsTable);
  // The statements below use fixed column names, so a dictionary that names these columns
  // differently is refused before any row is touched.
  if (settings->NativeName() != kSettingsTable || settings->FieldByName("КлючНастр")->NativeName() != KeyColumn() ||
      settings->FieldByName("ЗначТекст")->NativeName() != TextColumn() ||
      settings->FieldByName("BinData")->NativeName() != BlobColumn())
    throw core::EError("Таблица SETTINGS в описании базы данных не совпадает с ожидаемой");
  std::string text = SchemaSpecToText(schema);
  std::string table = DoubleQuoteIdentifier(kSettingsTable);
  // A savepoint, unlike BEGIN, also works inside a transaction the caller has already opened.
  ExecSql(db, "SAVEPOINT store_dictionary");
  try {
    // Both old rows go first, so storing again leaves one row per key even without a unique index.
    Stmt del = Prepare(db, "DELETE FROM " + table + " WHERE " + DoubleQuoteIdentifier(KeyColumn()) + " IN (?, ?)");
    Bind(del.get(), 1, kDictionarySettingKey);
    Bind(del.get(), 2, kDictionaryVersionKey);
    if (sqlite3_step(del.get()) != SQLITE_DONE) throw core::EError(sqlite3_errmsg(db));
    Stmt ins = Prepare(db, "INSERT INTO " + table + " (" + DoubleQuoteIdentifier(KeyColumn()) + ", " +
                               DoubleQuoteIdentifier(TextColumn()) + ", " + DoubleQuoteIdentifier(BlobColumn()) +
                               ") VALUES (?, ?, ?)");
    Bind(ins.get(), 1, kDictionarySettingKey);
    Bind(ins.get(), 2, " ");
    sqlite3_bind_blob(ins.get(), 3, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(ins.get()) != SQLITE_DONE) throw core::EError(sqlite3_errmsg(db));
    // Resetting keeps the earlier bindings, so all three are set again; otherwise the version row
    // would carry the dictionary's blob.
    sqlite3_reset(ins.get());
    Bind(ins.get(), 1, kDictionaryVersionKey);
    Bind(ins.get(), 2, schema.Version());
    sqlite3_bind_null(ins.get(), 3);
    if (sqlite3_step(ins.get()) != SQLITE_DONE) throw core::EError(sqlite3_errmsg(db));
    ExecSql(db, "RELEASE store_dictionary");
  } catch (...) {
    // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes it.
    ExecSql(db, "ROLLBACK TO store_dictionary; RELEASE store_dictionary");
    throw;
  }
}

}  // namespace dataschema
