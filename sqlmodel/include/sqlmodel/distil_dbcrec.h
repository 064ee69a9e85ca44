// TDbcRec: what distillation needs to know about the target database.
#pragma once

#include <string>

#include "dataschema/schemaspec.h"
#include "sqlmodel/writer_dbsupport.h"

namespace dataschema {
class IDBConnectionSpec;
}

namespace stmtree {

struct TDbcRec {
  // The database's data dictionary (may be empty).
  dataschema::IDBSchemaSpecPtr SchemaSpec;
  // The dialect hook class of the database's writer.
  TStmtreeDBSupportClass DBSupport = nullptr;
  // True: empty values are stored as NULL and IS NULL tests stay as written; false: the
  // database stores the type-specific empty values.
  bool UseStandartNulls = false;

  TDbcRec() = default;
  // From a connection: its dictionary (raises when it has none), the hooks of the writer
  // registered for it and its NULL convention.
  explicit TDbcRec(dataschema::IDBConnectionSpec* connection);
  // The hooks of the writer registered under the driver id.
  TDbcRec(dataschema::IDBSchemaSpecPtr schema, const std::string& driverId, bool useStandartNulls);
  TDbcRec(dataschema::IDBSchemaSpecPtr schema, TStmtreeDBSupportClass dbSupport, bool useStandartNulls);
};

}  // namespace stmtree
