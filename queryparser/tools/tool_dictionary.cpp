#include "tool_dictionary.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/exceptions.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/schemastore.h"
#include "dataschema/schematext.h"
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

TToolDictionary DictionaryOfDatabase(sqlite3* db) {
  if (dataschema::ReadStoredSchemaVersion(db)) return {dataschema::LoadSchemaSpecFromDatabase(db), false};
  return {DeriveSchemaSpecFromTables(db), true};
}

TToolDictionary BuiltinDictionary() { return {dataschema::BuiltinSchemaSpec(), false}; }

}  // namespace stmtreequery
