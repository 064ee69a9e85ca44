#include "dataschema/dbinit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "child_process.h"
#include "core/exceptions.h"
#include "core/files.h"
#include "dataschema/schemabuilder.h"
#include "dataschema/schemaddl.h"
#include "dataschema/schemahash.h"
#include "dataschema/schematext.h"
#include "dictionary_v110.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/schemastore.h"
#include "dataschema/sqlitedb.h"
#include "dataschema/systemdb.h"

namespace dataschema {
namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// nax_dbinit as a child process in a folder.
class TDbInitProcess : public test_support::TChildProcess {
 public:
  TDbInitProcess(const std::string& dir, const std::string& name, std::vector<std::string> args)
      : TChildProcess(NAX_DBINIT_PATH, dir, name, std::move(args)) {}
};

using test_support::ReadFile;

class DbInit : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nax_dbinit_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/nax.db";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename());
    return names;
  }
  // The program in the test's folder, with its exit code; output in *output.
  int Program(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
    TDbInitProcess process(dir_, "run", args);
    int rc = process.Wait();
    if (out) *out = process.Out;
    if (err) *err = process.Err;
    return rc;
  }
  void Sql(const std::string& sql) {
    SqliteDb db = OpenDatabase(path_);
    ExecSql(db.get(), sql);
  }
  int Run(std::string* output = nullptr) {
    std::ostringstream out, err;
    int rc = InitializeDatabase(path_, out, err);
    if (output) *output = out.str() + err.str();
    return rc;
  }
  void SetStoredVersion(const std::string& version) {
    Sql("UPDATE SETTINGS SET ZNACHTEKST = '" + version + "' WHERE KLYUCHNASTR = 'general.dbd.version'");
  }
  std::string dir_, path_;
};

TEST_F(DbInit, CreatesThenFindsTheDatabaseCurrent) {
  std::string output;
  ASSERT_EQ(Run(&output), kDbInitOk) << output;
  EXPECT_NE(output.find("Создана"), std::string::npos) << output;
  EXPECT_NE(output.find("SETTINGS: 2"), std::string::npos) << output;
  struct stat st {};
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
  const std::string before = ReadFile(path_);
  std::string output;
  EXPECT_EQ(Run(&output), kDbInitTooOld);
  EXPECT_NE(output.find("Шага обновления с версии 0.1 нет; база данных не изменена."), std::string::npos) << output;
  EXPECT_TRUE(ReadFile(path_) == before) << "the file was changed";
}

// Neither the system's application id nor a SETTINGS table holding "dbd": foreign, also
// with a SETTINGS table of another layout. Refused and left as it was.
TEST_F(DbInit, ForeignDatabaseIsRefused) {
  for (const char* ddl : {"CREATE TABLE other (x)", "CREATE TABLE SETTINGS (name TEXT, value TEXT)",
                          "CREATE TABLE SETTINGS (KLYUCHNASTR TEXT, ZNACHTEKST TEXT)"}) {
    SCOPED_TRACE(ddl);
    std::remove(path_.c_str());
    Sql(ddl);
    std::string before = ReadFile(path_), output;
    EXPECT_EQ(Run(&output), kDbInitFailed);
    EXPECT_NE(output.find("это не база данных системы"), std::string::npos) << output;
    EXPECT_TRUE(ReadFile(path_) == before) << "the file was changed";
  }
}

// A database of the system whose SETTINGS table, version row or stored dictionary is
// missing, unreadable or not the program's own is damaged: never called current nor
// foreign, and left unchanged.
TEST_F(DbInit, DamagedDatabaseIsReportedAsDamaged) {
  const std::string version(BuiltinSchemaVersion());
  struct Case {
    std::string tamper;
    std::string reason;  // a part of the message
  } cases[] = {
      {"UPDATE SETTINGS SET BINDATA = X'' WHERE KLYUCHNASTR = 'dbd'", "Повреждённое описание базы данных"},
      {"UPDATE SETTINGS SET BINDATA = X'7B22' WHERE KLYUCHNASTR = 'dbd'", "Повреждённое описание базы данных"},
      {"UPDATE SETTINGS SET BINDATA = NULL WHERE KLYUCHNASTR = 'dbd'", "Повреждённое описание базы данных"},
      // a valid dictionary of the same version with a table or a field renamed
      {"UPDATE SETTINGS SET BINDATA = CAST(replace(CAST(BINDATA AS TEXT), '\"SETTINGS\"', '\"SETTINGS2\"') AS BLOB) "
       "WHERE KLYUCHNASTR = 'dbd'",
       "отличается от описания версии " + version},
      {"UPDATE SETTINGS SET BINDATA = CAST(replace(CAST(BINDATA AS TEXT), '\"BinData\"', '\"BinData2\"') AS BLOB) "
       "WHERE KLYUCHNASTR = 'dbd'",
       "отличается от описания версии " + version},
      // a dictionary of the same version without tables, or of another schema
      {"UPDATE SETTINGS SET BINDATA = CAST('{\"schema\": \"NAX\", \"version\": \"" + version +
           "\", \"tables\": []}' AS BLOB) WHERE KLYUCHNASTR = 'dbd'",
       "отличается от описания версии " + version},
      {"UPDATE SETTINGS SET BINDATA = CAST(replace(CAST(BINDATA AS TEXT), '\"NAX\"', '\"NAX2\"') AS BLOB) "
       "WHERE KLYUCHNASTR = 'dbd'",
       "отличается от описания версии " + version},
      {"DELETE FROM SETTINGS WHERE KLYUCHNASTR = 'dbd'", "не сохранено описание"},
      {"UPDATE SETTINGS SET KLYUCHNASTR = 'dbd.old' WHERE KLYUCHNASTR = 'dbd'", "не сохранено описание"},
      {"DELETE FROM SETTINGS WHERE KLYUCHNASTR = 'general.dbd.version'", "нет версии описания (general.dbd.version)"},
      {"UPDATE SETTINGS SET ZNACHTEKST = 'abc' WHERE KLYUCHNASTR = 'general.dbd.version'", "\"abc\""},
      // the same number written otherwise does not match the stored dictionary's version
      {"UPDATE SETTINGS SET ZNACHTEKST = '" + version + ".0' WHERE KLYUCHNASTR = 'general.dbd.version'",
       "не совпадает"},
      {"DROP TABLE SETTINGS", "нет таблицы SETTINGS"},
      {"ALTER TABLE SETTINGS RENAME COLUMN ZNACHTEKST TO OTHER", "ZNACHTEKST"},
      {"ALTER TABLE SETTINGS RENAME TO SETTINGS_OLD", "нет таблицы SETTINGS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tamper);
    std::remove(path_.c_str());
    ASSERT_EQ(Run(), kDbInitOk);
    Sql(c.tamper);
    std::string before = ReadFile(path_), output;
    EXPECT_EQ(Run(&output), kDbInitFailed);
    EXPECT_NE(output.find("База данных " + path_ + " повреждена: "), std::string::npos) << output;
    EXPECT_NE(output.find(c.reason), std::string::npos) << output;
    EXPECT_EQ(output.find("актуальна"), std::string::npos) << output;
    EXPECT_EQ(output.find("это не база данных системы"), std::string::npos) << output;
    EXPECT_TRUE(ReadFile(path_) == before) << "the file was changed";
  }
}

// A database made before SETTINGS had its unique key: dictionary 1.0.0, no application id.
// It is a database of the system (SETTINGS holds "dbd") and older than the program.
TEST_F(DbInit, DatabaseMadeBeforeTheUniqueKeyIsOlder) {
  ASSERT_EQ(Run(), kDbInitOk);
  const std::string version(BuiltinSchemaVersion());
  Sql("DROP INDEX UQ_SETTINGS_KLYUCHNASTR; PRAGMA application_id = 0;"
      "UPDATE SETTINGS SET ZNACHTEKST = '1.0.0' WHERE KLYUCHNASTR = 'general.dbd.version';"
      "UPDATE SETTINGS SET BINDATA = CAST(replace(replace(CAST(BINDATA AS TEXT), '\"" +
      version + "\"', '\"1.0.0\"'), '\"unique\":true', '\"unique\":false') AS BLOB) WHERE KLYUCHNASTR = 'dbd'");
  std::string before = ReadFile(path_), out, err;
  EXPECT_EQ(Program({path_}, &out, &err), kDbInitTooOld);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "База данных " + path_ +
                     " старше программы: версия описания базы данных 1.0.0, программа работает с версией " + version +
                     ". Шага обновления с версии 1.0.0 нет; база данных не изменена.\n");
  EXPECT_TRUE(ReadFile(path_) == before) << "the file was changed";
}

// A database as nax_dbinit made it at dictionary version 1.1.0: the same SETTINGS table,
// the stored copy with every member and no hash, a row of the user's.
void MakeVersion110Database(const std::string& path, const std::string& storedText) {
  SqliteDb db = OpenDatabase(path);
  ExecSql(db.get(), GenerateSqliteDdl(*LoadSchemaSpecFromText(storedText)));
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db.get(), "INSERT INTO SETTINGS (KLYUCHNASTR, ZNACHTEKST, BINDATA) VALUES (?, ?, ?)", -1,
                               &s, nullptr),
            SQLITE_OK);
  sqlite3_bind_text(s, 1, "dbd", -1, SQLITE_STATIC);
  sqlite3_bind_text(s, 2, " ", -1, SQLITE_STATIC);
  sqlite3_bind_blob(s, 3, storedText.data(), static_cast<int>(storedText.size()), SQLITE_STATIC);
  ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
  sqlite3_finalize(s);
  ExecSql(db.get(),
          "INSERT INTO SETTINGS (KLYUCHNASTR, ZNACHTEKST) VALUES ('general.dbd.version', '1.1.0'), "
          "('user.theme', 'тёмная')");
  MarkSystemDatabase(db.get());
}

// Today's 1.1.0 databases are upgraded in place: the rows stay, the stored copy becomes
// the program's (with its hash), the later tables are added and the database is current
// afterwards.
TEST_F(DbInit, DatabaseOfVersion110IsUpgradedKeepingItsRows) {
  MakeVersion110Database(path_, test_support::kStoredDictionaryV110);
  std::string out, err;
  ASSERT_EQ(Program({path_}, &out, &err), kDbInitOk) << err;
  EXPECT_EQ(err, "");
  EXPECT_NE(out.find("База данных " + path_ + " обновлена с версии описания 1.1.0 до версии " +
                     std::string(BuiltinSchemaVersion())),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("SETTINGS: 3"), std::string::npos) << out;
  EXPECT_NE(out.find("USERS: 0"), std::string::npos) << "the upgrade step added the table: " << out;
  {
    SqliteDb db = OpenDatabase(path_, TOpenMode::ReadOnly);
    TSystemDbCheck check = CheckSystemDatabase(db.get(), path_);
    EXPECT_EQ(check.State, TSystemDbState::Current) << check.Message;
    EXPECT_EQ(ReadStoredSchemaHash(db.get()), std::optional<std::string>(std::string(BuiltinSchemaHash())));
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(),
                                 "SELECT (SELECT ZNACHTEKST FROM SETTINGS WHERE KLYUCHNASTR = 'user.theme'), "
                                 "(SELECT length(BINDATA) FROM SETTINGS WHERE KLYUCHNASTR = 'dbd')",
                                 -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))), "тёмная");
    EXPECT_EQ(sqlite3_column_int64(s, 1), static_cast<long long>(std::string(BuiltinSchemaText()).size()))
        << "the program's stored copy";
    sqlite3_finalize(s);
  }
  ASSERT_EQ(Program({path_}, &out, &err), kDbInitOk) << err;
  EXPECT_NE(out.find("актуальна"), std::string::npos) << out;
}

// A database of an older version the steps lead from, whose stored dictionary is not the
// one they start from: refused, nothing changed.
TEST_F(DbInit, UpgradeFromAnotherDictionaryIsRefusedUnchanged) {
  std::string stored = test_support::kStoredDictionaryV110;
  stored.replace(stored.find("Настройки"), std::string("Настройки").size(), "Параметры");
  MakeVersion110Database(path_, stored);
  const std::string before = ReadFile(path_);
  std::string out, err;
  EXPECT_EQ(Program({path_}, &out, &err), kDbInitFailed);
  EXPECT_NE(err.find("Ошибка обновления базы данных " + path_ +
                     ": Сохранённое описание базы данных версии 1.1.0 "
                     "отличается от того, с которого начинаются шаги обновления; база данных не изменена"),
            std::string::npos)
      << err;
  EXPECT_TRUE(ReadFile(path_) == before) << "the file was changed";
}

// The program's version with another content hash: made from a different dictionary
// that carries the same version. Refused (exit code 1), never called current, unchanged.
TEST_F(DbInit, SameVersionWithAnotherHashIsRefused) {
  ASSERT_EQ(Run(), kDbInitOk);
  const std::string version(BuiltinSchemaVersion());
  IDBSchemaSpecPtr other = SchemaBuilder("NAX", version)
                               .Table("SETTINGS")
                               .Field("КлючНастр", "STRING", 100)
                               .Unique()
                               .Field("ЗначТекст", "STRING", 2000)
                               .Field("BinData", "BLOB")
                               .Table("ДЕЛА")
                               .Field("ID", "LARGEINT")
                               .RecordId()
                               .Build();
  const std::string otherHash = SchemaSpecHash(*other);
  ASSERT_NE(otherHash, BuiltinSchemaHash());
  {
    SqliteDb db = OpenDatabase(path_);
    ExecSql(db.get(), "CREATE TABLE DELA (ID INTEGER NOT NULL PRIMARY KEY)");
    StoreSchemaSpec(db.get(), *other);
  }
  const std::string before = ReadFile(path_);
  std::string out, err;
  EXPECT_EQ(Program({path_}, &out, &err), kDbInitFailed);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "База данных " + path_ + " создана по другому описанию той же версии " + version + " (хеш " +
                     otherHash + ", у программы " + std::string(BuiltinSchemaHash()) +
                     "): та же версия с другим описанием базы данных; база данных не изменена.\n");
  EXPECT_TRUE(ReadFile(path_) == before) << "the file was changed";
}

// A new database is the system's by its header mark, and holds its dictionary whole.
TEST_F(DbInit, NewDatabaseIsMarkedAndCurrent) {
  ASSERT_EQ(Run(), kDbInitOk);
  SqliteDb db = OpenDatabase(path_, TOpenMode::ReadOnly);
  TSystemDbCheck check = CheckSystemDatabase(db.get(), path_);
  EXPECT_EQ(check.State, TSystemDbState::Current) << check.Message;
  ASSERT_TRUE(check.Schema);
  EXPECT_EQ(check.Schema->Version(), BuiltinSchemaVersion());
  const std::string header = ReadFile(path_).substr(68, 4);  // the application id, big-endian
  EXPECT_EQ(header, "NAXD");
}

TEST_F(DbInit, DefaultPathIsInTheLocalDataFolder) {
  const char* old = std::getenv("XDG_DATA_HOME");
  std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  std::string path = DefaultDatabasePath();
  if (old)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(path, dir_ + "/nax/nax.db");
  struct stat st {};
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

TEST_F(DbInit, HelpAndCommandLineErrors) {
  std::string out, err;
  for (const char* help : {"--help", "-h"}) {
    EXPECT_EQ(Program({help}, &out, &err), kDbInitOk) << err;
    EXPECT_EQ(out.rfind("usage: nax_dbinit [--help] [--] [database-file]\n", 0), 0u) << out;
    EXPECT_NE(out.find("64"), std::string::npos) << out;  // the exit codes are listed
    EXPECT_EQ(err, "");
  }
  // --help wins over a file named before it: nothing is created.
  EXPECT_EQ(Program({"x.db", "--help"}, &out, &err), kDbInitOk);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--verbose"}, "Неизвестный ключ --verbose"},
      {{"-"}, "Неизвестный ключ -"},
      {{"a.db", "b.db"}, "Файл базы данных задан дважды"},
      {{"a.db", "--force"}, "Неизвестный ключ --force"},
      {{""}, "Пустое имя"},
      {{"--dict", "a", "--dict=b", "x.db"}, "Ключ --dict задан дважды"},
      {{"--engine=", "x.db"}, "Ключ --engine требует значения"},
      {{"--verbose=1", "x.db"}, "Неизвестный ключ --verbose"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Program(c.args, &out, &err), kDbInitUsage);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.rfind("nax_dbinit: " + c.message, 0), 0u) << err;
    EXPECT_NE(err.find("usage: nax_dbinit"), std::string::npos) << err;
  }
  EXPECT_EQ(Files(), std::vector<std::string>{}) << "a refused command line created a file";
  // After "--" a name that looks like an option is a file name.
  EXPECT_EQ(Program({"--", "--help"}, &out, &err), kDbInitOk) << err;
  EXPECT_TRUE(Exists(dir_ + "/--help"));
}

// A symbolic link is never followed: a dangling one would create its target with the
// default mode, one to a database would be used in place of the file named.
TEST_F(DbInit, SymbolicLinksAreRefused) {
  const std::string target = dir_ + "/target.db", link = dir_ + "/link.db";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::string out, err;
  EXPECT_EQ(Program({link}, &out, &err), kDbInitFailed);
  EXPECT_NE(err.find(link + " является символической ссылкой"), std::string::npos) << err;
  EXPECT_FALSE(Exists(target)) << "the link was followed";

  ASSERT_EQ(Run(), kDbInitOk);
  const std::string toDatabase = dir_ + "/todb.db";
  ASSERT_EQ(symlink(path_.c_str(), toDatabase.c_str()), 0);
  std::string before = ReadFile(path_);
  EXPECT_EQ(Program({toDatabase}, &out, &err), kDbInitFailed);
  EXPECT_NE(err.find("символической ссылкой"), std::string::npos) << err;
  EXPECT_TRUE(ReadFile(path_) == before) << "the file was changed";
  // The connection factory refuses a link too, so a link put in place after the check
  // is not followed either.
  EXPECT_THROW(OpenDatabase(link, TOpenMode::Existing), core::EError);
  EXPECT_FALSE(Exists(target));
}

// Two processes started at once on one new file: both succeed, one creates the database,
// the other finds it current.
TEST_F(DbInit, ConcurrentCreationsBothSucceed) {
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const std::string path = dir_ + "/race" + std::to_string(round) + ".db";
    TDbInitProcess a(dir_, "a", {path}), b(dir_, "b", {path});
    int rcA = a.Wait(), rcB = b.Wait();
    EXPECT_EQ(rcA, kDbInitOk) << a.Out << a.Err;
    EXPECT_EQ(rcB, kDbInitOk) << b.Out << b.Err;
    int created = (a.Out.find("Создана") != std::string::npos) + (b.Out.find("Создана") != std::string::npos);
    EXPECT_EQ(created, 1) << a.Out << b.Out;
    EXPECT_NE(a.Out.find("SETTINGS: 2"), std::string::npos) << a.Out;
    EXPECT_NE(b.Out.find("SETTINGS: 2"), std::string::npos) << b.Out;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// The read-only form of the connection factory never creates nor writes a file.
TEST_F(DbInit, ReadOnlyConnectionNeverWrites) {
  EXPECT_THROW(OpenDatabase(path_, TOpenMode::ReadOnly), core::EError);
  EXPECT_THROW(OpenDatabase(path_, TOpenMode::Existing), core::EError);
  EXPECT_FALSE(Exists(path_));
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &raw), SQLITE_OK);  // a rollback-journal file
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t (x); INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
  }
  const std::string before = ReadFile(path_);
  ASSERT_EQ(before.substr(18, 2), std::string("\x01\x01", 2));
  {
    SqliteDb db = OpenDatabase(path_, TOpenMode::ReadOnly);
    EXPECT_THROW(ExecSql(db.get(), "INSERT INTO t VALUES (2)"), core::EError);
    EXPECT_THROW(ExecSql(db.get(), "PRAGMA journal_mode = WAL"), core::EError);
    ExecSql(db.get(), "SELECT * FROM t");
  }
  EXPECT_TRUE(ReadFile(path_) == before) << "the file was changed";
  EXPECT_FALSE(Exists(path_ + "-wal"));
}

}  // namespace
}  // namespace dataschema
