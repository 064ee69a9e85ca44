/*
 * Sets up the three SQL dialects at start-up and takes them down in reverse order at shutdown.
 */
#include "writer/writer_init.h"

#include "sqlmodel/dialect_ora.h"
#include "sqlmodel/dialect_pg.h"
#include "sqlmodel/dialect_sqlite.h"

namespace stmtree {

void InitializeWriters() {
  SetupOraDialect(true);
  SetupSqliteDialect(true);
  SetupPgDialect(true);
}

void FinalizeWriters() {
  SetupPgDialect(false);
  SetupSqliteDialect(false);
  SetupOraDialect(false);
}

}  // namespace stmtree
