/*
 * Builds small select trees and checks how the parameters scattered over them end up in one list
 * at the top select, and how that list is compared, merged, named and filled.
 * BuildQueryParamsClause is tested first on whole trees, then the helpers for comparing, replacing
 * values, extracting names and reading values are called directly. SetupParameters closes the set
 * by copying values from one parameter list into another. The fixture calls InitExprUtils before a
 * test body runs, and the tests keep raw pointers into trees whose nodes are owned by the select.
 */
#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "dataschema/recid.h"
#include "exprutil/exprutil_init.h"
#include "sqlmodel/exprutil_paramcompare.h"
#include "sqlmodel/exprutil_params.h"
#include "sqlmodel/stmtree.h"

namespace stmtree {

// A parameter class without a comparator of its own.
class TExprutilTestParam : public TParamStatic {
  STMTREE_CLASS()
 public:
  using TParamStatic::TParamStatic;
};
// The class name registered here shows up in expected messages, such as "TExprutilTestParam: Z",
// so renaming the class means changing those texts too.
STMTREE_DEFINE_CLASS(TExprutilTestParam, TParamStatic)

namespace {

using core::Variant;

// An empty type is not set at all, and an Empty or Null value is skipped, so Variant() and
// Variant::Null() produce the same parameter. A test that needs a truly Empty value has to call
// SetEmpty afterwards.
std::unique_ptr<TParamStatic> Param(const std::string& name, const Variant& value, const std::string& type) {
  auto p = std::make_unique<TParamStatic>(name);
  if (!type.empty()) p->set_ValueType(type);
  if (!value.IsEmptyOrNull()) p->set_Value(value);  // the default value is Null
  return p;
}

// Gives the serialized form that SetRecId takes. The values are the parts of one record id, so {7,
// "k"} is a single id with two parts.
std::string RecIdText(std::vector<Variant> values) {
  return dataschema::TRecIdValueWrapper(std::move(values)).Serialized();
}

// SELECT <columns> FROM T [, sub-select S]
struct SelectBuilder {
  std::unique_ptr<TSelect> select = std::make_unique<TSelect>();
  // Table T takes position 0 of the FROM section, so a sub-select added later is reached with
  // get_From(1).
  SelectBuilder() { select->NewFrom()->AddTable("T", "T", nullptr); }
  TSelect* operator->() { return select.get(); }
  void Column(std::unique_ptr<TColumnExpression> expr) {
    // Calling NewColumns repeatedly relies on it handing back the section that already exists. The
    // alias comes from the current count, so the first two columns are named C0 and C1.
    select->NewColumns()->AddColumn(std::move(expr), "C" + std::to_string(select->NewColumns()->get_ItemCount()));
  }
};

// Keeps the order of enumeration, so comparing the result with a vector checks the order of the
// list as well as its content.
std::vector<std::string> NamesOf(const TQueryParams* list) {
  std::vector<std::string> names;
  for (TQueryParam* p : list->GetEnumerator()) names.push_back(p->get_ParameterName());
  return names;
}

class ExprutilParams : public ::testing::Test {
 protected:
  // GoogleTest runs this before each test of the fixture, so InitExprUtils has to tolerate being
  // called again in the same process.
  void SetUp() override { InitExprUtils(); }
};

// A is used in the top select but declared in the sub-select, while B is declared at the top. Both
// must end up in the top list, sorted by name although B was there first.
TEST_F(ExprutilParams, OneListAtTheTopInKeyOrder) {
  SelectBuilder sub;
  sub.Column(std::make_unique<TQualifiedField>("T", "F"));
  sub->NewParams()->AddQueryParam("A", Variant(1), "INTEGER", ptInput);
  SelectBuilder top;
  top->GetFrom()->AddQuery(std::move(sub.select), "S", nullptr);
  top.Column(std::make_unique<TExpression>(":A + 1", true));
  top->NewParams()->AddQueryParam("B", Variant("b"), "STRING", ptInput);
  // The sub-select was moved into the tree, so sub.select is null by now and the node must be
  // fetched from its new owner.
  TSelect* inner = top->GetFrom()->get_From(1)->get_TableExpr()->get_Select();

  BuildQueryParamsClause(top.select.get());

  TQueryParams* list = top->GetParams();
  EXPECT_EQ(NamesOf(list), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(static_cast<TParamStatic*>(list->FindParam("A"))->get_Value(), Variant(1));
  // The inner section has to be gone altogether; an empty one left behind would still be found by
  // TryGetParams.
  TQueryParams* innerList = nullptr;
  EXPECT_FALSE(inner->TryGetParams(innerList));
  // The list is expected as the last child of the select, after the columns and the FROM section.
  EXPECT_EQ(top->get_SubItems().back(), list);
  // A null statement is accepted and must not throw.
  BuildQueryParamsClause(nullptr);
}

// The top select declares p1 and the sub-select P1, which count as one name because case is
// ignored. The spelling of the top declaration survives. Equal values merge, 5 and 5.0 included,
// and a Null on either side gives way to the other value; 5 against 6 is refused.
TEST_F(ExprutilParams, SameNamedDeclarationsMergeOrAreRefused) {
  struct Case {
    Variant first, second;
    std::string error;  // empty: merged
    Variant merged;
  } cases[] = {
      {Variant(5), Variant(5), "", Variant(5)},
      {Variant(5), Variant(5.0), "", Variant(5)},
      {Variant::Null(), Variant(7), "", Variant(7)},
      {Variant(7), Variant::Null(), "", Variant(7)},
      {Variant(5), Variant(6), "Ошибка при формировании раздела параметров: различные значения для параметра \"p1\"",
       Variant()},
  };
  for (const auto& c : cases) {
    SelectBuilder sub;
    sub.Column(std::make_unique<TExpression>(":P1", true));
    // A Null side is declared without a type, so the INTEGER expected after the merge must come
    // from the side with the value. For Null and 7, p1 starts with neither and takes both from P1.
    sub->NewParams()->AddQueryParam(Param("P1", c.second, c.second.IsNull() ? "" : "INTEGER"));
    SelectBuilder top;
    top->GetFrom()->AddQuery(std::move(sub.select), "S", nullptr);
    top->NewParams()->AddQueryParam(Param("p1", c.first, c.first.IsNull() ? "" : "INTEGER"));
    if (c.error.empty()) {
      BuildQueryParamsClause(top.select.get());
      TQueryParams* list = top->GetParams();
      ASSERT_EQ(list->get_ItemCount(), 1);
      auto* p = static_cast<TParamStatic*>(list->get_FirstSubItem());
      EXPECT_EQ(p->get_ParameterName(), "p1");
      EXPECT_EQ(p->get_Value(), c.merged) << c.first.DebugString() << " " << c.second.DebugString();
      EXPECT_EQ(p->get_ValueType(), "INTEGER");
    } else {
      // The clone is taken before the call so that a refused merge can be shown to leave the whole
      // tree unchanged.
      auto before = top->GetClone();
      try {
        BuildQueryParamsClause(top.select.get());
        ADD_FAILURE() << "no exception";
      } catch (const EStmtree& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
      EXPECT_TRUE(SqlObjectsEqual(top.select.get(), before.get()));
    }
  }
}

// Parameters with values placed directly in columns or conditions move to the list, and a
// reference takes their place. An empty name and a name of blanks both count as nameless and get a
// generated one.
TEST_F(ExprutilParams, InlineValuesBecomeReferencesWithTechnicalNames) {
  SelectBuilder top;
  // This declared name occupies number 0, so the generated names have to continue with 1 instead
  // of colliding with it.
  top->NewParams()->AddQueryParam("TP_29JUTPR8W_0", Variant(0), "INTEGER", ptInput);
  top.Column(Param("", Variant(10), "INTEGER"));
  top.Column(Param("  ", Variant("x"), "STRING"));
  top.Column(Param("", Variant(30), "INTEGER"));
  auto named = Param("N", Variant(4), "INTEGER");
  named->set_Id("role");
  // AddCondition takes ownership of the comparison, so the node is looked up again in the tree
  // before its operands are set.
  auto* cmp =
      top->NewWhere()->AddCondition(std::make_unique<TPredicateComparison>(coEqual))->FindFirst<TPredicateComparison>();
  cmp->set_Left(std::make_unique<TQualifiedField>("T", "F"));
  cmp->set_Right(std::move(named));

  BuildQueryParamsClause(top.select.get());

  TQueryParams* list = top->GetParams();
  // N was met last but sorts before the generated names.
  EXPECT_EQ(NamesOf(list),
            (std::vector<std::string>{"N", "TP_29JUTPR8W_0", "TP_29JUTPR8W_1", "TP_29JUTPR8W_2", "TP_29JUTPR8W_3"}));
  const char* refs[] = {"TP_29JUTPR8W_1", "TP_29JUTPR8W_2", "TP_29JUTPR8W_3"};
  const Variant values[] = {Variant(10), Variant("x"), Variant(30)};
  // Numbers follow the column order: column 0 with 10 becomes number 1, column 1 with "x" number
  // 2, and column 2 with 30 number 3.
  for (int i = 0; i < 3; ++i) {
    auto* ref = dynamic_cast<TParamRef*>(top->GetColumns()->get_Columns(i)->get_ColExpr());
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->get_ParameterName(), refs[i]);
    EXPECT_EQ(static_cast<TParamStatic*>(list->FindParam(refs[i]))->get_Value(), values[i]);
  }
  auto* right = dynamic_cast<TParamRef*>(cmp->get_Right());
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right->get_ParameterName(), "N");
  // The reference must carry the Id of the place it fills, not the "role" given to the parameter
  // earlier, since the comparison finds its operands by that Id.
  EXPECT_EQ(right->get_Id(), "COMPARISON_RIGHT");
}

TEST_F(ExprutilParams, RefusalsLeaveTheStatementAsItWas) {
  SelectBuilder top;
  // The nameless value stands before the conflict, so a rewrite that stopped halfway would leave a
  // reference here and fail the comparison with the clone.
  top.Column(Param("", Variant(10), "INTEGER"));
  top.Column(Param("X", Variant(1), "INTEGER"));
  top.Column(Param("x", Variant(2), "INTEGER"));  // conflicts with the other inline X
  auto before = top->GetClone();
  EXPECT_THROW(BuildQueryParamsClause(top.select.get()), EStmtree);
  EXPECT_TRUE(SqlObjectsEqual(top.select.get(), before.get()));

  SelectBuilder undeclared;
  undeclared.Column(Param("", Variant(10), "INTEGER"));
  // MISSING is declared nowhere, and an undeclared name breaks the contract, unlike conflicting
  // values, which raise EStmtree.
  undeclared.Column(std::make_unique<TExpression>("F = :MISSING", true));
  auto undeclaredBefore = undeclared->GetClone();
  EXPECT_THROW(BuildQueryParamsClause(undeclared.select.get()), core::EContractFailed);
  EXPECT_TRUE(SqlObjectsEqual(undeclared.select.get(), undeclaredBefore.get()));

  SelectBuilder subclass;
  // One parameter is enough for the refusal: no second Z is needed for the lack of a comparator to
  // be noticed.
  subclass.Column(std::make_unique<TExprutilTestParam>("Z"));
  try {
    BuildQueryParamsClause(subclass.select.get());
    ADD_FAILURE() << "no exception";
  } catch (const core::EContractFailed& e) {
    EXPECT_STREQ(e.what(), "TExprutilTestParam: Z");
  }
}

// The table covers record ids against each other, against constants in both orders, and against
// Null, which is compatible. Names differing only in case appear once in the message, while
// different names are both listed, as in "A, B".
TEST_F(ExprutilParams, ComparatorOfDeclaredParameters) {
  const std::string id1 = RecIdText({Variant(1)}), id2 = RecIdText({Variant(2)});
  auto rec = [](const std::string& name, const std::string& id) {
    auto p = std::make_unique<TParamStatic>(name);
    p->SetRecId(id);
    return p;
  };
  struct Case {
    std::unique_ptr<TParamStatic> p1, p2;
    std::string error;
  };
  Case cases[] = {
      {rec("ID", id1), rec("id", id1), ""},
      {rec("ID", id1), rec("id", id2), "несовместимые recid-параметры (\"ID\")."},
      {rec("ID", id1), Param("ID", Variant(1), "INTEGER"),
       "несовместимые значения (recid и константа) для параметра \"ID\""},
      {Param("ID", Variant(1), "INTEGER"), rec("ID", id1),
       "несовместимые значения (recid и константа) для параметра \"ID\""},
      {rec("ID", id1), Param("ID", Variant::Null(), ""), ""},
      {Param("A", Variant("x"), "STRING"), Param("B", Variant("y"), "STRING"),
       "различные значения для параметра \"A, B\""},
      {Param("A", Variant("x"), "STRING"), std::make_unique<TExprutilTestParam>("a"),
       "несовместимые параметры \"A\": TParamStatic-TExprutilTestParam"},
  };
  for (auto& c : cases) {
    // The old text shows that a successful comparison clears the error string instead of leaving
    // it alone.
    std::string error = "stale";
    EXPECT_EQ(QueryParam_IsCompatibleWith(c.p1.get(), c.p2.get(), error), c.error.empty()) << c.error;
    EXPECT_EQ(error, c.error);
  }
  auto p = Param("A", Variant(1), "INTEGER");
  std::string error;
  // Comparing a parameter with itself is a caller's mistake, not a trivially compatible pair.
  EXPECT_THROW(QueryParam_IsCompatibleWith(p.get(), p.get(), error), core::EContractFailed);
  // As the first argument the class without a comparator throws, whereas as the second, in the
  // last row above, it only yields false and a message. The first argument therefore decides which
  // comparator runs.
  TExprutilTestParam unregistered("U");
  EXPECT_THROW(QueryParam_IsCompatibleWith(&unregistered, p.get(), error), core::EContractFailed);
}

// The steps share one target and depend on their order. They show a ranking in which Empty gives
// way to Null, Null to a value, and a value to a record id, but not the other way round.
TEST_F(ExprutilParams, ReplaceValueCarriesWhatTheTargetLacks) {
  auto target = Param("A", Variant(), "");
  // Param leaves the value Null, so Empty has to be set explicitly for the first step to mean
  // anything.
  target->SetEmpty("");
  target->set_ParamType(ptUnknown);
  auto nullSource = Param("A", Variant::Null(), "DATE");
  nullSource->set_ParamType(ptOutput);
  QueryParam_ReplaceValueIfNeedWith(target.get(), nullSource.get());
  EXPECT_TRUE(target->IsNull());  // Null wins over Empty
  EXPECT_EQ(target->get_ValueType(), "DATE");
  EXPECT_EQ(target->get_ParamType(), ptOutput);
  // The first source made the direction output; it is set back to unknown so that the next source
  // does not meet a conflicting one.
  target->set_ParamType(ptUnknown);

  QueryParam_ReplaceValueIfNeedWith(target.get(), Param("A", Variant(3.5), "FLOAT").get());
  EXPECT_EQ(target->get_Value(), Variant(3.5));
  EXPECT_EQ(target->get_ValueType(), "FLOAT");
  QueryParam_ReplaceValueIfNeedWith(target.get(), Param("A", Variant(9.0), "FLOAT").get());
  EXPECT_EQ(target->get_Value(), Variant(3.5));  // a value already there stays

  auto recSource = std::make_unique<TParamStatic>("A");
  recSource->SetRecId(RecIdText({Variant(4)}));
  // Unlike the plain 9.0 above, a record id does displace the 3.5 already there.
  QueryParam_ReplaceValueIfNeedWith(target.get(), recSource.get());
  ASSERT_TRUE(target->IsRecId());
  EXPECT_EQ(target->GetRecId(), RecIdText({Variant(4)}));
  QueryParam_ReplaceValueIfNeedWith(target.get(), Param("A", Variant(1), "INTEGER").get());
  EXPECT_EQ(target->GetRecId(), RecIdText({Variant(4)}));

  auto input = Param("A", Variant(1), "INTEGER");
  // Two known directions that differ, input and output, cannot be reconciled, so the call throws.
  EXPECT_THROW(QueryParam_ReplaceValueIfNeedWith(input.get(), std::make_unique<TParamStatic>("A", ptOutput).get()),
               core::EWException);
}

// With true, the names used in the tree come in order of first use and with the spelling used
// there. With false, the declared ones join in, sorted without regard to case, and b keeps its
// declared spelling. Nameless values and the ":no" inside a literal are skipped in both.
TEST_F(ExprutilParams, ExtractNamesAndTechnicalNames) {
  SelectBuilder top;
  top->NewParams()->AddQueryParam("Unused", ptInput);
  top->GetParams()->AddQueryParam("b", ptInput);
  top->GetParams()->AddQueryParam("ID", ptInput);
  top->GetParams()->AddQueryParam("TP_29JUTPR8W_0", ptInput);
  top.Column(std::make_unique<TExpression>(":a + :B + '...:no'", true));
  top.Column(std::make_unique<TParamRef>("c"));
  top.Column(Param("", Variant(1), "INTEGER"));
  EXPECT_EQ(ExtractParamNames(top.select.get(), true), (std::vector<std::string>{"a", "B", "c"}));
  EXPECT_EQ(ExtractParamNamesArr(top.select.get(), false),
            (std::vector<std::string>{"a", "b", "c", "ID", "TP_29JUTPR8W_0", "Unused"}));

  auto* column = top->GetColumns()->get_Columns(0);
  // The 4 matches the number of declared parameters, not the highest generated number plus one,
  // which would be 1. The search starts at a column and still finds the list of its select.
  // Repeated calls give the same number, so asking for a name does not reserve it.
  EXPECT_EQ(GetNextTechParamName(column, "ID"), "ID_29JUTPR8W_4");
  EXPECT_EQ(GetNextTechParamName(column, "ID_"), "ID_29JUTPR8W_4");
  EXPECT_EQ(GetNextTechParamName(column, ""), "TP_29JUTPR8W_4");
  SelectBuilder bare;
  EXPECT_EQ(GetNextTechParamName(bare.select.get(), "X"), "X_29JUTPR8W_0");

  // Being nameless is not enough: a reference without a name is not technical, but a value without
  // one is.
  TParamRef nameless("");
  EXPECT_FALSE(IsTechParam(&nameless));
  EXPECT_TRUE(IsTechParam(Param(" ", Variant(1), "INTEGER").get()));
  EXPECT_FALSE(IsTechParam(Param("N", Variant(1), "INTEGER").get()));
  EXPECT_THROW(IsTechParam(nullptr), core::EContractFailed);
}

TEST_F(ExprutilParams, GetParamValueReadsValuesAndReferences) {
  SelectBuilder top;
  top->NewParams()->AddQueryParam("D", Variant(42), "INTEGER", ptInput);
  // The reference has to sit inside the select, because its declaration is looked up from there;
  // "d" finds "D" regardless of case.
  auto* ref = top->NewColumns()->AddColumn(std::make_unique<TParamRef>("d"), "R")->get_Columns(0)->get_ColExpr();
  dataschema::TFieldValue v;
  GetParamValue(ref, v);
  EXPECT_EQ(v.TypeId(), "INTEGER");
  EXPECT_EQ(v.AsVariant(), Variant(42));
  GetParamValue(top->GetParams()->FindParam("D"), v);
  EXPECT_EQ(v.AsVariant(), Variant(42));

  TParamRef lonely("Q");
  EXPECT_THROW(GetParamValue(&lonely, v), core::EWException);
  // The failed call must not leave the earlier 42 in the output, so the type is expected to be
  // reset.
  EXPECT_EQ(v.TypeId(), "UNKNOWN");
  TQualifiedField field("T", "F");
  EXPECT_THROW(GetParamValue(&field, v), core::EContractFailed);
}

// Source values reach the target by name, ignoring case. A record id is split over numbered
// parameters and a code over suffixed ones, unless the target has a parameter of the plain name.
TEST_F(ExprutilParams, SetupParametersExpandsRecordIdsAndCodes) {
  TQueryParams source;
  source.AddQueryParam("S", Variant("s"), "STRING", ptInput);
  source.AddQueryParam(std::make_unique<TParamStatic>("ID"));
  static_cast<TParamStatic*>(source.FindParam("ID"))->SetRecId(RecIdText({Variant(7), Variant("k")}));
  source.AddQueryParam("C", dataschema::TCodeValue::FromHex("0A1B").AsVariant(), "CODE", ptInput);

  TQueryParams target;
  target.AddQueryParam("s", ptInput);
  // Declared as output on purpose: the check below expects the direction to become input along
  // with the value.
  target.AddQueryParam("ID_29JUTPR8W_0", ptOutput);
  target.AddQueryParam("id_29jutpr8w_1", ptOutput);
  for (const char* suffix : {"_$_ROOT", "_$_LO", "_$_HI", "_$_LEVEL", "_$_CSB1", "_$_CSB2"})
    target.AddQueryParam(std::string("C") + suffix, ptInput);

  SetupParameters(&source, &target);

  auto value = [&](const std::string& name) { return static_cast<TParamStatic*>(target.FindParam(name))->get_Value(); };
  EXPECT_EQ(value("s"), Variant("s"));
  EXPECT_EQ(value("ID_29JUTPR8W_0"), Variant(7));
  EXPECT_EQ(value("id_29jutpr8w_1"), Variant("k"));
  EXPECT_EQ(static_cast<TParamStatic*>(target.FindParam("ID_29JUTPR8W_0"))->get_ParamType(), ptInput);
  EXPECT_EQ(value("C_$_ROOT"), dataschema::TCodeValue::FromHex("0A1B").AsVariant());
  // The bounds are the code with one more byte, 01 for LO and FF for HI, so 0A1B gives 0A1B01 and
  // 0A1BFF. LEVEL is 2 for this two-byte code.
  EXPECT_EQ(value("C_$_LO"), dataschema::TCodeValue::FromHex("0A1B01").AsVariant());
  EXPECT_EQ(value("C_$_HI"), dataschema::TCodeValue::FromHex("0A1BFF").AsVariant());
  EXPECT_EQ(value("C_$_LEVEL"), Variant(2));
  EXPECT_EQ(value("C_$_CSB1"), Variant(3));
  EXPECT_EQ(value("C_$_CSB2"), Variant(252));

  // A record id with a parameter of its own name goes there whole.
  TQueryParams whole;
  whole.AddQueryParam("ID", ptInput);
  whole.AddQueryParam("s", ptInput);
  whole.AddQueryParam("C", ptInput);
  SetupParameters(&source, &whole);
  EXPECT_EQ(static_cast<TParamStatic*>(whole.FindParam("ID"))->GetRecId(), RecIdText({Variant(7), Variant("k")}));
  EXPECT_EQ(static_cast<TParamStatic*>(whole.FindParam("C"))->get_ValueType(), "CODE");

  TQueryParams short1;
  // The record id has two parts but the target offers a place for part 0 only, so the call must
  // fail rather than drop "k". S is present to keep the missing-name error below from being the
  // cause.
  short1.AddQueryParam("ID_29JUTPR8W_0", ptInput);
  short1.AddQueryParam("S", ptInput);
  EXPECT_THROW(SetupParameters(&source, &short1), core::EContractFailed);

  // An ordinary parameter without a counterpart is reported by name as EWException, not as a
  // contract failure.
  TQueryParams missing;
  try {
    SetupParameters(&source, &missing);
    ADD_FAILURE() << "no exception";
  } catch (const core::EWException& e) {
    EXPECT_STREQ(e.what(), "Параметр S не найден");
  }
}

}  // namespace
}  // namespace stmtree
