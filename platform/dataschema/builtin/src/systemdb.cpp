/*
 * Classifies an open SQLite database against a program's dictionary by a chain of checks in which
 * the first failure decides the state. Ownership comes first, then the settings table, the
 * version, the stored hash and last the dictionary text, so each step can rely on what the earlier
 * ones established. Creating a database uses the blank test before filling it and the mark after,
 * both inside the caller's write transaction.
 */
#include "dataschema/systemdb.h"

#include <sqlite3.h>

#include <optional>

#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/schemahash.h"
#include "dataschema/schemastore.h"
#include "dataschema/sqlitedb.h"

namespace dataschema {

namespace {

// The one integer a statement answers; raises core::EError with SQLite's message.
long long QueryInteger(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(s);
  long long value = rc == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
  // The message is copied before the finalize, since SQLite may overwrite its error text on a
  // later call. A statement that ends without a row counts as a failure too.
  std::string message = rc == SQLITE_ROW ? "" : sqlite3_errmsg(db);
  sqlite3_finalize(s);
  if (rc != SQLITE_ROW) throw core::EError(core::Format("Ошибка SQLite: %s", {message}));
  return value;
}

std::int32_t ReadApplicationId(sqlite3* db) {
  // The header field is a signed 32-bit number, so the narrowing loses nothing.
  return static_cast<std::int32_t>(QueryInteger(db, "PRAGMA application_id"));
}

TSystemDbCheck Damaged(const std::string& path, const std::string& reason) {
  return {TSystemDbState::Damaged, core::Format("База данных %s повреждена: %s", {path, reason}), nullptr};
}

}  // namespace

TSystemDbCheck CheckSystemDatabase(sqlite3* db, const std::string& path) {
  return CheckSystemDatabase(db, path, BuiltinProgramDictionary());
}

TSystemDbCheck CheckSystemDatabase(sqlite3* db, const std::string& path, const TProgramDictionary& dictionary) {
  const std::string program = dictionary.Schema->Version();
  // Either sign is enough to go on. A file with the application id but no settings table therefore
  // passes here and is reported as damaged by the next check, not as foreign.
  if (ReadApplicationId(db) != kSystemApplicationId && !HasStoredSchemaSpecRow(db))
    return {TSystemDbState::Foreign,
            core::Format("База данных %s не содержит версии описания (%s): это не база данных системы",
                         {path, std::string(kDictionaryVersionKey)}),
            nullptr};
  if (!HasSettingsTable(db)) return Damaged(path, core::Format("нет таблицы %s", {std::string(kSettingsTable)}));
  std::optional<std::string> stored;
  int cmp = 0;
  try {
    stored = ReadStoredSchemaVersion(db);
    if (!stored)
      return Damaged(path, core::Format("в таблице %s нет версии описания (%s)",
                                        {std::string(kSettingsTable), std::string(kDictionaryVersionKey)}));
    // The stored version is the first argument, so a positive result means the database is newer
    // than the program.
    cmp = CompareSchemaVersions(*stored, program);
  } catch (const core::EError& e) {
    return Damaged(path, e.what());
  } catch (const core::EConvertError& e) {
    return Damaged(path, e.what());
  }
  if (cmp > 0)
    return {
        TSystemDbState::Newer,
        core::Format("База данных %s новее программы: версия описания базы данных %s, программа работает с версией %s. "
                     "Обновите программу.",
                     {path, *stored, program}),
        nullptr};
  if (cmp < 0) {
    const std::string older = core::Format(
        "База данных %s старше программы: версия описания базы данных %s, программа работает с версией %s. ",
        {path, *stored, program});
    // Reached only for an older version, so an empty path means that no steps lead to the
    // program's version. Upgradable then stays false, and InitializeDatabase answers
    // kDbInitTooOld.
    if (FindUpgradePath(dictionary.Upgrades, *stored, program).empty())
      return {TSystemDbState::Older,
              older + core::Format("Шага обновления с версии %s нет; база данных не изменена.", {*stored}), nullptr};
    return {TSystemDbState::Older, older + "Обновите её программой nax_dbinit.", nullptr, true};
  }
  // The same version must mean the same dictionary: the tables were made from it.
  std::optional<std::string> hash;
  // The hash is compared before the dictionary text is parsed, so a text from another dictionary
  // that fails to load is not mistaken for damage. A missing hash skips that comparison and leaves
  // the decision to the text.
  try {
    hash = ReadStoredSchemaHash(db);
  } catch (const core::EError& e) {
    return Damaged(path, e.what());
  }
  // A hash unlike the program's says the database was made from another dictionary of this
  // version (whose text this program may not even read); a text that does not match the
  // program's content while claiming its hash (or claiming none) is damaged.
  if (hash && *hash != dictionary.Hash)
    return {TSystemDbState::OtherDictionary,
            core::Format("База данных %s создана по другому описанию той же версии %s (хеш %s, у программы %s): "
                         "та же версия с другим описанием базы данных; база данных не изменена.",
                         {path, program, *hash, dictionary.Hash}),
            nullptr};
  IDBSchemaSpecPtr schema;
  try {
    schema = LoadSchemaSpecFromDatabase(db);
  } catch (const core::EError& e) {
    return Damaged(path, e.what());
  }
  // Hashes the dictionary as loaded instead of relying on the stored hash, which catches a text
  // changed after its hash was written.
  if (SchemaSpecHash(*schema) != dictionary.Hash)
    return Damaged(path, core::Format("сохранённое описание базы данных отличается от описания версии %s", {program}));
  return {TSystemDbState::Current, "", schema};
}

// The first query counts tables, indexes, views and triggers alike; 0 is the application id of a
// file where none was set. The answer holds only while no other process writes, so
// CreateSchemaIfBlank asks again under the write lock.
bool IsBlankDatabase(sqlite3* db) {
  return QueryInteger(db, "SELECT count(*) FROM sqlite_master") == 0 && ReadApplicationId(db) == 0;
}

void MarkSystemDatabase(sqlite3* db) { ExecSql(db, "PRAGMA application_id = " + std::to_string(kSystemApplicationId)); }

}  // namespace dataschema
