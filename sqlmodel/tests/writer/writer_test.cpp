#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "sqlmodel/writer.h"
#include "sqlmodel/writer_dbsupport.h"
#include "support/test_helpers.h"
#include "support/writer_fixtures.h"

using namespace writer_test;
using stmtree_test::MessageOf;

namespace {

std::string Written(TSqlObject* node, bool debug = false) { return StmtreeConvertorClass()->Convert(node, debug); }

std::unique_ptr<TCursorSpecification> GoldenTree() {
  auto s = std::make_unique<TSelect>();
  AddColumn(s.get(), Fld("a", "X"));
  AddColumn(s.get(), Sql("COUNT(??)", Fld("b", "Y")), "CNT");
  s->NewFrom()->AddTable("T1", "a", nullptr);
  s->NewFrom()->AddTable("T2", "b", JoinOn(jtLeft, Cmp(Fld("a", "ID"), coEqual, Fld("b", "REF"))));
  Where(s.get(), Cmp(Fld("a", "Z"), coEqual, Par("p")));
  s->NewGroupBy()->AddGroup(Fld("a", "X"));
  auto c = Cursor(std::move(s));
  c->NewOrderBy()->AddOrder(Fld("a", "X"), odAsc, noNullsFirst, false);
  c->set_FetchFirst(100);
  return c;
}

}  // namespace

TEST(WriterGeneric, GoldenCursorText) {
  auto c = GoldenTree();
  EXPECT_EQ(Written(c.get()),
            "SELECT a.X,COUNT(b.Y) CNT FROM T1 a left JOIN T2 b ON a.ID=b.REF WHERE a.Z=:p GROUP BY a.X "
            "ORDER BY a.X asc nulls first LIMIT 100");
}

TEST(WriterGeneric, NothingToWriteGivesEmptyText) {
  EXPECT_EQ(Written(nullptr), "");
  auto p = Cmp(Fld("a", "X"), coEqual, Par("p"));
  EXPECT_EQ(Written(p.get()), "");
  auto f = Fld("a", "X");
  EXPECT_EQ(Written(f.get()), "");
}

TEST(WriterGeneric, SelectShapes) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TSqlObject>()> make;
    const char* expected;
  };
  const Case cases[] = {
      {"no columns, no FROM", [] { return std::make_unique<TSelect>(); }, "SELECT *"},
      {"join before plain table writes the plain one first",
       [] {
         auto s = std::make_unique<TSelect>();
         s->NewFrom()->AddTable("T2", "b", JoinOn(jtInner, Cmp(Fld("a", "ID"), coEqual, Fld("b", "ID"))));
         s->NewFrom()->AddTable("T1", "a", nullptr);
         return s;
       },
       "SELECT * FROM T1 a inner JOIN T2 b ON a.ID=b.ID"},
      {"plain tables and joins mixed: the plain ones by commas, then the joins by spaces",
       [] {
         auto s = std::make_unique<TSelect>();
         s->NewFrom()->AddTable("T2", "b", JoinOn(jtInner, Cmp(Fld("a", "ID"), coEqual, Fld("b", "ID"))));
         s->NewFrom()->AddTable("T1", "a", nullptr);
         s->NewFrom()->AddTable("T4", "d", JoinOn(jtLeft, Cmp(Fld("a", "ID"), coEqual, Fld("d", "ID"))));
         s->NewFrom()->AddTable("T3", "c", nullptr);
         return s;
       },
       "SELECT * FROM T1 a,T3 c inner JOIN T2 b ON a.ID=b.ID left JOIN T4 d ON a.ID=d.ID"},
      {"OR group inside AND is bracketed",
       [] {
         auto s = SelectFrom("T", "t");
         auto orGroup = Group(boOr, Cmp(Fld("t", "A"), coEqual, Par("a")), Cmp(Fld("t", "B"), coLess, Par("b")));
         s->NewWhere()->AddCondition(std::move(orGroup));
         s->NewWhere()->AddCondition(Cmp(Fld("t", "C"), coGreatEqual, Par("c")));
         return s;
       },
       "SELECT * FROM T t WHERE (t.A=:a OR t.B<:b) AND t.C>=:c"},
      {"single inner group without brackets, negated group",
       [] {
         auto s = SelectFrom("T", "t");
         auto g = Group(boOr, Cmp(Fld("t", "A"), coEqual, Par("a")), Cmp(Fld("t", "B"), coNotEqual, Par("b")));
         g->set_Not(true);
         s->NewWhere()->AddCondition(std::move(g));
         return s;
       },
       "SELECT * FROM T t WHERE NOT(t.A=:a OR t.B<>:b)"},
      {"negated IS NULL",
       [] {
         auto s = SelectFrom("T", "t");
         auto p = std::make_unique<TPredicateIsNull>(true, "");
         p->set_Expr(Fld("t", "X"));
         Where(s.get(), std::move(p));
         return s;
       },
       "SELECT * FROM T t WHERE NOT(t.X IS NULL)"},
      {"IN tuple, EXISTS, distinct",
       [] {
         auto s = SelectFrom("T", "t");
         s->set_Distinct(true);
         AddColumn(s.get(), Fld("t", "X"));
         auto in = std::make_unique<TPredicateInTuple>(false, "");
         in->set_Expr(Fld("t", "X"));
         in->TupleAdd(Par("a"));
         in->TupleAdd(Par("b"));
         auto ex = std::make_unique<TPredicateExists>();
         ex->set_Select(SelectFrom("U", "u"));
         Where(s.get(), Group(boAnd, std::move(in), std::move(ex)));
         return s;
       },
       "SELECT DISTINCT t.X FROM T t WHERE t.X IN (:a,:b) AND EXISTS(SELECT * FROM U u)"},
      {"identifiers quoted when needed, inner quote doubled",
       [] {
         auto s = SelectFrom("T", "t");
         AddColumn(s.get(), Fld("t", "N дела"), "say \"hi\"");
         return s;
       },
       "SELECT t.\"N дела\" \"say \"\"hi\"\"\" FROM T t"},
  };
  for (const Case& c : cases) {
    auto node = c.make();
    EXPECT_EQ(Written(node.get()), c.expected) << c.name;
  }
}

// Conditions that write nothing (empty groups, and in debug mode a comparison without its
// right side) leave no separator and no brackets behind, wherever they stand in the group.
TEST(WriterGeneric, ConditionsThatWriteNothingLeaveNoTrace) {
  auto s = SelectFrom("T", "t");
  TConditions* where = s->NewWhere();
  where->AddCondition(std::make_unique<TConditions>(boOr));
  auto halfComparison = std::make_unique<TPredicateComparison>(coEqual);
  halfComparison->set_Left(Fld("t", "X"));
  where->AddCondition(std::move(halfComparison));
  where->AddCondition(Cmp(Fld("t", "A"), coEqual, Par("a")));
  auto negatedEmpty = std::make_unique<TConditions>(boAnd);
  negatedEmpty->set_Not(true);
  negatedEmpty->AddCondition(std::make_unique<TConditions>(boOr));
  where->AddCondition(std::move(negatedEmpty));
  where->AddCondition(Group(boOr, Cmp(Fld("t", "B"), coEqual, Par("b")), Cmp(Fld("t", "C"), coLess, Par("c"))));
  where->AddCondition(std::make_unique<TConditions>(boAnd));
  EXPECT_EQ(Written(s.get(), true), "SELECT * FROM T t WHERE t.A=:a AND (t.B=:b OR t.C<:c)");

  // A join whose ON writes nothing keeps its ON word in debug text.
  auto j = SelectFrom("T1", "a");
  auto emptyOn = std::make_unique<TPredicateComparison>(coEqual);
  emptyOn->set_Left(Fld("a", "ID"));
  j->NewFrom()->AddTable("T2", "b", JoinOn(jtLeft, std::move(emptyOn)));
  EXPECT_EQ(Written(j.get(), true), "SELECT * FROM T1 a left JOIN T2 b ON ");
}

TEST(WriterGeneric, LikeEscapeIsQuoted) {
  auto s = SelectFrom("T", "t");
  auto like = std::make_unique<TPredicateLike>("\\");
  like->set_Left(Fld("t", "X"));
  like->set_Right(Par("p"));
  Where(s.get(), std::move(like));
  EXPECT_EQ(Written(s.get()), "SELECT * FROM T t WHERE t.X LIKE :p ESCAPE '\\'");
  auto s2 = SelectFrom("T", "t");
  auto like2 = std::make_unique<TPredicateLike>("'");
  like2->set_Left(Fld("t", "X"));
  like2->set_Right(Par("p"));
  Where(s2.get(), std::move(like2));
  EXPECT_EQ(Written(s2.get()), "SELECT * FROM T t WHERE t.X LIKE :p ESCAPE ''''");
}

TEST(WriterGeneric, UnionsParenthesiseOnlyNestedOnes) {
  auto s = SelectFrom("A", "a");
  s->NewUnions()->Add(SelectFrom("B", "b"), utMinus);
  auto nested = SelectFrom("C", "c");
  nested->NewUnions()->Add(SelectFrom("D", "d"), utUnionAll);
  s->NewUnions()->Add(std::move(nested), utUnion);
  EXPECT_EQ(Written(s.get()),
            "SELECT * FROM A a MINUS SELECT * FROM B b UNION (SELECT * FROM C c UNION ALL SELECT * FROM D d)");
}

TEST(WriterGeneric, CursorWithoutOrderTextOrLimit) {
  auto c = Cursor(SelectFrom("T", "t"));
  c->NewOrderBy();
  EXPECT_EQ(Written(c.get()), "SELECT * FROM T t");
}

TEST(WriterGeneric, WithCycleWritesDefaultValue) {
  auto s = SelectFrom("R", "r");
  TCTEsContainer* with = s->NewWith();
  auto cte = std::make_unique<TCommonTableExpression>();
  cte->SetAlias("R")->SetColumns({"ID", "PARENT"});
  auto inner = SelectFrom("T", "t");
  AddColumn(inner.get(), Fld("t", "ID"));
  AddColumn(inner.get(), Fld("t", "PARENT"));
  cte->set_Select(std::move(inner));
  auto cycle = std::make_unique<TCTECycleClause>();
  cycle->SetColumns({"ID"})->Set("IS_CYCLE")->To("'Y'")->Default("'N'");
  cte->set_Cycle(std::move(cycle));
  with->InsertItem(std::move(cte));
  EXPECT_EQ(
      Written(s.get()),
      "WITH R(ID,PARENT) AS (SELECT t.ID,t.PARENT FROM T t)CYCLE ID SET IS_CYCLE TO 'Y' DEFAULT 'N' SELECT * FROM R r");
}

TEST(WriterGeneric, ExpressionPlacesTakeTheirChildren) {
  auto e = Sql("F(??, ??, ??)");
  e->InsertItem(Fld("a", "X"));
  auto scalar = std::make_unique<TScalar>();
  scalar->set_Select(SelectFrom("U", "u"));
  e->InsertItem(std::move(scalar));
  auto cs = std::make_unique<TCaseSearch>();
  auto wt = std::make_unique<TCaseSearchWhenThen>();
  wt->set_When(Cmp(Fld("a", "X"), coEqual, Par("p")));
  wt->set_Then(Fld("a", "Y"));
  cs->InsertItem(std::move(wt));
  cs->set_Else(Fld("a", "Z"));
  e->InsertItem(std::move(cs));
  auto s = std::make_unique<TSelect>();
  AddColumn(s.get(), std::move(e));
  EXPECT_EQ(Written(s.get()), "SELECT F(a.X, (SELECT * FROM U u), (CASE WHEN a.X=:p THEN a.Y ELSE a.Z END))");
}

TEST(WriterGeneric, ExpressionLiteralsAreNotArgumentPlaces) {
  auto s = std::make_unique<TSelect>();
  AddColumn(s.get(), Sql("COALESCE(??, '??')", Fld("a", "X")));
  EXPECT_EQ(Written(s.get()), "SELECT COALESCE(a.X, '??')");
}

TEST(WriterGeneric, UnnamedParametersPerCall) {
  auto s = SelectFrom("T", "t");
  Where(s.get(), Cmp(Fld("t", "X"), coEqual, Par("p")));
  TConvertOptions options;
  options.UnnamedParameters = true;
  EXPECT_EQ(StmtreeConvertorClass()->Convert(s.get(), options), "SELECT * FROM T t WHERE t.X=?");
  EXPECT_EQ(Written(s.get()), "SELECT * FROM T t WHERE t.X=:p");  // the switch does not outlive the call
}

TEST(WriterGeneric, DebugOnlyNodes) {
  auto s = std::make_unique<TSelect>();
  AddColumn(s.get(), Fld("a", ""));
  EXPECT_EQ(Written(s.get(), true), "SELECT r`a.DravoRecordID");
  EXPECT_NE(MessageOf<EStmtree>([&] { Written(s.get()); }).find("возможна только в целях отладки"), std::string::npos);

  auto s2 = std::make_unique<TSelect>();
  AddColumn(s2.get(), std::make_unique<TExpression>("#B2EX505KE#expr_upper_dravo#ACW4SN50U#??#BRXPHD63Y#", false));
  EXPECT_EQ(Written(s2.get(), true), "SELECT (expr_upper_dravo: ??)");
  EXPECT_THROW(Written(s2.get()), EStmtree);

  // A placeholder node is readable in debug mode and refused otherwise.
  auto s3 = std::make_unique<TSelect>();
  AddColumn(s3.get(), std::make_unique<TOraFTSMarker>());
  EXPECT_EQ(Written(s3.get(), true), "SELECT <TOraFTSMarker>");
  EXPECT_THROW(Written(s3.get()), EStmtree);

  // Full-text searches and code comparisons are left to distillation.
  auto s4 = SelectFrom("T", "a");
  auto fts = std::make_unique<TPredicateFullTextSearch>();
  fts->set_Left(Fld("a", "X"));
  fts->set_Right(Par("q"));
  auto code = std::make_unique<TPredicateForCodeComparison>(ccoCodeAll);
  code->set_Field(Fld("a", "C"));
  code->set_CodeValue(Par("c"));
  Where(s4.get(), Group(boAnd, std::move(fts), std::move(code)));
  EXPECT_EQ(
      Written(s4.get(), true),
      "SELECT * FROM T a WHERE CONTAINS(a.X, :q, no sort) AND (требуется специальная дистиляция: a.C подчинено :c)");
  EXPECT_THROW(Written(s4.get()), EStmtree);
}

TEST(WriterGeneric, ComparisonWithMissingSideIsRefusedOutsideDebug) {
  auto d = std::make_unique<TSqlQueryDelete>();
  d->set_Table("T");
  auto where = std::make_unique<TConditions>(boAnd);
  auto half = std::make_unique<TPredicateComparison>(coEqual);
  half->set_Left(Fld("", "X"));
  where->AddCondition(std::move(half));
  where->AddCondition(Cmp(Fld("", "Y"), coEqual, Par("y")));
  d->SetWhere(std::move(where));
  EXPECT_THROW(Written(d.get()), core::EContractFailed);
  // In debug mode it writes nothing, and no dangling separator is left.
  EXPECT_EQ(Written(d.get(), true), "DELETE FROM T WHERE Y=:y");
}

TEST(WriterGeneric, DataChangingStatements) {
  auto ins = std::make_unique<TSqlQueryInsert>();
  ins->set_Table("T");
  auto* a = ins->get_Assignments();
  auto fa = std::make_unique<TDMLFieldAssignment>();
  fa->set_Field(Fld("", "X"));
  fa->set_Expr(Par("x"));
  a->InsertItem(std::move(fa));
  EXPECT_EQ(Written(ins.get()), "INSERT INTO T(X) VALUES(:x)");

  auto upd = std::make_unique<TSqlQueryUpdate>();
  upd->set_Table("T");
  upd->Set(Fld("", "X"), Par("x"));
  auto w = std::make_unique<TConditions>(boAnd);
  w->AddCondition(Cmp(Fld("", "ID"), coEqual, Par("id")));
  upd->SetWhere(std::move(w));
  upd->AddReturning(Fld("", "X"));
  upd->set_IntoVariables("v1");
  EXPECT_EQ(Written(upd.get()), "UPDATE T SET X=:x WHERE ID=:id RETURNING X INTO v1");
  upd->set_IntoVariables(":out1");
  EXPECT_EQ(Written(upd.get()), "UPDATE T SET X=:x WHERE ID=:id RETURNING X INTO :out1");
  upd->set_IntoVariables("v1; DROP TABLE T");
  EXPECT_THROW(Written(upd.get()), EStmtree);
}

// A table name that is not a plain identifier is written in double quotes (an embedded
// quote doubled), so any name stays one name; names no quoting keeps whole are refused.
TEST(WriterGeneric, TableNamesAreQuotedOrRefused) {
  struct Case {
    std::string table;
    const char* written;
  };  // nullptr: refused
  // The target of a data-change statement is a name text with an optional schema part.
  const Case targets[] = {
      {"T1", "T1"},
      {"SCH.T_1$#", "SCH.T_1$#"},
      {"Таблица", "\"Таблица\""},
      {"T; DROP TABLE X", "\"T; DROP TABLE X\""},
      {"T--", "\"T--\""},
      {"1T", "\"1T\""},
      {"ORDER", "\"ORDER\""},
      {"S.\"x y\"", "S.\"x y\""},
      {"\"a.b\"", "\"a.b\""},
      {"T.", "\"T.\""},
      {"a.b.c", nullptr},
      {".T", nullptr},
      {std::string("T\0x", 3), nullptr},
      {"T\xff", nullptr},
  };
  for (const Case& c : targets) {
    SCOPED_TRACE(c.table);
    auto d = std::make_unique<TSqlQueryDelete>();
    d->set_Table(c.table);
    if (c.written)
      EXPECT_EQ(Written(d.get()), std::string("DELETE FROM ") + c.written);
    else
      EXPECT_THROW(Written(d.get()), EStmtree);
  }
  // A FROM source holds one name: a point or a quote is part of it.
  const Case sources[] = {
      {"T1", "T1"},           {"Таблица", "\"Таблица\""},        {"x y", "\"x y\""}, {"a.b", "\"a.b\""},
      {"T\"x", "\"T\"\"x\""}, {std::string("T\0x", 3), nullptr}, {"T\xff", nullptr},
  };
  for (const Case& c : sources) {
    SCOPED_TRACE(c.table);
    auto s = SelectFrom("Z", "t");
    (*s->NewFrom()->GetEnumerator().begin())->get_TableExpr()->get_Source()->set_Table(c.table);
    if (c.written)
      EXPECT_EQ(Written(s.get()), std::string("SELECT * FROM ") + c.written + " t");
    else
      EXPECT_THROW(Written(s.get()), EStmtree);
  }
  EXPECT_EQ(QuoteSqlString("it's"), "'it''s'");
  EXPECT_THROW(QuoteSqlString(std::string("a\0b", 3)), EStmtree);
  EXPECT_EQ(QuoteSqlString(""), "''");
  EXPECT_EQ(QuoteSqlString("ИВ'%"), "'ИВ''%'");
  // NUL is named first, wherever it stands; text beyond ASCII must be UTF-8.
  EXPECT_EQ(MessageOf<EStmtree>([] { QuoteSqlString(std::string("\xff a\0", 4)); }),
            "Строковая константа SQL не может содержать символ с кодом 0");
  EXPECT_EQ(MessageOf<EStmtree>([] { QuoteSqlString("ok \xd0"); }),
            "Строковая константа SQL содержит текст не в кодировке UTF-8");
}

TEST(WriterGeneric, HintsAreCommentsThatCannotBeClosed) {
  auto s = SelectFrom("T", "t");
  s->set_Hint("FIRST_ROWS");
  EXPECT_EQ(Written(s.get()), "SELECT /* FIRST_ROWS */* FROM T t");
  s->set_Hint("x */ DELETE FROM T; /*");
  EXPECT_THROW(Written(s.get()), EStmtree);
}

TEST(WriterGeneric, AbstractOperationsRaise) {
  auto call = std::make_unique<TCallStoredProcedure>("P");
  EXPECT_THROW(Written(call.get()), core::EAbstractError);
  auto s = SelectFrom("T", "t");
  auto re = std::make_unique<TPredicate_RegExpMatch>();
  re->set_Left(Fld("t", "X"));
  re->set_Right(Par("p"));
  Where(s.get(), std::move(re));
  EXPECT_THROW(Written(s.get()), core::EAbstractError);
}
