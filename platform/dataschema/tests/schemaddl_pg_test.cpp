// The PostgreSQL DDL: its text for a small dictionary, and the tables, constraints and
// functions it makes on the run's server.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <string>

#include "dataschema/schemabuilder.h"
#include "dataschema/schemaddl_pg.h"
#include "dataschema/schematext.h"
#include "pgtest/freshdb.h"

namespace dataschema {
namespace {

// Checks the generated PostgreSQL DDL in two ways: one test compares its text with expected
// strings, and the others run it on a server and query what it made. The small schema built here
// serves both, except in the last test, which loads its own. The server tests share a fixture
// whose Open creates a fresh database, connects and runs the DDL, so it has to come before Exec or
// One. Exec returns "" or an error starting with its SQLSTATE, and One returns a single value as
// text, which keeps the expectations plain string comparisons.
IDBSchemaSpecPtr PgSchema() {
  return SchemaBuilder("NAX", "1.0")
      .Table("NADZORLC")
      .Field("ID", "LARGEINT")
      .RecordId()
      .Field("N дела", "STRING", 20)
      .Unique()
      .Field("КодАдмНар.", "CODE", 3)
      .Field("Фамилия", "STRING", 40)
      .Field("Сумма", "FLOAT")
      .Field("Дата", "DATE")
      .Field("Флаг", "BOOLEAN")
      .Field("Текст", "MEMO")
      .Field("Фото", "BLOB")
      .UniqueKey("ADSH9K371", {"Фамилия", "Дата"})
      .Index("IX_NADZ_SUM", {"Сумма"})
      .Table("NADZ_ITEM")
      .Field("Код", "LARGEINT")
      .RecordId()
      .Field("Надзор", "LARGEINT")
      .ForeignKey("FK_ITEM_NADZ", {"Надзор"}, "NADZORLC", {}, TDeleteAction::Cascade)
      .Sequence("Seq_Nadz", 100)
      .Build();
}

// Lets unique_ptr own a libpq connection. PQconnectdb hands back an object even when connecting
// fails, and that object must go through PQfinish too.
struct TConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};

// A connection to a fresh database holding the schema.
class PgDdl : public ::testing::Test {
 protected:
  // Returns void because the ASSERT macros leave the function with a bare return. A test can pass
  // its own schema in place of the default one.
  void Open(const pgtest::TServerInfo& server, IDBSchemaSpecPtr schema = PgSchema()) {
    db_ = std::make_unique<pgtest::TFreshDatabase>(server);
    conn_.reset(PQconnectdb(db_->ConnInfo().c_str()));
    ASSERT_EQ(PQstatus(conn_.get()), CONNECTION_OK) << PQerrorMessage(conn_.get());
    // The whole script goes through one Exec call, so the first failing statement shows up here
    // with its SQLSTATE and message.
    ASSERT_EQ(Exec(GeneratePostgresDdl(*schema)), "");
  }
  // "" when the statements succeed, else the SQLSTATE and the message.
  std::string Exec(const std::string& sql) {
    // PQexec accepts several statements separated by semicolons, stops at the first failure and
    // returns only the last result. Without explicit transaction commands they run as one
    // transaction, so a failure also undoes the statements before it.
    PGresult* r = PQexec(conn_.get(), sql.c_str());
    const ExecStatusType status = PQresultStatus(r);
    std::string out;
    // A statement that returns no rows ends in COMMAND_OK and a SELECT in TUPLES_OK, so both count
    // as success.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      // The field is null when libpq itself raised the error, for example on a lost connection.
      // The five question marks keep the width of a real SQLSTATE, which SqlState relies on.
      const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
      out = std::string(state ? state : "?????") + " " + PQerrorMessage(conn_.get());
    }
    // The state string belongs to the result, so the result may be cleared only after it has been
    // copied into out.
    PQclear(r);
    return out;
  }
  // The first value of the first row ("<null>" for NULL), or the error.
  std::string One(const std::string& sql) {
    PGresult* r = PQexec(conn_.get(), sql.c_str());
    std::string out;
    // A query that succeeds but yields no row is also reported as an error, so it can't be
    // mistaken for an empty value.
    if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) == 0)
      out = "error: " + std::string(PQerrorMessage(conn_.get()));
    else
      out = PQgetisnull(r, 0, 0) ? "<null>" : PQgetvalue(r, 0, 0);
    PQclear(r);
    return out;
  }
  // An SQLSTATE has five characters. The "" of a successful statement stays "", so a statement
  // that should have been refused fails the comparison.
  static std::string SqlState(const std::string& error) { return error.substr(0, 5); }

  // Members are destroyed in reverse order, so the connection declared below closes before the
  // database object goes away.
  std::unique_ptr<pgtest::TFreshDatabase> db_;
  std::unique_ptr<PGconn, TConnCloser> conn_;
};

}  // namespace

TEST(PgDdlText, TableColumnsConstraintsAndIndexes) {
  IDBSchemaSpecPtr schema = PgSchema();
  // The Cyrillic names come out as Latin capitals: "N дела" becomes N_DELA, and "КодАдмНар." loses
  // its final dot. CODE of size 3 becomes varchar(6) with the default '00'. Only the MEMO and BLOB
  // columns may be NULL; the others are NOT NULL, and all of these but the record id have a
  // default. The unnamed unique field gets an index name made from the table and the column.
  EXPECT_EQ(GeneratePostgresTableDdl(*schema, *GetTableSpecByName(*schema, "NADZORLC")),
            "CREATE TABLE \"NADZORLC\" (\n"
            "  \"ID\" bigint NOT NULL,\n"
            "  \"N_DELA\" varchar(20) COLLATE \"C\" NOT NULL DEFAULT ' ',\n"
            "  \"KODADMNAR\" varchar(6) COLLATE \"C\" NOT NULL DEFAULT '00',\n"
            "  \"FAMILIYA\" varchar(40) COLLATE \"C\" NOT NULL DEFAULT ' ',\n"
            "  \"SUMMA\" double precision NOT NULL DEFAULT 0,\n"
            "  \"DATA\" timestamp(0) without time zone NOT NULL DEFAULT TIMESTAMP '1872-01-01 00:00:00',\n"
            "  \"FLAG\" smallint NOT NULL DEFAULT 0 CHECK(\"FLAG\" IN (0, 1)),\n"
            "  \"TEKST\" text COLLATE \"C\",\n"
            "  \"FOTO\" bytea,\n"
            "  PRIMARY KEY (\"ID\")\n"
            ");\n"
            "CREATE UNIQUE INDEX \"UQ_NADZORLC_N_DELA\" ON \"NADZORLC\" (\"N_DELA\");\n"
            "CREATE UNIQUE INDEX \"ADSH9K371\" ON \"NADZORLC\" (\"FAMILIYA\", \"DATA\");\n"
            "CREATE INDEX \"IX_NADZ_SUM\" ON \"NADZORLC\" (\"SUMMA\");\n");
  // The foreign key was declared with an empty list of target fields, and the text refers to the
  // record id of NADZORLC. The referring column is nullable and has no default, so an item can
  // exist without a parent.
  EXPECT_EQ(
      GeneratePostgresTableDdl(*schema, *GetTableSpecByName(*schema, "NADZ_ITEM")),
      "CREATE TABLE \"NADZ_ITEM\" (\n"
      "  \"KOD\" bigint NOT NULL,\n"
      "  \"NADZOR\" bigint,\n"
      "  PRIMARY KEY (\"KOD\"),\n"
      "  CONSTRAINT \"FK_ITEM_NADZ\" FOREIGN KEY (\"NADZOR\") REFERENCES \"NADZORLC\" (\"ID\") ON DELETE CASCADE\n"
      ");\n");
  const std::string all = GeneratePostgresDdl(*schema);
  EXPECT_NE(all.find("CREATE SEQUENCE \"SEQ_NADZ\" START WITH 100;\n"), std::string::npos);
  // rfind with position 0 matches only at the start, so this checks that the functions come before
  // everything else in the script.
  EXPECT_EQ(all.rfind(GeneratePostgresFunctionsDdl(), 0), 0u);
}

TEST_F(PgDdl, EmptyValuesAndConstraintsOnTheServer) {
  NAX_PGTEST_SERVER(server);
  Open(server);
  // Only the id is given, so every other column shows what its default, or the lack of one, leaves
  // there.
  ASSERT_EQ(Exec("INSERT INTO \"NADZORLC\" (\"ID\") VALUES (1)"), "");
  const std::pair<const char*, const char*> empty[] = {
      {"N_DELA", " "}, {"KODADMNAR", "00"}, {"FAMILIYA", " "},  {"SUMMA", "0"}, {"DATA", "1872-01-01 00:00:00"},
      {"FLAG", "0"},   {"TEKST", "<null>"}, {"FOTO", "<null>"},
  };
  for (const auto& [column, value] : empty)
    EXPECT_EQ(One(std::string("SELECT \"") + column + "\" FROM \"NADZORLC\""), value) << column;

  // Sizes count characters: 20 Cyrillic letters fit, 21 do not.
  std::string twenty;
  // Each of these letters takes two bytes in UTF-8, so the 20 letters are 40 bytes and would not
  // fit if the size counted bytes.
  for (int i = 0; i < 20; ++i) twenty += "Ж";
  EXPECT_EQ(Exec("UPDATE \"NADZORLC\" SET \"N_DELA\" = '" + twenty + "'"), "");
  // The states are, in order: value too long, duplicate key, failed check, NULL in a NOT NULL
  // column, and missing parent row. The row with FLAG 2 also repeats the default FAMILIYA and DATA
  // of row 1, yet reports the check, because the server tests checks and NOT NULL before it makes
  // index entries.
  const struct {
    std::string sql;
    const char* state;
  } refused[] = {
      {"UPDATE \"NADZORLC\" SET \"N_DELA\" = '" + twenty + "Ж'", "22001"},
      {"INSERT INTO \"NADZORLC\" (\"ID\", \"N_DELA\") VALUES (2, '" + twenty + "')", "23505"},
      {"INSERT INTO \"NADZORLC\" (\"ID\", \"N_DELA\", \"FLAG\") VALUES (3, 'x', 2)", "23514"},
      {"INSERT INTO \"NADZORLC\" (\"ID\", \"N_DELA\", \"FAMILIYA\") VALUES (4, 'y', NULL)", "23502"},
      {"INSERT INTO \"NADZ_ITEM\" (\"KOD\", \"NADZOR\") VALUES (1, 99)", "23503"},
  };
  for (const auto& r : refused) EXPECT_EQ(SqlState(Exec(r.sql)), r.state) << r.sql;
  // This row repeats N_DELA and also the default FAMILIYA and DATA, so it collides with both
  // unique indexes. The message is expected to name the one on N_DELA, which the script creates
  // first.
  EXPECT_NE(Exec(refused[1].sql).find("UQ_NADZORLC_N_DELA"), std::string::npos);

  // The foreign key's cascade, and an item that leaves the reference empty.
  EXPECT_EQ(Exec("INSERT INTO \"NADZ_ITEM\" (\"KOD\", \"NADZOR\") VALUES (1, 1), (2, NULL)"), "");
  // Item 1 refers to the deleted row and goes with it; item 2 holds NULL and stays, hence the
  // count of 1 below.
  EXPECT_EQ(Exec("DELETE FROM \"NADZORLC\" WHERE \"ID\" = 1"), "");
  EXPECT_EQ(One("SELECT count(*) FROM \"NADZ_ITEM\""), "1");

  // The sequence under the name the writer gives it, and UTF8 checked by the database.
  EXPECT_EQ(One("SELECT nextval('\"SEQ_NADZ\"')"), "100");
  EXPECT_EQ(One("SELECT pg_encoding_to_char(encoding) FROM pg_database WHERE datname = current_database()"), "UTF8");
}

// The functions have Oracle's meanings on the server; a second connection gets them
// first in its search path from the database's setting.
TEST_F(PgDdl, EngineFunctionsWithOracleMeanings) {
  NAX_PGTEST_SERVER(server);
  Open(server);
  // A setting stored on the database takes effect when a session starts. The connection from Open
  // began before the DDL ran, so a new one is needed to see the search path.
  std::unique_ptr<PGconn, TConnCloser> fresh(PQconnectdb(db_->ConnInfo().c_str()));
  conn_.swap(fresh);
  // In the age rows the two numbers are a lower and an upper bound, and the note's range has to
  // reach both. From 2016-03-10 to 2026-03-10 is ten full years, so "25-30" gives 35..40: a lower
  // bound of 35 matches and an upper bound of 34 does not. Described one day later, only nine
  // years are complete, the range is 34..39, and 40 misses. "Около 30" covers 27..33. Unreadable
  // or reversed notes, and the empty date 1872-01-01, give 0 even without bounds.
  const struct {
    const char* expr;
    const char* expected;
  } cases[] = {
      {"ADD_MONTHS(TIMESTAMP '2024-03-31 00:00:00', -1)", "2024-02-29 00:00:00"},
      {"ADD_MONTHS('2024-01-31 10:00:00', 1)", "2024-02-29 10:00:00"},
      {"ADD_MONTHS('2023-02-28 00:00:00', 1)", "2023-03-31 00:00:00"},  // a last day stays a last day
      {"ADD_MONTHS('2024-03-15 00:00:00', -15)", "2022-12-15 00:00:00"},
      {"ADD_MONTHS(NULL, 1) IS NULL", "t"},
      {"TRUNC_DATE('2024-05-17 13:00:00', 'Q')", "2024-04-01 00:00:00"},
      {"TRUNC_DATE('2024-03-31 13:00:00', 'IW')", "2024-03-25 00:00:00"},
      {"TRUNC_DATE('2024-03-31 13:00:00', 'YYYY')", "2024-01-01 00:00:00"},
      {"TRUNC_DATE('2024-03-31 13:00:00', 'DD')", "2024-03-31 00:00:00"},
      {"LAST_DAY('2024-02-10 08:00:00')", "2024-02-29 00:00:00"},
      {"REGEXP_LIKE('Ёжик', '^ёж', 'i')", "t"},
      {"REGEXP_LIKE('Ёжик', '^ёж', 'c')", "f"},
      {"REGEXP_LIKE('Ёжик', '^ёж', 'ic')", "f"},  // the last of i and c wins
      {"REGEXP_LIKE('Ёжик', '^[[:upper:]][[:lower:]]+$')", "t"},
      {"REGEXP_LIKE(E'a\\nb', 'a.b')", "f"},       // "." stops at a line break ...
      {"REGEXP_LIKE(E'a\\nb', 'a.b', 'n')", "t"},  // ... unless 'n'
      {"REGEXP_LIKE(E'a\\nb', '^b$')", "f"},       // anchors at the ends ...
      {"REGEXP_LIKE(E'a\\nb', '^b$', 'm')", "t"},  // ... or at lines with 'm'
      {"(SELECT \"DUMMY\" FROM \"DUAL\")", "X"},
      {"UPPER('ёлка' COLLATE \"C.utf8\")", "ЁЛКА"},
      // Approximate-age notes, ten years after the description: "25-30" is 35..40 now.
      {"identification_toolkit.ApproximateAgeBetween('25-30', '2016-03-10', 35, NULL, '2026-03-10')", "1"},
      {"identification_toolkit.ApproximateAgeBetween('25-30', '2016-03-10', NULL, 34, '2026-03-10')", "0"},
      {"identification_toolkit.ApproximateAgeBetween('25-30', '2016-03-11', 40, NULL, '2026-03-10')", "0"},
      {"identification_toolkit.ApproximateAgeBetween(' 30 ', '2025-12-31', 30, 30, '2026-03-10')", "1"},
      {"identification_toolkit.ApproximateAgeBetween('Около 30', '2025-12-31', 33, 27, '2026-03-10')", "1"},
      {"identification_toolkit.ApproximateAgeBetween('около 30', '2025-12-31', 34, NULL, '2026-03-10')", "0"},
      {"identification_toolkit.ApproximateAgeBetween('около 30', '2025-12-31', NULL, 26, '2026-03-10')", "0"},
      {"identification_toolkit.ApproximateAgeBetween('30 лет', '2025-12-31', NULL, NULL, '2026-03-10')", "0"},
      {"identification_toolkit.ApproximateAgeBetween('30-25', '2025-12-31', NULL, NULL, '2026-03-10')", "0"},
      {"identification_toolkit.ApproximateAgeBetween('30', '1872-01-01', NULL, NULL, '2026-03-10')", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(One(std::string("SELECT ") + c.expr), c.expected) << c.expr;

  EXPECT_EQ(SqlState(Exec("SELECT TRUNC_DATE('2024-01-01 00:00:00', 'XX')")), "22023");
  EXPECT_NE(Exec("SELECT REGEXP_LIKE('a', 'a', 'x')").find("REGEXP_LIKE: неизвестный флаг \"x\""), std::string::npos);
}

// The text functions over audit binary data: the working pair is there from the start; an
// archive's pair appears when the archive is made, under its number of at least three digits.
TEST_F(PgDdl, AuditBinDataTextFunctionsOfTheWorkingTablesAndOfEachArchiveMade) {
  NAX_PGTEST_SERVER(server);
  Open(server);
  // The three rows cover a filled, a NULL and an empty binary value. N_DELA and FAMILIYA differ in
  // each because both take part in unique indexes.
  ASSERT_EQ(Exec("INSERT INTO \"NADZORLC\" (\"ID\", \"N_DELA\", \"FAMILIYA\", \"FOTO\") VALUES "
                 "(1, '1', 'a', convert_to('Сотрудник: Иванов', 'UTF8')), (2, '2', 'b', NULL), (3, '3', 'c', '')"),
            "");
  // The function name goes into the query without quotes, so the server folds it to lower case and
  // any spelling of its letters finds the same function.
  const auto text = [&](const std::string& function, int id) {
    return One("SELECT " + function + "(\"FOTO\") FROM \"NADZORLC\" WHERE \"ID\" = " + std::to_string(id));
  };
  for (const char* function : {"GetTextFromBinDataAudit$PROC", "GetTextFromBinDataAudit$FUNC"}) {
    EXPECT_EQ(text(function, 1), "Сотрудник: Иванов") << function;
    EXPECT_EQ(text(function, 2), "<null>") << function;
    EXPECT_EQ(text(function, 3), "") << function;
  }
  // 42883 is the state for an undefined function.
  EXPECT_EQ(SqlState(Exec("SELECT GetTxtFromBinAud$FUNC007(\"FOTO\") FROM \"NADZORLC\"")), "42883")
      << "no archive made yet";
  // Archive 7 is made twice in the same call, and 1234 shows that a number longer than three
  // digits is kept whole.
  ASSERT_EQ(Exec("SELECT nax_make_audit_archive_text_functions(7); SELECT nax_make_audit_archive_text_functions(1234);"
                 "SELECT nax_make_audit_archive_text_functions(7)"),
            "")
      << "making an archive's functions again is harmless";
  for (const char* function : {"GetTxtFromBinAud$PROC007", "GetTxtFromBinAud$FUNC007", "gettxtfrombinaud$func1234",
                               "GetTxtFromBinAud$PROC1234"})
    EXPECT_EQ(text(function, 1), "Сотрудник: Иванов") << function;
  EXPECT_EQ(text("GetTxtFromBinAud$FUNC007", 2), "<null>");
  EXPECT_EQ(SqlState(Exec("SELECT GetTxtFromBinAud$FUNC7(\"FOTO\") FROM \"NADZORLC\"")), "42883")
      << "only the three-digit spelling";
  // Zero, a seven-digit number and NULL are refused as invalid parameter values, not quietly
  // turned into a function name.
  for (const char* bad : {"0", "1000000", "NULL"})
    EXPECT_EQ(SqlState(Exec(std::string("SELECT nax_make_audit_archive_text_functions(") + bad + ")")), "22023")
        << bad;
}

// Text orders by code point, and UPPER and LOWER of a Cyrillic column map its letters.
TEST_F(PgDdl, CyrillicColumnsOrderByCodePointAndMapCase) {
  NAX_PGTEST_SERVER(server);
  Open(server);
  ASSERT_EQ(Exec("INSERT INTO \"NADZORLC\" (\"ID\", \"N_DELA\", \"FAMILIYA\") VALUES "
                 "(1, '1', 'ёлкин'), (2, '2', 'Яковлев'), (3, '3', 'Zorro'), (4, '4', 'абрамов')"),
            "");
  // The code points explain the order: Z is U+005A, Я is U+042F, а is U+0430 and ё is U+0451, so ё
  // sorts after the whole а..я range.
  EXPECT_EQ(One("SELECT string_agg(\"FAMILIYA\", ',' ORDER BY \"FAMILIYA\") FROM \"NADZORLC\""),
            "Zorro,Яковлев,абрамов,ёлкин");
  // The columns have the collation "C", under which the server maps the case of ASCII letters
  // only. The explicit "C.utf8" is what makes Cyrillic letters change.
  EXPECT_EQ(One("SELECT string_agg(UPPER((\"FAMILIYA\") COLLATE \"C.utf8\"), ',' ORDER BY \"ID\") FROM \"NADZORLC\""),
            "ЁЛКИН,ЯКОВЛЕВ,ZORRO,АБРАМОВ");
  EXPECT_EQ(One("SELECT string_agg(LOWER((\"FAMILIYA\") COLLATE \"C.utf8\"), ',' ORDER BY \"ID\") FROM \"NADZORLC\""),
            "ёлкин,яковлев,zorro,абрамов");
}

// Unique indexes over the year of a date and limited by conditions: the server takes the
// expressions (an index expression must be immutable) and holds each key unique only among
// the rows the conditions cover; a violation names the index.
TEST_F(PgDdl, YearAndConditionalUniqueIndexesOnTheServer) {
  NAX_PGTEST_SERVER(server);
  Open(server, LoadSchemaSpecFromText(R"({"schema": "NAX", "version": "1", "tables": [
    {"name": "ПРОТОКОЛ", "native": "PROTOKOL", "record_id": ["ID"], "fields": [
      {"name": "ID", "type": "LARGEINT"},
      {"name": "КодОМ", "type": "INTEGER"},
      {"name": "N протокол", "type": "STRING", "size": 20},
      {"name": "ДатаРегист", "type": "DATE"},
      {"name": "Контр.РегN", "type": "BOOLEAN"},
      {"name": "УИН", "type": "STRING", "size": 25},
      {"name": "Код", "type": "CODE", "size": 2}],
     "indexes": [{"name": "PROTOCOLS_NUMBER_YEAR", "unique": true,
                  "fields": ["КодОМ", "N протокол", {"year": "ДатаРегист"}],
                  "where": [{"field": "Контр.РегN", "equals": true}]},
                 {"name": "PROTOCOLS_UIN", "unique": true, "fields": ["УИН"], "where": [{"field": "УИН", "filled": true}]},
                 {"name": "UX_KOD_DATA", "unique": true, "fields": ["Код"],
                  "where": [{"field": "Код", "filled": true}, {"field": "ДатаРегист", "equals": "2020-01-01"}]}]}]})"));
  // Reads the definition back from the server's catalog, which proves that the year became an
  // index expression there.
  EXPECT_NE(One("SELECT indexdef FROM pg_indexes WHERE indexname = 'PROTOCOLS_NUMBER_YEAR'").find("EXTRACT(year FROM"),
            std::string::npos);
  const std::string insert =
      "INSERT INTO \"PROTOKOL\" (\"ID\", \"KODOM\", \"N_PROTOKOL\", \"DATAREGIST\", \"KONTR_REGN\", \"UIN\", "
      "\"KOD\") VALUES ";
  // This row takes the number A-1 for 2020 and the identifier U1. Its date is not 2020-01-01, so
  // its code 0A stays outside UX_KOD_DATA.
  ASSERT_EQ(Exec(insert + "(1, 5, 'A-1', '2020-01-15', 1, 'U1', '0A')"), "");
  // Order matters, because each accepted row stays and later rows are checked against it. Row 7 is
  // the first with code 0A on 2020-01-01 and is taken; row 8 repeats that pair and is refused. Row
  // 2 falls in the same year as row 1 with the same number, while row 5 avoids the number index
  // with its flag of 0 and collides only on U1.
  const struct {
    const char* values;
    const char* index;  // the index the row violates; "" when it is taken
  } rows[] = {
      {"(2, 5, 'A-1', '2020-12-31', 1, ' ', '00')", "PROTOCOLS_NUMBER_YEAR"},
      {"(3, 5, 'A-1', '2021-01-01', 1, ' ', '00')", ""},  // another year
      {"(4, 5, 'A-1', '2020-06-01', 0, ' ', '00')", ""},  // not under control
      {"(5, 7, 'A-1', '2020-06-01', 0, 'U1', '00')", "PROTOCOLS_UIN"},
      {"(6, 7, 'A-2', '2020-06-01', 0, '', '00')", ""},  // empty identifiers repeat
      {"(7, 7, 'A-3', '2020-01-01', 0, ' ', '0A')", ""},
      {"(8, 7, 'A-4', '2020-01-01', 0, ' ', '0A')", "UX_KOD_DATA"},
      {"(9, 7, 'A-5', '2020-01-01', 0, ' ', '00')", ""},  // a zero code is not filled
      {"(10, 7, 'A-6', '2020-01-01', 0, ' ', '00')", ""},
  };
  for (const auto& r : rows) {
    const std::string error = Exec(insert + r.values);
    if (*r.index == 0) {
      EXPECT_EQ(error, "") << r.values;
    } else {
      EXPECT_EQ(SqlState(error), "23505") << r.values;
      // The quotes around the name make sure the whole index name is matched, not part of a longer
      // one.
      EXPECT_NE(error.find(std::string("\"") + r.index + "\""), std::string::npos) << error;
    }
  }
}

}  // namespace dataschema
