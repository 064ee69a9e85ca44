// Free expressions (function tags, binary-to-text tags), searched CASE, INSERT, and full
// text search through the dialect's hooks.
#include "support/distil_fixture.h"
#include "sqlmodel/cleanrequest.h"
#include "sqlmodel/exprutil_tags.h"

using namespace distil_test;

namespace {

// Checks expressions from the request builders through to the printed SQL, and full-text search
// through CleanRequest as well. The table test compares either the SQL or the failure text, so an
// unexpected exception shows up as a readable difference.
class DistilExpression : public DistilFixture {};

// Has no columns yet; the cases add their own.
ISelectPtr Dela() { return QuerySelect()->From("DELA", "a"); }

}  // namespace

TEST_F(DistilExpression, Table) {
  struct TCase {
    const char* Name;
    // A factory rather than a finished request, so a case is built inside its own trace scope.
    std::function<ISqlObjectPtr()> Request;
    const char* Sql;
  } cases[] = {
      {"function and name tags become the dialect's SQL",
       [] { return Dela()->Column(Expression(EXPR_Upper(EXPR_QRName("a", "Фамилия.")))); },
       "SELECT UPPER(a.FAM) FROM DELA a"},
      {"the binary-to-text tag becomes the dialect's conversion of the native field",
       [] { return Dela()->Column(Expression(EXPR_BinDataToText("a", "Фото."))); },
       "SELECT CAST(a.FOTO AS TEXT) FROM DELA a"},
      {"a searched CASE takes its type from THEN and ELSE",
       [] {
         // The CASE has no type of its own: both branches are strings, while the number 100
         // belongs to the condition and must not influence the result type.
         return Dela()->Column(Case()
                                   ->When(Compare(QRName("a", "Сумма."), coGreat, Value(100)))
                                   ->Then(Value("big"))
                                   ->Else(Value("small"))
                                   ->End(),
                               "K");
       },
       "SELECT (CASE WHEN a.SUMMA>100 THEN 'big' ELSE 'small' END) K FROM DELA a"},
      {"INSERT assigns native fields and types the values",
       [] {
         // The fields are given by their schema names and come out as ID and IMYA; the values keep
         // the order of the field list.
         return QueryInsertInto("LICA")->FieldsR({"ИД.", "Имя."})->Values({Value(10), Value("Пётр")});
       },
       "INSERT INTO LICA(ID,IMYA) VALUES(10,'Пётр')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto query = Built(c.Request());
    ASSERT_NE(query, nullptr);
    std::unique_ptr<TSqlQuery> result;
    std::string failure = Failure([&] { result = Distil(query.get()); });
    // After an exception result is still null, and the failure text is compared with the SQL
    // instead.
    EXPECT_EQ(result ? Sql(result.get()) : failure, c.Sql);
  }
}

TEST_F(DistilExpression, ArgumentReferencesMustMatchTheArguments) {
  struct TCase {
    const char* Text;
    int Children;
    const char* Failure;
  } cases[] = {
      {"COALESCE(?\?, ?\?)", 1,
       "EContractFailed: Количество ссылок на аргументы в строке выражения 'COALESCE(?\?, ?\?)' не соответствует "
       "количеству объявленных аргументов"},
      {"NVL(?\?, ?X)", 2,
       "EContractFailed: В выражении 'NVL(?\?, ?X)' встретилась ссылка '?X'. Ожидаются неименованные аргументы '?\?'"},
      {"ABS(?\?)", 1, "<no exception>"},
  };
  TDbcRec dbc = Dbc();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TSelect select;
    auto expr = std::make_unique<TExpression>(c.Text, false);
    // Makes fields X0, X1 and so on; they need not exist in the schema, as the accepted case
    // shows.
    for (int i = 0; i < c.Children; ++i) expr->NewChild<TQualifiedField>("a", "X" + std::to_string(i));
    // The select takes ownership of the expression, so the raw pointer is kept to distil that node
    // inside its tree.
    TExpression* raw = expr.get();
    select.NewColumns()->AddColumn(std::move(expr), "");
    // Both class lists are empty, which means that nothing is restricted and nothing skipped.
    EXPECT_EQ(Failure([&] { DistilateSqlObject(raw, dbc, nullptr, {}, {}, nullptr, nullptr, nullptr); }), c.Failure);
  }
}

TEST_F(DistilExpression, FullTextSearchThroughTheOracleHooks) {
  auto query = Built(Cursor()->SetSelect(
      Dela()->Column(QRName("a", "Фамилия."))->Where(Contains(QRName("a", "Фабула."), Value("кража")))));
  auto distilled = DistilateQuery(query.get(), TDbcRec(schema_, "ora", false));
  ASSERT_EQ(distilled->TechInfo().Markers().size(), 1u);
  TConnectionStandIn connection(schema_, "ora");
  // Supplies the marker number: the third argument of CONTAINS is 1 in the text below.
  CleanRequest(&connection, distilled.get());
  EXPECT_EQ(GetConvertor("ora")->Convert(distilled.get(), false),
            "SELECT a.FAM FROM DELA a WHERE CONTAINS(a.FABULA,'кража',1)>0");

  // The "sqlite" dialect has no full-text search of this engine.
  EXPECT_EQ(Failure([&] { Distil(query.get()); }).rfind("EError:", 0), 0u);
}
