/*
 * Gathers a schema, its upgrade steps, content hash and DDL into one value, from the compiled-in
 * data or from a path. The built-in hash and DDL are copied from stored text, while a loaded
 * dictionary has both computed from its parsed schema.
 */
#include "dataschema/programdictionary.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/schemaddl.h"
#include "dataschema/schemahash.h"
#include "dataschema/schemasource.h"
#include "dataschema/schematext.h"

namespace dataschema {

const TProgramDictionary& BuiltinProgramDictionary() {
  static const TProgramDictionary builtin{BuiltinSchemaSpec(), BuiltinSchemaUpgrades(),
                                          std::string(BuiltinSchemaHash()), std::string(BuiltinSchemaDdl())};
  return builtin;
}

TProgramDictionary LoadProgramDictionary(const std::string& fileOrDir) {
  TProgramDictionary d;
  try {
    if (std::filesystem::is_directory(fileOrDir)) {
      TSchemaSource source = LoadSchemaSource(fileOrDir);
      d.Schema = source.Schema;
      d.Upgrades = std::move(source.Upgrades);
    } else {
      std::ifstream in(fileOrDir, std::ios::binary);
      if (!in) throw core::EError("файл не читается");
      std::ostringstream text;
      text << in.rdbuf();
      d.Schema = LoadSchemaSpecFromText(text.str());
    }
  } catch (const std::exception& e) {
    // Failures of either branch end here, so the short message thrown for an unreadable file gains
    // its path.
    throw core::EError(core::Format("Описание базы данных %s не загружено: %s", {fileOrDir, std::string(e.what())}));
  }
  d.Hash = SchemaSpecHash(*d.Schema);
  d.Ddl = GenerateSqliteDdl(*d.Schema);
  return d;
}

}  // namespace dataschema
