// nax_dbinit with an authored dictionary and --add-account, run as a child process: the
// password read from standard input reaches no table, file, output line or argument; the
// account logs in to the server and has its row in USERS; empty passwords, existing logins,
// logins that are no user code and dictionaries of another version are refused.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "appserver/callargs.h"
#include "appserver/init.h"
#include "appserver/server.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/programdictionary.h"
#include "dataschema/sqlitedb.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class DbInitAccount : public ::testing::Test {
 protected:
  DbInitAccount() {
    char pattern[] = "/tmp/nax_dbinit_account_XXXXXX";
    dir_ = mkdtemp(pattern);
    db_ = dir_ + "/nax.db";
  }
  ~DbInitAccount() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The compiled-in dictionary plus a table, as one file in the dictionary's text form.
  std::string WriteDictionary(const std::string& version = "") {
    nlohmann::json d = nlohmann::json::parse(dataschema::BuiltinSchemaText());
    d["tables"].push_back(nlohmann::json::parse(R"({"name": "CASES", "native": "CASES", "record_id": ["ID"],
        "fields": [{"name": "ID", "native": "ID", "type": "INTEGER"}]})"));
    if (!version.empty()) d["version"] = version;
    const std::string path = dir_ + "/dictionary" + version + ".json";
    std::ofstream(path) << d.dump();
    return path;
  }

  // Runs nax_dbinit with args (quoted for the shell), input on its standard input.
  int Run(const std::vector<std::string>& args, const std::string& input = "") {
    std::string command = "cd '" + dir_ + "' && '" NAX_DBINIT_PATH "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " >out.txt 2>err.txt";
    FILE* child = popen(command.c_str(), "w");
    if (!child) return -1;
    std::fwrite(input.data(), 1, input.size(), child);
    const int status = pclose(child);
    Out = ReadAll(dir_ + "/out.txt");
    Err = ReadAll(dir_ + "/err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_, db_, Out, Err;
};

TEST_F(DbInitAccount, PasswordFromStandardInputIsStoredOnlyAsItsHash) {
  const std::string dictionary = WriteDictionary();
  const std::string password = "Секрет-42 пароль";
  ASSERT_EQ(Run({"--dict", dictionary, "--add-account", "0101", "--level", "2", db_}, password + "\n"), 0) << Err;
  EXPECT_NE(Out.find("CASES: 0"), std::string::npos) << "the authored dictionary's table: " << Out;
  EXPECT_NE(Out.find("Учётная запись 0101 добавлена"), std::string::npos) << Out;
  EXPECT_EQ((Out + Err).find(password), std::string::npos);

  // In no file of the folder: the database, its WAL companions, anything left behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(ReadAll(entry.path()).find(password), std::string::npos) << entry.path();
  // In no table, as text or bytes.
  {
    dataschema::SqliteDb db = dataschema::OpenDatabase(db_, dataschema::TOpenMode::ReadOnly);
    sqlite3_stmt* tables = nullptr;
    sqlite3_prepare_v2(db.get(), "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &tables, nullptr);
    int seen = 0;
    while (sqlite3_step(tables) == SQLITE_ROW) {
      const std::string table = reinterpret_cast<const char*>(sqlite3_column_text(tables, 0));
      sqlite3_stmt* rows = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db.get(), ("SELECT * FROM \"" + table + "\"").c_str(), -1, &rows, nullptr),
                SQLITE_OK);
      while (sqlite3_step(rows) == SQLITE_ROW)
        for (int i = 0; i < sqlite3_column_count(rows); ++i) {
          const void* blob = sqlite3_column_blob(rows, i);
          const std::string value(static_cast<const char*>(blob ? blob : ""), sqlite3_column_bytes(rows, i));
          EXPECT_EQ(value.find(password), std::string::npos) << table;
          seen += value == "0101";
        }
      sqlite3_finalize(rows);
    }
    sqlite3_finalize(tables);
    EXPECT_EQ(seen, 2) << "the account's login and its user's code";
  }

  // The account logs in with that password and level.
  appserver::Initialize();
  {
    appserver::TAppServerSettings s;
    s.Engine.DatabasePath = db_;
    s.Engine.ProgramDictionary = dataschema::LoadProgramDictionary(dictionary).Schema;
    appserver::TAppServer server(s);
    const core::Variant session =
        server.ProcessRequest("auth-with-options", appserver::MakeCallArgs("", "", {"0101", password, "NAX", "{}"}));
    EXPECT_EQ(session.AsString().size(), 32u);
    EXPECT_EQ(server.Engine().FindAccount("0101")->Level, 2);
  }
  appserver::Finalize();

  // The same login again, and an empty password, are refused; nothing changes.
  const std::string before = ReadAll(db_);
  EXPECT_EQ(Run({"--dict", dictionary, "--add-account", "0101", db_}, "другой\n"), 1);
  EXPECT_NE(Err.find("Учётная запись 0101 не добавлена"), std::string::npos) << Err;
  EXPECT_EQ(Run({"--dict", dictionary, "--add-account", "0102", db_}, "\n"), 1);
  EXPECT_NE(Err.find("Пустой пароль"), std::string::npos) << Err;
  EXPECT_EQ(Run({"--dict", dictionary, "--add-account", "0103", db_}, ""), 1);
  EXPECT_EQ(ReadAll(db_), before);
}

// The rows of USERS: (personal code, user code) in personal-code order.
std::vector<std::pair<long long, std::string>> Users(const std::string& path) {
  dataschema::SqliteDb db = dataschema::OpenDatabase(path, dataschema::TOpenMode::ReadOnly);
  const auto& users = dataschema::BuiltinProgramDictionary().Schema;
  dataschema::ITableSpecPtr table;
  EXPECT_TRUE(users->TryGetTableSpec("USERS", table));
  const std::string sql = "SELECT \"" + table->FindField("ЛичныйКод")->NativeName() + "\", \"" +
                          table->FindField("КодПольз.")->NativeName() + "\" FROM \"" + table->NativeName() +
                          "\" ORDER BY 1";
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &s, nullptr), SQLITE_OK);
  std::vector<std::pair<long long, std::string>> rows;
  while (sqlite3_step(s) == SQLITE_ROW)
    rows.emplace_back(sqlite3_column_int64(s, 0), reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
  sqlite3_finalize(s);
  return rows;
}

TEST_F(DbInitAccount, LoginIsAUserCodeAndGetsItsUsersRow) {
  ASSERT_EQ(Run({"--add-account", "0101", db_}, "первый\n"), 0) << Err;
  ASSERT_EQ(Run({"--add-account=01FF02", "--level=3", db_}, "второй\n"), 0) << Err;
  using Rows = std::vector<std::pair<long long, std::string>>;
  EXPECT_EQ(Users(db_), (Rows{{1, "0101"}, {2, "01FF02"}}));

  // Not a code of whole non-zero levels in upper-case hex within the field's eight bytes:
  // refused before the password is read; neither the account nor a user row is added.
  const std::string before = ReadAll(db_);
  for (const char* login : {"clerk", "", "1", "0001", "0100", "01g1", "0a01", "010203040506070809", "01 01"}) {
    SCOPED_TRACE(login);
    const int rc = Run({"--add-account", login, db_}, "пароль\n");
    if (std::string(login).empty()) {
      EXPECT_EQ(rc, 64);
      continue;
    }
    EXPECT_EQ(rc, 1);
    EXPECT_NE(Err.find("не является кодом пользователя"), std::string::npos) << Err;
  }
  EXPECT_EQ(ReadAll(db_), before);
  EXPECT_EQ(Users(db_), (Rows{{1, "0101"}, {2, "01FF02"}}));

  // An existing login adds no second user row: the account and the row go together.
  EXPECT_EQ(Run({"--add-account", "0101", db_}, "снова\n"), 1);
  EXPECT_EQ(Users(db_), (Rows{{1, "0101"}, {2, "01FF02"}}));
}

TEST_F(DbInitAccount, CommandLineAndDictionaryVersions) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } usage[] = {
      {{"--add-account"}, "Ключ --add-account требует значения"},
      {{"--dict"}, "Ключ --dict требует значения"},
      {{"--add-account", "a", "--level", "x"}, "Неверный уровень доступа x"},
      {{"--level", "1"}, "Ключ --level задаётся только с --add-account"},
      {{"--add-account", "0101", "--add-account", "0102"}, "Ключ --add-account задан дважды"},
      {{"--add-account", "0101", "--level", "1", "--level=2"}, "Ключ --level задан дважды"},
  };
  for (const Case& c : usage) {
    EXPECT_EQ(Run(c.args), 64) << c.message;
    EXPECT_EQ(Err.rfind(std::string("nax_dbinit: ") + c.message, 0), 0u) << Err;
  }
  EXPECT_FALSE(std::filesystem::exists(db_));

  // A folder laid out as the dictionary's source is the compiled-in dictionary.
  ASSERT_EQ(Run({"--dict", NAX_SCHEMA_DIR, db_}), 0) << Err;
  EXPECT_EQ(Run({db_}), 0) << Err;
  EXPECT_EQ(Run({"--dict", dir_ + "/missing.json", db_}), 1);
  EXPECT_NE(Err.find("missing.json"), std::string::npos) << Err;

  // A dictionary of another version follows the version rules: the database is older
  // with no upgrade step (3), or newer (2); neither is changed.
  const std::string before = ReadAll(db_);
  EXPECT_EQ(Run({"--dict", WriteDictionary("999.0.0"), db_}), 3) << Err;
  EXPECT_EQ(Run({"--dict", WriteDictionary("0.0.1"), db_}), 2) << Err;
  EXPECT_EQ(ReadAll(db_), before);
}

}  // namespace

// The rows of S_PROGR: (КодПрограм, ВнутренИмя) in code order; sql, when given, runs first.
std::vector<std::pair<long long, std::string>> Programs(const std::string& path, const std::string& sqlBefore = "") {
  dataschema::SqliteDb db = dataschema::OpenDatabase(path, dataschema::TOpenMode::Existing);
  dataschema::ITableSpecPtr table;
  EXPECT_TRUE(dataschema::BuiltinProgramDictionary().Schema->TryGetTableSpec("S_PROGR", table));
  const std::string code = "\"" + table->FindField("КодПрограм")->NativeName() + "\"";
  const std::string name = "\"" + table->FindField("ВнутренИмя")->NativeName() + "\"";
  const std::string native = "\"" + table->NativeName() + "\"";
  if (!sqlBefore.empty()) {
    std::string sql = sqlBefore;
    for (auto [from, to] : {std::pair<std::string, std::string>{"$T", native}, {"$C", code}, {"$N", name}})
      for (std::size_t at; (at = sql.find(from)) != std::string::npos;) sql.replace(at, from.size(), to);
    EXPECT_EQ(sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  std::vector<std::pair<long long, std::string>> rows;
  sqlite3_stmt* raw = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db.get(), ("SELECT " + code + ", " + name + " FROM " + native + " ORDER BY 1").c_str(),
                               -1, &raw, nullptr),
            SQLITE_OK);
  while (raw && sqlite3_step(raw) == SQLITE_ROW)
    rows.emplace_back(sqlite3_column_int64(raw, 0), reinterpret_cast<const char*>(sqlite3_column_text(raw, 1)));
  sqlite3_finalize(raw);
  return rows;
}

// Logins refuse a program the database does not list: a database nax_dbinit makes lists
// the system's program once, and a later run (a check or an upgrade) adds it only where
// it is missing, under the next free code.
TEST_F(DbInitAccount, TheSystemProgramIsListedOnceUnderTheNextFreeCode) {
  using TRows = std::vector<std::pair<long long, std::string>>;
  ASSERT_EQ(Run({db_}), 0) << Err;
  EXPECT_NE(Out.find("Программа nax внесена"), std::string::npos) << Out;
  EXPECT_EQ(Programs(db_), (TRows{{1, "nax"}}));

  ASSERT_EQ(Run({db_}), 0) << Err;
  EXPECT_EQ(Out.find("Программа nax внесена"), std::string::npos) << Out;
  EXPECT_EQ(Programs(db_), (TRows{{1, "nax"}}));

  Programs(db_, "DELETE FROM $T; INSERT INTO $T($C, $N) VALUES (5, 'другая')");
  ASSERT_EQ(Run({db_}), 0) << Err;
  EXPECT_EQ(Programs(db_), (TRows{{5, "другая"}, {6, "nax"}}));
}
