// Values, names, parameters, arithmetic, functions, EXTRACT and CASE.
#include "core/datetime.h"
#include "core/formatsettings.h"
#include "sqlmodel/exprutil_tags.h"
#include "support.h"

namespace parser_test {
namespace {

using namespace stmtree;
using stmtreeparser::cmForDesigner;
using stmtreeparser::cmForFinishing;

// The expression written out: fields as alias.name, values as their text, each
// argument place replaced by its child.
std::string Render(const TSqlObject* node) {
  if (auto* field = dynamic_cast<const TQualifiedField*>(node))
    return field->get_Alias().empty() ? field->get_FieldName() : field->get_Alias() + "." + field->get_FieldName();
  if (auto* value = dynamic_cast<const TValueConst*>(node)) return value->get_Value().AsString();
  if (auto* param = dynamic_cast<const TParamRef*>(node)) return ":" + param->get_ParameterName();
  auto* expr = dynamic_cast<const TExpression*>(node);
  if (!expr) return std::string("<") + node->ClassName() + ">";
  std::string text = expr->get_Expr(), out;
  auto children = expr->get_SubItems();
  size_t next = 0, pos = 0;
  for (size_t found; (found = text.find("??", pos)) != std::string::npos; pos = found + 2) {
    out += text.substr(pos, found - pos);
    out += next < children.size() ? Render(children[next++]) : "<missing>";
  }
  out += text.substr(pos);
  if (next != children.size()) out += "<extra children>";
  return out;
}

std::string Value(const std::string& fields) { return "{'kind': 'value', " + fields + "}"; }

class Values : public ParserTest {};

TEST_F(Values, TableOfValueKinds) {
  const core::TDateTime nul = core::SDateNulInDate;
  struct Case {
    std::string fields;
    std::unique_ptr<TValueConst> expected;
  };
  std::vector<Case> cases;
  cases.push_back({"'type': 'number', 'cnt': '42'", std::make_unique<TValueConst>(core::Variant(42), "INTEGER")});
  cases.push_back({"'type': 'NUMBER', 'cnt': '5000000000'",
                   std::make_unique<TValueConst>(core::Variant(5000000000LL), "LARGEINT")});
  cases.push_back({"'type': 'number', 'cnt': '-7'", std::make_unique<TValueConst>(core::Variant(-7), "INTEGER")});
  cases.push_back({"'type': 'number', 'cnt': '4.5'", std::make_unique<TValueConst>(core::Variant(4.5), "FLOAT")});
  cases.push_back({"'type': 'date', 'day': '1', 'month': '1', 'year': '1872'", TValueConst::CreateEmpty("DATE")});
  cases.push_back({"'type': 'date', 'day': '0', 'month': '1', 'year': '2020'", TValueConst::CreateEmpty("DATE")});
  cases.push_back({"'type': 'date', 'day': '30', 'month': '2', 'year': '2020'", TValueConst::CreateEmpty("DATE")});
  cases.push_back({"'type': 'date', 'day': 'x', 'month': '2', 'year': '2020'", TValueConst::CreateEmpty("DATE")});
  cases.push_back({"'type': 'date', 'day': '1', 'month': '13', 'year': '2020'", TValueConst::CreateEmpty("DATE")});
  cases.push_back({"'type': 'date', 'day': '31', 'month': '12', 'year': '2020'",
                   std::make_unique<TValueConst>(core::Variant::FromDateTime(core::EncodeDate(2020, 12, 31)), "DATE")});
  cases.push_back({"'type': 'time', 'hh': '0', 'mm': '0', 'ss': '0'", TValueConst::CreateEmpty("TIME")});
  cases.push_back({"'type': 'time', 'hh': '24', 'mm': '0', 'ss': '0'", TValueConst::CreateEmpty("TIME")});
  cases.push_back({"'type': 'time', 'hh': '10', 'mm': '30', 'ss': '0'",
                   std::make_unique<TValueConst>(
                       core::Variant::FromDateTime(core::CombineDateTime(nul, core::EncodeTime(10, 30, 0))), "TIME")});
  cases.push_back({"'type': 'datetime', 'day': '1', 'month': '1', 'year': '1872', 'hh': '0'",
                   TValueConst::CreateEmpty("DATETIME")});
  cases.push_back({"'type': 'datetime', 'day': '2', 'month': '3', 'year': '2021', 'hh': '4', 'mm': '5', 'ss': '6'",
                   std::make_unique<TValueConst>(core::Variant::FromDateTime(core::CombineDateTime(
                                                     core::EncodeDate(2021, 3, 2), core::EncodeTime(4, 5, 6))),
                                                 "DATETIME")});
  cases.push_back({"'type': 'boolean', 'cnt': 'true'", std::make_unique<TValueConst>(core::Variant(true), "BOOLEAN")});
  cases.push_back({"'type': 'boolean', 'cnt': 'yes'", std::make_unique<TValueConst>(core::Variant(false), "BOOLEAN")});
  cases.push_back({"'cnt': 'NULL'", TValueConst::CreateNull("UNKNOWN")});
  cases.push_back(
      {"'type': 'string', 'cnt': \"it's\"", std::make_unique<TValueConst>(core::Variant("it's"), "STRING")});
  // '' arrives with an empty "cnt", which the dict leaves out: still the empty string.
  cases.push_back({"'type': 'string', 'cnt': ''", std::make_unique<TValueConst>(core::Variant(""), "STRING")});
  cases.push_back({"'type': 'code', 'cnt': '0A1B'", TValueConst::CreateCode("0A1B")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    auto value = CompilePy(Value(c.fields));
    EXPECT_TRUE(SameTree(value.get(), c.expected.get()));
  }
  // A value given as a list reads its item 0.
  auto listed = CompilePy("[" + Value("'type': 'number', 'cnt': '1'") + "]");
  EXPECT_NE(As<TValueConst>(listed), nullptr);
}

TEST_F(Values, ErrorsOfNumbersAndTypes) {
  EXPECT_EQ(MessageOf<core::EWException>([] { CompilePy(Value("'type': 'number', 'cnt': '4,5'")); }),
            "Не удалось распознать формат числа \"4,5\"");
  EXPECT_EQ(MessageOf<core::EWException>([] { CompilePy(Value("'type': 'number', 'cnt': 'inf'")); }),
            "Не удалось распознать формат числа \"inf\"");
  EXPECT_EQ(MessageOf<core::EWException>([] { CompilePy(Value("'type': 'money', 'cnt': '1'")); }),
            "Неизвестный тип значения \"money\"");
  EXPECT_THROW(CompilePy(Value("'type': 'boolean'")), core::EContractFailed);
}

// The workstation's decimal separator decides how a floating-point number reads.
TEST_F(Values, CommaDecimalSeparator) {
  struct Restore {
    char saved = core::FormatSettings().DecimalSeparator;
    ~Restore() { core::FormatSettings().DecimalSeparator = saved; }
  } restore;
  core::FormatSettings().DecimalSeparator = ',';
  auto value = CompilePy(Value("'type': 'number', 'cnt': '4,5'"));
  auto expected = std::make_unique<TValueConst>(core::Variant(4.5), "FLOAT");
  EXPECT_TRUE(SameTree(value.get(), expected.get()));
  EXPECT_EQ(MessageOf<core::EWException>([] { CompilePy(Value("'type': 'number', 'cnt': '4.5'")); }),
            "Не удалось распознать формат числа \"4.5\"");
}

TEST_F(Values, EmptyStringAndDatesFromText) {
  auto empty = ParseExpr("''");
  ASSERT_NE(As<TValueConst>(empty), nullptr);
  EXPECT_EQ(As<TValueConst>(empty)->get_Value(), core::Variant(""));
  auto date = ParseExpr("DATE '01.01.1872'");
  EXPECT_TRUE(SameTree(date.get(), TValueConst::CreateEmpty("DATE").get()));
  auto date2 = ParseExpr("DATE '2020-12-31'");
  EXPECT_EQ(As<TValueConst>(date2)->get_Value().AsDateTime(), core::EncodeDate(2020, 12, 31));
}

class Names : public ParserTest {};

TEST_F(Names, QualifiedNamesSplitAsTheRequestLanguageWritesThem) {
  struct Case {
    const char* cnt;
    const char* alias;
    const char* name;
  } cases[] = {
      {"a.b", "a", "b"},        {"\"Al\".z", "\"Al\"", "z"},     {"abc", "", "abc"},
      {"\"ab.c", "", "\"ab.c"}, {"a.\"Поле 1\"", "a", "Поле 1"}, {"a.*", "a", "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cnt);
    auto node = CompilePy(std::string("{'kind': 'qname', 'cnt': '''") + c.cnt + "'''}");
    auto* field = As<TQualifiedRField>(node);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->get_Alias(), c.alias);
    EXPECT_EQ(field->get_FieldName(), c.name);
  }
  auto native = ParseExpr("`a.NAME`");
  ASSERT_NE(As<TQualifiedField>(native), nullptr);
  EXPECT_EQ(As<TQualifiedRField>(native), nullptr);
  EXPECT_EQ(As<TQualifiedField>(native)->get_Alias(), "a");
  EXPECT_EQ(As<TQualifiedField>(native)->get_FieldName(), "NAME");
  EXPECT_THROW(CompilePy("{'kind': 'qname', 'cnt': ''}"), core::EContractFailed);
}

TEST_F(Names, ParameterNeedsAQuery) {
  EXPECT_THROW(ParseExpr(":P"), core::EContractFailed);
  TSelect query;
  auto ref = CompilePy("{'kind': 'param', 'cnt': 'P'}", cmForFinishing, &query);
  auto again = CompilePy("[{'kind': 'param', 'cnt': 'p'}]", cmForFinishing, &query);
  ASSERT_NE(As<TParamRef>(ref), nullptr);
  EXPECT_EQ(As<TParamRef>(ref)->get_ParameterName(), "P");
  EXPECT_EQ(query.GetParams()->get_ItemCount(), 1);
  auto* param = dynamic_cast<TParamStatic*>(query.GetParams()->FindParam("P"));
  ASSERT_NE(param, nullptr);
  EXPECT_EQ(param->get_ParamType(), ptInput);
}

class Arithmetic : public ParserTest {};

TEST_F(Arithmetic, ParenthesesRuleOnCompilerShapes) {
  const std::string a = "{'kind': 'qname', 'cnt': 'a'}", b = "{'kind': 'qname', 'cnt': 'b'}",
                    c = "{'kind': 'qname', 'cnt': 'c'}";
  auto op = [](const char* o) { return std::string("{'kind': 'op_arithm', 'cnt': '") + o + "'}"; };
  auto mul = CompilePy("[{'kind': 'arithmetic_expr'}, [" + a + ", " + op("*") + ", [{'kind': 'arithmetic_node'}, [" +
                       b + ", " + op("+") + ", " + c + "]]]]");
  auto* expr = As<TExpression>(mul);
  ASSERT_NE(expr, nullptr);
  EXPECT_EQ(expr->get_Expr(), "??*(??)");
  EXPECT_EQ(expr->get_Attr(stmtreeparser::kArithmOperatorAttr).AsString(), "*");
  auto chain =
      CompilePy("[{'kind': 'arithmetic_expr'}, [" + a + ", " + op("-") + ", " + b + ", " + op("-") + ", " + c + "]]");
  EXPECT_EQ(As<TExpression>(chain)->get_Expr(), "??-??-??");
  EXPECT_EQ(As<TExpression>(chain)->get_ItemCount(), 3);
  auto single = CompilePy("[{'kind': 'arithmetic_expr'}, [" + a + "]]");
  EXPECT_NE(As<TQualifiedRField>(single), nullptr);  // a single operand comes back unchanged
}

TEST_F(Arithmetic, GroupingOfTextsSurvives) {
  struct Case {
    const char* text;
    const char* rendered;
  } cases[] = {
      {"a*(b+c)", "a*(b+c)"}, {"(a+b)*c", "(a+b)*c"}, {"(a-b)/c", "(a-b)/c"}, {"a-(b-c)", "a-(b-c)"},
      {"a-b-c", "a-b-c"},     {"a+b*c", "a+b*c"},     {"a/(b*c)", "a/(b*c)"}, {"a - -5", "a-(-5)"},
      {"-(a+b)", "-(a+b)"},   {"a || 'x'", "a||x"},   {"a * -b", "a*(-b)"},   {"2*(3+4)-1", "2*(3+4)-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto tree = ParseExpr(c.text);
    EXPECT_EQ(Render(tree.get()), c.rendered);
  }
}

class Functions : public ParserTest {};

TEST_F(Functions, TextsInBothModes) {
  struct Case {
    const char* text;
    TCompileMode mode;
    std::string expr;
    int children;
  } cases[] = {
      {"КОЛИЧЕСТВО(*)", cmForDesigner, "КОЛИЧЕСТВО(*)", 0},
      {"COUNT(*)", cmForFinishing, EXPR_Count("*"), 0},
      {"COUNT(*) OVER (PARTITION BY a.x ORDER BY a.y DESC)", cmForDesigner,
       "КОЛИЧЕСТВО(*) OVER( PARTITION BY ?? ORDER BY ?? desc)", 2},
      {"SUM(DISTINCT a.y)", cmForDesigner, "SUM(УНИКАЛЬНЫЙ ??)", 1},
      {"SUM(DISTINCT a.y)", cmForFinishing, "SUM(distinct ??)", 1},
      {"SUM(ВСЕ a.y)", cmForDesigner, "SUM(ВСЕ ??)", 1},
      {"SUM(ALL a.y)", cmForFinishing, "SUM(all ??)", 1},
      {"ROW_NUMBER() OVER (ORDER BY a.x)", cmForDesigner, "ROW_NUMBER() OVER( ORDER BY ?? asc)", 1},
      {"SUM(a.y) OVER (PARTITION BY a.x, a.z)", cmForDesigner, "SUM(??) OVER( PARTITION BY ??, ??)", 3},
      {"NVL(a.x, 0)", cmForFinishing, "NVL(??, ??)", 2},
      {"pkg.f()", cmForFinishing, "pkg.f()", 0},
      {"EXTRACT(YEAR FROM a.d)", cmForFinishing, "EXTRACT(YEAR FROM ??)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto tree = ParseExpr(c.text, c.mode);
    auto* expr = As<TExpression>(tree);
    ASSERT_NE(expr, nullptr);
    EXPECT_EQ(expr->get_Expr(), c.expr);
    EXPECT_EQ(expr->get_ItemCount(), c.children);
    EXPECT_EQ(expr->get_IsPureSql(), std::string(c.text).rfind("EXTRACT", 0) == 0);
  }
}

TEST_F(Functions, OverExpressionsAreCopiesInPlaceOrder) {
  auto tree = ParseExpr("SUM(a.y) OVER (PARTITION BY a.x ORDER BY a.z DESC)", cmForDesigner);
  EXPECT_EQ(Render(tree.get()), "SUM(a.y) OVER( PARTITION BY a.x ORDER BY a.z desc)");
}

TEST_F(Functions, CaseExpressions) {
  auto simple = ParseExpr("CASE a.x WHEN 1 THEN 'one' WHEN 2 THEN 'two' ELSE 'many' END");
  auto expected = std::make_unique<TCaseSimple>();
  expected->set_Case(std::make_unique<TQualifiedRField>("a", "x"));
  for (auto [when, then] : {std::pair{1, "one"}, std::pair{2, "two"}}) {
    auto branch = std::make_unique<TCaseSimpleWhenThen>();
    branch->set_When(std::make_unique<TValueConst>(core::Variant(when), "INTEGER"));
    branch->set_Then(std::make_unique<TValueConst>(core::Variant(then), "STRING"));
    expected->InsertItem(std::move(branch));
  }
  expected->set_Else(std::make_unique<TValueConst>(core::Variant("many"), "STRING"));
  EXPECT_TRUE(SameTree(simple.get(), expected.get()));

  auto search = ParseExpr("CASE WHEN a.x IS NULL THEN 0 END");
  auto* node = As<TCaseSearch>(search);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->GetEnumerator().size(), 1u);
  EXPECT_NE(dynamic_cast<TPredicateIsNull*>((*node->GetEnumerator().begin())->get_When()), nullptr);
  EXPECT_EQ(node->get_Else(), nullptr);
}

TEST_F(Functions, ScalarSubSelect) {
  auto tree = ParseExpr("(SELECT MAX(b.v) FROM U b)");
  auto* scalar = As<TScalar>(tree);
  ASSERT_NE(scalar, nullptr);
  ASSERT_NE(scalar->get_Select(), nullptr);
  EXPECT_EQ(Render(scalar->get_Select()->GetColumns()->get_Columns(0)->get_ColExpr()), "MAX(b.v)");
}

}  // namespace
}  // namespace parser_test
