/*
 * Reads the schema description and the null-handling flag from a connection, accepting a null
 * connection in each function.
 */
#include "dataschema/connectionspec.h"

#include "core/exceptions.h"

namespace dataschema {

bool TryExtractDBSchemaSpec(const IDBConnectionSpec* connection, IDBSchemaSpecPtr& schema) {
  // The output is overwritten on failure too, so a pointer the caller held there is lost.
  schema = connection ? connection->SchemaSpec() : nullptr;
  return schema != nullptr;
}

IDBSchemaSpecPtr ExtractDBSchemaSpec(const IDBConnectionSpec* connection) {
  IDBSchemaSpecPtr schema;
  if (!TryExtractDBSchemaSpec(connection, schema))
    throw core::EError("Для соединения не загружено описание базы данных");
  return schema;
}

bool UseStandartNulls(const IDBConnectionSpec* connection) { return connection && connection->StandardNulls(); }

}  // namespace dataschema
