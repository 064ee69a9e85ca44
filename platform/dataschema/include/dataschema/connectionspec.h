// What the SQL object model needs of a database connection: its identity, its destroy
// signal, its data dictionary and how it stores empty values.
#pragma once

#include "dataschema/schemaspec.h"

namespace core {
class TWBaseClass;
}

namespace dataschema {

class IDBConnectionSpec {
 public:
  virtual ~IDBConnectionSpec() = default;
  // The connection object: its identity, and its core destroy event (sent when the
  // connection goes away) that handlers hanging on the connection listen to.
  virtual core::TWBaseClass& ConnectionObject() = 0;
  // The data dictionary of the connection's database; empty when not loaded yet.
  virtual IDBSchemaSpecPtr SchemaSpec() const = 0;
  // True when the database stores empty values as NULL; false when it stores the
  // type-specific empty values (SQLite databases of this system).
  virtual bool StandardNulls() const = 0;
};

// Raises core::EError "Для соединения не загружено описание базы данных" when the
// connection (or its dictionary) is missing.
IDBSchemaSpecPtr ExtractDBSchemaSpec(const IDBConnectionSpec* connection);
bool TryExtractDBSchemaSpec(const IDBConnectionSpec* connection, IDBSchemaSpecPtr& schema);
// false for a null connection.
bool UseStandartNulls(const IDBConnectionSpec* connection);

}  // namespace dataschema
