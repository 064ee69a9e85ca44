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

}  // namespace dataschema
