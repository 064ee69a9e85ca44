/*
 * Picks the schema that a request is resolved against, from a folder, a database file or the
 * compiled-in one, and pairs it with its NULL convention. Both functions that take a database
 * share one check, so they refuse it in the same cases.
 */
#include "tool_dictionary.h"

#include "core/exceptions.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/schemasource.h"
#include "dataschema/systemdb.h"
#include "derived_schema.h"

namespace stmtreequery {

TToolDictionary LoadAuthoredDictionary(const std::string& dir) {
  return {dataschema::LoadSchemaSource(dir).Schema, false};
}

namespace {

dataschema::TSystemDbCheck CheckedSystemDatabase(sqlite3* db, const std::string& path) {
  dataschema::TSystemDbCheck check = dataschema::CheckSystemDatabase(db, path);
  // Foreign has to pass here, because DictionaryOfDatabase then derives a schema from the file's
  // tables.
  if (check.State != dataschema::TSystemDbState::Current && check.State != dataschema::TSystemDbState::Foreign)
    throw core::EError(check.Message);
  return check;
}

}  // namespace

TToolDictionary DictionaryOfDatabase(sqlite3* db, const std::string& path) {
  dataschema::TSystemDbCheck check = CheckedSystemDatabase(db, path);
  if (check.State == dataschema::TSystemDbState::Current) return {check.Schema, false};
  return {DeriveSchemaSpecFromTables(db), true};
}

void RefuseUnusableSystemDatabase(sqlite3* db, const std::string& path) { CheckedSystemDatabase(db, path); }

TToolDictionary BuiltinDictionary() { return {dataschema::BuiltinSchemaSpec(), false}; }

}  // namespace stmtreequery
