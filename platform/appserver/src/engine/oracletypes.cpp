/*
 * Chooses how a result column is described to a Java client: the java.sql.Types code, an Oracle
 * type name, a size and the form its values take. One function starts from a dictionary field
 * type, the other from an SQLite storage class, and both build their answer through the same
 * helper, so the code and the form are set together.
 */
#include "appserver/oracletypes.h"

#include <sqlite3.h>

#include "dataschema/fieldtypes.h"

namespace appserver {

namespace {

// java.sql.Types codes.
constexpr int kSqlNumeric = 2;
constexpr int kSqlVarchar = 12;
constexpr int kSqlTimestamp = 93;
constexpr int kSqlVarbinary = -3;
constexpr int kSqlClob = 2005;
constexpr int kSqlBlob = 2004;

constexpr int kExpressionTextSize = 4000;

TColumnType Make(int sqlType, const char* typeName, int size, TValueForm form) {
  TColumnType t;
  t.Description.SqlType = sqlType;
  t.Description.TypeName = typeName;
  t.Description.Size = size;
  t.Form = form;
  return t;
}

}  // namespace

core::Variant TColumnDescription::ToVariant() const {
  // The values carry no names, so a reader can tell them apart only by position; keep the order.
  return core::Variant(
      std::vector<core::Variant>{ColumnName, ColumnLabel, SqlType, TypeName, Size, ExtraInt1, ExtraInt2, ExtraFlag});
}

TColumnType ColumnTypeOfField(const std::string& typeId, int size) {
  using namespace dataschema;
  if (typeId == kFieldTypeString) return Make(kSqlVarchar, "VARCHAR2", size, TValueForm::Plain);
  // Date, time and date-time fields share one type, as Oracle's DATE holds both parts.
  if (typeId == kFieldTypeDate || typeId == kFieldTypeTime || typeId == kFieldTypeDateTime)
    return Make(kSqlTimestamp, "DATE", 0, TValueForm::DateTime);
  if (typeId == kFieldTypeCode) return Make(kSqlVarbinary, "RAW", size, TValueForm::Code);
  if (typeId == kFieldTypeMemo) return Make(kSqlClob, "CLOB", 0, TValueForm::Plain);
  if (typeId == kFieldTypeBlob) return Make(kSqlBlob, "BLOB", 0, TValueForm::Blob);
  // Every type id not matched above ends here, an unknown one included.
  return Make(kSqlNumeric, "NUMBER", 0, TValueForm::Plain);
}

TColumnType ColumnTypeOfStorageClass(int storageClass) {
  switch (storageClass) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return Make(kSqlNumeric, "NUMBER", 0, TValueForm::Plain);
    case SQLITE_BLOB: return Make(kSqlBlob, "BLOB", 0, TValueForm::Blob);
    // SQLITE_TEXT and SQLITE_NULL both come here: a null tells nothing of its column's type, so it
    // is described as text.
    default: return Make(kSqlVarchar, "VARCHAR2", kExpressionTextSize, TValueForm::Plain);
  }
}

}  // namespace appserver
