// What distillation makes of abstract requests, as the "sqlite" writer writes them.
#include "support/distil_fixture.h"

using namespace distil_test;

namespace {

// Adds nothing of its own: the helpers the tests call, and the schema_ member that the last test
// hands to TDbcRec, come from the fixture header.
class DistilRewrite : public DistilFixture {};

// One row of the Table test. Rows are independent of each other, so a new rewrite rule is covered
// by adding a row.
struct TRewriteCase {
  const char* Name;
  // A callable rather than a ready tree: the request is built only when its row runs, under that
  // row's trace, and not while the array is being filled.
  std::function<ISqlObjectPtr()> Request;
  // Compared as whole text, so spacing, letter case, brackets and aliases all count.
  const char* Sql;
};

// Common start of most requests here: DELA under the alias "a", with no columns yet. The caller
// adds the columns and conditions, and each call starts a new select.
ISelectPtr RewriteDela() { return QuerySelect()->From("DELA", "a"); }

}  // namespace

TEST_F(DistilRewrite, Table) {
  const TRewriteCase cases[] = {
      {"schema-level names become native fields",
       [] { return RewriteDela()->Column(QRName("a", "Фамилия."))->Column(QRName("a", "Дата.")); },
       "SELECT a.FAM,a.DATA FROM DELA a"},
      {"a bare name resolves through the main table",
       [] { return QuerySelect()->Column(QRName("", "Сумма."))->From("DELA", ""); }, "SELECT DELA.SUMMA FROM DELA"},
      {"record id as a column becomes its fields aliased by their native names",
       [] { return RewriteDela()->Column(RecordId("a")); }, "SELECT a.GOD GOD,a.NOMER NOMER FROM DELA a"},
      {"a record-id field already present under its alias is not repeated",
       [] { return RewriteDela()->Column(QRName("a", "Сумма."), "GOD")->Column(RecordId("a")); },
       "SELECT a.SUMMA GOD,a.NOMER NOMER FROM DELA a"},
      {"* expands to the fields in dictionary order, companions left out",
       [] { return QuerySelect()->Column(SAsterisk("b"))->From("LICA", "b"); },
       "SELECT b.ID,b.GODD,b.NOMD,b.IMYA,b.FAM FROM LICA b"},
      {"IS NULL on text without standard NULLs: the empty value, or NULL from an outer join",
       [] { return RewriteDela()->Column(QRName("a", "Сумма."))->Where(IsNull(QRName("a", "Фамилия."))); },
       "SELECT a.SUMMA FROM DELA a WHERE a.FAM=' ' OR a.FAM IS NULL"},
      {"IS NULL on a date beside another condition keeps its group in brackets",
       [] {
         // The rewrite turns one condition into two joined by OR, and AND binds tighter than OR.
         // Without the brackets the text would mean "empty date, or (NULL date and year 2023)", so
         // a row of 2024 with the empty date would pass. In the row above, the OR stands alone in
         // WHERE and needs no brackets.
         return RewriteDela()
             ->Column(QRName("a", "Сумма."))
             ->Where(And({IsNull(QRName("a", "Дата.")), Compare(QRName("a", "Год."), coEqual, Value(2023))}));
       },
       "SELECT a.SUMMA FROM DELA a WHERE (a.DATA='1872-01-01 00:00:00' OR a.DATA IS NULL) AND a.GOD=2023"},
      {"IS NOT NULL: neither the empty value nor NULL",
       [] { return RewriteDela()->Column(QRName("a", "Сумма."))->Where(Not(IsNull(QRName("a", "Дата.")))); },
       "SELECT a.SUMMA FROM DELA a WHERE a.DATA<>'1872-01-01 00:00:00' AND NOT(a.DATA IS NULL)"},
      {"IS NULL raw stays",
       [] { return RewriteDela()->Column(QRName("a", "Сумма."))->Where(IsNull(QRName("a", "Фамилия."), true)); },
       "SELECT a.SUMMA FROM DELA a WHERE a.FAM IS NULL"},
      {"a case-insensitive field compared with a parameter: UPPER on both sides",
       [] {
         // Both sides have to be folded. With UPPER on the field alone, a stored "Иванов" would
         // become "ИВАНОВ" and be compared with the raw "иванов", which never matches. The folding
         // is done in the SQL text, around the parameter's placeholder.
         return RewriteDela()
             ->Column(QRName("a", "Сумма."))
             ->Where(Compare(QRName("a", "Фамилия."), coEqual, Parameter("f")))
             ->Params(ParamIn("f", "иванов"));
       },
       "SELECT a.SUMMA FROM DELA a WHERE UPPER(a.FAM)=UPPER(:f)"},
      {"two case-sensitive fields are compared as written",
       [] {
         // The counterpart of the row above: b.IMYA is text too, yet gets no UPPER, so the
         // wrapping depends on the field and not on the comparison. The ON condition goes through
         // the same name resolution as WHERE.
         return RewriteDela()
             ->Column(QRName("a", "Сумма."))
             ->InnerJoin("LICA", "b")
             ->On(Compare(QRName("b", "ГодДела."), coEqual, QRName("a", "Год.")))
             ->Where(Compare(QRName("b", "Имя."), coEqual, QRName("b", "Имя.")));
       },
       "SELECT a.SUMMA FROM DELA a inner JOIN LICA b ON b.GODD=a.GOD WHERE b.IMYA=b.IMYA"},
      {"a literal compared with a DATE field is written as a date",
       [] {
         // The time part matters where dates are held as text: "2020-01-01" sorts before
         // "2020-01-01 00:00:00", so with the short literal a row dated exactly that midnight
         // would wrongly count as greater.
         return RewriteDela()
             ->Column(QRName("a", "Сумма."))
             ->Where(Compare(QRName("a", "Дата."), coGreat, Value("2020-01-01")));
       },
       "SELECT a.SUMMA FROM DELA a WHERE a.DATA>'2020-01-01 00:00:00'"},
      {"a column alias inside an IN sub-query is removed, the top one stays",
       [] {
         // IN matches sub-query columns by position, so the alias G serves nothing there, while S
         // names a column of the final result. A tuple of one element still keeps its brackets.
         return RewriteDela()
             ->Column(QRName("a", "Сумма."), "S")
             ->Where(Tuple({QRName("a", "Год.")})
                         ->In(QuerySelect()->Column(QRName("b", "ГодДела."), "G")->From("LICA", "b")));
       },
       "SELECT a.SUMMA S FROM DELA a WHERE (a.GOD) IN (SELECT b.GODD FROM LICA b)"},
      {"a composite record id IN a sub-query expands to its fields",
       [] {
         // The tuple holds one element but is written as two, a.GOD and a.NOMER. Their number and
         // order must agree with the sub-query's columns, since a row value can only be compared
         // with a row of the same width.
         return RewriteDela()
             ->Column(QRName("a", "Сумма."))
             ->Where(Tuple({RecordId("a")})
                         ->In(QuerySelect()
                                  ->Column(QRName("b", "ГодДела."))
                                  ->Column(QRName("b", "НомерДела."))
                                  ->From("LICA", "b")));
       },
       "SELECT a.SUMMA FROM DELA a WHERE (a.GOD,a.NOMER) IN (SELECT b.GODD,b.NOMD FROM LICA b)"},
      {"an IN list on a case-insensitive field is upper-cased",
       [] {
         // Each list element is wrapped separately and its literal is left as given: 'a' becomes
         // UPPER('a'), not 'A'.
         return RewriteDela()->Column(QRName("a", "Сумма."))->Where(QRName("a", "Фамилия.")->In({Value("a"), Value("b")}));
       },
       "SELECT a.SUMMA FROM DELA a WHERE UPPER(a.FAM) IN (UPPER('a'),UPPER('b'))"},
      {"ORDER BY a case-insensitive field sorts by its upper-case form",
       [] {
         // The ordering belongs to the cursor, which wraps the select. The sort field need not be
         // among the selected columns: FAM is ordered by but not returned.
         return Cursor()
             ->SetSelect(RewriteDela()->Column(QRName("a", "Сумма.")))
             ->OrderBy(OrderItem(QRName("a", "Фамилия."), odAsc));
       },
       "SELECT a.SUMMA FROM DELA a ORDER BY UPPER(a.FAM) asc"},
      {"an expression \"??\" gives way to its argument",
       [] { return RewriteDela()->Column(Expression("??", TListArgs{QRName("a", "Сумма.")})); }, "SELECT a.SUMMA FROM DELA a"},
      {"a sub-query in FROM is referred to by its alias and column alias",
       [] {
         // Here the inner alias N must survive, unlike the alias in an IN sub-query, because the
         // outer select reads the column by that name.
         return QuerySelect()
             ->Column(QRName("s", "N"))
             ->From(QuerySelect()->Column(QRName("a", "Номер."), "N")->From("DELA", "a"), "s");
       },
       "SELECT s.N FROM (SELECT a.NOMER N FROM DELA a) s"},
  };
  for (const TRewriteCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The test keeps ownership of the source tree; Distil gets a plain pointer and returns a
    // separate tree.
    auto query = Built(c.Request());
    ASSERT_NE(query, nullptr);
    // Declared outside the lambda so that the tree outlives the call that Failure wraps.
    std::unique_ptr<TSqlQuery> result;
    std::string failure = Failure([&] { result = Distil(query.get()); });
    // Comparing the failure text first shows the exception's message when a rewrite is refused,
    // and stops before the empty result is used. Being an ASSERT, it also ends the whole test, so
    // later rows do not run.
    ASSERT_EQ(failure, "<no exception>");
    EXPECT_EQ(Sql(result.get()), c.Sql);
  }
}

// One parameter holding a whole record id is replaced by one parameter per key field, numbered
// from 1 in key order: {2023, 15} gives 2023 for GOD and 15 for NOMER. The check covers both the
// SQL text and the parameter list, which must agree for the query to run.
TEST_F(DistilRewrite, RecordIdComparisonBecomesComparisonsOnTechnicalParameters) {
  struct TCase {
    TComparisonOperation Op;
    bool Not;
    // For "not equal" the negation has to cover the whole conjunction. Record 2023/16 differs from
    // 2023/15, but "GOD<>2023 AND NOMER<>15" would reject it because the years are equal.
    const char* Sql;
  } cases[] = {
      {coEqual, false, "SELECT a.SUMMA FROM DELA a WHERE a.GOD=:id_29JUTPR8W_1 AND a.NOMER=:id_29JUTPR8W_2"},
      {coNotEqual, false, "SELECT a.SUMMA FROM DELA a WHERE NOT(a.GOD=:id_29JUTPR8W_1 AND a.NOMER=:id_29JUTPR8W_2)"},
  };
  for (const TCase& c : cases) {
    auto query = Built(RewriteDela()
                           ->Column(QRName("a", "Сумма."))
                           ->Where(Compare(RecordId("a"), c.Op, Parameter("id")))
                           ->Params(ParamIn("id", ValueRecId(RecId({2023, 15})))));
    auto result = Distil(query.get());
    EXPECT_EQ(Sql(result.get()), c.Sql);
    TQueryParams* params = result->GetParams();
    // The SQL no longer mentions the original parameter, so it must leave the list together with
    // its placeholder.
    EXPECT_FALSE(params->IsExistParam("id"));
    ASSERT_TRUE(params->IsExistParam("id_29JUTPR8W_1"));
    auto* p1 = dynamic_cast<TParamStatic*>(params->FindParam("id_29JUTPR8W_1"));
    auto* p2 = dynamic_cast<TParamStatic*>(params->FindParam("id_29JUTPR8W_2"));
    // dynamic_cast gives null both for a missing parameter and for one of another class, so this
    // guards the reads below in either case.
    ASSERT_TRUE(p1 && p2);
    // The value is read as text and the type is checked apart from it, so a correct value under a
    // wrong type would still be noticed.
    EXPECT_EQ(p1->get_Value().AsString(), "2023");
    EXPECT_EQ(p1->get_ValueType(), "INTEGER");
    EXPECT_EQ(p2->get_Value().AsString(), "15");
  }

  // A one-field record id gives one comparison, "<>" when negated.
  auto query = Built(QuerySelect()
                         ->Column(QRName("b", "Имя."))
                         ->From("LICA", "b")
                         ->Where(Compare(RecordId("b"), coNotEqual, Parameter("id")))
                         ->Params(ParamIn("id", ValueRecId(RecId({7})))));
  auto result = Distil(query.get());
  // With a single key field, negating the comparison is the same as "<>", so no NOT(...) is
  // needed. The numbered suffix stays even though there is only one part.
  EXPECT_EQ(Sql(result.get()), "SELECT b.IMYA FROM LICA b WHERE b.ID<>:id_29JUTPR8W_1");
  EXPECT_FALSE(result->GetParams()->IsExistParam("id"));
}

// Places where a record id cannot be split into its fields. Each request is built successfully
// first; the refusal comes from distillation.
TEST_F(DistilRewrite, RecordIdRefusals) {
  // The key of DELA has two fields while each list element is a single value, so there is nothing
  // to pair NOMER with. A sub-query returning two columns is accepted in the Table test.
  auto composite = Built(RewriteDela()->Column(QRName("a", "Сумма."))->Where(RecordId("a")->In({Value(1), Value(2)})));
  EXPECT_EQ(Failure([&] { Distil(composite.get()); }),
            "EError: В условии TQualifiedField составной идентификатор записи a.RecId недопустим.");

  auto less = Built(RewriteDela()
                        ->Column(QRName("a", "Сумма."))
                        ->Where(Compare(RecordId("a"), coLess, Parameter("id")))
                        ->Params(ParamIn("id", ValueRecId(RecId({1, 2})))));
  // rfind with position 0 is a prefix test: it returns 0 only if the text starts with the given
  // string. This pins the exception's class and leaves its message free.
  EXPECT_EQ(Failure([&] { Distil(less.get()); }).rfind("EContractFailed:", 0), 0u);

  // The same comparison is accepted when the record id comes as a parameter; here it is written
  // into the condition as a literal.
  auto literal =
      Built(RewriteDela()->Column(QRName("a", "Сумма."))->Where(Compare(RecordId("a"), coEqual, ValueRecId(RecId({1, 2})))));
  EXPECT_EQ(Failure([&] { Distil(literal.get()); }), "EContractFailed: Условие по RecId должно быть параметризовано");

  // A record id in the column list expands to its fields, but as a sort item it is refused.
  auto ordered =
      Built(Cursor()->SetSelect(RewriteDela()->Column(QRName("a", "Сумма.")))->OrderBy(OrderItem(RecordId("a"), odAsc)));
  EXPECT_EQ(Failure([&] { Distil(ordered.get()); }),
            "EError: В выражении TOrderByItem использование RecordId недопустимо");
}

// The type declared with a parameter gives way to the type of the field it is compared with. Three
// starting points are covered: text that reads as a number, and two parameters of type UNKNOWN
// without a value, one of which stands left of its field.
TEST_F(DistilRewrite, ParametersTakeTheTypeOfTheirColumn) {
  auto query = Built(RewriteDela()
                         ->Column(QRName("a", "Фамилия."))
                         ->Where(And({Compare(QRName("a", "Сумма."), coEqual, Parameter("n")),
                                      Compare(QRName("a", "Дата."), coLess, Parameter("d")),
                                      Compare(Parameter("u"), coNotEqual, QRName("a", "Год."))}))
                         ->Params(ParamIn("n", "15")
                                      ->Param("d", core::Variant(), "UNKNOWN", ptInput)
                                      ->Param("u", core::Variant(), "UNKNOWN", ptInput)));
  auto result = Distil(query.get());
  TQueryParams* params = result->GetParams();
  EXPECT_EQ(params->GetValueType("n"), "INTEGER");
  EXPECT_EQ(params->FindParam("n")->IsA(TParamStatic::ClassInfo), true);
  // Retyping from STRING to INTEGER must keep the value, not just change the label.
  EXPECT_EQ(static_cast<TParamStatic*>(params->FindParam("n"))->get_Value().AsString(), "15");
  EXPECT_EQ(params->GetValueType("d"), "DATE");
  EXPECT_EQ(params->GetValueType("u"), "INTEGER");
  // The caller's parameters keep their own types.
  EXPECT_EQ(query->GetParams()->GetValueType("n"), "STRING");
}

TEST_F(DistilRewrite, RetypingRefusesToEmptyAValueThatHoldsText) {
  auto letters = Built(RewriteDela()
                           ->Column(QRName("a", "Фамилия."))
                           ->Where(Compare(QRName("a", "Сумма."), coEqual, Parameter("n")))
                           ->Params(ParamIn("n", "пятнадцать")));
  // The message names both the parameter and the field, and gives the field by its schema-level
  // name, not as a.SUMMA.
  EXPECT_EQ(Failure([&] { Distil(letters.get()); }),
            "EError: Значение \"пятнадцать\" параметра \"n\" не может быть приведено к типу \"INTEGER\" поля "
            "a.Сумма.");
  // Blank text keeps the old behaviour: the value is emptied.
  auto blank = Built(RewriteDela()
                         ->Column(QRName("a", "Фамилия."))
                         ->Where(Compare(QRName("a", "Сумма."), coEqual, Parameter("n")))
                         ->Params(ParamIn("n", "  ")));
  std::unique_ptr<TSqlQuery> result;
  EXPECT_EQ(Failure([&] { result = Distil(blank.get()); }), "<no exception>");
  // The check above does not stop the test on failure, so the result is tested before it is used.
  if (result) { EXPECT_EQ(result->GetParams()->GetValueType("n"), "INTEGER"); }
}

TEST_F(DistilRewrite, TypeConflictsAndCodeChecks) {
  // Both sides are fields, so there is no value to convert and the two types themselves must be
  // compatible.
  auto mismatch = Built(
      RewriteDela()->Column(QRName("a", "Сумма."))->Where(Compare(QRName("a", "Сумма."), coEqual, QRName("a", "Фамилия."))));
  EXPECT_EQ(Failure([&] { Distil(mismatch.get()); }),
            "EError: В условии сравнения несовместимые типы \"INTEGER\"-\"STRING\"");

  // The bound 5 would fit the integer field; the refusal is caused by the other bound, a DATE
  // field.
  auto between = Built(
      RewriteDela()->Column(QRName("a", "Сумма."))->Where(Between(QRName("a", "Сумма."), QRName("a", "Дата."), Value(5))));
  EXPECT_EQ(Failure([&] { Distil(between.get()); }),
            "EError: В условии TPredicateBetween используются поля несовместимых типов: \"INTEGER\"-\"DATE\".");

  // A code comparison needs a field of type CODE. This message gives the native name a.FAM, unlike
  // the value conversion errors, which use the schema-level name.
  auto codeOnText = Built(
      RewriteDela()->Column(QRName("a", "Сумма."))->Where(CompareCode(QRName("a", "Фамилия."), ccoCodeAll, ValueCode("01"))));
  EXPECT_EQ(
      Failure([&] { Distil(codeOnText.get()); }),
      "EError: Поле a.FAM в условии TPredicateForCodeComparison должно иметь тип - \"CODE\", получен - \"STRING\"");

  auto codeRecId =
      Built(RewriteDela()->Column(QRName("a", "Сумма."))->Where(CompareCode(RecordId("a"), ccoCodeAll, ValueCode("01"))));
  EXPECT_EQ(Failure([&] { Distil(codeRecId.get()); }),
            "EError: В кодификаторном условии нельзя использовать RecordId или \"*\"");
}

// A value compared with or assigned to a field of a type that cannot hold it is refused
// with the field's name, whichever side of the comparison it is on.
TEST_F(DistilRewrite, ValuesTheFieldCannotHoldNameTheField) {
  // Shared by the first four rows: the wording must be the same whether the value stands right or
  // left of the field, as a bound or in a list.
  const char* const realInInteger = "EError: Значение \"2.5\" не может быть приведено к типу \"INTEGER\" поля a.Сумма.";
  const struct {
    const char* Name;
    std::function<ISqlObjectPtr()> Request;
    const char* Failure;
  } cases[] = {
      {"real right of an integer field",
       [] { return RewriteDela()->Column(QRName("a", "Сумма."))->Where(Compare(QRName("a", "Сумма."), coEqual, Value(2.5))); },
       realInInteger},
      {"real left of an integer field",
       [] { return RewriteDela()->Column(QRName("a", "Сумма."))->Where(Compare(Value(2.5), coLess, QRName("a", "Сумма."))); },
       realInInteger},
      {"real bound of BETWEEN",
       [] {
         // The lower bound 1 fits, so the refusal shows that the upper bound is checked as well.
         return RewriteDela()->Column(QRName("a", "Сумма."))->Where(Between(QRName("a", "Сумма."), Value(1), Value(2.5)));
       },
       realInInteger},
      {"real in an IN list",
       [] {
         // The first element is valid; the check has to go on through the list to reach 2.5.
         return RewriteDela()->Column(QRName("a", "Сумма."))->Where(QRName("a", "Сумма.")->In({Value(1), Value(2.5)}));
       },
       realInInteger},
      {"text that is no date",
       [] {
         // Text against a DATE field is not refused as such: "2020-01-01" is accepted in the Table
         // test. It fails only when it cannot be read as a date.
         return RewriteDela()->Column(QRName("a", "Сумма."))->Where(Compare(QRName("a", "Дата."), coEqual, Value("вчера")));
       },
       "EError: Значение \"вчера\" не может быть приведено к типу \"DATE\" поля a.Дата."},
      {"a parameter's value",
       [] {
         // The value is already a real number, not text, and the message additionally names the
         // parameter that carries it.
         return RewriteDela()
             ->Column(QRName("a", "Сумма."))
             ->Where(Compare(Parameter("p"), coGreat, QRName("a", "Сумма.")))
             ->Params(ParamIn("p", core::Variant(2.5)));
       },
       "EError: Значение \"2.5\" параметра \"p\" не может быть приведено к типу \"INTEGER\" поля a.Сумма."},
      {"an assigned value (the target is written without alias)",
       [] { return QueryUpdate("DELA")->SetR("Сумма.", Value(2.5)); },
       "EError: Значение \"2.5\" не может быть приведено к типу \"INTEGER\" поля Сумма."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto query = Built(c.Request());
    ASSERT_NE(query, nullptr);
    // A mismatch here is recorded without leaving the loop, so the remaining rows still run.
    EXPECT_EQ(Failure([&] { Distil(query.get()); }), c.Failure);
  }
  // Whole reals and integers that fit are taken.
  auto whole = Built(RewriteDela()->Column(QRName("a", "Сумма."))->Where(Compare(QRName("a", "Сумма."), coEqual, Value(3.0))));
  std::unique_ptr<TSqlQuery> result;
  EXPECT_EQ(Failure([&] { result = Distil(whole.get()); }), "<no exception>");
  // The real 3.0 is written as the integer 3, in the form of the field's type.
  if (result) { EXPECT_EQ(Sql(result.get()), "SELECT a.SUMMA FROM DELA a WHERE a.SUMMA=3"); }
}

namespace {

// A dialect whose full-text hook answers with a predicate of a kind distillation does not take.
class TOddFullTextDBSupport : public TSqliteDBSupport {
 public:
  // Ignores its arguments and returns an IS NULL predicate, which is a valid object but not an
  // answer to a full-text search. The caller receives ownership.
  std::unique_ptr<TPredicate> CreateFTSExpression(dataschema::TFullTextEngine, TPredicateFullTextSearch*,
                                                  TQueryParams*) const override {
    auto odd = std::make_unique<TPredicateIsNull>();
    odd->set_Expr(std::make_unique<TQualifiedField>("a", "FABULA"));
    return odd;
  }
};

}  // namespace

TEST_F(DistilRewrite, FullTextResultOfUnknownKindIsRefused) {
  // Static, so the object outlives the TDbcRec that is given its address.
  static const TOddFullTextDBSupport hooks;
  auto query = Built(RewriteDela()->Column(QRName("a", "Фамилия."))->Where(Contains(QRName("a", "Фабула."), Value("кража"))));
  // Calls DistilateQuery directly, since the substitute dialect has to be passed in through
  // TDbcRec.
  EXPECT_EQ(Failure([&] { DistilateQuery(query.get(), TDbcRec(schema_, &hooks, false)); }),
            "EError: В результате дистиляции предиката полнотекстового поиска получен результат неизвестного типа.");
}
