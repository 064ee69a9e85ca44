#include "dataschema/dbinit.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "core/files.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/schemastore.h"
#include "dataschema/sqlitedb.h"

namespace dataschema {
namespace {

class DbInit : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nax_dbinit_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/nax.db";
  }
  void TearDown() override {
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path_ + suffix).c_str());
    rmdir(dir_.c_str());
  }
  int Run(std::string* output = nullptr) {
    std::ostringstream out, err;
    int rc = InitializeDatabase(path_, out, err);
    if (output) *output = out.str() + err.str();
    return rc;
  }
  void SetStoredVersion(const std::string& version) {
    SqliteDb db = OpenDatabase(path_);
    ExecSql(db.get(), "UPDATE SETTINGS SET ZNACHTEKST = '" + version + "' WHERE KLYUCHNASTR = 'general.dbd.version'");
  }
  std::string dir_, path_;
};

TEST_F(DbInit, CreatesThenFindsTheDatabaseCurrent) {
  std::string output;
  ASSERT_EQ(Run(&output), kDbInitOk) << output;
  EXPECT_NE(output.find("Создана"), std::string::npos) << output;
  EXPECT_NE(output.find("SETTINGS: 2"), std::string::npos) << output;
  struct stat st{};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_EQ(Run(&output), kDbInitOk) << output;
  EXPECT_NE(output.find("актуальна"), std::string::npos) << output;
  EXPECT_NE(output.find("SETTINGS: 2"), std::string::npos) << output;  // nothing stored twice

  SqliteDb db = OpenDatabase(path_);
  EXPECT_EQ(ReadStoredSchemaVersion(db.get()), std::optional<std::string>(std::string(BuiltinSchemaVersion())));
  EXPECT_EQ(LoadSchemaSpecFromDatabase(db.get())->Version(), BuiltinSchemaVersion());
}

TEST_F(DbInit, NewerDatabaseIsRefusedUnchanged) {
  ASSERT_EQ(Run(), kDbInitOk);
  SetStoredVersion("999.0");
  std::string output;
  EXPECT_EQ(Run(&output), kDbInitTooNew);
  EXPECT_NE(output.find("999.0"), std::string::npos) << output;
  SqliteDb db = OpenDatabase(path_);
  EXPECT_EQ(ReadStoredSchemaVersion(db.get()), std::optional<std::string>("999.0"));
}

TEST_F(DbInit, OlderDatabaseWithoutUpgradeStepIsRefused) {
  ASSERT_EQ(Run(), kDbInitOk);
  SetStoredVersion("0.1");
  std::string output;
  EXPECT_EQ(Run(&output), kDbInitTooOld);
  EXPECT_NE(output.find("0.1"), std::string::npos) << output;
}

TEST_F(DbInit, ForeignDatabaseIsRefused) {
  {
    SqliteDb db = OpenDatabase(path_);
    ExecSql(db.get(), "CREATE TABLE other (x)");
  }
  EXPECT_EQ(Run(), kDbInitFailed);
}

TEST_F(DbInit, DefaultPathIsInTheLocalDataFolder) {
  const char* old = std::getenv("XDG_DATA_HOME");
  std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  std::string path = DefaultDatabasePath();
  if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(path, dir_ + "/nax/nax.db");
  struct stat st{};
  ASSERT_EQ(stat((dir_ + "/nax").c_str(), &st), 0);  // the folder is created
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  rmdir((dir_ + "/nax").c_str());
}

TEST_F(DbInit, ProgramExitCodes) {
  std::string cmd = std::string(NAX_DBINIT_PATH) + " " + path_ + " > /dev/null 2>&1";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  status = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 0);
  SetStoredVersion("1000");
  status = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace dataschema
