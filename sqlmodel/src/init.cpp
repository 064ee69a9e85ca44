#include "sqlmodel/init.h"

#include <mutex>

#include "core/init.h"
#include "dataschema/sqlitedb.h"
#include "sqlmodel/dialect_sqlite_functions.h"
#include "sqlmodel/distil_registry.h"
#include "exprutil/exprutil_init.h"
#include "sqlmodel/store_factory.h"
#include "writer/writer_init.h"

namespace stmtree {

namespace {
std::mutex g_initMutex;
int g_initCount = 0;
}  // namespace

void Initialize() {
  std::lock_guard lock(g_initMutex);
  if (g_initCount++ > 0) return;
  core::Initialize();
  InitExprUtils();
  InitializeDistilation();
  InitializeWriters();
  InitializeStoredForm();
  // Every SQLite connection the system opens gets the engine functions the
  // "sqlite" dialect writes (UPPER, REGEXP, add_months, DUAL ...).
  dataschema::AddSqliteConnectionInitializer(&RegisterSqliteEngineFunctions);
}

void Finalize() {
  std::lock_guard lock(g_initMutex);
  if (g_initCount == 0 || --g_initCount > 0) return;
  dataschema::RemoveSqliteConnectionInitializer(&RegisterSqliteEngineFunctions);
  FinalizeStoredForm();
  FinalizeWriters();
  FinalizeDistilation();
  FinalExprUtils();
  core::Finalize();
}

}  // namespace stmtree
