// What the "sqlite" writer rewrites in expression texts and the engine functions behind
// it: EXTRACT on the stored date form, sequences (.NEXTVAL over the sequences table made
// from the dictionary), dbms_random.value(), registered package functions, and division
// that does not cut integers. Trees are built with the fluent API, distilled on a
// dictionary and run by TSqliteTreeRunner; the "ora" writer leaves the texts alone.
#include <sqlite3.h>

#include <set>

#include "dataschema/schemaddl.h"
#include "dataschema/sqlitedb.h"
#include "support/distil_fixture.h"
#include "dialects/dialect_sqlite_exprtext.h"
#include "sqlmodel/dialect_sqlite_functions.h"
#include "sqlmodel/dialect_sqlite_packages.h"
#include "sqlmodel/dialect_sqlite_runner.h"
#include "support/test_helpers.h"

using namespace distil_test;
using stmtree_test::MessageOf;

namespace {

const char* const kDictionary = R"json({
 "schema": "NAX", "version": "1.0.0",
 "tables": [
  {"name": "SOBYT", "native": "SOBYT", "record_id": ["ИД."],
   "fields": [
    {"name": "ИД.", "native": "ID", "type": "INTEGER"},
    {"name": "Момент.", "native": "MOMENT", "type": "DATETIME"},
    {"name": "Описание.", "native": "OPIS", "type": "STRING", "size": 40},
    {"name": "Кол.", "native": "KOL", "type": "INTEGER"},
    {"name": "Делитель.", "native": "DEL", "type": "INTEGER"}]}],
 "sequences": [{"name": "SEQ_SOBYT", "start": 100}, {"name": "SEQ_OTHER"}]})json";

const char* const kSeed = R"sql(
INSERT INTO SOBYT(ID, MOMENT, OPIS, KOL, DEL) VALUES
  (1, '2024-03-05 07:08:09', 'первое', 7, 2),
  (2, '1999-12-31 23:59:58', 'второе', 6, 3);
)sql";

class SqliteEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeDistilation();
    InitExprUtils();
    SetupSqliteDialect(true);
    SetupOraDialect(true);
    schema_ = dataschema::LoadSchemaSpecFromText(kDictionary);
    db_ = dataschema::OpenDatabase(":memory:");
    RegisterSqliteEngineFunctions(db_.get());
    dataschema::ExecSql(db_.get(), dataschema::GenerateSqliteDdl(*schema_));
    dataschema::ExecSql(db_.get(), kSeed);
  }
  void TearDown() override {
    SetupOraDialect(false);
    SetupSqliteDialect(false);
    FinalizeDistilation();
  }

  std::unique_ptr<TSqlQuery> Distilled(const ISqlObjectPtr& builder) {
    auto query = Built(builder);
    EXPECT_NE(query, nullptr);
    return DistilateQuery(query.get(), TDbcRec(schema_, SqliteDBSupportClass(), false));
  }
  TSqliteRows Run(const ISqlObjectPtr& builder) {
    auto distilled = Distilled(builder);
    return TSqliteTreeRunner(db_.get()).Run(distilled.get());
  }
  // The values of the first column, in row order.
  std::vector<core::Variant> Column(const ISqlObjectPtr& builder) {
    std::vector<core::Variant> out;
    for (const auto& row : Run(builder).Rows) out.push_back(row.at(0));
    return out;
  }
  static ISqlObjectPtr EventsOrdered(IColumnExpressionPtr column) {
    return Cursor()
        ->SetSelect(QuerySelect()->Column(column)->From("SOBYT", "s"))
        ->OrderBy(OrderItem(QRName("s", "ИД."), odAsc));
  }
  static ISqlObjectPtr InsertEvent(const std::string& key, const std::string& text) {
    return QueryInsertInto("SOBYT")->FieldsR({"ИД.", "Описание."})->Values({Expression(key), Value(text)});
  }
  std::vector<core::Variant> Keys() { return Column(EventsOrdered(QRName("s", "ИД."))); }

  dataschema::IDBSchemaSpecPtr schema_;
  dataschema::SqliteDb db_;
};

std::vector<core::Variant> Ints(std::initializer_list<long long> values) {
  std::vector<core::Variant> out;
  for (long long v : values) out.emplace_back(v);
  return out;
}

TEST_F(SqliteEngine, ExtractReadsEachPartOfTheStoredDateAsAnInteger) {
  struct Case {
    const char* part;
    std::vector<core::Variant> values;  // of rows 1 and 2
  } cases[] = {
      {"YEAR", Ints({2024, 1999})}, {"MONTH", Ints({3, 12})},  {"DAY", Ints({5, 31})},       {"HOUR", Ints({7, 23})},
      {"MINUTE", Ints({8, 59})},    {"SECOND", Ints({9, 58})}, {"year", Ints({2024, 1999})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    const std::string text = std::string("EXTRACT(") + c.part + " FROM ??)";
    const std::vector<core::Variant> values =
        Column(EventsOrdered(Expression(text, TListArgs{QRName("s", "Момент.")})));
    ASSERT_EQ(values.size(), 2u);
    for (size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(values[i].Type(), core::VarType::Int);
      EXPECT_EQ(values[i].AsInt64(), c.values[i].AsInt64());
    }
  }
  // Usable in a condition and in arithmetic like any integer.
  auto march = Column(
      Cursor()->SetSelect(QuerySelect()
                              ->Column(Expression("EXTRACT(MONTH FROM ??) + 1", TListArgs{QRName("s", "Момент.")}))
                              ->From("SOBYT", "s")
                              ->Where(Compare(Expression("EXTRACT(YEAR FROM ??)", TListArgs{QRName("s", "Момент.")}),
                                              coGreat, Value(2000)))));
  EXPECT_EQ(march, Ints({4}));
}

TEST_F(SqliteEngine, InsertTakesItsKeyFromTheSequence) {
  TSqliteTreeRunner runner(db_.get());
  runner.Run(Distilled(InsertEvent("SEQ_SOBYT.NEXTVAL", "третье")).get());
  EXPECT_EQ(runner.LastSql(), "INSERT INTO SOBYT(ID,OPIS) VALUES(nextval('SEQ_SOBYT'),'третье')");
  // With the schema part and in lower case: the same sequence, the next number.
  runner.Run(Distilled(InsertEvent("nax.seq_sobyt.nextval", "четвёртое")).get());
  EXPECT_EQ(Keys(), Ints({1, 2, 100, 101}));
  // Another sequence counts on its own from its start value (1 when none is given).
  EXPECT_EQ(Column(QuerySelect()->Column(Expression("SEQ_OTHER.NEXTVAL"))->From("DUAL", "")), Ints({1}));

  // A number handed out in a transaction that is rolled back is handed out again.
  dataschema::ExecSql(db_.get(), "BEGIN");
  runner.Run(Distilled(InsertEvent("SEQ_SOBYT.NEXTVAL", "отменённое")).get());
  dataschema::ExecSql(db_.get(), "ROLLBACK");
  runner.Run(Distilled(InsertEvent("SEQ_SOBYT.NEXTVAL", "пятое")).get());
  EXPECT_EQ(Keys(), Ints({1, 2, 100, 101, 102}));
}

TEST_F(SqliteEngine, UnknownSequenceIsNamed) {
  auto insert = Distilled(InsertEvent("SEQ_NONE.NEXTVAL", "x"));
  const std::string message = MessageOf<core::EError>([&] { TSqliteTreeRunner(db_.get()).Run(insert.get()); });
  EXPECT_EQ(message.rfind("Последовательность \"SEQ_NONE\" не найдена в базе данных", 0), 0u) << message;
  EXPECT_EQ(Keys(), Ints({1, 2}));
  // A database made from a dictionary without sequences has no sequences table.
  auto bare = dataschema::OpenDatabase(":memory:");
  RegisterSqliteEngineFunctions(bare.get());
  const std::string bareMessage =
      MessageOf<core::EError>([&] { dataschema::ExecSql(bare.get(), "SELECT nextval('SEQ_SOBYT')"); });
  EXPECT_NE(bareMessage.find("Последовательность \"SEQ_SOBYT\" не найдена в базе данных"), std::string::npos)
      << bareMessage;
}

TEST_F(SqliteEngine, RandomValueLiesInTheUnitInterval) {
  std::set<double> seen;
  for (int i = 0; i < 200; ++i) {
    std::vector<core::Variant> v = Column(QuerySelect()->Column(Expression("dbms_random.value()"))->From("DUAL", ""));
    ASSERT_EQ(v.size(), 1u);
    ASSERT_EQ(v[0].Type(), core::VarType::Double);
    EXPECT_GE(v[0].AsDouble(), 0.0);
    EXPECT_LT(v[0].AsDouble(), 1.0);
    seen.insert(v[0].AsDouble());
  }
  EXPECT_GT(seen.size(), 190u);
}

TEST_F(SqliteEngine, PackageFunctionsRunWhenRegisteredAndAreRefusedOtherwise) {
  auto request = [] { return EventsOrdered(Expression("txt_util.to_upper(??)", TListArgs{QRName("s", "Описание.")})); };
  auto refused = Distilled(request());
  EXPECT_EQ(MessageOf<EStmtree>([&] { TSqliteTreeRunner(db_.get()).Run(refused.get()); }),
            "Функция пакета txt_util.to_upper: не поддерживается при работе с SQLite");
  RegisterSqlitePackageFunction("TXT_UTIL.TO_UPPER", "UPPER");
  EXPECT_EQ(Column(request()),
            (std::vector<core::Variant>{core::Variant(std::string("ПЕРВОЕ")), core::Variant(std::string("ВТОРОЕ"))}));
  UnregisterSqlitePackageFunction("txt_util.to_upper");
  EXPECT_EQ(FindSqlitePackageFunction("txt_util.to_upper"), "");
}

TEST(SqlitePackageFunctions, RegistryChecksNames) {
  RegisterSqlitePackageFunction("pkg.f", "UPPER");
  RegisterSqlitePackageFunction("PKG.F", "upper");  // the same pair again
  EXPECT_EQ(FindSqlitePackageFunction("Pkg.F"), "UPPER");
  EXPECT_EQ(MessageOf<EStmtree>([] { RegisterSqlitePackageFunction("pkg.f", "LOWER"); }),
            "Функция пакета pkg.f уже сопоставлена функции SQLite UPPER");
  UnregisterSqlitePackageFunction("pkg.f");
  EXPECT_EQ(MessageOf<EStmtree>([] { RegisterSqlitePackageFunction("f", "UPPER"); }),
            "Недопустимое имя (функция пакета): \"f\"");
  EXPECT_EQ(MessageOf<EStmtree>([] { RegisterSqlitePackageFunction("pkg.f", "a.UPPER"); }),
            "Недопустимое имя (функция SQLite): \"a.UPPER\"");
  EXPECT_NE(MessageOf<EStmtree>([] { RegisterSqlitePackageFunction("pkg.f", "UPPER(1)"); }), "<no exception>");
  EXPECT_EQ(FindSqlitePackageFunction("pkg.f"), "");
}

TEST_F(SqliteEngine, DivisionGivesTheRealQuotient) {
  struct Case {
    const char* text;
    std::vector<core::Variant> values;  // KOL, DEL: 7, 2 and 6, 3
  } cases[] = {
      {"?\?/??", {core::Variant(3.5), core::Variant(2.0)}},
      {"?\?/??*2", {core::Variant(7.0), core::Variant(4.0)}},
      {"1/(??-??)", {core::Variant(0.2), core::Variant(1.0 / 3)}},
      {"(?\?/??)/2", {core::Variant(1.75), core::Variant(1.0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<core::Variant> values =
        Column(EventsOrdered(Expression(c.text, TListArgs{QRName("s", "Кол."), QRName("s", "Делитель.")})));
    ASSERT_EQ(values.size(), 2u);
    for (size_t i = 0; i < values.size(); ++i) EXPECT_DOUBLE_EQ(values[i].AsDouble(), c.values[i].AsDouble());
  }
}

// Node-built texts written by both writers: "ora" writes them as they stand, "sqlite"
// rewrites the tokens, never inside literals or comments.
TEST(SqliteExpressionTexts, OraAsItStandsSqliteRewritten) {
  SetupSqliteDialect(true);
  SetupOraDialect(true);
  RegisterSqlitePackageFunction("txt_util.to_upper", "UPPER");
  struct Case {
    const char* text;
    const char* sqlite;
  } cases[] = {
      {"EXTRACT(YEAR FROM ??)", "CAST(strftime('%Y', a.D) AS INTEGER)"},
      {"extract ( second from ?? )", "CAST(strftime('%S', a.D ) AS INTEGER)"},
      {"EXTRACT(DAY FROM ADD_MONTHS(??, 1)) + 1", "CAST(strftime('%d', ADD_MONTHS(a.D, 1)) AS INTEGER) + 1"},
      {"SEQ_A.NEXTVAL", "nextval('SEQ_A')"},
      {"nax . seq_a . nextval + 1", "nextval('seq_a') + 1"},
      {"dbms_random.value()", "RANDOM_VALUE()"},
      {"DBMS_RANDOM.VALUE ( )", "RANDOM_VALUE ( )"},
      {"txt_util.to_upper(??)", "UPPER(a.D)"},
      {"?\?/2", "a.D*1.0/2"},
      {"COALESCE(a.X, 0) / ?\?", "COALESCE(a.X, 0) *1.0/ a.D"},
      {"'a/b.NEXTVAL' || ?\? -- x.NEXTVAL / 2", "'a/b.NEXTVAL' || a.D -- x.NEXTVAL / 2"},
      {"1 /* SEQ_A.NEXTVAL / 2 */ / 4", "1 /* SEQ_A.NEXTVAL / 2 */ *1.0/ 4"},
      {"\"EXTRACT(YEAR FROM x)\" || 1.5e3", "\"EXTRACT(YEAR FROM x)\" || 1.5e3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto select = std::make_unique<TSelect>();
    auto expr = std::make_unique<TExpression>(c.text, true);
    if (std::string(c.text).find("??") != std::string::npos) expr->NewChild<TQualifiedField>("a", "D");
    select->NewColumns()->AddColumn(std::move(expr), "");
    std::string filled = c.text;
    if (auto at = filled.find("??"); at != std::string::npos) filled.replace(at, 2, "a.D");
    EXPECT_EQ(GetConvertor("ora")->Convert(select.get(), false), "SELECT " + filled + " FROM DUAL");
    EXPECT_EQ(SqliteConvertorClass()->Convert(select.get(), false), std::string("SELECT ") + c.sqlite);
  }
  UnregisterSqlitePackageFunction("txt_util.to_upper");
  SetupOraDialect(false);
  SetupSqliteDialect(false);
}

TEST(SqliteExpressionTexts, WhatSqliteCannotRunIsRefusedByName) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"EXTRACT(TIMEZONE_HOUR FROM x)", "EXTRACT(TIMEZONE_HOUR FROM ...): не поддерживается при работе с SQLite"},
      {"EXTRACT(YEAR x)", "EXTRACT в выражении EXTRACT(YEAR x): не поддерживается при работе с SQLite"},
      {"EXTRACT(YEAR FROM (x)", "EXTRACT в выражении EXTRACT(YEAR FROM (x): не поддерживается при работе с SQLite"},
      {"pkg.func(x)", "Функция пакета pkg.func: не поддерживается при работе с SQLite"},
      {"s.pkg.func(x)", "Функция пакета s.pkg.func: не поддерживается при работе с SQLite"},
      {"dbms_random.value(1, 10)", "Функция пакета dbms_random.value: не поддерживается при работе с SQLite"},
      {"\"PKG\".func(x)", "Функция пакета \"PKG\".func: не поддерживается при работе с SQLite"},
      {"a.b.c.NEXTVAL", "Последовательность a.b.c.NEXTVAL: не поддерживается при работе с SQLite"},
      {"SEQ_A.CURRVAL", "Последовательность SEQ_A.CURRVAL: не поддерживается при работе с SQLite"},
      {"\"SEQ_A\".NEXTVAL", "Последовательность \"SEQ_A\".NEXTVAL: не поддерживается при работе с SQLite"},
      {"x /* open", "Незакрытый комментарий в выражении x /* open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MessageOf<EStmtree>([&] { SqliteExpressionText(c.text); }), c.message);
  }
}

}  // namespace
