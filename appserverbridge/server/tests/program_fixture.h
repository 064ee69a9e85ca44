// A database for the program's tests, made once per suite by nax_dbinit: accounts "0101"
// (the administrator, level 0) and "0102" (a user, level 1), and 250 rows "r001".."r250" in SETTINGS. Query trees
// come from request texts through `stmtree-query --json`, data changes from the fluent
// API; a websocket container to a started program. ProgramOnEngine runs a test on either
// engine by its id: the suite's database for "sqlite", a fresh PostgreSQL database with the
// same accounts and rows for "pg" (NAX_ON_BOTH_ENGINES instantiates a suite for both).
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "appserver/server.h"
#include "appserverbridge/wscommands.h"
#include "appserverbridge/wscontainer.h"
#include "dataschema/programdictionary.h"
#include "pgtest/freshdb.h"
#include "server_process.h"
#include "servercalls/javaerrors.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/distil_registry.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/init.h"
#include "sqlmodel/stmtree.h"
#include "sqlmodel/store_json.h"

namespace program_test {

// Logins are users' hierarchical codes.
inline const char* const kAdminLogin = "0101";
inline const char* const kUserLogin = "0102";
inline const char* const kAdminPassword = "пароль-админа";
inline const char* const kUserPassword = "пароль-пользователя";

// Runs a shell command; its standard output, and its exit code in code.
inline std::string Shell(const std::string& command, int* code = nullptr, const std::string& input = "") {
  FILE* pipe = popen(command.c_str(), input.empty() ? "r" : "w");
  std::string out;
  if (input.empty()) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  } else {
    std::fwrite(input.data(), 1, input.size(), pipe);
  }
  const int status = pclose(pipe);
  if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

inline std::string Quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class ProgramTest : public ::testing::Test {
 protected:
  // A failure here would only skip the suite's tests; it is kept and fails each of them.
  static void SetUpTestSuite() {
    suiteError_.clear();
    try {
      char pattern[] = "/tmp/nax_appserver_program_XXXXXX";
      dir_ = mkdtemp(pattern);
      db_ = dir_ + "/nax.db";
      int code = 0;
      Shell(std::string(NAX_DBINIT_PATH) + " " + Quoted(db_) + " >/dev/null", &code);
      ASSERT_EQ(code, 0);
      Shell(
          std::string(NAX_DBINIT_PATH) + " --add-account " + kAdminLogin + " --level 0 " + Quoted(db_) + " >/dev/null",
          &code, std::string(kAdminPassword) + "\n");
      ASSERT_EQ(code, 0);
      Shell(std::string(NAX_DBINIT_PATH) + " --add-account " + kUserLogin + " --level 1 " + Quoted(db_) + " >/dev/null",
            &code, std::string(kUserPassword) + "\n");
      ASSERT_EQ(code, 0);
      Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
          "INSERT INTO SETTINGS(KLYUCHNASTR, ZNACHTEKST) SELECT printf('r%03d', i), printf('v%03d', i) FROM n");
    } catch (const std::exception& e) {
      suiteError_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void SetUp() override {
    stmtree::Initialize();
    stmtree::InitializeDistilation();
    // Last, so that the libraries set up above are finished again by TearDown.
    ASSERT_TRUE(suiteError_.empty()) << "the suite's set-up failed: " << suiteError_;
  }
  void TearDown() override {
    stmtree::FinalizeDistilation();
    stmtree::Finalize();
  }

  static void Sql(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(db_.c_str(), &db);
    char* error = nullptr;
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(error, nullptr) << error;
    sqlite3_free(error);
    sqlite3_close(db);
  }
  static std::string Scalar(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    std::string value;
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
      value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return value;
  }

  // The JSON tree of a request text.
  static std::string Tree(const std::string& text) {
    int code = 0;
    std::string json =
        Shell(std::string(STMTREE_QUERY_PATH) + " --json --db " + Quoted(db_) + " " + Quoted(text), &code);
    EXPECT_EQ(code, 0) << text;
    return json;
  }
  // The JSON tree of UPDATE SETTINGS SET ЗначТекст = value WHERE КлючНастр = key.
  static std::string SetValueTree(const std::string& key, const std::string& value) {
    using namespace stmtree;
    std::unique_ptr<TSqlObject> built = QueryUpdate("SETTINGS")
                                            ->SetR("ЗначТекст", Value(value))
                                            ->Where(Compare(QRName("", "КлючНастр"), coEqual, Value(key)))
                                            ->Build();
    auto* query = dynamic_cast<TSqlQuery*>(built.get());
    std::unique_ptr<TSqlQuery> distilled =
        DistilateQuery(query, dataschema::BuiltinProgramDictionary().Schema, "sqlite", false);
    return SerializeToJson(distilled.get());
  }

  // Starts the program on the suite's database (port 0 unless given); waits for its port.
  std::unique_ptr<TServerProcess> Start(std::vector<std::string> extra = {}, std::uint16_t* port = nullptr) {
    // Each option goes once: the suite's database and the debug level unless extra names its own.
    std::vector<std::string> args = {"--control"};
    const auto names = [&extra](const char* option) {
      return std::find(extra.begin(), extra.end(), option) != extra.end();
    };
    if (!names("--db")) args.insert(args.end(), {"--db", db_});
    if (!names("--log-level")) args.insert(args.end(), {"--log-level", "debug"});
    args.insert(args.end(), extra.begin(), extra.end());
    auto process = std::make_unique<TServerProcess>(args);
    const std::string line = process->ReadLine();
    if (line.empty()) {
      const bool running = process->Running();
      ADD_FAILURE() << "no port from the program, which "
                    << (running ? std::string("still runs") : "ended with " + std::to_string(process->Wait()))
                    << "; its standard error:\n"
                    << process->Stderr();
    }
    port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
    if (port) *port = port_;
    return process;
  }

  // The default wait for a response is long enough for a report job of several MB to
  // finish under the sanitizers on a loaded machine; tests of the wait pass their own.
  std::unique_ptr<apsbridge::TWebSocketContainer> Container(bool compression = false, int waitMs = 120000) {
    return std::make_unique<apsbridge::TWebSocketContainer>("127.0.0.1", std::to_string(port_), "/ws", "", 8192, waitMs,
                                                            compression);
  }

  static inline std::string dir_, db_, suiteError_;
  std::uint16_t port_ = 0;
};

// A test on the suite's SQLite database or, once MakePgDatabase ran, on a fresh
// PostgreSQL database of its own.
class ProgramWithEngine : public ProgramTest {
 protected:
  // The database made by nax_dbinit --engine pg with the two accounts and rows
  // "r001".."rNNN" in SETTINGS.
  void MakePgDatabase(const pgtest::TServerInfo& server, int rows) {
    pg_ = std::make_unique<pgtest::TFreshDatabase>(server);
    int code = 0;
    Shell(std::string(NAX_DBINIT_PATH) + " --engine pg " + Quoted(pg_->ConnInfo()) + " >/dev/null", &code);
    ASSERT_EQ(code, 0);
    for (const auto& [login, level, password] :
         {std::tuple<const char*, const char*, const char*>{kAdminLogin, "0", kAdminPassword},
          {kUserLogin, "1", kUserPassword}}) {
      Shell(std::string(NAX_DBINIT_PATH) + " --engine pg --add-account " + login + " --level " + level + " " +
                Quoted(pg_->ConnInfo()) + " >/dev/null",
            &code, std::string(password) + "\n");
      ASSERT_EQ(code, 0);
    }
    EngineScalar(
        "INSERT INTO \"SETTINGS\"(\"KLYUCHNASTR\", \"ZNACHTEKST\") SELECT 'r' || lpad(i::text, 3, '0'), "
        "'v' || lpad(i::text, 3, '0') FROM generate_series(1, " +
        std::to_string(rows) + ") g(i)");
  }

  // The program on the test's engine; extra arguments follow.
  std::unique_ptr<TServerProcess> StartOnEngine(std::vector<std::string> extra = {}) {
    if (pg_) {
      std::vector<std::string> args = {"--engine", "pg", "--db", pg_->ConnInfo()};
      args.insert(args.end(), extra.begin(), extra.end());
      return Start(args);
    }
    return Start(extra);
  }

  // Copies the suite's SETTINGS rows that match the condition (SQLite's SQL) into the
  // PostgreSQL database, value for value, so both engines serve the same rows.
  void CopySuiteRowsToPg(const std::string& where) {
    sqlite3* lite = nullptr;
    sqlite3_open_v2(db_.c_str(), &lite, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(lite, ("SELECT KLYUCHNASTR, ZNACHTEKST FROM SETTINGS WHERE " + where).c_str(), -1, &s,
                                 nullptr),
              SQLITE_OK);
    // COPY's text form: backslash, tab and line breaks escaped.
    std::string data;
    auto field = [&](const unsigned char* text) {
      for (const char* c = reinterpret_cast<const char*>(text); *c; ++c) {
        switch (*c) {
          case '\\': data += "\\\\"; break;
          case '\t': data += "\\t"; break;
          case '\n': data += "\\n"; break;
          case '\r': data += "\\r"; break;
          default: data += *c;
        }
      }
    };
    while (sqlite3_step(s) == SQLITE_ROW) {
      field(sqlite3_column_text(s, 0));
      data += '\t';
      field(sqlite3_column_text(s, 1));
      data += '\n';
    }
    sqlite3_finalize(s);
    sqlite3_close(lite);
    std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(pg_->ConnInfo().c_str()), PQfinish);
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(
        PQexec(conn.get(), "COPY \"SETTINGS\"(\"KLYUCHNASTR\", \"ZNACHTEKST\") FROM STDIN"), PQclear);
    ASSERT_EQ(PQresultStatus(r.get()), PGRES_COPY_IN) << PQerrorMessage(conn.get());
    ASSERT_EQ(PQputCopyData(conn.get(), data.data(), static_cast<int>(data.size())), 1);
    ASSERT_EQ(PQputCopyEnd(conn.get(), nullptr), 1);
    r.reset(PQgetResult(conn.get()));
    ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQerrorMessage(conn.get());
  }

  // Settings of an application server in this process on the test's database.
  appserver::TAppServerSettings EngineSettings() const {
    appserver::TAppServerSettings settings;
    if (pg_) {
      settings.DriverId = "pg";
      settings.Engine.DatabasePath = pg_->ConnInfo();
    } else {
      settings.Engine.DatabasePath = db_;
    }
    return settings;
  }

  bool OnPg() const { return pg_ != nullptr; }

  // The first value of a statement run straight on the test's database ("" for none);
  // quoted names read the same on both engines.
  std::string EngineScalar(const std::string& sql) {
    if (!pg_) return Scalar(sql);
    std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(pg_->ConnInfo().c_str()), PQfinish);
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(conn.get(), sql.c_str()), PQclear);
    const ExecStatusType status = PQresultStatus(r.get());
    EXPECT_TRUE(status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) << PQerrorMessage(conn.get());
    if (status != PGRES_TUPLES_OK || PQntuples(r.get()) == 0) return "";
    return PQgetvalue(r.get(), 0, 0);
  }

  std::unique_ptr<pgtest::TFreshDatabase> pg_;
};

// A test run on the engine named by its parameter, "sqlite" or "pg"; the PostgreSQL
// database has the suite's accounts and rows, and the test is skipped when the server
// binaries are missing.
class ProgramOnEngine : public ProgramWithEngine, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    ProgramWithEngine::SetUp();
    if (HasFatalFailure() || GetParam() != "pg") return;
    NAX_PGTEST_SERVER(server);
    MakePgDatabase(server, 250);
  }
};

#define NAX_ON_BOTH_ENGINES(suite) \
  INSTANTIATE_TEST_SUITE_P(Engines, suite, ::testing::Values("sqlite", "pg"), ::program_test::EngineName)

inline std::string EngineName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

}  // namespace program_test
