/*
 * Checks the "sqlite" dialect from both ends: the exact SQL text written for a statement tree, and
 * the result when that text runs on an in-memory database. Trees come from shared fixtures or are
 * built in place, and many of them go first through the convertor and then through
 * TSqliteTreeRunner on the same connection. The engine functions must be registered on each
 * connection before a statement uses them. One fixture supplies a filled database and a fixed
 * clock, while the function tests open bare databases of their own.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/clock.h"
#include "core/exceptions.h"
#include "dataschema/codevalue.h"
#include "dataschema/sqlitedb.h"
#include "sqlmodel/dialect_ora.h"
#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/dialect_sqlite_functions.h"
#include "sqlmodel/dialect_sqlite_runner.h"
#include "support/test_helpers.h"
#include "support/writer_fixtures.h"

using namespace writer_test;
using stmtree_test::MessageOf;

namespace {

// The rows are picked for the expected results: a capitalised and a lower-case Cyrillic name for
// the case-insensitive matches, and a name with a quote for the literal test. The column defaults
// '1872-01-01 00:00:00' and '00' are the same empty values that the dialect writes for an empty
// DATE and CODE. KIND holds no '00' or NULL, so the "is not null" test finds three rows.
const char* const kSqliteDialectSchema = R"sql(
CREATE TABLE PERSON(ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL DEFAULT ' ',
                    BORN TEXT NOT NULL DEFAULT '1872-01-01 00:00:00', KIND TEXT NOT NULL DEFAULT '00');
INSERT INTO PERSON VALUES (1, 'Иванов', '1980-05-17 00:00:00', '0101'),
                          (2, 'O''Brien', '1990-01-02 00:00:00', '0102'),
                          (3, 'петров', '2001-12-31 00:00:00', '02');
CREATE TABLE PERSON_COPY(ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL DEFAULT ' ');
CREATE TABLE K(CODE TEXT NOT NULL, CSB INTEGER NOT NULL);
INSERT INTO K VALUES ('01', 254), ('0101', 2), ('0102', 253), ('010201', 3), ('02', 254), ('0201', 2);
)sql";

// Each test gets a new in-memory database, so rows inserted by one test are not seen by another.
class DialectSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dataschema::OpenDatabase(":memory:");
    // SQLite keeps user functions per connection, so they are registered on this handle.
    RegisterSqliteEngineFunctions(db_.get());
    dataschema::ExecSql(db_.get(), kSqliteDialectSchema);
    // SetClock hands back the clock it replaces. It is kept because the setting outlives the
    // fixture, and TearDown has to put it back for later tests.
    previousClock_ =
        core::SetClock(std::make_shared<core::FixedClock>(core::EncodeDateTime({2024, 3, 31, 10, 20, 30})));
  }
  void TearDown() override { core::SetClock(previousClock_); }

  // The runner is made anew for each call; what one call changes reaches the next only through the
  // connection.
  TSqliteRows Run(TSqlQuery* tree) { return TSqliteTreeRunner(db_.get()).Run(tree); }
  std::string Text(TSqlObject* node) { return SqliteConvertorClass()->Convert(node, false); }

  // The values of the first column.
  std::multiset<std::string> Column(TSqlQuery* tree) {
    // A multiset, because the trees give no row order, yet repeated values must still be counted,
    // as UNION ALL requires.
    std::multiset<std::string> out;
    for (const auto& row : Run(tree).Rows) out.insert(row.at(0).AsString());
    return out;
  }

  dataschema::SqliteDb db_;
  std::shared_ptr<core::IClock> previousClock_;
};

// Takes over the predicate and returns a select of PERSON names filtered by it, so the names found
// show which rows the condition accepts.
std::unique_ptr<TSelect> NamesWhere(std::unique_ptr<TPredicate> p) {
  auto s = SelectFrom("PERSON", "p");
  AddColumn(s.get(), Fld("p", "NAME"));
  Where(s.get(), std::move(p));
  return s;
}

}  // namespace

TEST_F(DialectSqlite, CyrillicMatchWithoutRegardToCase) {
  // The built-in UPPER of SQLite folds ASCII letters only, so this match on Cyrillic text depends
  // on the registered replacement.
  auto s = CyrillicMatchTree(SqliteDBSupportClass()->Upper("??"));
  EXPECT_EQ(Text(s.get()), "SELECT p.NAME FROM PERSON p WHERE UPPER(p.NAME)=UPPER(:n)");
  EXPECT_EQ(Column(s.get()), std::multiset<std::string>{"Иванов"});

  // Case-insensitive matching is written as the 'i' flag of REGEXP_LIKE. The pattern is in
  // capitals and the stored name in lower case, so without the flag no row would match.
  auto re = std::make_unique<TPredicate_RegExpMatch>();
  re->set_CaseSensitive(false);
  re->set_Left(Fld("p", "NAME"));
  re->set_Right(Const(core::Variant("^ПЕТ"), "STRING"));
  auto s2 = NamesWhere(std::move(re));
  EXPECT_EQ(Text(s2.get()), "SELECT p.NAME FROM PERSON p WHERE REGEXP_LIKE(p.NAME,'^ПЕТ','i')");
  EXPECT_EQ(Column(s2.get()), std::multiset<std::string>{"петров"});
}

TEST_F(DialectSqlite, StringLiteralWithQuote) {
  auto s = QuoteLiteralTree();
  EXPECT_EQ(Text(s.get()), "SELECT p.NAME FROM PERSON p WHERE p.NAME='O''Brien'");
  EXPECT_EQ(Column(s.get()), std::multiset<std::string>{"O'Brien"});
}

TEST_F(DialectSqlite, LiteralsInStorageForm) {
  struct Case {
    core::Variant value;
    const char* type;
    const char* expected;
  };
  // One moment is written under three types: DATE clears the time, TIME keeps 13:05:00 on the base
  // day 1872-01-01, and DATETIME keeps both. The code bytes 0A B0 00 lose their trailing zero byte
  // and give '0AB0', while an empty code still gives '00'. An empty Variant() becomes the neutral
  // value of its type, but an explicit Variant::Null() is written as NULL.
  const Case cases[] = {
      {core::Variant::FromDateTime(core::EncodeDateTime({2024, 2, 29, 13, 5, 0})), "DATE", "'2024-02-29 00:00:00'"},
      {core::Variant::FromDateTime(core::EncodeDateTime({2024, 2, 29, 13, 5, 0})), "TIME", "'1872-01-01 13:05:00'"},
      {core::Variant::FromDateTime(core::EncodeDateTime({2024, 2, 29, 13, 5, 0})), "DATETIME", "'2024-02-29 13:05:00'"},
      {core::Variant(core::Bytes{0x0A, 0xB0, 0x00}), "CODE", "'0AB0'"},
      {core::Variant(), "CODE", "'00'"},
      {core::Variant(), "DATE", "'1872-01-01 00:00:00'"},
      {core::Variant(true), "BOOLEAN", "1"},
      {core::Variant(2.5), "FLOAT", "2.5"},
      {core::Variant(-7), "INTEGER", "-7"},
      {core::Variant::Null(), "STRING", "NULL"},
  };
  for (const Case& c : cases) {
    auto v = Const(c.value, c.type);
    EXPECT_EQ(SqliteDBSupportClass()->ExpressionStrForValue(v.get()), c.expected) << c.type;
  }
}

TEST_F(DialectSqlite, SetOperationsAndInsertSelect) {
  // MINUS becomes EXCEPT.
  auto all = MinusTree();
  EXPECT_EQ(Text(all.get()), "SELECT p.ID FROM PERSON p EXCEPT SELECT q.ID FROM PERSON q WHERE q.ID=2");
  // IDs 1, 2, 3 less the 2 of the right-hand select.
  EXPECT_EQ(Column(all.get()), (std::multiset<std::string>{"1", "3"}));

  // A nested set operation becomes a sub-select.
  auto outer = NestedUnionTree();
  // SQLite does not accept a bracketed select as a member of a compound select, so the inner union
  // is wrapped in SELECT * FROM (...).
  EXPECT_EQ(Text(outer.get()),
            "SELECT a.ID FROM PERSON a WHERE a.ID=1 UNION ALL SELECT * FROM (SELECT b.ID FROM PERSON b UNION ALL "
            "SELECT c.ID FROM PERSON c)");
  // The first select gives 1, and the two nested ones give 1, 2, 3 each: three 1s, two 2s and two
  // 3s, since UNION ALL keeps duplicates.
  EXPECT_EQ(Column(outer.get()), (std::multiset<std::string>{"1", "1", "1", "2", "2", "3", "3"}));

  // INSERT ... SELECT without brackets.
  auto ins = InsertSelectTree();
  EXPECT_EQ(Text(ins.get()), "INSERT INTO PERSON_COPY(ID,NAME) SELECT p.ID,p.NAME FROM PERSON p");
  // The insert has to run before the count below, which expects one copy for each of the three
  // persons.
  Run(ins.get());
  auto count = SelectFrom("PERSON_COPY", "c");
  AddColumn(count.get(), Sql("COUNT(*)"));
  EXPECT_EQ(Column(count.get()), std::multiset<std::string>{"3"});
}

TEST_F(DialectSqlite, HintsDroppedTransactionsAndSavepoints) {
  auto s = SelectFrom("PERSON", "p");
  s->set_Hint("INDEX(p)");
  EXPECT_EQ(Text(s.get()), "SELECT * FROM PERSON p");
  TSqliteTreeRunner runner(db_.get());
  auto begin = CreateTransactionCommand(tcSetTransaction, "");
  auto save = CreateTransactionCommand(tcSetSavePoint, "S1");
  auto back = CreateTransactionCommand(tcRollBackTo, "S1");
  auto release = CreateTransactionCommand(tcRemoveSavePoint, "S1");
  auto commit = CreateTransactionCommand(tcCommit, "");
  // BEGIN IMMEDIATE takes the write lock at the start of the transaction, not at its first change.
  EXPECT_EQ(Text(begin.get()), "BEGIN IMMEDIATE");
  EXPECT_EQ(Text(back.get()), "ROLLBACK TO SAVEPOINT S1");
  // The order matters: a savepoint needs the open transaction, and ROLLBACK TO leaves the
  // savepoint in place, so the release after it still finds S1. The casts give the list one
  // element type.
  for (TSqlObject* cmd : {static_cast<TSqlObject*>(begin.get()), static_cast<TSqlObject*>(save.get()),
                          static_cast<TSqlObject*>(back.get()), static_cast<TSqlObject*>(release.get()),
                          static_cast<TSqlObject*>(commit.get())})
    EXPECT_NO_THROW(runner.Execute(cmd)) << Text(cmd);
  // A savepoint name goes into the SQL as an identifier and cannot be bound, so this one is
  // refused while the text is being written, before anything reaches the engine.
  auto bad = CreateTransactionCommand(tcSetSavePoint, "S1; DROP TABLE K");
  EXPECT_THROW(Text(bad.get()), EStmtree);
}

TEST_F(DialectSqlite, WhatTheEngineCannotRunIsRefused) {
  // The refusal comes from the convertor, so no database call is needed to see it.
  auto call = std::make_unique<TCallStoredProcedure>("P");
  EXPECT_EQ(MessageOf<EStmtree>([&] { Text(call.get()); }),
            "Вызов хранимой процедуры P: не поддерживается при работе с SQLite");
}

TEST_F(DialectSqlite, NullComparisonsOfLargeObjects) {
  // The last argument true asks for "is not null". For MEMO, TRIM and COALESCE make NULL, empty
  // and blank text all count as length 0, hence as null.
  auto s = NamesWhere(SqliteDBSupportClass()->NullComparison_Translate({"p", "NAME"}, "MEMO", true));
  EXPECT_EQ(Text(s.get()), "SELECT p.NAME FROM PERSON p WHERE NOT(COALESCE(LENGTH(TRIM(p.NAME)),0)=0)");
  EXPECT_EQ(Run(s.get()).Rows.size(), 3u);
  // For CODE, both the neutral '00' and a real NULL count as null; the negated form below must
  // therefore exclude both.
  auto e = NamesWhere(SqliteDBSupportClass()->NullComparison_Translate({"p", "KIND"}, "CODE", false));
  EXPECT_EQ(Text(e.get()), "SELECT p.NAME FROM PERSON p WHERE p.KIND='00' OR p.KIND IS NULL");
  auto n = NamesWhere(SqliteDBSupportClass()->NullComparison_Translate({"p", "KIND"}, "CODE", true));
  EXPECT_EQ(Text(n.get()), "SELECT p.NAME FROM PERSON p WHERE p.KIND<>'00' AND NOT(p.KIND IS NULL)");
  EXPECT_EQ(Run(n.get()).Rows.size(), 3u);
  // "ora" keeps the plain comparison.
  auto o = NamesWhere(OraDBSupportClass()->NullComparison_Translate({"p", "KIND"}, "CODE", true));
  EXPECT_EQ(OraConvertorClass()->Convert(o.get(), false),
            "SELECT p.NAME FROM PERSON p WHERE NOT(p.KIND=HEXTORAW('00'))");
}

TEST(DialectSqliteFunctions, EngineFunctions) {
  auto db = dataschema::OpenDatabase(":memory:");
  RegisterSqliteEngineFunctions(db.get());
  struct Case {
    const char* expr;
    const char* expected;
  };
  // ADD_MONTHS clamps to the length of the target month: 31 January plus 1 gives 29 February in
  // 2024. 'IW' goes back to Monday, so Sunday 2024-03-31 gives the 25th, and Monday the 25th
  // stays. UPPER may lengthen the text, as ß becomes SS, and a NULL date gives NULL.
  const Case cases[] = {
      {"ADD_MONTHS('2024-01-31 10:00:00', 1)", "2024-02-29 10:00:00"},
      {"ADD_MONTHS('2024-02-29 00:00:00', 12)", "2025-02-28 00:00:00"},
      {"ADD_MONTHS('2023-02-28 00:00:00', 1)", "2023-03-31 00:00:00"},  // a last day stays a last day
      {"ADD_MONTHS('2024-03-15 00:00:00', -15)", "2022-12-15 00:00:00"},
      {"TRUNC_DATE('2024-05-17 13:00:00', 'Q')", "2024-04-01 00:00:00"},
      {"TRUNC_DATE('2024-03-31 13:00:00', 'IW')", "2024-03-25 00:00:00"},
      {"TRUNC_DATE('2024-03-25 00:00:00', 'IW')", "2024-03-25 00:00:00"},
      {"TRUNC_DATE('2024-03-31 13:00:00', 'YYYY')", "2024-01-01 00:00:00"},
      {"LAST_DAY('2024-02-10 08:00:00')", "2024-02-29 00:00:00"},
      {"UPPER('ёлка straße')", "ЁЛКА STRASSE"},
      {"REGEXP_LIKE('Ёжик', '^ёж', 'i')", "1"},
      {"REGEXP_LIKE('Ёжик', '^ёж', 'c')", "0"},
      {"'ёж' REGEXP 'ж$'", "1"},
      {"(SELECT DUMMY FROM DUAL)", "X"},
      {"ADD_MONTHS(NULL, 1) IS NULL", "1"},
  };
  for (const Case& c : cases) {
    auto tree = std::make_unique<TSelect>();
    AddColumn(tree.get(), Sql(c.expr));
    auto rows = TSqliteTreeRunner(db.get()).Run(tree.get());
    // ASSERT, not EXPECT, because the next line indexes the first row.
    ASSERT_EQ(rows.Rows.size(), 1u) << c.expr;
    EXPECT_EQ(rows.Rows[0][0].AsString(), c.expected) << c.expr;
  }
  // An unknown truncation unit fails the statement instead of returning NULL or the date
  // unchanged.
  auto bad = std::make_unique<TSelect>();
  AddColumn(bad.get(), Sql("TRUNC_DATE('2024-01-01 00:00:00', 'XX')"));
  EXPECT_THROW(TSqliteTreeRunner(db.get()).Run(bad.get()), core::EError);
}

// A user's pattern that backtracks without end fails the statement with the regular
// expression's time-limit message; the connection goes on working.
TEST(DialectSqliteFunctions, CatastrophicPatternsStopWithAClearError) {
  auto db = dataschema::OpenDatabase(":memory:");
  RegisterSqliteEngineFunctions(db.get());
  // The final b keeps patterns ending in a+ and $ from matching, so a backtracking matcher tries
  // every way to split the run. For (a+)+ over 40 letters that is 2^39 splits from the first
  // position alone.
  dataschema::ExecSql(db.get(), "CREATE TABLE T(X TEXT); INSERT INTO T VALUES ('" + std::string(40, 'a') + "b')");
  auto regexpLike = [](bool caseSensitive) -> std::unique_ptr<TPredicate> {
    auto re = std::make_unique<TPredicate_RegExpMatch>();
    re->set_CaseSensitive(caseSensitive);
    re->set_Left(Fld("t", "X"));
    re->set_Right(Par("r"));
    return re;
  };
  struct Case {
    std::unique_ptr<TPredicate> condition;
    const char* pattern;
  };
  // The limit is checked through the REGEXP operator and through the match predicate in both case
  // modes. (A+)+$ backtracks on lower-case text only because case is ignored. The array is not
  // const, as each condition is moved into its tree.
  Case cases[] = {
      {Cmp(Sql("(?? REGEXP :r)", Fld("t", "X")), coEqual, Const(core::Variant(1), "INTEGER")), "(a+)+$"},
      {regexpLike(true), "(a|aa)+$"},
      {regexpLike(false), "(A+)+$"},
  };
  for (Case& c : cases) {
    auto tree = SelectFrom("T", "t");
    AddColumn(tree.get(), Fld("t", "X"));
    Where(tree.get(), std::move(c.condition));
    tree->NewParams()->AddQueryParam("r", core::Variant(c.pattern), "STRING", ptInput);
    std::string message = MessageOf<core::EError>([&] { TSqliteTreeRunner(db.get()).Run(tree.get()); });
    EXPECT_NE(message.find(std::string("Регулярное выражение \"") + c.pattern +
                           "\" выполняется слишком долго: сопоставление прервано по пределу времени"),
              std::string::npos)
        << message;
  }
  // This pattern also nests its repeats, but it matches at the first attempt, so it must return 1
  // and not an error.
  auto ordinary = SelectFrom("T", "t");
  AddColumn(ordinary.get(), Sql("COUNT(*)"));
  Where(ordinary.get(), Cmp(Sql("(?? REGEXP '^(a+)+b$')", Fld("t", "X")), coEqual, Const(core::Variant(1), "INTEGER")));
  EXPECT_EQ(TSqliteTreeRunner(db.get()).Run(ordinary.get()).Rows.at(0).at(0).AsString(), "1");
}
