/*
 * Parses the compiled-in dictionary and upgrade texts on first use and keeps each result for the
 * life of the process, so later calls skip the parsing.
 */
#include "dataschema/builtin_schema.h"

#include <mutex>

#include "dataschema/schematext.h"

namespace dataschema {

IDBSchemaSpecPtr BuiltinSchemaSpec() {
  static std::once_flag once;
  static IDBSchemaSpecPtr schema;
  std::call_once(once, [] { schema = LoadSchemaSpecFromText(BuiltinSchemaText()); });
  return schema;
}

const TSchemaUpgrades& BuiltinSchemaUpgrades() {
  static const TSchemaUpgrades upgrades = LoadSchemaUpgradesFromText(BuiltinSchemaUpgradesText());
  return upgrades;
}

}  // namespace dataschema
