// nax_dbinit --engine pg on the run's PostgreSQL server, run as a child process: a fresh
// database is created and then found current; a newer, older or foreign one, one not in
// UTF8 and an unreachable server are refused with their exit codes; a connection string
// holding a password is refused before anything connects, and no password is shown. An
// older database is upgraded by the dictionary's steps, its rows kept, or refused unchanged.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "appserver/pg_dbinit.h"
#include "core/exceptions.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/programdictionary.h"
#include "dataschema/schematext.h"
#include "dataschema/schemaupgrade.h"
#include "pgtest/freshdb.h"

namespace {

std::string ReadPgFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class PgDbInit : public ::testing::Test {
 protected:
  PgDbInit() {
    char pattern[] = "/tmp/nax_pg_dbinit_XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  ~PgDbInit() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Runs nax_dbinit with args (quoted for the shell) and input on its standard input.
  int Run(const std::vector<std::string>& args, const std::string& input = "") {
    std::ofstream(dir_ + "/in.txt", std::ios::binary) << input;
    std::string command = "'" NAX_DBINIT_PATH "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " >'" + dir_ + "/out.txt' 2>'" + dir_ + "/err.txt' <'" + dir_ + "/in.txt'";
    const int status = std::system(command.c_str());
    Out = ReadPgFile(dir_ + "/out.txt");
    Err = ReadPgFile(dir_ + "/err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The first value of the first row; "" for none.
  static std::string One(const std::string& conninfo, const std::string& sql) {
    std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(conninfo.c_str()), PQfinish);
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(conn.get(), sql.c_str()), PQclear);
    return PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
  }

  static void Exec(const std::string& conninfo, const std::string& sql) {
    std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(conninfo.c_str()), PQfinish);
    ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
    PGresult* r = PQexec(conn.get(), sql.c_str());
    const ExecStatusType status = PQresultStatus(r);
    PQclear(r);
    ASSERT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << PQerrorMessage(conn.get());
  }

  std::string dir_;
  std::string Out, Err;
};

}  // namespace

TEST(PgConnInfo, PasswordsAreFoundInBothForms) {
  const struct {
    const char* conninfo;
    bool password;
  } cases[] = {
      {"host=db port=5432 dbname=nax user=nax", false}, {"host=db dbname=nax passfile=/etc/nax/pgpass", false},
      {"host=db dbname=nax password=secret", true},     {"host=db password='a b' dbname=nax", true},
      {"postgresql://nax@db:5432/nax", false},          {"postgresql://nax:secret@db:5432/nax", true},
      {"postgres://nax@db/nax?password=secret", true},
  };
  for (const auto& c : cases) EXPECT_EQ(appserver::ConnInfoHoldsPassword(c.conninfo), c.password) << c.conninfo;
  EXPECT_THROW(appserver::ConnInfoHoldsPassword("host='db"), core::EError);
  EXPECT_THROW(appserver::ConnInfoHoldsPassword("nosuchkey=1"), core::EError);
}

TEST_F(PgDbInit, CreatesThenFindsCurrent) {
  NAX_PGTEST_SERVER(server);
  pgtest::TFreshDatabase db(server);
  ASSERT_EQ(Run({"--engine", "pg", db.ConnInfo()}), 0) << Err;
  EXPECT_NE(Out.find("создана"), std::string::npos) << Out;
  ASSERT_EQ(Run({"--engine", "pg", db.ConnInfo()}), 0) << Err;
  EXPECT_NE(Out.find("актуальна"), std::string::npos) << Out;
}

TEST_F(PgDbInit, AddsAnAccountWithItsUserRowOnce) {
  NAX_PGTEST_SERVER(server);
  pgtest::TFreshDatabase db(server);
  ASSERT_EQ(Run({"--engine", "pg", "--add-account", "0101", "--level", "2", db.ConnInfo()}, "Пароль-7\n"), 0) << Err;
  const std::string accounts =
      "SELECT count(*) || ':' || max(\"ACCESS_LEVEL\") FROM \"NAX_ACCOUNTS\" WHERE \"LOGIN\" = '0101'";
  EXPECT_EQ(One(db.ConnInfo(), accounts), "1:2");
  EXPECT_EQ(One(db.ConnInfo(), "SELECT count(*) FROM \"NAX_ACCOUNTS\" WHERE \"PASSWORD_HASH\" LIKE '%Пароль-7%'"), "0");
  const dataschema::IDBSchemaSpecPtr schema = dataschema::BuiltinSchemaSpec();
  const dataschema::ITableSpecPtr users = dataschema::GetTableSpecByName(*schema, "USERS");
  const std::string userRows = "SELECT count(*) FROM \"" + users->NativeName() + "\" WHERE \"" +
                               users->FieldByName("КодПольз.")->NativeName() + "\" = '0101'";
  EXPECT_EQ(One(db.ConnInfo(), userRows), "1");
  // A second account of the login is refused and adds no user row.
  EXPECT_EQ(Run({"--engine", "pg", "--add-account", "0101", db.ConnInfo()}, "другой\n"), 1);
  EXPECT_NE(Err.find("уже существует"), std::string::npos) << Err;
  EXPECT_EQ(One(db.ConnInfo(), userRows), "1");
}

TEST_F(PgDbInit, RefusesWhatItCannotServe) {
  NAX_PGTEST_SERVER(server);
  pgtest::TFreshDatabase newer(server), older(server), foreign(server);
  ASSERT_EQ(Run({"--engine", "pg", newer.ConnInfo()}), 0) << Err;
  ASSERT_EQ(Run({"--engine", "pg", older.ConnInfo()}), 0) << Err;
  Exec(newer.ConnInfo(),
       "UPDATE \"SETTINGS\" SET \"ZNACHTEKST\" = '99.0' WHERE \"KLYUCHNASTR\" = 'general.dbd.version'");
  Exec(older.ConnInfo(),
       "UPDATE \"SETTINGS\" SET \"ZNACHTEKST\" = '0.1' WHERE \"KLYUCHNASTR\" = 'general.dbd.version'");
  Exec(foreign.ConnInfo(), "CREATE TABLE other(x int)");
  const std::string latin1 = "nax_latin1_" + std::to_string(getpid());
  pgtest::ExecOnServer(
      server, "CREATE DATABASE " + latin1 + " TEMPLATE template0 ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C'");
  const struct {
    std::string conninfo;
    int code;
    const char* message;
  } cases[] = {
      {newer.ConnInfo(), 2, "новее программы"},
      {older.ConnInfo(), 3, "старше программы"},
      {foreign.ConnInfo(), 1, "не является базой данных системы"},
      {pgtest::ConnInfo(server, latin1), 1, "в кодировке LATIN1, а не UTF8"},
      {"host=127.0.0.1 port=1 dbname=nax user=nax connect_timeout=5", 1, "Connection refused"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run({"--engine", "pg", c.conninfo}), c.code) << c.conninfo << "\n" << Err;
    EXPECT_NE(Err.find(c.message), std::string::npos) << Err;
  }
  pgtest::ExecOnServer(server, "DROP DATABASE " + latin1);
}

TEST_F(PgDbInit, PasswordOnTheCommandLineIsRefusedAndNotShown) {
  const std::string refusal = appserver::kPasswordInConnInfoRefusal;
  for (const char* conninfo :
       {"host=127.0.0.1 port=1 dbname=nax password=Sekret42", "postgresql://nax:Sekret42@127.0.0.1:1/nax"}) {
    EXPECT_EQ(Run({"--engine", "pg", conninfo}), 64) << conninfo;
    EXPECT_NE(Err.find(refusal), std::string::npos) << Err;
    EXPECT_EQ((Out + Err).find("Sekret42"), std::string::npos) << Err;
  }
  EXPECT_EQ(Run({"--engine", "pg"}), 64);
  EXPECT_NE(Err.find("Для --engine pg нужна строка подключения"), std::string::npos) << Err;
  EXPECT_EQ(Run({"--engine", "oracle", "x"}), 64);
}

// The compiled-in dictionary's last upgrade, from a database made at its older version:
// the steps' tables are made, the rows stay, the stored dictionary becomes the program's,
// and the database is current afterwards.
TEST_F(PgDbInit, UpgradesAnOlderDatabaseKeepingItsRows) {
  NAX_PGTEST_SERVER(server);
  const dataschema::TProgramDictionary& program = dataschema::BuiltinProgramDictionary();
  ASSERT_FALSE(program.Upgrades.empty());
  const std::string from = program.Upgrades.back().From, to = program.Schema->Version();
  const std::vector<dataschema::TSchemaUpgrade> path = dataschema::FindUpgradePath(program.Upgrades, from, to);
  ASSERT_FALSE(path.empty());
  const std::string olderFile = dir_ + "/older.json";
  std::ofstream(olderFile) << dataschema::SchemaSpecToText(
      *dataschema::SchemaSpecBeforeUpgrades(*program.Schema, path));

  pgtest::TFreshDatabase db(server);
  ASSERT_EQ(Run({"--engine", "pg", "--dict", olderFile, db.ConnInfo()}), 0) << Err;
  Exec(db.ConnInfo(), "INSERT INTO \"SETTINGS\"(\"KLYUCHNASTR\", \"ZNACHTEKST\") VALUES ('user.theme', 'тёмная')");
  auto tableExists = [&](const std::string& table) {
    const std::string native = dataschema::GetTableSpecByName(*program.Schema, table)->NativeName();
    return One(db.ConnInfo(), "SELECT to_regclass('public.\"" + native + "\"') IS NOT NULL") == "t";
  };
  std::vector<std::string> added;
  for (const dataschema::TSchemaUpgrade& u : path)
    for (const dataschema::TUpgradeStep& step : u.Steps)
      if (step.Field.empty() && step.Index.empty() && step.Sequence.empty() && step.Replaced.empty() &&
          !step.RefillPhonetic)
        added.push_back(step.Table);
  for (const std::string& t : added) EXPECT_FALSE(tableExists(t)) << t;
  // A database made before the age-matching function existed gets it with the upgrade.
  Exec(db.ConnInfo(), "DROP FUNCTION identification_toolkit.approximateagebetween");

  ASSERT_EQ(Run({"--engine", "pg", db.ConnInfo()}), 0) << Err;
  EXPECT_EQ(One(db.ConnInfo(), "SELECT identification_toolkit.approximateagebetween('около 30', TIMESTAMP "
                               "'2016-03-10 00:00:00', 35, NULL, TIMESTAMP '2026-03-10 00:00:00')"),
            "1");
  EXPECT_EQ(Err, "");
  EXPECT_NE(Out.find("обновлена с версии описания " + from + " до версии " + to), std::string::npos) << Out;
  for (const std::string& t : added) EXPECT_TRUE(tableExists(t)) << t;
  EXPECT_EQ(One(db.ConnInfo(), "SELECT \"ZNACHTEKST\" FROM \"SETTINGS\" WHERE \"KLYUCHNASTR\" = 'user.theme'"),
            "тёмная");
  EXPECT_EQ(One(db.ConnInfo(), "SELECT \"ZNACHTEKST\" FROM \"SETTINGS\" WHERE \"KLYUCHNASTR\" = 'general.dbd.version'"),
            to);
  ASSERT_EQ(Run({"--engine", "pg", db.ConnInfo()}), 0) << Err;
  EXPECT_NE(Out.find("актуальна"), std::string::npos) << Out;
  // The upgraded database takes an account with its user row.
  EXPECT_EQ(Run({"--engine", "pg", "--add-account", "0101", db.ConnInfo()}, "пароль\n"), 0) << Err;
}

// An authored dictionary whose step adds a field to a table with rows: the rows take the
// field's empty value. A database whose stored dictionary is not the one the steps start
// from is refused and left unchanged.
TEST_F(PgDbInit, AnAddedFieldTakesItsEmptyValueAndAForeignStartIsRefused) {
  NAX_PGTEST_SERVER(server);
  const dataschema::TProgramDictionary& builtin = dataschema::BuiltinProgramDictionary();
  const std::string current = builtin.Schema->Version();
  const std::string folder = dir_ + "/schema";
  std::filesystem::copy(NAX_SCHEMA_DIR, folder, std::filesystem::copy_options::recursive);
  {
    nlohmann::json dictionary = nlohmann::json::parse(ReadPgFile(folder + "/dictionary.json"));
    dictionary["version"] = "9.0.0";
    dictionary["upgrades"].push_back(
        {{"from", current}, {"to", "9.0.0"}, {"steps", {{{"add_field", "Примечание"}, {"table", "USERS"}}}}});
    std::ofstream(folder + "/dictionary.json") << dictionary.dump();
    nlohmann::json users = nlohmann::json::parse(ReadPgFile(folder + "/tables/USERS.json"));
    users["fields"].push_back({{"name", "Примечание"}, {"type", "STRING"}, {"size", 50}});
    std::ofstream(folder + "/tables/USERS.json") << users.dump();
  }
  const dataschema::TProgramDictionary authored = dataschema::LoadProgramDictionary(folder);
  const dataschema::ITableSpecPtr users = dataschema::GetTableSpecByName(*authored.Schema, "USERS");
  const std::string note =
      "SELECT \"" + users->FieldByName("Примечание")->NativeName() + "\" FROM \"" + users->NativeName() + "\"";
  const std::string version = "SELECT \"ZNACHTEKST\" FROM \"SETTINGS\" WHERE \"KLYUCHNASTR\" = 'general.dbd.version'";

  pgtest::TFreshDatabase db(server), foreign(server);
  for (const pgtest::TFreshDatabase* d : {&db, &foreign}) {
    ASSERT_EQ(Run({"--engine", "pg", d->ConnInfo()}), 0) << Err;
    ASSERT_EQ(Run({"--engine", "pg", "--add-account", "0101", d->ConnInfo()}, "пароль\n"), 0) << Err;
  }
  ASSERT_EQ(Run({"--engine", "pg", "--dict", folder, db.ConnInfo()}), 0) << Err;
  EXPECT_NE(Out.find("обновлена с версии описания " + current + " до версии 9.0.0"), std::string::npos) << Out;
  EXPECT_EQ(One(db.ConnInfo(), note), " ") << "the user's row takes the empty text";
  EXPECT_EQ(One(db.ConnInfo(), version), "9.0.0");
  ASSERT_EQ(Run({"--engine", "pg", "--dict", folder, db.ConnInfo()}), 0) << Err;
  EXPECT_NE(Out.find("актуальна"), std::string::npos) << Out;
  EXPECT_EQ(Run({"--engine", "pg", db.ConnInfo()}), 2) << "newer than the compiled-in dictionary";

  // The stored dictionary of the other database gives a field of SETTINGS another caption.
  Exec(foreign.ConnInfo(),
       "UPDATE \"SETTINGS\" SET \"BINDATA\" = convert_to(replace(convert_from(\"BINDATA\", 'UTF8'), "
       "'Ключ настройки', 'Ключ параметра'), 'UTF8') WHERE \"KLYUCHNASTR\" = 'dbd'");
  EXPECT_EQ(Run({"--engine", "pg", "--dict", folder, foreign.ConnInfo()}), 1);
  EXPECT_NE(Err.find("отличается от того, с которого начинаются шаги обновления; база данных не изменена"),
            std::string::npos)
      << Err;
  EXPECT_EQ(One(foreign.ConnInfo(), version), current);
  EXPECT_EQ(One(foreign.ConnInfo(), note), "") << "no column was added";
}

// Persons of the dictionary before the companion of their surname came, more rows than one
// batch: the upgrade gives every row its key. A later version whose key rules changed
// refills again inside its upgrade, rewriting no row whose key holds already.
TEST_F(PgDbInit, PersonsGetTheKeyOfTheirSurnameAndARefillAgainChangesNoRow) {
  NAX_PGTEST_SERVER(server);
  const dataschema::TProgramDictionary& program = dataschema::BuiltinProgramDictionary();
  const std::string to = program.Schema->Version();
  const std::vector<dataschema::TSchemaUpgrade> path = dataschema::FindUpgradePath(program.Upgrades, "1.11.0", to);
  ASSERT_FALSE(path.empty());
  const std::string olderFile = dir_ + "/older.json";
  std::ofstream(olderFile) << dataschema::SchemaSpecToText(*dataschema::SchemaSpecBeforeUpgrades(*program.Schema, path));
  const dataschema::ITableSpecPtr persons = dataschema::GetTableSpecByName(*program.Schema, "O_LICO");
  const std::string table = "\"" + persons->NativeName() + "\"";
  const std::string key = "\"" + persons->FieldByName("КодЛица")->NativeName() + "\"";
  const std::string surname = "\"" + persons->FieldByName("Фамилия")->NativeName() + "\"";
  const std::string osk = "\"" + persons->FieldByName("ОСК")->NativeName() + "\"";

  pgtest::TFreshDatabase db(server);
  ASSERT_EQ(Run({"--engine", "pg", "--dict", olderFile, db.ConnInfo()}), 0) << Err;
  Exec(db.ConnInfo(), "INSERT INTO " + table + "(" + key + ", " + surname + ") SELECT i, CASE i % 3 WHEN 0 THEN " +
                          "'Соловьёв' WHEN 1 THEN 'Ivanov' ELSE ' ' END FROM generate_series(1, 1203) g(i)");
  ASSERT_EQ(Run({"--engine", "pg", db.ConnInfo()}), 0) << Err;
  const std::string wrong = "SELECT count(*) FROM " + table + " WHERE " + osk + " <> CASE " + key +
                            " % 3 WHEN 0 THEN 'САЛАВИФ' WHEN 1 THEN 'ИВАНАФ' ELSE ' ' END";
  EXPECT_EQ(One(db.ConnInfo(), wrong), "0");

  // A later version refills the table again; a row whose key is wrong gets it back.
  const std::string folder = dir_ + "/schema";
  std::filesystem::copy(NAX_SCHEMA_DIR, folder, std::filesystem::copy_options::recursive);
  {
    nlohmann::json dictionary = nlohmann::json::parse(ReadPgFile(folder + "/dictionary.json"));
    dictionary["version"] = "9.0.0";
    dictionary["upgrades"].push_back({{"from", to}, {"to", "9.0.0"}, {"steps", {{{"refill_phonetic", "O_LICO"}}}}});
    std::ofstream(folder + "/dictionary.json") << dictionary.dump();
  }
  Exec(db.ConnInfo(), "UPDATE " + table + " SET " + osk + " = 'ЛОЖЬ' WHERE " + key + " = 7");
  const std::string places = "SELECT string_agg(ctid::text, ',' ORDER BY " + key + ") FROM " + table + " WHERE " +
                             key + " <> 7";
  const std::string before = One(db.ConnInfo(), places);
  ASSERT_EQ(Run({"--engine", "pg", "--dict", folder, db.ConnInfo()}), 0) << Err;
  EXPECT_EQ(One(db.ConnInfo(), wrong), "0");
  EXPECT_EQ(One(db.ConnInfo(), places), before) << "no row holding its key was written again";
}

namespace {

// Runs one statement on the SQLite database; "" when it ran, else SQLite's message.
std::string SqliteExec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  char* error = nullptr;
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  std::string out = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  return out;
}

std::string SqliteOne(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW &&
      sqlite3_column_text(s, 0))
    out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

// "" when the statement ran on the PostgreSQL database, else its message.
std::string PgExec(const std::string& conninfo, const std::string& sql) {
  std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(conninfo.c_str()), PQfinish);
  std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(conn.get(), sql.c_str()), PQclear);
  const ExecStatusType status = PQresultStatus(r.get());
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK ? "" : PQerrorMessage(conn.get());
}

}  // namespace

// An authored dictionary whose steps add a unique index over the filled user names of
// USERS and a sequence, on both engines: a database whose rows keep the names unique is
// upgraded (the index holds afterwards, the sequence starts at its start value); one whose
// rows repeat a name is refused naming the index and left unchanged.
TEST_F(PgDbInit, StepsAddAUniqueIndexAndASequenceOnBothEngines) {
  NAX_PGTEST_SERVER(server);
  const std::string current = dataschema::BuiltinProgramDictionary().Schema->Version();
  const std::string folder = dir_ + "/schema";
  std::filesystem::copy(NAX_SCHEMA_DIR, folder, std::filesystem::copy_options::recursive);
  {
    nlohmann::json dictionary = nlohmann::json::parse(ReadPgFile(folder + "/dictionary.json"));
    dictionary["version"] = "9.0.0";
    dictionary["sequences"].push_back({{"name", "SEQ_USERS"}, {"start", 500}});
    dictionary["upgrades"].push_back(
        {{"from", current},
         {"to", "9.0.0"},
         {"steps", {{{"add_index", "UX_USERS_IMYA"}, {"table", "USERS"}}, {{"add_sequence", "SEQ_USERS"}}}}});
    std::ofstream(folder + "/dictionary.json") << dictionary.dump();
    nlohmann::json users = nlohmann::json::parse(ReadPgFile(folder + "/tables/USERS.json"));
    users["indexes"].push_back(nlohmann::json::parse(R"({"name": "UX_USERS_IMYA", "unique": true,
        "fields": ["ИмяПольз."], "where": [{"field": "ИмяПольз.", "filled": true}]})"));
    std::ofstream(folder + "/tables/USERS.json") << users.dump();
  }
  const dataschema::TProgramDictionary authored = dataschema::LoadProgramDictionary(folder);
  const dataschema::ITableSpecPtr users = dataschema::GetTableSpecByName(*authored.Schema, "USERS");
  const std::string insert = "INSERT INTO \"USERS\" (\"" + users->FieldByName("ЛичныйКод")->NativeName() + "\", \"" +
                             users->FieldByName("ИмяПольз.")->NativeName() + "\") VALUES ";
  const std::string version = "SELECT \"ZNACHTEKST\" FROM \"SETTINGS\" WHERE \"KLYUCHNASTR\" = 'general.dbd.version'";
  const std::string refusal =
      "уникальный индекс \"UX_USERS_IMYA\" таблицы \"USERS\" не создан: в таблице уже есть "
      "строки с одинаковым значением его ключа";

  struct Engine {
    const char* name;
    std::vector<std::string> options;
    std::string good, bad;
    std::function<std::string(const std::string&, const std::string&)> exec, one;
  };
  pgtest::TFreshDatabase pgGood(server), pgBad(server);
  const Engine engines[] = {
      {"sqlite", {}, dir_ + "/good.db", dir_ + "/bad.db", SqliteExec, SqliteOne},
      {"pg",
       {"--engine", "pg"},
       pgGood.ConnInfo(),
       pgBad.ConnInfo(),
       PgExec,
       [](const std::string& c, const std::string& sql) { return One(c, sql); }},
  };
  for (const Engine& e : engines) {
    SCOPED_TRACE(e.name);
    auto run = [&](std::vector<std::string> args) {
      args.insert(args.begin(), e.options.begin(), e.options.end());
      return Run(args);
    };
    for (const std::string& db : {e.good, e.bad}) {
      ASSERT_EQ(run({db}), 0) << Err;
      ASSERT_EQ(e.exec(db, insert + "(1, 'Иванов'), (2, ' '), (3, ' ')"), "");
    }
    ASSERT_EQ(e.exec(e.bad, insert + "(4, 'Иванов')"), "");

    ASSERT_EQ(run({"--dict", folder, e.good}), 0) << Err;
    EXPECT_EQ(e.one(e.good, version), "9.0.0");
    EXPECT_NE(e.exec(e.good, insert + "(5, 'Иванов')"), "") << "the index holds";
    EXPECT_EQ(e.exec(e.good, insert + "(6, ' ')"), "") << "empty names repeat";
    EXPECT_EQ(
        e.one(e.good, std::string(e.name) == "pg" ? "SELECT nextval('\"SEQ_USERS\"')"
                                                  : "SELECT NEXT_VALUE FROM NAX_SEQUENCES WHERE NAME = 'SEQ_USERS'"),
        "500");
    ASSERT_EQ(run({"--dict", folder, e.good}), 0) << Err;
    EXPECT_NE(Out.find("актуальна"), std::string::npos) << Out;

    EXPECT_EQ(run({"--dict", folder, e.bad}), 1);
    EXPECT_NE(Err.find(refusal), std::string::npos) << Err;
    EXPECT_NE(Err.find("повторяется ИмяПольз. = Иванов"), std::string::npos) << Err;
    EXPECT_NE(Err.find("база данных не изменена"), std::string::npos) << Err;
    EXPECT_EQ(e.one(e.bad, version), current);
    EXPECT_EQ(e.exec(e.bad, insert + "(7, 'Иванов')"), "") << "no index was made";
  }
  EXPECT_EQ(One(pgBad.ConnInfo(), "SELECT count(*) FROM pg_class WHERE relname = 'SEQ_USERS'"), "0");
  EXPECT_EQ(SqliteOne(dir_ + "/bad.db", "SELECT count(*) FROM NAX_SEQUENCES WHERE NAME = 'SEQ_USERS'"), "0");
}

// The colour table's new layout (keyed by the colour, with the colour's category) on a
// database of the dictionary released before it, on both engines: a database without
// colours is upgraded and then holds two colours of one category; one whose colours
// cannot give the new key is refused naming the table and left as it was.
TEST_F(PgDbInit, TheColourTableTakesItsNewLayoutOnBothEngines) {
  NAX_PGTEST_SERVER(server);
  const dataschema::TProgramDictionary& program = dataschema::BuiltinProgramDictionary();
  const std::string from = "1.5.0", to = program.Schema->Version();
  const std::vector<dataschema::TSchemaUpgrade> path = dataschema::FindUpgradePath(program.Upgrades, from, to);
  ASSERT_FALSE(path.empty());
  const dataschema::IDBSchemaSpecPtr older = dataschema::SchemaSpecBeforeUpgrades(*program.Schema, path);
  const std::string olderFile = dir_ + "/older.json";
  std::ofstream(olderFile) << dataschema::SchemaSpecToText(*older);

  const dataschema::ITableSpecPtr before = dataschema::GetTableSpecByName(*older, "S_OKRAS");
  const dataschema::ITableSpecPtr after = dataschema::GetTableSpecByName(*program.Schema, "S_OKRAS");
  ASSERT_EQ(before->RecordIdFieldNames(), std::vector<std::string>{"КодОкраски"});
  auto column = [](const dataschema::ITableSpecPtr& t, const char* field) {
    return "\"" + t->FieldByName(field)->NativeName() + "\"";
  };
  const std::string table = "\"" + after->NativeName() + "\"";
  const std::string oldColour =
      "INSERT INTO " + table + " (" + column(before, "КодОкраски") + ", " + column(before, "НазвОкраск") + ") VALUES ";
  const std::string newColour = "INSERT INTO " + table + " (" + column(after, "Окраска") + ", " +
                                column(after, "КодОкраски") + ", " + column(after, "НазвОкраск") + ") VALUES ";
  const std::string version = "SELECT \"ZNACHTEKST\" FROM \"SETTINGS\" WHERE \"KLYUCHNASTR\" = 'general.dbd.version'";

  struct Engine {
    const char* name;
    std::vector<std::string> options;
    std::string empty, filled;
    std::function<std::string(const std::string&, const std::string&)> exec, one;
  };
  pgtest::TFreshDatabase pgEmpty(server), pgFilled(server);
  const Engine engines[] = {
      {"sqlite", {}, dir_ + "/empty.db", dir_ + "/filled.db", SqliteExec, SqliteOne},
      {"pg",
       {"--engine", "pg"},
       pgEmpty.ConnInfo(),
       pgFilled.ConnInfo(),
       PgExec,
       [](const std::string& c, const std::string& sql) { return One(c, sql); }},
  };
  for (const Engine& e : engines) {
    SCOPED_TRACE(e.name);
    auto run = [&](std::vector<std::string> args) {
      args.insert(args.begin(), e.options.begin(), e.options.end());
      return Run(args);
    };
    for (const std::string& db : {e.empty, e.filled}) ASSERT_EQ(run({"--dict", olderFile, db}), 0) << Err;
    ASSERT_EQ(e.exec(e.filled, oldColour + "(3, 'кража'), (4, 'чёрный')"), "");

    ASSERT_EQ(run({e.empty}), 0) << Err;
    EXPECT_EQ(e.one(e.empty, version), to);
    EXPECT_EQ(e.exec(e.empty, newColour + "(1, '01', 'красный'), (2, '01', 'синий')"), "")
        << "two colours of one category";
    EXPECT_NE(e.exec(e.empty, newColour + "(1, '02', 'повтор')"), "") << "the colour is the key";

    EXPECT_EQ(run({e.filled}), 1);
    EXPECT_NE(Err.find("таблица \"S_OKRAS\" получает новое описание, а её строки (2) в него перенести нельзя"),
              std::string::npos)
        << Err;
    EXPECT_NE(Err.find("база данных не изменена"), std::string::npos) << Err;
    EXPECT_EQ(e.one(e.filled, version), from);
    EXPECT_EQ(e.one(e.filled, "SELECT count(*) FROM " + table), "2");
    EXPECT_EQ(e.exec(e.filled, oldColour + "(5, 'ещё')"), "") << "the old layout is left";
  }
}
