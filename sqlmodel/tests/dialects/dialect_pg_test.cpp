// The texts of the "pg" writer, pinned as they are sent to PostgreSQL. That the database
// runs them is shown by the engine's tests on a live server.
#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "sqlmodel/dialect_pg.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/writer_registry.h"
#include "support/test_helpers.h"
#include "support/writer_fixtures.h"

using namespace writer_test;
using stmtree_test::MessageOf;

namespace {

std::string Pg(TSqlObject* node) { return PgConvertorClass()->Convert(node, false); }

std::unique_ptr<TSqlQuery> Built(const ISqlObjectPtr& builder) {
  std::unique_ptr<TSqlObject> node = builder->Build();
  auto* query = dynamic_cast<TSqlQuery*>(node.get());
  EXPECT_NE(query, nullptr);
  node.release();
  return std::unique_ptr<TSqlQuery>(query);
}

// SELECT <text> FROM PERSON p, the text's argument place filled with p.NAME.
std::string WithExpression(const std::string& text) {
  auto s = SelectFrom("PERSON", "p");
  AddColumn(s.get(), Sql(text, Fld("p", "NAME")));
  return Pg(s.get());
}

}  // namespace

TEST(DialectPg, Registration) {
  SetupPgDialect(true);
  SetupPgDialect(true);
  EXPECT_EQ(GetConvertor("pg"), PgConvertorClass());
  EXPECT_EQ(GetStmtreeDBSupportClass("pg"), PgDBSupportClass());
  SetupPgDialect(false);
  EXPECT_EQ(GetConvertor("pg"), PgConvertorClass());  // installed twice, removed once
  SetupPgDialect(false);
  EXPECT_THROW(GetConvertor("pg"), EStmtree);
  EXPECT_EQ(PgDBSupportClass()->SyntaxConvertor(), PgConvertorClass());
}

TEST(DialectPg, FixtureTrees) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TSqlObject>()> make;
    const char* expected;
  };
  const Case cases[] = {
      {"case-insensitive match", [] { return CyrillicMatchTree(PgDBSupportClass()->Upper("??")); },
       "SELECT \"p\".\"NAME\" FROM \"PERSON\" \"p\" WHERE UPPER((\"p\".\"NAME\") COLLATE \"C.utf8\")=UPPER((:n) "
       "COLLATE \"C.utf8\")"},
      {"literal with a quote", [] { return QuoteLiteralTree(); },
       "SELECT \"p\".\"NAME\" FROM \"PERSON\" \"p\" WHERE \"p\".\"NAME\"='O''Brien'"},
      {"MINUS", [] { return MinusTree(); },
       "SELECT \"p\".\"ID\" FROM \"PERSON\" \"p\" EXCEPT SELECT \"q\".\"ID\" FROM \"PERSON\" \"q\" WHERE "
       "\"q\".\"ID\"=2"},
      {"nested union", [] { return NestedUnionTree(); },
       "SELECT \"a\".\"ID\" FROM \"PERSON\" \"a\" WHERE \"a\".\"ID\"=1 UNION ALL (SELECT \"b\".\"ID\" FROM \"PERSON\" "
       "\"b\" UNION ALL SELECT \"c\".\"ID\" FROM \"PERSON\" \"c\")"},
      {"INSERT ... SELECT", [] { return InsertSelectTree(); },
       "INSERT INTO \"PERSON_COPY\"(\"ID\",\"NAME\") (SELECT \"p\".\"ID\",\"p\".\"NAME\" FROM \"PERSON\" \"p\")"},
  };
  for (const Case& c : cases) {
    auto node = c.make();
    EXPECT_EQ(Pg(node.get()), c.expected) << c.name;
  }
}

// The database folds unquoted names to lower case; the tables keep their native names,
// so every name is quoted, a Cyrillic one byte for byte and a quote in it doubled.
TEST(DialectPg, NamesAlwaysQuoted) {
  auto s = SelectFrom("Люди", "л");
  AddColumn(s.get(), Fld("л", "Полное имя"), "Имя");
  AddColumn(s.get(), Fld("л", "a\"b"));
  EXPECT_EQ(Pg(s.get()), "SELECT \"л\".\"Полное имя\" \"Имя\",\"л\".\"a\"\"b\" FROM \"Люди\" \"л\"");

  auto dml =
      Built(QueryUpdate("SCH.PERSON")->Set("NAME", Value("x"))->Where(Compare(QName("", "ID"), coEqual, Value(1))));
  EXPECT_EQ(Pg(dml.get()), "UPDATE \"SCH\".\"PERSON\" SET \"NAME\"='x' WHERE \"ID\"=1");
}

TEST(DialectPg, SelectForms) {
  auto noFrom = std::make_unique<TSelect>();
  AddColumn(noFrom.get(), Sql("1"));
  EXPECT_EQ(Pg(noFrom.get()), "SELECT 1");

  auto s = SelectFrom("PERSON", "p");
  s->set_Hint("INDEX(p PERSON_PK)");
  AddColumn(s.get(), Fld("p", "NAME"));
  auto c = Cursor(std::move(s));
  c->NewOrderBy()->AddOrder(Fld("p", "NAME"), odDesc, noNullsLast, false);
  c->set_FetchFirst(10);
  EXPECT_EQ(Pg(c.get()),
            "SELECT \"p\".\"NAME\" FROM \"PERSON\" \"p\" ORDER BY \"p\".\"NAME\" desc nulls last LIMIT 10");

  auto re = std::make_unique<TPredicate_RegExpMatch>();
  re->set_CaseSensitive(false);
  re->set_MultiLine(true);
  re->set_Left(Fld("p", "NAME"));
  re->set_Right(Par("r"));
  auto r = SelectFrom("PERSON", "p");
  Where(r.get(), std::move(re));
  EXPECT_EQ(Pg(r.get()), "SELECT * FROM \"PERSON\" \"p\" WHERE REGEXP_LIKE(\"p\".\"NAME\",:r,'im')");
}

TEST(DialectPg, Literals) {
  struct Case {
    core::Variant value;
    const char* type;
    const char* expected;
  };
  const core::TDateTime moment = core::EncodeDateTime({2024, 2, 29, 13, 5, 0});
  const Case cases[] = {
      {core::Variant::FromDateTime(moment), "DATE", "TIMESTAMP '2024-02-29 00:00:00'"},
      {core::Variant::FromDateTime(moment), "TIME", "TIMESTAMP '1872-01-01 13:05:00'"},
      {core::Variant::FromDateTime(moment), "DATETIME", "TIMESTAMP '2024-02-29 13:05:00'"},
      {core::Variant(), "DATE", "TIMESTAMP '1872-01-01 00:00:00'"},
      {core::Variant(core::Bytes{0x0A, 0xB0, 0x00}), "CODE", "'0AB0'"},
      {core::Variant(), "CODE", "'00'"},
      {core::Variant(true), "BOOLEAN", "1"},
      {core::Variant(), "BOOLEAN", "0"},
      {core::Variant(), "STRING", "' '"},
      {core::Variant(2.0), "FLOAT", "2.0"},
      {core::Variant(-7), "INTEGER", "-7"},
      {core::Variant::Null(), "STRING", "NULL"},
  };
  for (const Case& c : cases) {
    auto v = Const(c.value, c.type);
    EXPECT_EQ(PgDBSupportClass()->ExpressionStrForValue(v.get()), c.expected) << c.type;
  }
  // Parameters are bound in the storage form, as on SQLite.
  EXPECT_EQ(PgDBSupportClass()->CheckValue(core::Variant::FromDateTime(moment), "DATE").AsString(),
            "2024-02-29 00:00:00");
  EXPECT_EQ(PgDBSupportClass()->CheckValueTypeForParam("CODE"), "STRING");
}

TEST(DialectPg, OracleTokensInExpressionTexts) {
  struct Case {
    const char* text;
    const char* expected;  // the written column
  };
  const Case cases[] = {
      {"SEQ_PERSON.NEXTVAL", "nextval('\"SEQ_PERSON\"')"},
      {"NAX.seq_person.nextval", "nextval('\"SEQ_PERSON\"')"},
      {"dbms_random.value()", "random()"},
      {"EXTRACT(YEAR FROM ??)", "CAST(EXTRACT(YEAR FROM \"p\".\"NAME\") AS INTEGER)"},
      {"7 / 2", "7 *1.0/ 2"},
      {"LOWER(??)", "LOWER((\"p\".\"NAME\") COLLATE \"C.utf8\")"},
      {"upper(SUBSTR(??,1,2) || 'x')", "upper((SUBSTR(\"p\".\"NAME\",1,2) || 'x') COLLATE \"C.utf8\")"},
      {"'UPPER(a) / b.NEXTVAL'", "'UPPER(a) / b.NEXTVAL'"},  // inside a literal nothing changes
      {"COUNT(*)", "COUNT(*)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WithExpression(c.text), std::string("SELECT ") + c.expected + " FROM \"PERSON\" \"p\"") << c.text;

  const struct {
    const char* text;
    const char* message;
  } refused[] = {
      {"SEQ_PERSON.CURRVAL", "Последовательность SEQ_PERSON.CURRVAL: не поддерживается при работе с PostgreSQL"},
      {"pkg.fn(1)", "Функция пакета pkg.fn: не поддерживается при работе с PostgreSQL"},
      {"EXTRACT(WEEK FROM ??)", "EXTRACT(WEEK FROM ...): не поддерживается при работе с PostgreSQL"},
  };
  for (const auto& r : refused) EXPECT_EQ(MessageOf<EStmtree>([&] { WithExpression(r.text); }), r.message) << r.text;
}

TEST(DialectPg, TransactionsAndRefusals) {
  struct Case {
    TTransactionCommand command;
    const char* statement;
    const char* expected;
  };
  const Case cases[] = {
      {tcSetTransaction, "", "START TRANSACTION ISOLATION LEVEL READ COMMITTED"},
      {tcSetTransaction, "read only", "START TRANSACTION READ ONLY"},
      {tcSetSavePoint, "S1", "SAVEPOINT S1"},
      {tcRollBackTo, "S1", "ROLLBACK TO SAVEPOINT S1"},
      {tcRemoveSavePoint, "S1", "RELEASE SAVEPOINT S1"},
      {tcCommit, "", "COMMIT"},
  };
  for (const Case& c : cases) {
    auto cmd = CreateTransactionCommand(c.command, c.statement);
    EXPECT_EQ(Pg(cmd.get()), c.expected);
  }
  auto badMode = CreateTransactionCommand(tcSetTransaction, "READ ONLY; DROP TABLE K");
  EXPECT_EQ(MessageOf<EStmtree>([&] { Pg(badMode.get()); }),
            "Недопустимый режим транзакции: \"READ ONLY; DROP TABLE K\"");
  auto badSave = CreateTransactionCommand(tcSetSavePoint, "S1; DROP TABLE K");
  EXPECT_THROW(Pg(badSave.get()), EStmtree);

  auto call = std::make_unique<TCallStoredProcedure>("P");
  EXPECT_EQ(MessageOf<EStmtree>([&] { Pg(call.get()); }),
            "Вызов хранимой процедуры P: не поддерживается при работе с PostgreSQL");
}

TEST(DialectPg, ReturningWithoutInto) {
  auto insert = Built(QueryInsertInto("PERSON")
                          ->Params(ParamOut("NEWID", "INTEGER"))
                          ->Fields({"NAME"})
                          ->Values({Value("Козлов")})
                          ->Returning(QName("", "ID"))
                          ->IntoVariables({":NEWID"}));
  EXPECT_EQ(Pg(insert.get()), "INSERT INTO \"PERSON\"(\"NAME\") VALUES('Козлов') RETURNING \"ID\"");
}

// CYCLE needs a path column on PostgreSQL: without one, the item reads a hidden item
// that carries it, so SELECT * sees the item's columns and the mark only.
TEST(DialectPg, CycleHidesItsPathColumn) {
  auto walk = [](ICTECycleClausePtr cycle) {
    auto anchor = QuerySelect()->Column(Value(1), "ID")->Column(Value(0), "PARENT")->From("DUAL", "d");
    auto step = QuerySelect()
                    ->Columns("g", {"DST", "SRC"})
                    ->From("G", "g")
                    ->From("R", "r")
                    ->Where(Compare(QName("g", "SRC"), coEqual, QName("r", "ID")));
    auto s = QuerySelect()->From("R", "r");
    s->With("R", {"ID", "PARENT"})->As(anchor->UnionAll(step), cycle);
    return Built(s);
  };
  auto hidden = walk(CTECycle({"ID"})->Set("C")->To("Y")->Default("N"));
  EXPECT_EQ(
      Pg(hidden.get()),
      "WITH RECURSIVE \"R$CYCLE\"(\"ID\",\"PARENT\") AS (SELECT 1 \"ID\",0 \"PARENT\" FROM \"DUAL\" \"d\" UNION "
      "ALL SELECT \"g\".\"DST\",\"g\".\"SRC\" FROM \"G\" \"g\",\"R$CYCLE\" \"r\" WHERE \"g\".\"SRC\"=\"r\".\"ID\") "
      "CYCLE \"ID\" SET \"C\" TO 'Y' DEFAULT 'N' USING \"CYCLE$PATH\",\"R\"(\"ID\",\"PARENT\",\"C\") AS (SELECT "
      "\"ID\",\"PARENT\",\"C\" FROM \"R$CYCLE\")SELECT * FROM \"R\" \"r\"");
  auto named = walk(CTECycle({"ID", "PARENT"})->Set("C")->To("Y")->Default("N")->Using("P"));
  EXPECT_EQ(Pg(named.get()),
            "WITH RECURSIVE \"R\"(\"ID\",\"PARENT\") AS (SELECT 1 \"ID\",0 \"PARENT\" FROM \"DUAL\" \"d\" UNION ALL "
            "SELECT \"g\".\"DST\",\"g\".\"SRC\" FROM \"G\" \"g\",\"R\" \"r\" WHERE \"g\".\"SRC\"=\"r\".\"ID\") CYCLE "
            "\"ID\",\"PARENT\" SET \"C\" TO 'Y' DEFAULT 'N' USING \"P\" SELECT * FROM \"R\" \"r\"");
  auto equal = walk(CTECycle({"ID"})->Set("C")->To("Y")->Default("'Y'"));
  EXPECT_EQ(MessageOf<EStmtree>([&] { Pg(equal.get()); }),
            "CYCLE: значение признака цикла 'Y' совпадает со значением по умолчанию");
}

TEST(DialectPg, RelativeDatesAndClock) {
  TStmtreeDBSupport_RelativeDateClass r = PgDBSupportClass()->RelativeDateSupport();
  EXPECT_TRUE(r->UseLocalCurrentDate());
  EXPECT_EQ(r->DBMonthEnd(nullptr, ":D"), "LAST_DAY(:D)");
  EXPECT_EQ(r->DBYearEnd(nullptr, ":D"), "(TRUNC_DATE(:D,'YYYY')+INTERVAL '1 year'-INTERVAL '1 day')");
  const std::string separator = "#ACW19UGBL#";  // between the date and the offset
  EXPECT_EQ(r->DBOffsetMonths(nullptr, ":D" + separator + "-1"), "ADD_MONTHS(:D,-1)");
  EXPECT_EQ(r->DBOffsetDays(nullptr, ":D" + separator + ":N+1"), "(CAST(:D AS TIMESTAMP(0))+(:N+1)*INTERVAL '1 day')");
  EXPECT_EQ(r->DBOffsetWeeks(nullptr, ":D" + separator + "2"), "(CAST(:D AS TIMESTAMP(0))+7*2*INTERVAL '1 day')");
  EXPECT_THROW(r->DBToday(), EStmtree);
  EXPECT_EQ(PgDBSupportClass()->DBYearFromDate("\"p\".\"BORN\""), "CAST(EXTRACT(YEAR FROM \"p\".\"BORN\") AS INTEGER)");
}
