// The column descriptions the server sends: each result column typed by the dictionary
// field it comes from (its origin), with the Oracle type names and java.sql.Types codes
// the client maps to dataset fields. The one table of the server:
//
//   dictionary value type                    TypeName    SqlType          Size
//   STRING                                   VARCHAR2    12 VARCHAR       the field's size
//   INTEGER, WORD, BYTE, LARGEINT, FLOAT,    NUMBER      2 NUMERIC        0
//   BOOLEAN
//   DATE, TIME, DATETIME                     DATE        93 TIMESTAMP     0
//   CODE                                     RAW         -3 VARBINARY     the code's bytes
//   MEMO                                     CLOB        2005 CLOB        0
//   BLOB                                     BLOB        2004 BLOB        0
//
// A column without a dictionary origin (an expression) is typed by the storage class of
// its first value: integer and real NUMBER, blob BLOB, text and no value VARCHAR2 of size
// 4000.
#pragma once

#include <string>

#include "core/variant.h"

namespace appserver {

// One column of a cursor description; eight values in this order on the wire.
struct TColumnDescription {
  std::string ColumnName;
  std::string ColumnLabel;
  int SqlType = 12;
  std::string TypeName = "VARCHAR2";
  int Size = 0;
  // The three values the client reads but does not use; the server sends 0, 0, false.
  int ExtraInt1 = 0;
  int ExtraInt2 = 0;
  bool ExtraFlag = false;

  core::Variant ToVariant() const;
};

// How values of a column cross to the client (dates as Java milliseconds, codes as bytes).
enum class TValueForm { Plain, DateTime, Code, Blob };

struct TColumnType {
  TColumnDescription Description;
  TValueForm Form = TValueForm::Plain;
};

// The type of a column whose origin is a dictionary field of value type typeId with the
// given size (characters of text, bytes of a code).
TColumnType ColumnTypeOfField(const std::string& typeId, int size);
// The type of an expression column by the SQLite storage class of its first value
// (SQLITE_INTEGER ... SQLITE_NULL).
TColumnType ColumnTypeOfStorageClass(int storageClass);

}  // namespace appserver
