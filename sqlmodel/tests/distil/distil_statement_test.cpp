// The statement pass: WITH items, sub-queries in FROM, nested statements, name
// registration, "*" expansion and the pass's errors.
#include "support/distil_fixture.h"
#include "distil/distil_asterisk.h"

using namespace distil_test;

namespace {

// Runs built requests through the statement pass and compares the resulting SQL text, or the
// failure text, with a literal. Most behaviour is covered by one table of cases. The tests after
// it look at what the text does not show: an attribute on the resulting tree, a pass with no
// dictionary, and a statement with many sources. Two tests skip the pass and call
// BuildAsteriskColumns and ExtractColumns directly on a built tree, handing them the fixture's
// schema_. The pass returns a new query, while BuildAsteriskColumns edits the tree it is given, so
// those checks read the source query itself.
class DistilStatement : public DistilFixture {};

// Request is a function rather than a finished request, so a statement is built only when its
// row's turn comes, under that row's trace. Expected holds one of two kinds of text, and the loop
// needs no flag to tell them apart.
struct TPassCase {
  const char* Name;
  std::function<ISqlObjectPtr()> Request;
  const char* Expected;  // the SQL text, or the failure "<class>: <message>"
};

// Deliberately has no columns: rows add their own, and one row uses it bare to get the refusal of
// an empty SELECT list.
ISelectPtr StatementDela() { return QuerySelect()->From("DELA", "a"); }

}  // namespace

TEST_F(DistilStatement, Table) {
  const TPassCase cases[] = {
      {"a WITH item is referred to by its declared columns",
       [] {
         // W is no dictionary table, so w.G and w.N can resolve only through the column list given
         // to With. That list pairs by position with the item's SELECT: G stands for a.GOD and N
         // for a.NOMER.
         auto s = QuerySelect()
                      ->Column(QRName("w", "G"))
                      ->From("W", "w")
                      ->Where(Compare(QRName("w", "N"), coGreat, Value(5)));
         s->With("W", {"G", "N"})->As(StatementDela()->Column(QRName("a", "Год."))->Column(QRName("a", "Номер.")));
         return s;
       },
       "WITH W(G,N) AS (SELECT a.GOD,a.NOMER FROM DELA a)SELECT w.G FROM W w WHERE w.N>5"},
      {"a WITH item whose first query selects from itself is refused",
       [] {
         // The item's only query reads W itself, so there is no earlier, non-recursive query to
         // start the recursion from.
         auto s = QuerySelect()->Column(QRName("w", "G"))->From("W", "w");
         s->With("W", {"G"})->As(QuerySelect()->Column(QRName("x", "G"))->From("W", "x"));
         return s;
       },
       "EError: Первый запрос (до UNION) в CTE \"W\" не должен быть рекурсивным"},
      {"a correlated sub-query resolves the outer name on the enclosing pass's retry",
       [] {
         // The sub-query's own FROM holds only LICA b, so b.ГодДела. resolves there to GODD, while
         // a.Год. has to come from the DELA a of the enclosing SELECT.
         return StatementDela()
             ->Column(QRName("a", "Сумма."))
             ->Where(Exists(QuerySelect()
                                ->Column(Expression("1"))
                                ->From("LICA", "b")
                                ->Where(Compare(QRName("b", "ГодДела."), coEqual, QRName("a", "Год.")))));
       },
       "SELECT a.SUMMA FROM DELA a WHERE EXISTS(SELECT 1 FROM LICA b WHERE b.GODD=a.GOD)"},
      {"DUAL registers nothing: its names cannot be resolved",
       [] { return QuerySelect()->Column(QRName("d", "X"))->From("DUAL", "d"); },
       "EError: Поля (d.X), используемые в запросе, не удалось сопоставить с используемыми в запросе таблицами."},
      {"DUAL with a free expression", [] { return QuerySelect()->Column(Expression("1"), "ONE")->From("dual", ""); },
       "SELECT 1 ONE FROM dual"},
      {"a name of two columns of a sub-query in FROM is ambiguous",
       [] {
         // Both inner columns carry the alias N, so s.N has two candidates. This fails as
         // EContractFailed, unlike a name with no candidate, which is reported as EError.
         return QuerySelect()
             ->Column(QRName("s", "N"))
             ->From(QuerySelect()
                        ->Column(QRName("a", "Номер."), "N")
                        ->Column(QRName("b", "ИД."), "N")
                        ->From("DELA", "a")
                        ->InnerJoin("LICA", "b")
                        ->On(Compare(QRName("b", "ГодДела."), coEqual, QRName("a", "Год."))),
                    "s");
       },
       "EContractFailed: Невозможно однозначно определить колонку \"s.N\" источника записей \"s\""},
      {"an unknown name in a sub-query in FROM is reported",
       [] {
         // The message names the inner a.Нет. and not the outer s.N, which shows that the failure
         // comes from the sub-query's own names.
         return QuerySelect()
             ->Column(QRName("s", "N"))
             ->From(QuerySelect()->Column(QRName("a", "Нет."), "N")->From("DELA", "a"), "s");
       },
       "EError: Поля (a.Нет.), используемые в запросе, не удалось сопоставить с используемыми в запросе таблицами."},
      {"a native field without technical info stays as written", [] { return StatementDela()->Column(QName("a", "X")); },
       "SELECT a.X FROM DELA a"},
      {"two literals keep their own types, nothing is wrapped",
       [] { return StatementDela()->Column(QRName("a", "Сумма."))->Where(Compare(Value(1), coEqual, Value("1"))); },
       "SELECT a.SUMMA FROM DELA a WHERE 1='1'"},
      {"a SELECT without columns is refused", [] { return StatementDela(); },
       "EContractFailed: В разделе SELECT должны быть перечислены выбранные колонки или указан "
       "QName('*')/QName('Алиас', '*')"},
      {"SELECT * over two sources: the first's columns, then the second's",
       [] {
         // SAsterisk is written out as a column list, in FROM order and not in dictionary or alias
         // order: five fields of LICA b, then ten of DELA a.
         return QuerySelect()
             ->Column(SAsterisk(""))
             ->From("LICA", "b")
             ->InnerJoin("DELA", "a")
             ->On(Compare(QRName("b", "ГодДела."), coEqual, QRName("a", "Год.")));
       },
       "SELECT "
       "b.ID,b.GODD,b.NOMD,b.IMYA,b.FAM,a.GOD,a.NOMER,a.FAM,a.KODST,a.KODRN,a.DATA,a.SUMMA,a.PRIM,a.FOTO,a.FABULA "
       "FROM LICA b inner JOIN DELA a ON b.GODD=a.GOD"},
      {"a sub-query whose list is the asterisk of one source and a column",
       [] {
         // Asterisk, unlike SAsterisk, stays in the text as b.*. The outer s.ИД. still becomes
         // s.ID, so the fields behind the star must be known to the enclosing statement, next to
         // the aliased column K.
         return QuerySelect()
             ->Column(QRName("s", "ИД."))
             ->Column(QRName("s", "K"))
             ->From(QuerySelect()->Column(Asterisk("b"))->Column(Expression("2"), "K")->From("LICA", "b"), "s");
       },
       "SELECT s.ID,s.K FROM (SELECT b.*,2 K FROM LICA b) s"},
      {"UPDATE assigns native fields without alias and types the value",
       [] {
         // The value is given as the text "12" and comes out as the bare number 12, following the
         // type of the assigned field. The SET target has no prefix, whereas the WHERE field with
         // an empty alias gets the table name: DELA.GOD.
         return QueryUpdate("DELA")
             ->SetR("Сумма.", Value("12"))
             ->Where(Compare(QRName("", "Год."), coEqual, Value(2020)));
       },
       "UPDATE DELA SET SUMMA=12 WHERE DELA.GOD=2020"},
      {"a simple CASE on case-insensitive text wraps operand and WHEN values",
       [] {
         // Operand and WHEN value must be wrapped together: with UPPER on a.FAM alone, the
         // lower-case 'x' could never match. The THEN and ELSE values are results, not
         // comparisons, and stay as they are.
         return StatementDela()->Column(Case(QRName("a", "Фамилия."))->When(Value("x"))->Then(Value(1))->Else(Value(0))->End(),
                               "K");
       },
       "SELECT (CASE UPPER(a.FAM) WHEN UPPER('x') THEN 1 ELSE 0 END) K FROM DELA a"},
      {"a scalar sub-query must have one column",
       [] {
         return StatementDela()->Column(
             Scalar(QuerySelect()->Column(QRName("b", "ИД."))->Column(QRName("b", "Имя."))->From("LICA", "b")), "S");
       },
       "EError: В скалярном запросе должна быть ровно одна колонка, присутствует 2"},
  };
  for (const TPassCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Building happens outside Failure, so only an exception thrown by the pass itself can be
    // matched against Expected.
    auto query = Built(c.Request());
    ASSERT_NE(query, nullptr);
    std::unique_ptr<TSqlQuery> result;
    std::string failure = Failure([&] { result = Distil(query.get()); });
    // When the pass throws, result stays null and the failure text is compared. If a row expecting
    // a failure succeeds instead, its SQL text is compared with the message, so the mismatch shows
    // what was produced.
    EXPECT_EQ(result ? Sql(result.get()) : failure, c.Expected);
  }
}

TEST_F(DistilStatement, WithItemIsMarkedResolved) {
  auto s = QuerySelect()->Column(QRName("w", "G"))->From("W", "w");
  s->With("W", {"G"})->As(StatementDela()->Column(QRName("a", "Год.")));
  auto query = Built(s);
  auto result = Distil(query.get());
  // The attribute is read from the distilled tree, not from the source query. The cast relies on
  // the request being a plain SELECT, and taking begin() on it having its one WITH item.
  TCTEsContainer* with = static_cast<TSelect*>(result.get())->GetWith();
  TCommonTableExpression* item = *with->GetEnumerator().begin();
  EXPECT_TRUE(item->get_Attr("JWEOYROGE").AsBool());
}

TEST_F(DistilStatement, WithoutDictionaryNothingResolves) {
  auto query = Built(StatementDela()->Column(QRName("a", "Фамилия.")));
  // The null first argument takes the place of the dictionary. The same a.Фамилия. resolves to
  // a.FAM in the CASE row above, so the refusal here is due to the absent dictionary alone.
  EXPECT_EQ(Failure([&] { DistilateQuery(query.get(), TDbcRec(nullptr, SqliteDBSupportClass(), false)); }),
            "EError: Поля (a.Фамилия.), используемые в запросе, не удалось сопоставить с используемыми в запросе "
            "таблицами.");
}

TEST_F(DistilStatement, AsteriskStraightFromTheSchema) {
  auto query = Built<TSelect>(QuerySelect()
                                  ->Column(SAsterisk("b"))
                                  ->Column(QName("a", "X"))
                                  ->From("LICA", "b")
                                  ->LeftJoin("NOSUCH", "a")
                                  ->On(Compare(QName("a", "X"), coEqual, QName("b", "ID"))));
  // The star node sits somewhere inside the column, hence the search from column 0. The expansion
  // has to take that column's place: b's five fields come before a.X. NOSUCH is not in the schema,
  // which does no harm because the star asks for b only.
  TQualifiedField* star = query->GetColumns()->get_Columns(0)->FindFirst<TQualifiedField>();
  BuildAsteriskColumns(star, schema_);
  EXPECT_EQ(Sql(query.get()), "SELECT b.ID,b.GODD,b.NOMD,b.IMYA,b.FAM,a.X FROM LICA b left JOIN NOSUCH a ON a.X=b.ID");

  // A star over a table the schema does not know expands to nothing and is removed without an
  // error, leaving an empty column list.
  auto unknown = Built<TSelect>(QuerySelect()->Column(SAsterisk(""))->From("NOSUCH", "n"));
  BuildAsteriskColumns(unknown->GetColumns()->get_Columns(0)->FindFirst<TQualifiedField>(), schema_);
  EXPECT_EQ(unknown->GetColumns()->get_ItemCount(), 0);

  // This node belongs to no statement, so there is no SELECT list to expand it into.
  TQualifiedField loose("a", "*");
  EXPECT_EQ(Failure([&] { BuildAsteriskColumns(&loose, schema_); }),
            "EContractFailed: Знак \"*\" при определении поля может использоваться только в разделе SELECT");
}

TEST_F(DistilStatement, ColumnsOfFromItems) {
  auto query = Built<TSelect>(QuerySelect()
                                  ->Column(Expression("1"))
                                  ->From(QuerySelect()
                                             ->Column(Asterisk(""))
                                             ->From("LICA", "b")
                                             ->InnerJoin("DELA", "a")
                                             ->On(Compare(QName("a", "GOD"), coEqual, QName("b", "GODD"))),
                                         "s")
                                  ->LeftJoin(QuerySelect()->Column(QName("c", "ID"), "CID")->From("LICA", "c"), "t")
                                  ->On(Compare(QName("t", "CID"), coEqual, QName("s", "ID"))));
  TFromContainer* from = query->GetFrom();
  // The inner star is still unexpanded here, since the pass has not run; ExtractColumns works out
  // the fields behind it from the schema.
  TColumnExprTechInfo_Array s = ExtractColumns(schema_, from->FindItem("s"));
  ASSERT_EQ(s.size(), 5u + 11u);  // every field of LICA, then of DELA
  EXPECT_EQ(s.front().NativeFieldName, "ID");
  EXPECT_EQ(s.back().NativeFieldName, "FABULA");
  EXPECT_FALSE(s.back().HasFTSIndex);  // index information is not carried through sub-queries
  TColumnExprTechInfo_Array t = ExtractColumns(schema_, from->FindItem("t"));
  ASSERT_EQ(t.size(), 1u);
  // From outside the sub-query only the alias exists, so it serves as the native name too; the
  // inner name ID is not reported.
  EXPECT_EQ(t[0].FieldName, "CID");
  EXPECT_EQ(t[0].NativeFieldName, "CID");
}

// A statement naming more fields than the name registration keeps inline still resolves
// every one of them to its own source.
TEST_F(DistilStatement, ManyNamedFieldsResolveEach) {
  // Gives 238 named fields: 2 columns for each of 60 sources, plus 2 names in each of 59 join
  // conditions. Lowering it could bring the statement back within the inline storage and empty the
  // test of its purpose.
  constexpr int kSources = 60;
  auto select = QuerySelect()->From("DELA", "a0");
  std::string columns, joins;
  // Source 0 is the main table and adds columns only. Each source is the same table, so the native
  // names are alike and only the alias can show a mix-up. For i = 1 the join text is " left JOIN
  // DELA a1 ON a1.GOD=a0.GOD".
  for (int i = 0; i < kSources; ++i) {
    const std::string alias = "a" + std::to_string(i);
    select->Column(QRName(alias, "Фамилия."))->Column(QRName(alias, "Сумма."));
    columns += (i ? "," : "") + alias + ".FAM," + alias + ".SUMMA";
    if (i == 0) continue;
    select = select->LeftJoin("DELA", alias)->On(Compare(QRName(alias, "Год."), coEqual, QRName("a0", "Год.")));
    joins += " left JOIN DELA " + alias + " ON " + alias + ".GOD=a0.GOD";
  }
  std::unique_ptr<TSqlObject> built = select->Build();
  std::unique_ptr<TSqlQuery> distilled = Distil(static_cast<TSqlQuery*>(built.get()));
  EXPECT_EQ(Sql(distilled.get()), "SELECT " + columns + " FROM DELA a0" + joins);
}
