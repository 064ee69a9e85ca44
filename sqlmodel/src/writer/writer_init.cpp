#include "writer/writer_init.h"

#include "sqlmodel/dialect_ora.h"
#include "sqlmodel/dialect_sqlite.h"

namespace stmtree {

void InitializeWriters() {
  SetupOraDialect(true);
  SetupSqliteDialect(true);
}

void FinalizeWriters() {
  SetupSqliteDialect(false);
  SetupOraDialect(false);
}

}  // namespace stmtree
