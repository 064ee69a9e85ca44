// The PostgreSQL engine on the run's server (a fresh database per test, made as
// nax_dbinit --engine pg makes it): values and names read back as on SQLite, parameters
// bound and never spliced, savepoints keeping a transaction usable after a failed
// statement, read cursors on their own snapshot fetched in batches, SQLSTATEs as the
// Oracle texts, cancel and the time limit, and a database lost during a session.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "appserver/init.h"
#include "appserver/javaerrors.h"
#include "appserver/javatime.h"
#include "appserver/pg_dbinit.h"
#include "appserver/pg_engine.h"
#include "core/datetime.h"
#include "core/hex.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/schemahash.h"
#include "dataschema/schematext.h"
#include "pgtest/freshdb.h"
#include "postgres/pg_private.h"

namespace {

using namespace appserver;

// A table with Cyrillic schema-level names and every value type, and a child of it.
const char* const kTables = R"json([
 {"name": "Лица", "native": "LICA", "record_id": ["ID"], "fields": [
   {"name": "ID", "native": "ID", "type": "INTEGER"},
   {"name": "Фамилия", "native": "FAMILIYA", "type": "STRING", "size": 10},
   {"name": "Номер", "native": "NOMER", "type": "INTEGER", "unique": true},
   {"name": "Дата", "native": "DATA", "type": "DATETIME"},
   {"name": "Код", "native": "KOD", "type": "CODE", "size": 2},
   {"name": "Флаг", "native": "FLAG", "type": "BOOLEAN"},
   {"name": "Фото", "native": "FOTO", "type": "BLOB"}]},
 {"name": "Адреса", "native": "ADRESA", "record_id": ["ID"], "fields": [
   {"name": "ID", "native": "ID", "type": "INTEGER"},
   {"name": "Лицо", "native": "LICO", "type": "INTEGER"}],
  "foreign_keys": [{"name": "FK_ADRESA_LICA", "fields": ["Лицо"], "ref_table": "Лица"}]},
 {"name": "Протоколы", "native": "PROTOKOLY", "record_id": ["ID"], "fields": [
   {"name": "ID", "native": "ID", "type": "INTEGER"},
   {"name": "КодОМ", "native": "KODOM", "type": "INTEGER"},
   {"name": "Номер", "native": "NOMER", "type": "STRING", "size": 20},
   {"name": "Дата", "native": "DATA", "type": "DATETIME"},
   {"name": "Контроль", "native": "KONTROL", "type": "BOOLEAN"},
   {"name": "УИН", "native": "UIN", "type": "STRING", "size": 25}],
  "indexes": [{"name": "PROTOCOLS_NUMBER_YEAR", "unique": true, "fields": ["КодОМ", "Номер", {"year": "Дата"}],
               "where": [{"field": "Контроль", "equals": true}]},
              {"name": "PROTOCOLS_UIN", "unique": true, "fields": ["УИН"], "where": [{"field": "УИН", "filled": true}]}]}
])json";

// Fills in only the text and the values. A test that needs Into or Tables sets them on the
// returned statement before running it.
TEngineStatement Sql(const std::string& sql, std::map<std::string, core::Variant> values = {}) {
  TEngineStatement s;
  s.Sql = sql;
  s.Values = std::move(values);
  return s;
}

// Returns the error text, or "" when the call succeeds, so comparing with an expected text also
// fails if nothing was thrown. Only EJavaSideError is caught; an exception of another type escapes
// and fails the test.
std::string Failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const EJavaSideError& e) {
    return e.what();
  }
  return "";
}

// Rows as text, one line per row, cells separated by '|'.
std::string Text(const std::vector<core::Variant>& rows) {
  // Nulls and bytes get marks of their own, so an expected string tells a null from a blank and
  // raw bytes from text: a row of 'жук', null and the bytes 0A 1B becomes "жук|<null>|0A1Bh\n".
  std::string out;
  for (const core::Variant& row : rows) {
    std::string line;
    for (const core::Variant& cell : row.AsArray()) {
      if (!line.empty()) line += "|";
      if (cell.IsNull())
        line += "<null>";
      else if (cell.Type() == core::VarType::Bytes) {
        line += core::HexEncode(cell.AsBytes()) + "h";
      } else
        line += cell.AsString();
    }
    out += line + "\n";
  }
  return out;
}

// Each test finds its server and calls Open itself, because SetUp only initializes the
// application. Sessions and cursors are locals of the test body, so they are gone before TearDown
// releases the engine.
class PgEngine : public ::testing::Test {
 protected:
  void SetUp() override { appserver::Initialize(); }
  void TearDown() override {
    // The order matters: the engine holds connections to the database, so it goes before the
    // database, and both go before Finalize.
    engine_.reset();
    db_.reset();
    appserver::Finalize();
  }

  // A fresh database with the compiled-in dictionary and the fixture tables.
  void Open(const pgtest::TServerInfo& server, std::function<void(TEngineSettings&)> adjust = nullptr) {
    server_ = server;
    db_ = std::make_unique<pgtest::TFreshDatabase>(server);
    // The fixture tables are added to the built-in dictionary before it is loaded, so the database
    // is created from the same merged schema the engine is later given in its settings.
    nlohmann::json d = nlohmann::json::parse(dataschema::BuiltinSchemaText());
    for (const auto& t : nlohmann::json::parse(kTables)) d["tables"].push_back(t);
    dataschema::TProgramDictionary program;
    program.Schema = dataschema::LoadSchemaSpecFromText(d.dump());
    // Taken from the merged schema, not the built-in one, so that the hash belongs to the tables
    // really created.
    program.Hash = dataschema::SchemaSpecHash(*program.Schema);
    std::ostringstream out, err;
    // On failure this leaves Open before an engine is created, and the initializer's own error
    // output becomes the test message.
    ASSERT_EQ(InitializePostgresDatabase(db_->ConnInfo(), out, err, program), 0) << err.str();
    settings_.DatabasePath = db_->ConnInfo();
    settings_.ProgramDictionary = program.Schema;
    // Runs after the path and dictionary are set and before the engine is created, so a test can
    // change any setting the engine starts with.
    if (adjust) adjust(settings_);
    engine_ = CreateEngine(kPgEngineId, settings_);
  }

  // Opens a cursor, reads it to the end and drops it, unless the caller passes keep to look at
  // Columns and Origins afterwards.
  std::vector<core::Variant> Query(IEngineSession& session, const TEngineStatement& statement,
                                   std::unique_ptr<IEngineCursor>* keep = nullptr) {
    std::unique_ptr<IEngineCursor> cursor = session.OpenCursor(statement, noCancel_);
    bool finished = false;
    // A count of 0 asks for all rows at once, hence the expectation that a single call finishes
    // the cursor.
    std::vector<core::Variant> rows = cursor->Fetch(0, finished, noCancel_);
    EXPECT_TRUE(finished);
    if (keep) *keep = std::move(cursor);
    return rows;
  }
  std::string QueryText(IEngineSession& session, const std::string& sql,
                        std::map<std::string, core::Variant> values = {}) {
    return Text(Query(session, Sql(sql, std::move(values))));
  }
  // Nothing is committed here: the change stays in the session's write transaction until the test
  // calls Commit or Rollback.
  long long Exec(IEngineSession& session, const std::string& sql, std::map<std::string, core::Variant> values = {}) {
    return session.Execute(Sql(sql, std::move(values)), noCancel_).RowsAffected;
  }

  pgtest::TServerInfo server_;
  std::unique_ptr<pgtest::TFreshDatabase> db_;
  // Kept after Open so that a test can create another engine on the same database, or one with a
  // changed dictionary.
  TEngineSettings settings_;
  std::unique_ptr<IEngine> engine_;
  // Stays false for the whole test. The cancel test passes a flag of its own, so one cancelled
  // call cannot affect the others.
  std::atomic<bool> noCancel_{false};
};

// Works on text alone and needs no server. A repeated name keeps its first number, so ":a, :b, :a"
// becomes "$1, $2, $1" with two names. A doubled quote does not end a literal, a line comment ends
// at the newline, and a colon followed by a space is left as it is.
TEST(PgParameters, NamesAreNumberedOutsideQuotesCommentsAndCasts) {
  const struct {
    const char* sql;
    const char* numbered;
    // In order of first appearance: the name at index 0 supplies $1, the next one $2.
    std::vector<std::string> names;
  } cases[] = {
      {"SELECT :a, :b, :a", "SELECT $1, $2, $1", {"a", "b"}},
      {"SELECT ':a', \":b\", x::text FROM t WHERE y = :c", "SELECT ':a', \":b\", x::text FROM t WHERE y = $1", {"c"}},
      {"SELECT 'it''s :no' || :yes", "SELECT 'it''s :no' || $1", {"yes"}},
      {"SELECT 1 -- :no\n, :Имя /* :no */", "SELECT 1 -- :no\n, $1 /* :no */", {"Имя"}},
      {"SELECT :p_1::integer, : x", "SELECT $1::integer, : x", {"p_1"}},
  };
  for (const auto& c : cases) {
    pgengine::TNumberedSql n = pgengine::NumberParameters(c.sql);
    EXPECT_EQ(n.Sql, c.numbered) << c.sql;
    EXPECT_EQ(n.Names, c.names) << c.sql;
  }
}

// Row 1 shows the stored defaults, row 2 one given value of each type, and rows 3 to 6 the text
// order. All of them are committed before the queries run.
TEST_F(PgEngine, ValuesNamesAndOrderAsOnSqlite) {
  NAX_PGTEST_SERVER(server);
  Open(server);
  std::unique_ptr<IEngineSession> s = engine_->OpenSession();
  // Only the key is given, so the other columns take the defaults that the first case below reads
  // back.
  Exec(*s, "INSERT INTO \"LICA\"(\"ID\") VALUES (1)");
  // The code is bound as hexadecimal text but comes back as bytes, "0A1B" as 0A1Bh, while the
  // photo is bound as bytes from the start.
  Exec(*s,
       "INSERT INTO \"LICA\"(\"ID\", \"FAMILIYA\", \"NOMER\", \"DATA\", \"KOD\", \"FLAG\", \"FOTO\") "
       "VALUES (2, :f, 2, :d, :k, 1, :foto)",
       {{"f", "жук"},
        {"d", core::Variant::FromDateTime(core::ParseStorageDateTime("2024-03-31 10:20:30"))},
        {"k", "0A1B"},
        {"foto", core::Bytes{0, 1, 0xFF}}});
  // One bound value fills two columns here. NOMER is unique, and reusing the id keeps it clear of
  // the 0 in row 1 and the 2 in row 2.
  for (const auto& [id, name] : std::vector<std::pair<int, std::string>>{{3, "Z"}, {4, "a"}, {5, "Я"}, {6, "б"}})
    Exec(*s, "INSERT INTO \"LICA\"(\"ID\", \"FAMILIYA\", \"NOMER\") VALUES (:id, :n, :id)", {{"id", id}, {"n", name}});
  s->Commit();

  // DATETIME columns come back as Java milliseconds, so the expected cells are computed from the
  // storage text. The empty date is 1872-01-01, not a null.
  const long long empty = DateTimeToJavaMillis(core::ParseStorageDateTime("1872-01-01 00:00:00"));
  const long long given = DateTimeToJavaMillis(core::ParseStorageDateTime("2024-03-31 10:20:30"));
  const struct {
    std::string sql;
    std::string rows;
  } cases[] = {
      // Empty values read back as stored: text ' ', the empty date, code '00', 0.
      {"SELECT \"FAMILIYA\", \"NOMER\", \"DATA\", \"KOD\", \"FLAG\", \"FOTO\" FROM \"LICA\" WHERE \"ID\" = 1",
       " |0|" + std::to_string(empty) + "|00h|0|<null>\n"},
      {"SELECT \"FAMILIYA\", \"DATA\", \"KOD\", \"FLAG\", \"FOTO\" FROM \"LICA\" WHERE \"ID\" = 2",
       "жук|" + std::to_string(given) + "|0A1Bh|1|0001FFh\n"},
      // Text orders by code point.
      {"SELECT \"FAMILIYA\" FROM \"LICA\" WHERE \"ID\" >= 3 ORDER BY \"FAMILIYA\"", "Z\na\nЯ\nб\n"},
      // UPPER and LOWER of a Cyrillic column, not only of a literal.
      {"SELECT UPPER((\"FAMILIYA\") COLLATE \"C.utf8\"), LOWER((UPPER((\"FAMILIYA\") COLLATE \"C.utf8\")) COLLATE "
       "\"C.utf8\") FROM \"LICA\" WHERE \"ID\" = 2",
       "ЖУК|жук\n"},
      {"SELECT ADD_MONTHS(TIMESTAMP '2024-03-31 00:00:00', -1) FROM \"DUAL\"", "2024-02-29 00:00:00\n"},
      // ":x" inside a literal and a "::" cast are no parameters.
      {"SELECT ':x', 7::text || :y FROM \"DUAL\"", ":x|7z\n"},
  };
  // Every case is given a value for y though only the last one uses it: a surplus value is
  // accepted, while a missing one fails, as the end of this test shows.
  for (const auto& c : cases) EXPECT_EQ(QueryText(*s, c.sql, {{"y", "z"}}), c.rows) << c.sql;

  // Column origins carry the schema-level names byte for byte.
  std::unique_ptr<IEngineCursor> cursor;
  // The third column is computed, so it has no origin field. Its label comes from the alias and
  // its type is reported as NUMBER.
  Query(*s, Sql("SELECT \"FAMILIYA\", \"KOD\", \"ID\" + 1 AS \"N\" FROM \"LICA\" WHERE \"ID\" = 2"), &cursor);
  // Must stop the test on a mismatch, since the lines below index into the list.
  ASSERT_EQ(cursor->Origins().size(), 3u);
  EXPECT_EQ(cursor->Origins()[0].Table, "Лица");
  EXPECT_EQ(cursor->Origins()[0].Field, "Фамилия");
  EXPECT_EQ(cursor->Columns()[0].TypeName, "VARCHAR2");
  EXPECT_EQ(cursor->Columns()[0].Size, 10);
  EXPECT_EQ(cursor->Columns()[1].TypeName, "RAW");
  EXPECT_EQ(cursor->Origins()[2].Field, "");
  EXPECT_EQ(cursor->Columns()[2].TypeName, "NUMBER");
  EXPECT_EQ(cursor->Columns()[2].ColumnLabel, "N");

  // A name without a value is reported with the Oracle text and the name itself, not passed on as
  // a null.
  EXPECT_EQ(Failure([&] { QueryText(*s, "SELECT :missing FROM \"DUAL\""); }),
            SqlErrorText("ORA-01008: not all variables bound: missing"));
}

// Runs every failing statement in one session, so each case also depends on the one before it
// having left the transaction usable.
TEST_F(PgEngine, ConstraintFailuresAsOracleTexts) {
  NAX_PGTEST_SERVER(server);
  Open(server);
  std::unique_ptr<IEngineSession> s = engine_->OpenSession();
  Exec(*s, "INSERT INTO \"LICA\"(\"ID\", \"NOMER\") VALUES (1, 1)");
  Exec(*s, "INSERT INTO \"ADRESA\"(\"ID\", \"LICO\") VALUES (1, 1)");
  // The base row for the last two cases: it has the control flag set and a filled UIN, so both
  // conditional indexes cover it.
  Exec(*s,
       "INSERT INTO \"PROTOKOLY\"(\"ID\", \"KODOM\", \"NOMER\", \"DATA\", \"KONTROL\", \"UIN\") "
       "VALUES (1, 5, 'A-1', TIMESTAMP '2020-01-15 00:00:00', 1, 'U1')");
  s->Commit();
  // Each statement breaks one rule only. ID 1 with number 5 hits just the primary key, and ID 2
  // with number 1 just the unique field. The protocol dated 2020-12-31 collides with the one of
  // 2020-01-15 because the index compares the year, 2020 in both, and not the full date.
  const struct {
    const char* sql;
    std::string failure;
  } cases[] = {
      {"INSERT INTO \"LICA\"(\"ID\", \"NOMER\") VALUES (1, 5)", OraUniqueViolated("NAX", "PK_LICA")},
      {"INSERT INTO \"LICA\"(\"ID\", \"NOMER\") VALUES (2, 1)", OraUniqueViolated("NAX", "UQ_LICA_NOMER")},
      {"INSERT INTO \"ADRESA\"(\"ID\", \"LICO\") VALUES (2, 99)", OraParentKeyNotFound("NAX", "FK")},
      {"DELETE FROM \"LICA\" WHERE \"ID\" = 1", OraChildRecordFound("NAX", "FK")},
      {"INSERT INTO \"LICA\"(\"ID\", \"FAMILIYA\") VALUES (3, NULL)", OraCannotInsertNull("NAX", "LICA", "FAMILIYA")},
      {"INSERT INTO \"LICA\"(\"ID\", \"FLAG\") VALUES (4, 2)", OraCheckViolated("NAX", "LICA_FLAG_check")},
      {"UPDATE \"LICA\" SET \"FAMILIYA\" = 'ЖЖЖЖЖЖЖЖЖЖЖ'", OraValueTooLarge() + " (maximum: 10)"},
      {"SELECT * FROM \"NO_SUCH\"", kOraTableNotFound},
      // Indexes over an expression or limited by a condition are named as any unique index.
      {"INSERT INTO \"PROTOKOLY\"(\"ID\", \"KODOM\", \"NOMER\", \"DATA\", \"KONTROL\") "
       "VALUES (2, 5, 'A-1', TIMESTAMP '2020-12-31 00:00:00', 1)",
       OraUniqueViolated("NAX", "PROTOCOLS_NUMBER_YEAR")},
      {"INSERT INTO \"PROTOKOLY\"(\"ID\", \"KODOM\", \"UIN\") VALUES (3, 6, 'U1')",
       OraUniqueViolated("NAX", "PROTOCOLS_UIN")},
  };
  for (const auto& c : cases) {
    TEngineStatement statement = Sql(c.sql);
    // PostgreSQL reports a missing parent and a remaining child under the same SQLSTATE, 23503.
    // The DELETE case declares its table access and expects the child-record text, where the
    // INSERT case expects the parent-key one.
    if (std::string(c.sql).rfind("DELETE", 0) == 0) statement.Tables.push_back({"LICA", TTableAccess::Delete});
    EXPECT_EQ(Failure([&] { s->Execute(statement, noCancel_); }), SqlErrorText(c.failure)) << c.sql;
    // The failed statement undid only itself.
    EXPECT_TRUE(s->InWriteTransaction()) << c.sql;
  }
  s->Rollback();
}

// PostgreSQL by itself refuses further statements in a transaction after one has failed, until a
// rollback. The third insert and the commit below succeed only because the failed insert is undone
// alone.
TEST_F(PgEngine, FailedStatementLeavesEarlierChangesCommittable) {
  NAX_PGTEST_SERVER(server);
  Open(server);
  std::unique_ptr<IEngineSession> s = engine_->OpenSession();
  Exec(*s, "INSERT INTO \"LICA\"(\"ID\", \"NOMER\") VALUES (1, 1)");
  // Collides with number 1 from the insert just above, which is itself still uncommitted.
  EXPECT_NE(Failure([&] { Exec(*s, "INSERT INTO \"LICA\"(\"ID\", \"NOMER\") VALUES (2, 1)"); }), "");
  Exec(*s, "INSERT INTO \"LICA\"(\"ID\", \"NOMER\") VALUES (3, 3)");
  // Inside the transaction a query reads the session's own changes.
  EXPECT_EQ(QueryText(*s, "SELECT \"ID\" FROM \"LICA\" ORDER BY 1"), "1\n3\n");
  // A second session must not see the two pending rows, so it counts 0 until the commit and reads
  // both afterwards.
  std::unique_ptr<IEngineSession> other = engine_->OpenSession();
  EXPECT_EQ(QueryText(*other, "SELECT count(*) FROM \"LICA\""), "0\n");
  s->Commit();
  EXPECT_FALSE(s->InWriteTransaction());
  EXPECT_EQ(QueryText(*other, "SELECT \"ID\" FROM \"LICA\" ORDER BY 1"), "1\n3\n");

  // RETURNING: the one row's values; a second row fails the statement and undoes it.
  TEngineStatement returning =
      Sql("UPDATE \"LICA\" SET \"NOMER\" = \"NOMER\" + 10 WHERE \"ID\" = 1 RETURNING \"NOMER\"");
  // Names the output that receives the returned column. Number 1 plus 10 gives the 11 expected
  // below.
  returning.Into = {{"n", TValueForm::Plain}};
  EXPECT_EQ(Text({core::Variant(s->Execute(returning, noCancel_).Returned)}), "11\n");
  // Without a WHERE this matches both rows. Had it been kept, the numbers would be 103 and 111;
  // the last query finds 3 and 11, so only the earlier +10 was committed.
  returning.Sql = "UPDATE \"LICA\" SET \"NOMER\" = \"NOMER\" + 100 RETURNING \"NOMER\"";
  EXPECT_EQ(Failure([&] { s->Execute(returning, noCancel_); }), SqlErrorText(kOraTooManyRows));
  s->Commit();
  EXPECT_EQ(QueryText(*other, "SELECT \"NOMER\" FROM \"LICA\" ORDER BY 1"), "3\n11\n");
}

TEST_F(PgEngine, ReadCursorKeepsItsSnapshotAndFetchesInBatches) {
  NAX_PGTEST_SERVER(server);
  Open(server);
  std::unique_ptr<IEngineSession> writer = engine_->OpenSession();
  // 250 rows is no multiple of the batch size of 100 used below, so the last batch is a short one.
  Exec(*writer, "INSERT INTO \"LICA\"(\"ID\", \"NOMER\") SELECT i, i FROM generate_series(1, 250) AS g(i)");
  writer->Commit();
  std::unique_ptr<IEngineSession> reader = engine_->OpenSession();
  // The snapshot is fixed when the cursor opens. No row has been fetched yet when the writer
  // deletes 150 of them, so what follows cannot come from rows already read.
  std::unique_ptr<IEngineCursor> cursor =
      reader->OpenCursor(Sql("SELECT \"ID\" FROM \"LICA\" ORDER BY \"ID\""), noCancel_);
  Exec(*writer, "DELETE FROM \"LICA\" WHERE \"ID\" > 100");
  writer->Commit();
  std::vector<size_t> sizes;
  std::vector<core::Variant> all;
  bool finished = false;
  // The short batch itself reports the end: the sizes are 100, 100 and 50, with no empty fourth
  // fetch.
  while (!finished) {
    std::vector<core::Variant> batch = cursor->Fetch(100, finished, noCancel_);
    sizes.push_back(batch.size());
    all.insert(all.end(), batch.begin(), batch.end());
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{100, 100, 50}));
  ASSERT_EQ(all.size(), 250u);
  EXPECT_EQ(all.back().AsArray()[0].AsInt64(), 250);
  // A new query takes a new snapshot and counts the 100 remaining rows, although the older cursor
  // is still open.
  EXPECT_EQ(QueryText(*reader, "SELECT count(*) FROM \"LICA\""), "100\n");
  // A cursor inside a write transaction may not change data either: the change is taken back.
  Exec(*writer, "UPDATE \"LICA\" SET \"NOMER\" = 0 WHERE \"ID\" = 1");
  // Sent through OpenCursor, not Execute, while the update above is pending. The final query shows
  // both halves of the rule: the count of 100 means the delete was undone, and the minimum of 0
  // means the update survived and was committed.
  EXPECT_EQ(Failure([&] { QueryText(*writer, "DELETE FROM \"LICA\" RETURNING \"ID\""); }),
            SqlErrorText(kOraInsufficientPrivileges));
  writer->Commit();
  EXPECT_EQ(QueryText(*reader, "SELECT count(*), min(\"NOMER\") FROM \"LICA\""), "100|0\n");
}

TEST_F(PgEngine, CancelTimeLimitAndLockWait) {
  NAX_PGTEST_SERVER(server);
  // The lock wait of 200 ms is shorter than the statement limit of 300 ms, so a blocked update
  // ends with the busy text and not with a timeout.
  Open(server, [](TEngineSettings& s) {
    s.StatementTimeLimitMs = 300;
    s.BusyTimeoutMs = 200;
  });
  std::unique_ptr<IEngineSession> s = engine_->OpenSession();
  // Uncancelled, the statement would end well within the time limit.
  std::atomic<bool> cancel{false};
  // Sets the flag 50 ms into a 250 ms statement, from another thread because OpenCursor blocks
  // until the statement ends.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel = true;
  });
  const std::string cancelled = Failure([&] { s->OpenCursor(Sql("SELECT pg_sleep(0.25) FROM \"DUAL\""), cancel); });
  // Joined before the result is checked: the thread refers to the local flag, and destroying a
  // std::thread that is still joinable ends the process.
  canceller.join();
  EXPECT_EQ(cancelled, CancelledText());
  // Two seconds against a limit of 300 ms. The time limit has an exception text of its own,
  // distinct from that of a cancel.
  EXPECT_NE(Failure([&] {
              QueryText(*s, "SELECT pg_sleep(2) FROM \"DUAL\"");
            }).find("java.sql.SQLTimeoutException: ORA-01013"),
            std::string::npos);

  // A row another session holds: the busy text after the lock wait, and the waiting
  // transaction stays usable.
  Exec(*s, "INSERT INTO \"LICA\"(\"ID\", \"NOMER\") VALUES (1, 1)");
  s->Commit();
  // Left uncommitted on purpose: the row stays locked until this session commits, after the other
  // one has given up waiting.
  Exec(*s, "UPDATE \"LICA\" SET \"NOMER\" = 2 WHERE \"ID\" = 1");
  std::unique_ptr<IEngineSession> other = engine_->OpenSession();
  // Work done before the blocked update. Its number 3 in the final result shows that the lock
  // failure cost the transaction only the one statement.
  Exec(*other, "INSERT INTO \"LICA\"(\"ID\", \"NOMER\") VALUES (2, 3)");
  EXPECT_EQ(Failure([&] { Exec(*other, "UPDATE \"LICA\" SET \"NOMER\" = 5 WHERE \"ID\" = 1"); }),
            SqlErrorText(kOraResourceBusy));
  s->Commit();
  other->Commit();
  EXPECT_EQ(QueryText(*s, "SELECT \"NOMER\" FROM \"LICA\" ORDER BY 1"), "2\n3\n");
}

// Row 1 is committed before the connections end, row 2 is pending at that moment and row 3 is
// tried afterwards, so the final query can tell which work lasted.
TEST_F(PgEngine, LostDatabaseFailsTheSessionThenNewSessionsWork) {
  NAX_PGTEST_SERVER(server);
  Open(server);
  std::unique_ptr<IEngineSession> s = engine_->OpenSession();
  Exec(*s, "INSERT INTO \"LICA\"(\"ID\", \"NOMER\") VALUES (1, 1)");
  s->Commit();
  QueryText(*s, "SELECT 1 FROM \"DUAL\"");  // a pooled reader connection kept
  // Goes through the engine and not the session, so the engine's own access to the database has
  // been used before it is cut off.
  ASSERT_FALSE(engine_->FindAccount("nobody"));
  Exec(*s, "INSERT INTO \"LICA\"(\"ID\", \"NOMER\") VALUES (2, 2)");
  // Every connection to the database ends, as when its server stops.
  pgtest::ExecOnServer(server, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                                   db_->Name() + "' AND pid <> pg_backend_pid()");
  // rfind with position 0 is a prefix test: only the fixed start of the text is compared, because
  // the rest carries details of the failure.
  const std::string lost = Failure([&] { Exec(*s, "INSERT INTO \"LICA\"(\"ID\", \"NOMER\") VALUES (3, 3)"); });
  EXPECT_EQ(lost.rfind(ConnectionRefusedText(""), 0), 0u) << lost;
  // Reading fails as well: the session does not reconnect by itself, so its lost transaction
  // cannot go unnoticed.
  EXPECT_EQ(Failure([&] { QueryText(*s, "SELECT 1 FROM \"DUAL\""); }).rfind(ConnectionRefusedText(""), 0), 0u);

  // The engine's own connections come back: accounts, the announcement, new sessions.
  TAccountRecord account;
  account.Login = "user";
  account.PasswordHash = "h";
  // The same engine object is used again without being recreated, so it must replace its ended
  // connections by itself.
  engine_->InsertAccount(account);
  EXPECT_TRUE(engine_->FindAccount("user"));
  EXPECT_FALSE(engine_->ReadAnnouncement().Active);
  std::unique_ptr<IEngineSession> again = engine_->OpenSession();
  // Only the committed row is left; PostgreSQL rolled back row 2 when its connection ended.
  EXPECT_EQ(QueryText(*again, "SELECT \"ID\" FROM \"LICA\" ORDER BY 1"), "1\n");
}

// Two engines on one database stand for two server processes. Each change is made through one and
// read through the other, so a value remembered inside a single engine would not pass.
TEST_F(PgEngine, AccountsAndAnnouncementAreShared) {
  NAX_PGTEST_SERVER(server);
  Open(server);
  std::unique_ptr<IEngine> second = CreateEngine(kPgEngineId, settings_);
  TAccountRecord account;
  account.Login = "Иванов";
  account.Level = 2;
  account.PasswordHash = "hash";
  engine_->InsertAccount(account);
  // The login is already taken, by an insert made through the other engine.
  EXPECT_THROW(second->InsertAccount(account), core::EError);
  second->StoreLoginState("Иванов", 3, core::ParseStorageDateTime("2030-01-02 03:04:05"));
  std::optional<TAccountRecord> found = engine_->FindAccount("Иванов");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Level, 2);
  EXPECT_EQ(found->FailedAttempts, 3);
  EXPECT_EQ(core::FormatStorageDateTime(found->LockedUntilUtc), "2030-01-02 03:04:05");
  // Clears the counter of 3 stored above, which the other engine must then read as 0.
  engine_->UnlockAllAccounts();
  EXPECT_EQ(second->FindAccount("Иванов")->FailedAttempts, 0);
  EXPECT_TRUE(second->StorePasswordHash("Иванов", "new"));
  EXPECT_EQ(engine_->FindAccount("Иванов")->PasswordHash, "new");

  TAnnouncement a{true, core::ParseStorageDateTime("2030-01-02 03:04:05"), "Работы"};
  engine_->WriteAnnouncement(a);
  TAnnouncement read = second->ReadAnnouncement();
  EXPECT_TRUE(read.Active);
  EXPECT_EQ(read.Message, "Работы");
  EXPECT_EQ(core::FormatStorageDateTime(read.StartUtc), "2030-01-02 03:04:05");
  // A default announcement is an inactive one, so writing it withdraws the message.
  engine_->WriteAnnouncement({});
  EXPECT_FALSE(second->ReadAnnouncement().Active);
}

// Covers three refusals when an engine is created: a database never initialized, one newer than
// the program, and a server that cannot be reached. Each uses try and catch so that the exit code
// or text can be checked, and ADD_FAILURE reports the case where nothing was thrown.
TEST_F(PgEngine, ForeignOrNewerDatabasesAreRefused) {
  NAX_PGTEST_SERVER(server);
  pgtest::TFreshDatabase empty(server);
  TEngineSettings s;
  s.DatabasePath = empty.ConnInfo();
  try {
    CreateEngine(kPgEngineId, s);
    ADD_FAILURE() << "an empty database was served";
  } catch (const EEngineDatabaseRefused& e) {
    EXPECT_EQ(e.ExitCode(), kEngineDbFailed);
  }
  Open(server);
  // The database stays as Open made it. Only the version in the program's dictionary is lowered to
  // 0.0.1, which makes the database the newer of the two.
  TEngineSettings older = settings_;
  nlohmann::json d = nlohmann::json::parse(dataschema::SchemaSpecToText(*settings_.ProgramDictionary));
  d["version"] = "0.0.1";
  older.ProgramDictionary = dataschema::LoadSchemaSpecFromText(d.dump());
  try {
    CreateEngine(kPgEngineId, older);
    ADD_FAILURE() << "a newer database was served";
  } catch (const EEngineDatabaseRefused& e) {
    EXPECT_EQ(e.ExitCode(), kEngineDbTooNew);
  }
  // Port 1 normally has no listener, so the connection is refused at once; the timeout only bounds
  // the wait if it is not.
  s.DatabasePath = "host=127.0.0.1 port=1 dbname=nax user=nax connect_timeout=5";
  try {
    CreateEngine(kPgEngineId, s);
    ADD_FAILURE() << "an unreachable server was served";
  } catch (const EEngineDatabaseRefused& e) {
    // The reason given by the system must survive inside the refusal, so that the message tells
    // why the server was not reached.
    EXPECT_NE(std::string(e.what()).find("Connection refused"), std::string::npos) << e.what();
  }
}

}  // namespace
