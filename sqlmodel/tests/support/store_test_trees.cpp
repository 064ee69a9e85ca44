/*
 * Builds query trees node by node, without parsing SQL, and collects the class names found in
 * them. MakeEveryClassTrees puts one large cursor next to a procedure call, the three
 * data-changing statements and a transaction command, while MakeSmallCursor gives a short query
 * for tests that need no coverage. Parts are made first and then moved into their parent, so each
 * finished tree is owned by its root. ClassNamesOf walks the trees, which lets a test compare what
 * they hold with the classes it expects. The suite hooks set up the stored form before a suite's
 * first test and release it after the last.
 */
#include "support/store_test_trees.h"

#include "dataschema/recid.h"
#include "sqlmodel/store_factory.h"

namespace store_test {

using namespace stmtree;
using core::Variant;

// Each initialization needs its matching finalization in TearDownTestSuite, since the registration
// is counted.
void StoreTest::SetUpTestSuite() { InitializeStoredForm(); }
void StoreTest::TearDownTestSuite() { FinalizeStoredForm(); }

namespace {

// The long long keeps the Variant a 64-bit integer, whatever literal the caller writes.
std::unique_ptr<TValueConst> Int(long long v) { return std::make_unique<TValueConst>(Variant(v), "INTEGER"); }
std::unique_ptr<TValueConst> Str(const std::string& v) { return std::make_unique<TValueConst>(Variant(v), "STRING"); }
std::unique_ptr<TQualifiedField> Field(const std::string& alias, const std::string& name) {
  return std::make_unique<TQualifiedField>(alias, name);
}

// SELECT <expr> FROM <table> <alias>
std::unique_ptr<TSelect> SimpleSelect(const std::string& table, const std::string& alias) {
  auto select = std::make_unique<TSelect>();
  select->NewColumns()->AddColumn(Field(alias, "ID"), "ID");
  select->NewFrom()->AddTable(table, alias, nullptr);
  return select;
}

// Takes the operator first and then the operands in reading order: Compare(coLess, a, b) stands
// for a < b.
std::unique_ptr<TPredicateComparison> Compare(TComparisonOperation op, std::unique_ptr<TColumnExpression> left,
                                              std::unique_ptr<TColumnExpression> right) {
  auto p = std::make_unique<TPredicateComparison>(op);
  p->set_Left(std::move(left));
  p->set_Right(std::move(right));
  return p;
}

// Gives the statement parts distinct, mostly non-default values, so that a field lost or swapped
// in the stored form changes the result. When a node class or a stored field is added, extend this
// tree or MakeEveryClassTrees, or the new part goes unexercised.
std::unique_ptr<TCursorSpecification> MakeCursorWithEverySelectPart() {
  auto cursor = std::make_unique<TCursorSpecification>();
  cursor->set_Id("ROOT");
  // Above 2147483647, the largest signed 32-bit value, but still within unsigned 32 bits, so a
  // signed conversion on the way would show.
  cursor->set_FetchFirst(4000000000u);

  TQueryParams* params = cursor->NewParams();
  // The parameters vary both the value type and the direction: input, input-output, output, result
  // and unknown are all used.
  params->AddQueryParam("P_INT", Variant(42LL), "INTEGER", ptInput);
  params->AddQueryParam("P_CODE", TValueConst::CreateCode("0A1B00"), ptInputOutput);
  params->AddQueryParam("P_NULL", ptOutput);  // Null of type "UNKNOWN"
  params->AddQueryParam("P_EMPTY", "DATE", ptResult);
  // Built as a node of its own because the record id is set through SetRecId before the parameter
  // joins the list.
  auto recId = std::make_unique<TParamStatic>("P_RECID", ptUnknown);
  // The second key part contains a slash and a semicolon, so characters that may also serve as
  // separators occur inside a value.
  recId->SetRecId(dataschema::TRecIdValueWrapper({Variant(7LL), Variant("a/b;c")}).Serialized());
  params->AddQueryParam(std::move(recId));
  // Combines non-ASCII letters with the same two punctuation characters and spaces.
  params->AddQueryParam("P_TEXT", Variant("текст / с ; разделителями"), "STRING", ptInput);
  // The fraction .5 is half a day, so the time part is lost if only the date is kept.
  params->AddQueryParam("P_DATE", Variant::FromDateTime(45000.5), "DATETIME", ptInput);
  // 0.1 has no exact binary form, so it comes back equal only if enough digits are written.
  params->AddQueryParam("P_FLOAT", Variant(0.1), "FLOAT", ptInput);
  // Close to the 64-bit lower limit of -9223372036854775808, so it does not fit a narrower
  // integer.
  params->AddQueryParam("P_BIG", Variant(-9000000000000000000LL), "LARGEINT", ptInput);
  params->AddQueryParam("P_BOOL", Variant(true), "BOOLEAN", ptInput);

  TSelect* select = cursor->NewSelect();
  select->set_Id("MAIN");
  select->set_Distinct(true);
  select->set_IsRawTableAliases(true);
  select->set_Hint("/*+ FIRST_ROWS(10) */");

  // WITH cte (A, B) AS (SELECT ...) CYCLE A SET ... TO ... DEFAULT ... USING ...
  auto cte = std::make_unique<TCommonTableExpression>();
  cte->SetAlias("cte")->SetColumns({"A", "B"});
  cte->set_Select(SimpleSelect("S.T2", "x"));
  auto cycle = std::make_unique<TCTECycleClause>();
  cycle->SetColumns({"A"})->Set(" IS_CYCLE")->To("'Y'")->Default("'N'")->Using("PATH");
  cte->set_Cycle(std::move(cycle));
  select->NewWith()->InsertItem(std::move(cte));

  TSelectedColumnsContainer* columns = select->NewColumns();
  columns->AddColumn(Field("t", "F1"), "c1");
  columns->AddColumn(std::make_unique<TQualifiedRField>("t", "ПОЛЕ"), "c2");
  {
    auto e = std::make_unique<TExpression>(
        "upper(?"
        "?) || ?"
        "?",
        false);
    e->InsertItem(std::make_unique<TParamRef>("P_TEXT"));
    e->InsertItem(Str("x"));
    columns->AddColumn(std::move(e), "c3");
  }
  {
    auto c = std::make_unique<TCaseSimple>();
    c->set_Case(Field("t", "K"));
    auto wt = std::make_unique<TCaseSimpleWhenThen>();
    wt->set_When(Int(1));
    wt->set_Then(Str("one"));
    c->InsertItem(std::move(wt));
    // The ELSE branch holds a null that still carries a type; the searched CASE below has no ELSE
    // at all.
    c->set_Else(TValueConst::CreateNull("STRING"));
    columns->AddColumn(std::move(c), "c4");
  }
  {
    auto c = std::make_unique<TCaseSearch>();
    auto wt = std::make_unique<TCaseSearchWhenThen>();
    auto isNull = std::make_unique<TPredicateIsNull>(true, "hint");
    isNull->set_Expr(Field("t", "F2"));
    isNull->set_IsRaw(true);
    wt->set_When(std::move(isNull));
    wt->set_Then(TValueConst::CreateCode("FF"));
    c->InsertItem(std::move(wt));
    columns->AddColumn(std::move(c), "c5");
  }
  {
    auto scalar = std::make_unique<TScalar>();
    scalar->set_Select(SimpleSelect("T3", "s"));
    columns->AddColumn(std::move(scalar), "c6");
  }
  // The setter is chained on a raw pointer, so the unique_ptr takes ownership only of what the
  // setter returns.
  columns->AddColumn(std::unique_ptr<TColumnExpression>((new TOraFTSMarker())->SetSortByScore(true)), "c7");
  columns->AddColumn(std::make_unique<TOraFTSRange>("score(1)", true), "c8");
  columns->AddColumn(std::make_unique<TExpression>("#B2EX505KE#NOW#ACW4SN50U##BRXPHD63Y#", false), "c9");

  TFromContainer* from = select->NewFrom();
  from->AddTable("S.T1", "t", nullptr);
  from->get_From(0)->set_IsRaw(true);
  {
    // The first FROM item has no join; the join belongs to the second item, and its ON condition
    // links that item's alias q back to t.
    auto join = std::make_unique<TJoin>(jtFullOuter);
    join->set_JoinOn(Compare(coEqual, Field("q", "ID"), Field("t", "ID")));
    from->AddQuery(SimpleSelect("T4", "y"), "q", std::move(join));
  }

  // One group collects the remaining predicate kinds. The conditions need not make sense together,
  // as the tree is there for its structure and not for its result.
  auto where = std::make_unique<TConditions>(boOr, true, "where-hint");
  where->AddCondition(Compare(coGreatEqual, Field("t", "N"), std::make_unique<TParamRef>("P_INT")));
  {
    auto between = std::make_unique<TPredicateBetween>(true, "");
    between->set_Expr(Field("t", "N"));
    between->set_Left(Int(1));
    between->set_Right(Int(10));
    where->AddCondition(std::move(between));
  }
  {
    auto code = std::make_unique<TPredicateForCodeComparison>(ccoRootLeaf);
    code->set_Field(Field("t", "CODE"));
    code->set_CodeValue(TValueConst::CreateCode("0102"));
    where->AddCondition(std::move(code));
  }
  {
    // The C++ literal is a single backslash character, used as the escape character of LIKE.
    auto like = std::make_unique<TPredicateLike>("\\", true, "like-hint");
    like->set_Left(Field("t", "NAME"));
    like->set_Right(Str("A%"));
    where->AddCondition(std::move(like));
  }
  {
    auto re = std::make_unique<TPredicate_RegExpMatch>();
    re->set_CaseSensitive(false);
    re->set_PointAsCRLF(true);
    re->set_MultiLine(true);
    re->set_Left(Field("t", "NAME"));
    re->set_Right(Str("^a.*$"));
    where->AddCondition(std::move(re));
  }
  {
    auto fts = std::make_unique<TPredicateFullTextSearch>();
    fts->set_SortByResult(true);
    fts->set_Left(Field("t", "TEXT"));
    fts->set_Right(Str("слово"));
    where->AddCondition(std::move(fts));
  }
  {
    // Here the tested expression goes to set_Expr and TupleAdd supplies the list values 1 and 2.
    auto in = std::make_unique<TPredicateInTuple>(false, "");
    in->set_Expr(Field("t", "N"));
    in->TupleAdd(Int(1));
    in->TupleAdd(Int(2));
    where->AddCondition(std::move(in));
  }
  {
    // In this class TupleAdd supplies the left side instead, and the values come from the
    // subquery.
    auto in = std::make_unique<TPredicateInQuery>(true, "");
    in->TupleAdd(Field("t", "ID"));
    in->set_Select(SimpleSelect("T5", "z"));
    where->AddCondition(std::move(in));
  }
  {
    auto exists = std::make_unique<TPredicateExists>(true, "exists-hint");
    exists->set_Select(SimpleSelect("T6", "w"));
    where->AddCondition(std::move(exists));
  }
  select->SetWhere(std::move(where));

  TGroupBy* group = select->NewGroupBy();
  group->AddGroup(Field("t", "F1"));
  group->NewHaving()->AddCondition(Compare(coLess, std::make_unique<TExpression>("COUNT(*)", true), Int(5)));

  // NewUnions provides the container and GetUnions then returns it for the second entry, so MINUS
  // and UNION stand in one list in that order.
  select->NewUnions()->Add(SimpleSelect("T7", "u"), utMinus);
  select->GetUnions()->Add(SimpleSelect("T8", "v"), utUnion);

  cursor->NewOrderBy()->AddOrder(Field("t", "F1"), odDesc, noNone, false);
  return cursor;
}

}  // namespace

// The order of the trees is fixed: cursor, call, insert, update, delete, transaction command.
std::vector<std::unique_ptr<TSqlObject>> MakeEveryClassTrees() {
  std::vector<std::unique_ptr<TSqlObject>> trees;
  trees.push_back(MakeCursorWithEverySelectPart());

  auto call = std::make_unique<TCallStoredProcedure>("PKG.PROC");
  call->AddSPArgument(Int(1));
  call->AddSPArgument(std::make_unique<TParamRef>("P"));
  // The name has to match the TParamRef passed as the second argument above.
  call->NewParams()->AddQueryParam("P", Variant("v"), "STRING", ptInputOutput);
  trees.push_back(std::move(call));

  auto insert = std::make_unique<TSqlQueryInsert>();
  insert->set_Schema("S");
  insert->set_Table("T1");
  insert->set_Hint("APPEND");
  insert->SetIntoVariablesList({"V_ID", "V_NAME"});
  {
    auto a = std::make_unique<TDMLFieldAssignment>();
    // The alias is empty because the target columns of a data-changing statement are named without
    // a table prefix.
    a->set_Field(Field("", "NAME"));
    a->set_Expr(Str("n"));
    insert->get_Assignments()->InsertItem(std::move(a));
  }
  insert->AddReturning(Field("", "ID"));
  insert->AddReturning(Field("", "NAME"));
  trees.push_back(std::move(insert));

  auto update = std::make_unique<TSqlQueryUpdate>();
  update->set_Table("T1");
  // Set takes field and value in one call, where the insert above builds its TDMLFieldAssignment
  // by hand.
  update->Set(Field("", "NAME"), Str("m"));
  {
    auto where = std::make_unique<TConditions>();
    where->AddCondition(Compare(coNotEqual, Field("", "ID"), Int(0)));
    update->SetWhere(std::move(where));
  }
  trees.push_back(std::move(update));

  auto del = std::make_unique<TSqlQueryDelete>();
  del->set_Table("T1");
  {
    auto where = std::make_unique<TConditions>(boAnd);
    where->AddCondition(Compare(coLessEqual, Field("", "ID"), Int(3)));
    del->SetWhere(std::move(where));
  }
  trees.push_back(std::move(del));

  trees.push_back(CreateTransactionCommand(tcRollBackTo, "SP_1"));
  return trees;
}

namespace {

// Adds the node, then everything below it by recursion. The set drops repeats, so a class counts
// once however often it occurs.
void CollectClassNames(const TSqlObject* node, std::set<std::string>& names) {
  names.insert(node->ClassName());
  // The value object of a parameter is asked for explicitly, so its class is counted without
  // relying on get_SubItems.
  if (auto* p = dynamic_cast<const TParamStatic*>(node)) names.insert(p->GetValueObj()->ClassName());
  for (const TSqlObject* child : node->get_SubItems()) CollectClassNames(child, names);
}

}  // namespace

// The tree pointers must not be null, since each one is dereferenced without a check.
std::set<std::string> ClassNamesOf(const std::vector<std::unique_ptr<TSqlObject>>& trees) {
  std::set<std::string> names;
  for (const auto& tree : trees) CollectClassNames(tree.get(), names);
  return names;
}

// The cursor has no id, parameters or ordering, and the column's alias is empty.
std::unique_ptr<TCursorSpecification> MakeSmallCursor() {
  auto cursor = std::make_unique<TCursorSpecification>();
  cursor->set_FetchFirst(100);
  TSelect* select = cursor->NewSelect();
  select->NewColumns()->AddColumn(Field("t", "F"), "");
  select->NewFrom()->AddTable("T", "t", nullptr);
  auto where = std::make_unique<TConditions>();
  where->AddCondition(Compare(coEqual, Field("t", "F"), std::make_unique<TValueConst>(Variant(1LL), "INTEGER")));
  select->SetWhere(std::move(where));
  return cursor;
}

}  // namespace store_test
