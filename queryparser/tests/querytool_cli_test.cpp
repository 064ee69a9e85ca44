// stmtree-query driven as a child process on temporary databases.
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sqlmodel/init.h"
#include "sqlmodel/store_json.h"
#include "sqlmodel/writer_registry.h"
#include "support.h"

extern char** environ;

namespace parser_test {
namespace {

struct TToolRun {
  int ExitCode = -1;
  std::string Out, Err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// A plain SQLite file: a table without a primary key (its rowid is the record id), a
// WITHOUT ROWID table, untyped and NUMERIC columns, NULLs, REALs, mixed case.
const char* const kPlainDatabase = R"sql(
CREATE TABLE person(id INTEGER PRIMARY KEY, name TEXT, score REAL, note, age INT);
INSERT INTO person VALUES (1, 'Ann', 4.5, NULL, 30), (2, 'bob', 0.1, 'x y', 0), (3, 'Cid', NULL, 7, NULL);
CREATE TABLE visit(person_id INTEGER, place VARCHAR(20), price NUMERIC);
INSERT INTO visit VALUES (1, 'Oslo', 10), (1, 'Rome', 2.5), (3, 'Oslo', NULL);
CREATE TABLE tag(code TEXT, n INT, label, PRIMARY KEY(n, code)) WITHOUT ROWID;
INSERT INTO tag VALUES ('b', 1, 'B1'), ('a', 2, NULL), ('a', 1, 'A1');
)sql";

// A plain SQLite file named in the system's own way: Cyrillic table and column names, a
// table and columns whose names hold a blank, one holding a double quote, NULLs and REALs.
const char* const kCyrillicDatabase = R"sql(
CREATE TABLE Люди(Ид INTEGER PRIMARY KEY, Имя TEXT, "Полное имя" TEXT, Возраст INT, Рост REAL);
INSERT INTO Люди VALUES (1, 'Анна', 'Анна Иванова', 30, 1.65), (2, 'Борис', 'Борис О''Брайен', NULL, 1.8),
  (3, 'Вера', 'Вера Петрова', 45, NULL), (4, 'Глеб', 'Глеб О''Нил', 30, 1.75);
CREATE TABLE Визиты(ИдЧел INTEGER, Место TEXT, Цена REAL);
INSERT INTO Визиты VALUES (1, 'Осло', 10.5), (1, 'Рим', 2.5), (3, 'Осло', NULL), (4, 'Рим', 7), (4, 'Берген', 3);
CREATE TABLE "Места мира"(Название TEXT PRIMARY KEY, Страна TEXT, "Код ""ISO""" TEXT);
INSERT INTO "Места мира" VALUES ('Осло', 'Норвегия', 'NO'), ('Рим', 'Италия', 'IT'), ('Берген', 'Норвегия', 'NO');
)sql";

class QueryTool : public ParserTest {
 protected:
  void SetUp() override {
    ParserTest::SetUp();
    char tmpl[] = "/tmp/qtool_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    plain_ = dir_ + "/plain.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(plain_.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int rc = sqlite3_exec(db, kPlainDatabase, nullptr, nullptr, &error);
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }
  void TearDown() override {
    std::vector<std::string> files{"plain.db", "nax.db", "junk.db", "cyr.db", "out", "err"};
    for (const std::string& f : files)
      for (const char* suffix : {"", "-wal", "-shm"}) std::remove((dir_ + "/" + f + suffix).c_str());
    rmdir(dir_.c_str());
    ParserTest::TearDown();
  }

  TToolRun Spawn(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = dir_ + "/out", err = dir_ + "/err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    TToolRun run;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      run.Err = "cannot start " + program;
      return run;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.Out = ReadFile(out);
    run.Err = ReadFile(err);
    return run;
  }
  TToolRun Tool(const std::vector<std::string>& args) { return Spawn(NAX_STMTREE_QUERY_PATH, args); }
  // A database made by nax_dbinit: it holds the stored dictionary.
  std::string MainDatabase() {
    const std::string path = dir_ + "/nax.db";
    TToolRun made = Spawn(NAX_DBINIT_PATH, {path});
    EXPECT_EQ(made.ExitCode, 0) << made.Out << made.Err;
    return path;
  }

  std::string dir_, plain_;
};

std::string Shown(const TToolRun& run) {
  return "exit " + std::to_string(run.ExitCode) + "\nstdout:\n" + run.Out + "stderr:\n" + run.Err;
}

TEST_F(QueryTool, PrintsTheSqlOfBothDialects) {
  const std::string text =
      "SELECT p.name, COUNT(v.price) FROM person p LEFT JOIN visit v ON v.person_id = p.id "
      "WHERE p.age > :A OR p.age IS NULL GROUP BY p.name EXCEPT SELECT v.place, 0 FROM visit v";
  TToolRun sqlite = Tool({"--db", plain_, text});
  ASSERT_EQ(sqlite.ExitCode, 0) << Shown(sqlite);
  EXPECT_EQ(sqlite.Err, "");
  EXPECT_EQ(sqlite.Out,
            "SELECT p.name,COUNT(v.price) FROM person p left JOIN visit v ON v.person_id=p.id "
            "WHERE p.age>:A OR p.age IS NULL GROUP BY p.name EXCEPT SELECT v.place,0 FROM visit v\n");
  TToolRun explicitSqlite = Tool({"--dialect", "sqlite", "--db", plain_, text});
  EXPECT_EQ(explicitSqlite.Out, sqlite.Out) << Shown(explicitSqlite);

  TToolRun ora = Tool({"--db", plain_, "--dialect", "ora", text});
  ASSERT_EQ(ora.ExitCode, 0) << Shown(ora);
  EXPECT_EQ(ora.Err, "");
  EXPECT_EQ(ora.Out,
            "SELECT p.name,COUNT(v.price) FROM person p left JOIN visit v ON v.person_id=p.id "
            "WHERE p.age>:A OR p.age IS NULL GROUP BY p.name MINUS SELECT v.place,0 FROM visit v\n");

  // The same request runs: Ann (age 30) has two prices, Cid (age NULL) none; bob is 0.
  TToolRun rows = Tool({"--db", plain_, "--param", "A=18", "--run", text + " ORDER BY 1"});
  ASSERT_EQ(rows.ExitCode, 0) << Shown(rows);
  EXPECT_EQ(rows.Out, "Ann\t2\nCid\t0\n");
}

// One command-line convention: "--key value" and "--key=value" alike, "--param" repeats,
// other options once, "--" before a text that starts with "-", "--help" lists every option.
TEST_F(QueryTool, OptionFormsAndHelp) {
  const std::string text = "SELECT p.id FROM person p WHERE p.id = :I";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;  // exactly, for a success
    std::string err;  // a part, for a refusal
  } cases[] = {
      {{"--db", plain_, "--param", "I=1", "--run", text}, 0, "1\n", ""},
      {{"--db=" + plain_, "--param=I=2", "--run", text}, 0, "2\n", ""},
      {{"--db", plain_, "--dialect=ora", "SELECT p.id FROM person p"}, 0, "SELECT p.id FROM person p\n", ""},
      {{"--db", plain_, "--param", "I=1", "--param", "J=2", text}, 1, "", "\"J\" не объявлен"},
      {{"--db", plain_, "--", "-- not a request"}, 1, "", "stmtree-query: "},
      {{"--db", plain_, "--db=" + plain_, text}, 1, "", "Ключ --db задан дважды"},
      {{"--db", plain_, "--run", "--run", text}, 1, "", "Ключ --run задан дважды"},
      {{"--db", plain_, "--param", "I=1", "--param", "i=2", text}, 1, "", "Параметр i задан дважды"},
      {{"--db", plain_, "--run=yes", text}, 1, "", "Ключ --run не принимает значения"},
      {{"--db", plain_, "--verbose=1", text}, 1, "", "Неизвестный ключ --verbose\nusage: stmtree-query"},
      {{"--db", plain_, "--dialect", "", text}, 1, "", "Ключ --dialect требует значения"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TToolRun run = Tool(c.args);
    EXPECT_EQ(run.ExitCode, c.code) << Shown(run);
    if (c.code == 0) EXPECT_EQ(run.Out, c.out) << Shown(run);
    else EXPECT_NE(run.Err.find(c.err), std::string::npos) << Shown(run);
  }
  for (const char* help : {"--help", "-h"}) {
    TToolRun run = Tool({"--db", plain_, help, "SELECT"});
    EXPECT_EQ(run.ExitCode, 0) << Shown(run);
    EXPECT_EQ(run.Out.rfind("usage: stmtree-query ", 0), 0u) << run.Out;
    for (const char* option : {"--dict", "--db", "--dialect", "--param", "--run", "--timeout", "--json", "--help"})
      EXPECT_NE(run.Out.find(option), std::string::npos) << option;
    EXPECT_EQ(run.Err, "");
  }
}

TEST_F(QueryTool, RunPrintsRowsWithTabsAndNull) {
  TToolRun run =
      Tool({"--db", plain_, "--run", "SELECT p.id, p.name, p.score, p.note, p.age FROM person p ORDER BY p.id"});
  ASSERT_EQ(run.ExitCode, 0) << Shown(run);
  EXPECT_EQ(run.Out, "1\tAnn\t4.5\tNULL\t30\n2\tbob\t0.1\tx y\t0\n3\tCid\tNULL\t7\tNULL\n");
  EXPECT_EQ(run.Err, "");

  // No rows: nothing printed, success.
  TToolRun none = Tool({"--db", plain_, "--run", "SELECT p.id FROM person p WHERE p.id > 100"});
  EXPECT_EQ(none.ExitCode, 0) << Shown(none);
  EXPECT_EQ(none.Out, "");
}

// A file without a stored dictionary answers as SQLite does: NULL is NULL (0 is not),
// text compares with its letter case, "*" lists the columns (not the rowid), a table
// without a primary key still has its rowid.
TEST_F(QueryTool, DerivedDictionaryAnswersAsSqlite) {
  struct Case {
    std::vector<std::string> args;
    const char* rows;
  } cases[] = {
      {{"SELECT p.id FROM person p WHERE p.age IS NULL"}, "3\n"},
      {{"SELECT p.id FROM person p WHERE p.age IS NOT NULL ORDER BY p.id"}, "1\n2\n"},
      {{"SELECT p.id FROM person p WHERE p.name = 'ann'"}, ""},
      {{"SELECT p.id FROM person p WHERE p.name LIKE 'a%'"}, ""},
      {{"SELECT p.id FROM person p WHERE p.name LIKE 'A%'"}, "1\n"},
      {{"SELECT * FROM person p WHERE p.id = 2"}, "2\tbob\t0.1\tx y\t0\n"},
      {{"SELECT v.rowid, v.place FROM visit v ORDER BY v.rowid DESC"}, "3\tOslo\n2\tRome\n1\tOslo\n"},
      {{"SELECT v.place, SUM(v.price) FROM visit v GROUP BY v.place ORDER BY v.place"}, "Oslo\t10\nRome\t2.5\n"},
      {{"--param", "N=Rome", "SELECT v.person_id FROM visit v WHERE v.place = :N"}, "1\n"},
      {{"--param", "I=3", "SELECT p.name FROM person p WHERE p.id = :I"}, "Cid\n"},
      {{"SELECT (p.age + 1) * 2, p.score / 2 FROM person p WHERE p.id = 1"}, "62\t2.25\n"},
      {{"SELECT * FROM tag t ORDER BY t.label"}, "a\t2\tNULL\na\t1\tA1\nb\t1\tB1\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--db", plain_, "--run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.back());
    TToolRun run = Tool(args);
    EXPECT_EQ(run.ExitCode, 0) << Shown(run);
    EXPECT_EQ(run.Out, c.rows) << Shown(run);
  }
}

// A database made by nax_dbinit is read with its stored dictionary: schema-level names
// become the native columns, and empty values count as NULL.
TEST_F(QueryTool, StoredDictionaryDatabase) {
  const std::string db = MainDatabase();
  TToolRun sql = Tool({"--db", db, "SELECT s.КлючНастр FROM SETTINGS s WHERE s.КлючНастр = :K"});
  ASSERT_EQ(sql.ExitCode, 0) << Shown(sql);
  EXPECT_EQ(sql.Out, "SELECT s.KLYUCHNASTR FROM SETTINGS s WHERE s.KLYUCHNASTR=:K\n");

  TToolRun keys = Tool({"--db", db, "--run", "SELECT s.КлючНастр FROM SETTINGS s ORDER BY s.КлючНастр"});
  ASSERT_EQ(keys.ExitCode, 0) << Shown(keys);
  EXPECT_EQ(keys.Out, "dbd\ngeneral.dbd.version\n");

  // The dictionary row keeps its text in BinData and the empty text in ЗначТекст.
  TToolRun empty = Tool({"--db", db, "--run", "SELECT s.КлючНастр FROM SETTINGS s WHERE s.ЗначТекст IS NULL"});
  ASSERT_EQ(empty.ExitCode, 0) << Shown(empty);
  EXPECT_EQ(empty.Out, "dbd\n");

  TToolRun param = Tool({"--db", db, "--param", "K=dbd", "--run",
                         "SELECT COUNT(*) FROM SETTINGS s WHERE s.КлючНастр = :K AND s.BinData IS NOT NULL"});
  ASSERT_EQ(param.ExitCode, 0) << Shown(param);
  EXPECT_EQ(param.Out, "1\n");

  // The authored dictionary gives the same names.
  TToolRun authored = Tool({"--dict", NAX_DICTIONARY_DIR, "--db", db, "--run",
                            "SELECT s.КлючНастр FROM SETTINGS s ORDER BY s.КлючНастр DESC"});
  ASSERT_EQ(authored.ExitCode, 0) << Shown(authored);
  EXPECT_EQ(authored.Out, "general.dbd.version\ndbd\n");
  TToolRun authoredSql = Tool({"--dict", NAX_DICTIONARY_DIR, "SELECT s.КлючНастр FROM SETTINGS s"});
  ASSERT_EQ(authoredSql.ExitCode, 0) << Shown(authoredSql);
  EXPECT_EQ(authoredSql.Out, "SELECT s.KLYUCHNASTR FROM SETTINGS s\n");
}

// An empty --param value is the empty text. A plain file keeps NULLs, so it is the empty
// string there (not the blank of the system's empty-value convention); a parameter typed
// as a number refuses it like any other text that is not a number.
TEST_F(QueryTool, EmptyParameterValues) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(plain_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE word(id INTEGER PRIMARY KEY, w TEXT, n INT);"
                         "INSERT INTO word VALUES (1, '', 0), (2, ' ', 5), (3, NULL, NULL);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  struct Case {
    std::string param;
    const char* text;
    const char* rows;
  } rows[] = {
      {"W=", "SELECT t.id FROM word t WHERE t.w = :W", "1\n"},
      {"W= ", "SELECT t.id FROM word t WHERE t.w = :W", "2\n"},
      {"W=", "SELECT t.id FROM word t WHERE t.w <> :W ORDER BY t.id", "2\n"},
  };
  for (const Case& c : rows) {
    SCOPED_TRACE(c.param + " " + c.text);
    TToolRun run = Tool({"--db", plain_, "--param", c.param, "--run", c.text});
    EXPECT_EQ(run.ExitCode, 0) << Shown(run);
    EXPECT_EQ(run.Out, c.rows) << Shown(run);
  }
  for (bool runIt : {true, false}) {
    std::vector<std::string> args{"--db", plain_, "--param", "N="};
    if (runIt) args.push_back("--run");
    args.push_back("SELECT t.id FROM word t WHERE t.n = :N");
    TToolRun refused = Tool(args);
    EXPECT_EQ(refused.ExitCode, 1) << Shown(refused);
    EXPECT_EQ(refused.Out, "");
    EXPECT_EQ(refused.Err, "stmtree-query: Значение \"\" параметра \"N\" не может быть приведено к типу \"INTEGER\"\n");
  }
  // The system's database stores empty text as a blank, and the empty value finds it.
  TToolRun system = Tool(
      {"--db", MainDatabase(), "--param", "K=", "--run", "SELECT s.КлючНастр FROM SETTINGS s WHERE s.ЗначТекст = :K"});
  EXPECT_EQ(system.ExitCode, 0) << Shown(system);
  EXPECT_EQ(system.Out, "dbd\n");
}

// A statement that does not end stops at --timeout with the limit's message.
TEST_F(QueryTool, TimeoutStopsAnEndlessStatement) {
  const std::string endless =
      "WITH r(n) AS (SELECT 1 FROM person p UNION ALL SELECT r.n + 1 FROM r) SELECT COUNT(*) FROM r";
  TToolRun run = Tool({"--db", plain_, "--timeout", "1", "--run", endless});
  EXPECT_EQ(run.ExitCode, 1) << Shown(run);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err.rfind("stmtree-query: Выполнение запроса прервано: превышен предел времени (1000 мс) [WITH ", 0),
            0u)
      << Shown(run);
  // A statement that ends runs as before under a limit.
  TToolRun quick = Tool({"--db", plain_, "--timeout", "5", "--run", "SELECT COUNT(*) FROM person p"});
  EXPECT_EQ(quick.ExitCode, 0) << Shown(quick);
  EXPECT_EQ(quick.Out, "3\n");
}

// A distillation error is printed once, without the library's log lines.
TEST_F(QueryTool, DistillationErrorPrintedOnce) {
  TToolRun run = Tool({"--db", plain_, "SELECT p.nosuch FROM person p"});
  EXPECT_EQ(run.ExitCode, 1) << Shown(run);
  EXPECT_EQ(run.Err,
            "stmtree-query: Поля (p.nosuch), используемые в запросе, не удалось сопоставить с используемыми в запросе "
            "таблицами.\n");
}

// An anti-join over the stored dictionary: a SETTINGS row whose text names no other row.
// The row the outer join did not find has NULL in its fields, which the null test reads
// as well as the empty value; the rows are those SQLite gives for the same question.
TEST_F(QueryTool, AntiJoinOnTheStoredDictionaryAnswersAsSqlite) {
  const std::string db = MainDatabase();
  std::string expected;
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw,
                                 "SELECT a.KLYUCHNASTR FROM SETTINGS a WHERE NOT EXISTS "
                                 "(SELECT 1 FROM SETTINGS b WHERE b.KLYUCHNASTR = a.ZNACHTEKST) ORDER BY 1",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    while (sqlite3_step(stmt) == SQLITE_ROW)
      expected += std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) + "\n";
    sqlite3_finalize(stmt);
    sqlite3_close(raw);
  }
  ASSERT_EQ(expected, "dbd\ngeneral.dbd.version\n");
  TToolRun run = Tool({"--db", db, "--run",
                       "SELECT a.КлючНастр FROM SETTINGS a LEFT JOIN SETTINGS b ON b.КлючНастр = a.ЗначТекст "
                       "WHERE b.КлючНастр IS NULL ORDER BY a.КлючНастр"});
  ASSERT_EQ(run.ExitCode, 0) << Shown(run);
  EXPECT_EQ(run.Out, expected);
  TToolRun found = Tool({"--db", db, "--run",
                         "SELECT COUNT(*) FROM SETTINGS a LEFT JOIN SETTINGS b ON b.КлючНастр = a.ЗначТекст "
                         "WHERE b.КлючНастр IS NOT NULL"});
  ASSERT_EQ(found.ExitCode, 0) << Shown(found);
  EXPECT_EQ(found.Out, "0\n");
}

// "ora": the hint of a request text is written once, a plain comment is no hint, and a
// quoted alias keeps one pair of quotes.
TEST_F(QueryTool, OraHintAndQuotedAliasWrittenOnce) {
  const std::string db = MainDatabase();
  TToolRun hint =
      Tool({"--db", db, "--dialect", "ora", "SELECT /*+ INDEX(s) */ \"my s\".КлючНастр FROM SETTINGS \"my s\""});
  ASSERT_EQ(hint.ExitCode, 0) << Shown(hint);
  EXPECT_EQ(hint.Out, "SELECT /*+ INDEX(s) */ \"my s\".KLYUCHNASTR FROM SETTINGS \"my s\"\n");
  TToolRun plain = Tool({"--db", db, "--dialect", "ora", "SELECT /* INDEX(s) */ s.КлючНастр FROM SETTINGS s"});
  ASSERT_EQ(plain.ExitCode, 0) << Shown(plain);
  EXPECT_EQ(plain.Out, "SELECT s.KLYUCHNASTR FROM SETTINGS s\n");
}

TEST_F(QueryTool, ErrorsGoToStandardErrorWithExitOne) {
  const std::string missing = dir_ + "/missing.db";
  const std::string junk = dir_ + "/junk.db";
  std::ofstream(junk) << "not a database file, long enough to be read as one or not at all\n";
  const std::string badSyntax = "SELECT p.id FROM person p WHERE";
  const std::string grammarMessage = GrammarError("ParseRootRequest", badSyntax);
  ASSERT_NE(grammarMessage, "");
  struct Case {
    std::vector<std::string> args;
    std::string message;  // a part of standard error
  } cases[] = {
      {{"--db", plain_, badSyntax}, grammarMessage},
      {{"--db", plain_, "SELECT n.x FROM nosuch n"}, "Поля (n.x)"},
      {{"--db", plain_, "SELECT n.x FROM nosuch n"}, "Таблицы (nosuch)"},
      {{"--db", plain_, "SELECT p.nosuch FROM person p"}, "nosuch"},
      {{"--db", plain_, "--run", "SELECT nosuchfn(p.id) FROM person p"}, "nosuchfn"},
      {{"--db", missing, "--run", "SELECT p.id FROM person p"}, missing},
      {{"--db", junk, "SELECT p.id FROM person p"}, "not a database"},
      {{"--db", plain_, "--run", "SELECT p.id FROM person p WHERE p.id = :I"}, "I"},
      {{"--db", plain_, "--param", "J=1", "SELECT p.id FROM person p WHERE p.id = :I"}, "J"},
      {{"--db", plain_, "--param", "I=abc", "--run", "SELECT p.id FROM person p WHERE p.id = :I"}, "abc"},
      {{"--dict", dir_ + "/nodict", "SELECT p.id FROM person p"}, dir_ + "/nodict"},
      {{"--run", "SELECT p.id FROM person p"}, "--db"},
      {{"--db", plain_, "--dialect", "ora", "--run", "SELECT p.id FROM person p"}, "SQLite"},
      {{"--dialect", "pg", "SELECT p.id FROM person p"}, "pg"},
      {{"--verbose", "SELECT p.id FROM person p"}, "--verbose"},
      {{"--param", "noequals", "SELECT p.id FROM person p"}, "noequals"},
      {{"--param", "A:NUMBER=1", "SELECT p.id FROM person p"}, "NUMBER"},
      {{"--param", ":INTEGER=1", "SELECT p.id FROM person p"}, ":INTEGER=1"},
      {{"--db", plain_, "--json", "--run", "SELECT p.id FROM person p"}, "--json"},
      {{"--db", plain_, "--timeout", "0", "--run", "SELECT p.id FROM person p"}, "--timeout"},
      {{"--db", plain_, "--timeout", "1.5", "--run", "SELECT p.id FROM person p"}, "1.5"},
      {{"--db", plain_, "--timeout", "-3", "--run", "SELECT p.id FROM person p"}, "-3"},
      {{"--db", plain_, "--timeout", "1", "SELECT p.id FROM person p"}, "--run"},
      {{"--db", plain_, "--timeout", "1", "--timeout", "2", "--run", "SELECT p.id FROM person p"}, "дважды"},
      {{"--db", plain_, "--run", "SELECT p.id FROM person p", "--timeout"}, "--timeout"},
      {{"--db"}, "--db"},
      {{"--db", plain_}, "usage"},
      {{"--db", plain_, "SELECT p.id FROM person p", "SELECT p.id FROM person p"}, "usage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args.back());
    TToolRun run = Tool(c.args);
    EXPECT_EQ(run.ExitCode, 1) << Shown(run);
    EXPECT_EQ(run.Out, "") << Shown(run);
    EXPECT_NE(run.Err.find(c.message), std::string::npos) << Shown(run);
  }
  EXPECT_FALSE(Exists(missing)) << "a missing database file was created";
}

// Runs statements on a file as any other program would (the tool itself never writes).
void ExecOn(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message << "\n" << sql;
}

// A parameter of a request: the tool's --param text, and how the same value is bound
// when SQLite runs the text itself.
struct TBoundParam {
  std::string Tool;  // NAME=VALUE or NAME:TYPE=VALUE
  std::string Name;  // ":NAME"
  enum { Int, Real, Text } Kind;
  std::string Value;
};

// The rows SQLite itself gives for a text, printed as the tool prints them.
std::string SqliteRows(const std::string& path, const std::string& sql, const std::vector<TBoundParam>& params) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot open " + path;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    out = std::string("error: ") + sqlite3_errmsg(db);
    sqlite3_close(db);
    return out;
  }
  for (const TBoundParam& p : params) {
    int index = sqlite3_bind_parameter_index(stmt, p.Name.c_str());
    if (p.Kind == TBoundParam::Int)
      sqlite3_bind_int64(stmt, index, std::stoll(p.Value));
    else if (p.Kind == TBoundParam::Real)
      sqlite3_bind_double(stmt, index, std::stod(p.Value));
    else
      sqlite3_bind_text(stmt, index, p.Value.c_str(), -1, SQLITE_TRANSIENT);
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const unsigned char* text = sqlite3_column_text(stmt, i);
      out += (i ? "\t" : "") + (text ? std::string(reinterpret_cast<const char*>(text)) : std::string("NULL"));
    }
    out += "\n";
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

// Requests on a file with Cyrillic names give the rows SQLite gives for the same text.
TEST_F(QueryTool, CyrillicNamesAnswerAsSqlite) {
  const std::string cyr = dir_ + "/cyr.db";
  ExecOn(cyr, kCyrillicDatabase);
  struct Case {
    const char* what;
    std::string text;
    std::vector<TBoundParam> params;
  } cases[] = {
      {"join", "SELECT л.Имя, в.Место FROM Люди л JOIN Визиты в ON в.ИдЧел = л.Ид ORDER BY л.Имя, в.Место", {}},
      {"names without alias", "SELECT Имя, Возраст FROM Люди WHERE Ид < 3 ORDER BY Ид", {}},
      {"LEFT JOIN with IS NULL",
       "SELECT л.Имя FROM Люди л LEFT JOIN Визиты в ON в.ИдЧел = л.Ид WHERE в.ИдЧел IS NULL ORDER BY л.Имя",
       {}},
      {"GROUP BY and HAVING",
       "SELECT в.Место, COUNT(*), SUM(в.Цена) FROM Визиты в GROUP BY в.Место HAVING COUNT(*) > 1 ORDER BY в.Место",
       {}},
      {"IN sub-select",
       "SELECT л.Имя FROM Люди л WHERE л.Ид IN (SELECT в.ИдЧел FROM Визиты в WHERE в.Место = 'Рим') ORDER BY л.Имя",
       {}},
      {"NOT EXISTS sub-select",
       "SELECT л.Имя FROM Люди л WHERE NOT EXISTS (SELECT 1 FROM Визиты в WHERE в.ИдЧел = л.Ид) ORDER BY л.Имя",
       {}},
      {"UNION", "SELECT л.Имя FROM Люди л WHERE л.Возраст = 30 UNION SELECT в.Место FROM Визиты в ORDER BY 1", {}},
      {"EXCEPT over a table whose name holds a blank",
       "SELECT в.Место FROM Визиты в EXCEPT SELECT м.Название FROM \"Места мира\" м WHERE м.Страна = 'Норвегия' "
       "ORDER BY 1",
       {}},
      {"LIKE with a quote in the literal, on a column whose name holds a blank",
       "SELECT л.Имя, л.\"Полное имя\" FROM Люди л WHERE л.\"Полное имя\" LIKE '%О''%' ORDER BY 1",
       {}},
      {"a column whose name holds a double quote, and *",
       "SELECT м.\"Код \"\"ISO\"\"\", м.* FROM \"Места мира\" м ORDER BY м.Название",
       {}},
      {"a parameter typed by its column",
       "SELECT л.Имя FROM Люди л WHERE л.Возраст = :V ORDER BY 1",
       {{"V=30", ":V", TBoundParam::Int, "30"}}},
      {"a parameter compared with an expression, given its type",
       "SELECT л.Имя, л.Рост FROM Люди л WHERE л.Рост * 100 > :P ORDER BY 1",
       {{"P:FLOAT=170", ":P", TBoundParam::Real, "170"}}},
      {"a text parameter in a join condition",
       "SELECT л.Имя, м.Страна FROM Люди л JOIN Визиты в ON в.ИдЧел = л.Ид JOIN \"Места мира\" м "
       "ON м.Название = в.Место AND м.Страна <> :C ORDER BY 1, 2",
       {{"C:STRING=Италия", ":C", TBoundParam::Text, "Италия"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"--db", cyr, "--run"};
    for (const TBoundParam& p : c.params) args.insert(args.end(), {"--param", p.Tool});
    args.push_back(c.text);
    const std::string expected = SqliteRows(cyr, c.text, c.params);
    EXPECT_NE(expected, "") << "the case must find rows";
    TToolRun run = Tool(args);
    EXPECT_EQ(run.ExitCode, 0) << Shown(run);
    EXPECT_EQ(run.Out, expected) << Shown(run);
  }

  // Both dialects quote the names that are no plain identifiers.
  const std::string text = "SELECT м.Название FROM \"Места мира\" м WHERE м.Страна = 'Италия'";
  TToolRun sqlite = Tool({"--db", cyr, text});
  EXPECT_EQ(sqlite.Out, "SELECT \"м\".\"Название\" FROM \"Места мира\" \"м\" WHERE \"м\".\"Страна\"='Италия'\n")
      << Shown(sqlite);
  TToolRun ora = Tool({"--db", cyr, "--dialect", "ora", text});
  EXPECT_EQ(ora.Out, sqlite.Out) << Shown(ora);

  // What cannot be resolved is named.
  TToolRun field = Tool({"--db", cyr, "SELECT л.Рост, л.Вес FROM Люди л"});
  EXPECT_EQ(field.ExitCode, 1) << Shown(field);
  EXPECT_EQ(field.Err,
            "stmtree-query: Поля (л.Вес), используемые в запросе, не удалось сопоставить с используемыми в запросе "
            "таблицами.\n");
  TToolRun table = Tool({"--db", cyr, "SELECT г.Имя FROM Люди л JOIN Гости г ON г.Ид = л.Ид"});
  EXPECT_EQ(table.ExitCode, 1) << Shown(table);
  EXPECT_EQ(table.Err,
            "stmtree-query: Поля (г.Имя, г.Ид), используемые в запросе, не удалось сопоставить с используемыми в "
            "запросе таблицами. Таблицы (Гости), используемые в запросе, не найдены в описании базы данных.\n");
}

// SQLite tells Cyrillic letter cases apart, the dictionary does not: of two tables whose
// names differ only so the first by name is kept, of two such columns the first. Names that are not UTF-8 cannot
// be written safely and are left out; the rest of the file stays usable.
TEST_F(QueryTool, DerivedDictionaryLeavesOutOnlyNamesItCannotHold) {
  const std::string cyr = dir_ + "/cyr.db";
  ExecOn(cyr,
         "CREATE TABLE Люди(Имя TEXT, ИМЯ2 TEXT); CREATE TABLE люди(x INT); "
         "CREATE TABLE Пары(Ключ TEXT, КЛЮЧ TEXT); CREATE TABLE \"\xff\"(a INT); CREATE TABLE t(\"\xfe\" INT, b INT);"
         "INSERT INTO Люди VALUES ('а', 'б'); INSERT INTO Пары VALUES ('к', 'К'); INSERT INTO t VALUES (1, 2);");
  struct Case {
    const char* text;
    const char* rows;
  } cases[] = {
      {"SELECT л.Имя, л.ИМЯ2 FROM Люди л", "а\tб\n"},
      {"SELECT * FROM люди", "а\tб\n"},
      {"SELECT * FROM Пары", "к\n"},
      {"SELECT * FROM t", "2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TToolRun run = Tool({"--db", cyr, "--run", c.text});
    EXPECT_EQ(run.ExitCode, 0) << Shown(run);
    EXPECT_EQ(run.Out, c.rows) << Shown(run);
  }
}

// --param NAME:TYPE=VALUE gives the value its type; a value the type cannot take is
// refused, and so is a type the dictionary does not know.
TEST_F(QueryTool, TypedParameters) {
  struct Case {
    std::string param, text;
    const char* rows;
  } cases[] = {
      {"A:INTEGER=31", "SELECT p.name FROM person p WHERE p.age + 1 = :A", "Ann\n"},
      {"A=31", "SELECT p.name FROM person p WHERE p.age + 1 = :A", ""},  // text never equals a number
      {"S:float=0.05", "SELECT p.name FROM person p WHERE p.score * 1 < :S", ""},
      {"S:FLOAT=0.5", "SELECT p.name FROM person p WHERE p.score * 1 < :S", "bob\n"},
      {"D:DATE=2024-01-05", "SELECT :D FROM person p WHERE p.id = 1", "2024-01-05 00:00:00\n"},
      {"K:CODE=0a00", "SELECT :K FROM person p WHERE p.id = 1", "0A\n"},
      {"N:INTEGER=7", "SELECT p.name FROM person p WHERE p.note = :N", "Cid\n"},
      {"N:STRING=7", "SELECT p.name FROM person p WHERE p.note = :N", ""},  // an untyped column keeps the integer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param + " " + c.text);
    TToolRun run = Tool({"--db", plain_, "--param", c.param, "--run", c.text});
    EXPECT_EQ(run.ExitCode, 0) << Shown(run);
    EXPECT_EQ(run.Out, c.rows) << Shown(run);
  }
  TToolRun bad =
      Tool({"--db", plain_, "--param", "A:INTEGER=x1", "--run", "SELECT p.name FROM person p WHERE p.age = :A"});
  EXPECT_EQ(bad.ExitCode, 1) << Shown(bad);
  EXPECT_EQ(bad.Err, "stmtree-query: Значение \"x1\" параметра \"A\" не может быть приведено к типу \"INTEGER\"\n");
  TToolRun badDate = Tool({"--db", plain_, "--param", "D:DATE=5 января", "SELECT :D FROM person p"});
  EXPECT_EQ(badDate.ExitCode, 1) << Shown(badDate);
  EXPECT_NE(badDate.Err.find("\"5 января\""), std::string::npos) << Shown(badDate);
}

// --json prints the JSON form of the distilled tree, which reads back into the tree whose
// SQL the tool prints; it is refused together with --run.
TEST_F(QueryTool, JsonFormOfTheDistilledTree) {
  stmtree::Initialize();
  const std::string text = "SELECT p.name FROM person p WHERE p.age > :A ORDER BY p.name";
  for (const char* dialect : {"sqlite", "ora"}) {
    SCOPED_TRACE(dialect);
    TToolRun json = Tool({"--db", plain_, "--dialect", dialect, "--param", "A:INTEGER=18", "--json", text});
    ASSERT_EQ(json.ExitCode, 0) << Shown(json);
    TToolRun sql = Tool({"--db", plain_, "--dialect", dialect, "--param", "A:INTEGER=18", text});
    ASSERT_EQ(sql.ExitCode, 0) << Shown(sql);
    std::unique_ptr<stmtree::TSqlObject> read = stmtree::DeserializeSqlObjectFromJson(json.Out);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(stmtree::GetConvertor(dialect)->Convert(read.get(), false) + "\n", sql.Out);
    // The parameter travels with its type and value.
    EXPECT_NE(json.Out.find("\"A\""), std::string::npos) << json.Out;
    EXPECT_NE(json.Out.find("INTEGER"), std::string::npos) << json.Out;
  }
  stmtree::Finalize();
}

// The tool only reads: a read-only file is queried, a rollback-journal file keeps its
// journal mode (header bytes 18-19) and every byte, an empty file stays empty. Root
// ignores file permissions, so the unchanged bytes are what shows nothing was written.
TEST_F(QueryTool, ReadsFilesWithoutChangingThem) {
  ASSERT_EQ(ReadFile(plain_).substr(18, 2), std::string("\x01\x01", 2));
  const std::string db = MainDatabase();
  struct Case {
    std::string path, text;
    const char* rows;
  } cases[] = {
      {plain_, "SELECT p.name FROM person p WHERE p.id = 2", "bob\n"},
      {db, "SELECT s.КлючНастр FROM SETTINGS s ORDER BY s.КлючНастр", "dbd\ngeneral.dbd.version\n"},
      // the engine's functions are registered on the read-only connection too
      {plain_, "SELECT UPPER('ёж') FROM DUAL", "ЁЖ\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(chmod(c.path.c_str(), 0400), 0);
    const std::string before = ReadFile(c.path);
    TToolRun run = Tool({"--db", c.path, "--run", c.text});
    EXPECT_EQ(run.ExitCode, 0) << Shown(run);
    EXPECT_EQ(run.Out, c.rows) << Shown(run);
    EXPECT_TRUE(ReadFile(c.path) == before) << "the tool changed " << c.path;
  }
  EXPECT_EQ(ReadFile(plain_).substr(18, 2), std::string("\x01\x01", 2)) << "switched to WAL";
  for (const char* suffix : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(Exists(plain_ + suffix)) << suffix;

  const std::string empty = dir_ + "/junk.db";
  std::ofstream(empty).close();
  TToolRun run = Tool({"--db", empty, "--run", "SELECT p.id FROM person p"});
  EXPECT_EQ(run.ExitCode, 1) << Shown(run);
  EXPECT_TRUE(ReadFile(empty).empty()) << "an empty file was made a database";
  EXPECT_FALSE(Exists(empty + "-wal"));
}

// A database of the system is read only when nax_dbinit would call it current: an older,
// newer or damaged one is refused with nax_dbinit's own message, with or without --dict,
// and left unchanged. A foreign file with a SETTINGS table of its own is still foreign.
TEST_F(QueryTool, SystemDatabaseVersionRules) {
  const std::string path = dir_ + "/nax.db";
  const std::string retext = "UPDATE SETTINGS SET BINDATA = CAST(replace(CAST(BINDATA AS TEXT), ";
  struct Case {
    std::string tamper;
    std::string message;  // a part of nax_dbinit's message
  } cases[] = {
      {retext + "'\"SETTINGS\"', '\"SETTINGS2\"') AS BLOB) WHERE KLYUCHNASTR = 'dbd'",
       "повреждена: сохранённое описание"},
      {"UPDATE SETTINGS SET BINDATA = X'' WHERE KLYUCHNASTR = 'dbd'", "повреждена: Повреждённое описание"},
      {"DELETE FROM SETTINGS WHERE KLYUCHNASTR = 'general.dbd.version'", "повреждена: в таблице SETTINGS нет версии"},
      {"DROP TABLE SETTINGS", "повреждена: нет таблицы SETTINGS"},
      {"UPDATE SETTINGS SET ZNACHTEKST = '999.0' WHERE KLYUCHNASTR = 'general.dbd.version'", "новее программы"},
      // as made before SETTINGS had its unique key and files their application id
      {"DROP INDEX UQ_SETTINGS_KLYUCHNASTR; PRAGMA application_id = 0;" + retext +
           "'\"version\":\"' || (SELECT ZNACHTEKST FROM SETTINGS WHERE KLYUCHNASTR = 'general.dbd.version') || '\"', "
           "'\"version\":\"1.0.0\"') AS BLOB) WHERE KLYUCHNASTR = 'dbd';"
           "UPDATE SETTINGS SET ZNACHTEKST = '1.0.0' WHERE KLYUCHNASTR = 'general.dbd.version'",
       "старше программы: версия описания базы данных 1.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tamper);
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
    MainDatabase();
    ExecOn(path, c.tamper);
    TToolRun dbinit = Spawn(NAX_DBINIT_PATH, {path});
    EXPECT_NE(dbinit.ExitCode, 0) << Shown(dbinit);
    EXPECT_NE(dbinit.Err.find(c.message), std::string::npos) << Shown(dbinit);
    const std::string before = ReadFile(path);
    for (bool withDict : {false, true}) {
      std::vector<std::string> args{"--db", path, "--run", "SELECT s.КлючНастр FROM SETTINGS s"};
      if (withDict) args.insert(args.begin(), {"--dict", NAX_DICTIONARY_DIR});
      TToolRun run = Tool(args);
      EXPECT_EQ(run.ExitCode, 1) << Shown(run);
      EXPECT_EQ(run.Out, "") << Shown(run);
      EXPECT_EQ(run.Err, "stmtree-query: " + dbinit.Err) << Shown(run);
    }
    EXPECT_TRUE(ReadFile(path) == before) << "the tool changed the database";
  }

  ExecOn(plain_, "CREATE TABLE SETTINGS (name TEXT, value TEXT); INSERT INTO SETTINGS VALUES ('dbd', 'x')");
  TToolRun foreign = Tool({"--db", plain_, "--run", "SELECT s.value FROM SETTINGS s WHERE s.name = 'dbd'"});
  EXPECT_EQ(foreign.ExitCode, 0) << Shown(foreign);
  EXPECT_EQ(foreign.Out, "x\n") << Shown(foreign);
}

}  // namespace
}  // namespace parser_test
