// The workstation's local database: one private file per user under the data folder.
#include "dataschema/localdb.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/exceptions.h"
#include "core/files.h"

namespace {

// Gives a test its own temporary folder and points the local data root inside it, so the user's
// real database is not touched and no test sees another's file.
class LocalDb : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/nax_localdb_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The "data" folder is not created here: connecting has to make it, and its mode is checked
    // afterwards.
    core::SetLocalDirRoot(dir_ + "/data");
  }
  void TearDown() override {
    core::SetLocalDirRoot("");
    std::error_code ec;
    // The form with an error code does not throw when a removal fails, so cleaning up cannot end
    // the test run.
    std::filesystem::remove_all(dir_, ec);
  }
  static std::string ReadValue(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT v FROM t", -1, &stmt, nullptr), SQLITE_OK);
    std::string value;
    // The text belongs to the statement, so it is copied before the statement is finalized.
    // Without a row the result stays empty.
    if (sqlite3_step(stmt) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return value;
  }
  std::string dir_;
};

TEST_F(LocalDb, DefaultFileIsPrivateAndKeepsItsRowsAcrossConnections) {
  {
    // The block closes this connection, so the later one can find the row in the file alone.
    dataschema::SqliteDb db = dataschema::ConnectToSQlite();
    dataschema::ExecSql(db.get(), "CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('сохранено');");
  }
  const std::string path = dir_ + "/data/local.db";
  EXPECT_EQ(dataschema::DefaultLocalDatabasePath(), path);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries and leaves the permissions: owner
  // read and write, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir_ + "/data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // An empty path means the default file, the same as no argument.
  dataschema::SqliteDb again = dataschema::ConnectToSQlite("");
  EXPECT_EQ(ReadValue(again.get()), "сохранено");
}

TEST_F(LocalDb, AnotherDataFolderIsAnotherDatabase) {
  {
    dataschema::SqliteDb db = dataschema::ConnectToSQlite();
    dataschema::ExecSql(db.get(), "CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('первая');");
  }
  core::SetLocalDirRoot(dir_ + "/other");
  dataschema::SqliteDb other = dataschema::ConnectToSQlite();
  // The new root leads to a fresh file without the table t, so the query itself fails.
  EXPECT_THROW(dataschema::ExecSql(other.get(), "SELECT v FROM t"), core::EError);
}

TEST_F(LocalDb, NamedFileIsCreatedPrivateAndDoubleQuotesAreIdentifiers) {
  const std::string path = dir_ + "/named.db";
  dataschema::SqliteDb db = dataschema::ConnectToSQlite(path);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  dataschema::ExecSql(db.get(), "CREATE TABLE \"t\"(\"v\" TEXT);");
  // A double-quoted text is never a string literal on these connections.
  EXPECT_THROW(dataschema::ExecSql(db.get(), "INSERT INTO t VALUES (\"x\")"), core::EError);
}

TEST_F(LocalDb, SymbolicLinksAreRefused) {
  const std::string target = dir_ + "/target.db";
  const std::string link = dir_ + "/link.db";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);  // dangling
  EXPECT_THROW(dataschema::ConnectToSQlite(link), core::EError);
  // The refused open must not have created the link's target on the way.
  EXPECT_FALSE(std::filesystem::exists(target));
  { dataschema::SqliteDb made = dataschema::ConnectToSQlite(target); }
  EXPECT_THROW(dataschema::ConnectToSQlite(link), core::EError);  // now pointing at a file
}

}  // namespace
