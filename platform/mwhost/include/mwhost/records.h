// Records that the application-server bridge fills and the middleware client reads:
// a Java cursor's id and column descriptions, the announced maintenance shutdown and
// the answer of the client-update check.
#pragma once

#include <string>
#include <vector>

#include "core/datetime.h"

namespace mwhost {

// One column of a Java cursor, its eight fields in the order the server sends them.
struct TJavaDBColumnDescription {
  std::string ColumnName;
  std::string ColumnLabel;  // becomes the dataset's field name
  int SqlType = 0;          // java.sql.Types code
  std::string TypeName;     // the database type name: "NUMBER", "VARCHAR2"...
  int Size = 0;
  int ExtraInt1 = 0;
  int ExtraInt2 = 0;
  bool ExtraFlag = false;
};

struct TJavaDBCursorDescription {
  std::string CursorId;
  std::vector<TJavaDBColumnDescription> Columns;
};

struct TDBServiceShutdownStatus {
  bool Active = false;       // a maintenance shutdown is announced
  core::TDateTime Time = 0;  // when it starts
  std::string Message;
};

struct TCheckClientUpdatesResults {
  bool UpdateRequired = false;
  bool UpdatesExist = false;
  std::string Text1;
  std::string Text2;
  std::string Text3;
};

}  // namespace mwhost
