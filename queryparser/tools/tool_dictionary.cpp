#include "tool_dictionary.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/exceptions.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/schematext.h"
#include "dataschema/systemdb.h"
#include "derived_schema.h"

namespace stmtreequery {

TToolDictionary LoadAuthoredDictionary(const std::string& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw core::EError("Папка описания базы данных не найдена: " + dir);
  const std::string path = dir + "/dictionary.json";
  std::ifstream in(path, std::ios::binary);
  if (!in) throw core::EError("Не удалось открыть описание базы данных: " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return {dataschema::LoadSchemaSpecFromText(text.str()), false};
}

namespace {

dataschema::TSystemDbCheck CheckedSystemDatabase(sqlite3* db, const std::string& path) {
  dataschema::TSystemDbCheck check = dataschema::CheckSystemDatabase(db, path);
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
