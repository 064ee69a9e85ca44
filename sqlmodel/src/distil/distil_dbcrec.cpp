/*
 * Fills the database record that distilers consult for the schema, the dialect support and the
 * treatment of nulls. The constructors differ in where the dialect comes from: a connection, a
 * driver id or a ready support object.
 */
#include "sqlmodel/distil_dbcrec.h"

#include <utility>

#include "dataschema/connectionspec.h"
#include "sqlmodel/writer_registry.h"

namespace stmtree {

// Without a connection, GetConvertor is given null in place of a connection object.
TDbcRec::TDbcRec(dataschema::IDBConnectionSpec* connection)
    : SchemaSpec(dataschema::ExtractDBSchemaSpec(connection)),
      DBSupport(&GetConvertor(connection ? &connection->ConnectionObject() : nullptr)->GetDBSupport()),
      UseStandartNulls(dataschema::UseStandartNulls(connection)) {}

TDbcRec::TDbcRec(dataschema::IDBSchemaSpecPtr schema, const std::string& driverId, bool useStandartNulls)
    : SchemaSpec(std::move(schema)),
      DBSupport(&GetConvertor(driverId)->GetDBSupport()),
      UseStandartNulls(useStandartNulls) {}

TDbcRec::TDbcRec(dataschema::IDBSchemaSpecPtr schema, TStmtreeDBSupportClass dbSupport, bool useStandartNulls)
    : SchemaSpec(std::move(schema)), DBSupport(dbSupport), UseStandartNulls(useStandartNulls) {}

}  // namespace stmtree
