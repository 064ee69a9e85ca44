/*
 * Checks which convertors and SQL functions a new SQLite connection has while stmtree is
 * initialised and after the last Finalize. Initialize calls are counted, so the test pairs two of
 * them with two Finalize calls and opens a fresh database at each stage.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "dataschema/sqlitedb.h"
#include "sqlmodel/init.h"
#include "sqlmodel/writer_registry.h"

namespace {

// Failures come back as text too, so a failed EXPECT_EQ shows the SQLite message, <no row> or
// NULL.
std::string One(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return std::string("error: ") + sqlite3_errmsg(db);
  std::string out = "<no row>";
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(stmt, 0);
    out = t ? reinterpret_cast<const char*>(t) : "NULL";
  }
  sqlite3_finalize(stmt);
  return out;
}

}  // namespace

TEST(StmtreeInit, RegistersBothDialectsAndTheEngineFunctionsOnNewConnections) {
  stmtree::Initialize();
  stmtree::Initialize();  // counted
  EXPECT_NE(stmtree::GetConvertor(std::string("sqlite")), nullptr);
  EXPECT_NE(stmtree::GetConvertor(std::string("ora")), nullptr);
  {
    dataschema::SqliteDb db = dataschema::OpenDatabase(":memory:");
    // February 2024 has no day 31, so the result stops at its last day, the 29th.
    EXPECT_EQ(One(db.get(), "SELECT ADD_MONTHS('2024-01-31 00:00:00', 1)"), "2024-02-29 00:00:00");
    EXPECT_EQ(One(db.get(), "SELECT DUMMY FROM DUAL"), "X");
    EXPECT_EQ(One(db.get(), "SELECT UPPER('ёж')"), "ЁЖ");
  }
  stmtree::Finalize();
  // Still initialised once: the functions stay.
  {
    dataschema::SqliteDb db = dataschema::OpenDatabase(":memory:");
    EXPECT_EQ(One(db.get(), "SELECT UPPER('ёж')"), "ЁЖ");
  }
  stmtree::Finalize();
  dataschema::SqliteDb db = dataschema::OpenDatabase(":memory:");
  EXPECT_EQ(One(db.get(), "SELECT UPPER('ёж')"), "ёж") << "the built-in UPPER folds ASCII only";
}
