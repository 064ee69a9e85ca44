/*
 * Builds small request trees, merges them with BulkMergeRequests and compares the outcome with
 * exact SQL texts, renaming dictionaries, parameter lists and error messages. The helpers at the
 * top build the trees; MergeTwo clones both inputs, merges them, checks the inputs against the
 * clones and hands back the result with its dictionaries, which W and DictText turn into text.
 * Tests that need null requests, a range, another overload or an exception call BulkMergeRequests
 * directly. Requests are lent as const pointers and must outlive the call, while the caller owns
 * the result. Texts are compared whole, so a change in the numbering of names such as B_J0, CTE_0
 * or P_$_0 fails here.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support/merge_test_trees.h"
#include "sqlmodel/dialect_ora.h"
#include "exprutil/exprutil_init.h"
#include "sqlmodel/exprutil_params.h"
#include "sqlmodel/merge_requests.h"
#include "sqlmodel/writer.h"
#include "support/test_helpers.h"

using namespace merge_test;
using stmtree_test::MessageOf;

namespace {

// The "ora" texts: the generic writer has no text for constants.
std::string W(TSqlObject* node) { return OraConvertorClass()->Convert(node, false); }

// SELECT A.NAME FROM T1 A [LEFT JOIN T2 B ON A.ID=B.A_ID] WHERE <where>
std::unique_ptr<TSelect> MergeRequest(std::unique_ptr<TPredicate> where, bool joinB = true) {
  auto select = SelectFrom("T1", "A");
  // Two requests built with this default join can share it, since table, alias and condition
  // agree. Pass joinB = false to leave the alias B free for a join of the test's own.
  if (joinB) AddTable(select.get(), "T2", "B", Join(jtLeft, Eq("A", "ID", "B", "A_ID")));
  AddColumn(select.get(), F("A", "NAME"));
  // A null predicate leaves the request without a WHERE, which under OR means that it accepts
  // every row.
  if (where) select->NewWhere()->AddCondition(std::move(where));
  return select;
}

std::unique_ptr<TPredicate> FieldIs(const std::string& alias, const std::string& field, int value) {
  return Cmp(F(alias, field), coEqual, Const(value, "INTEGER"));
}

// Only refers to the parameter. A test that also needs a declaration adds it to the request's
// parameter list itself.
std::unique_ptr<TPredicate> FieldIsParam(const std::string& alias, const std::string& field, const std::string& param) {
  return Cmp(F(alias, field), coEqual, Ref(param));
}

std::unique_ptr<TCursorSpecification> CursorOf(std::unique_ptr<TSelect> select, std::uint32_t fetchFirst = 0) {
  auto cursor = ToCursorSpecification(std::move(select));
  // Zero stands for no limit: the converted text then has no FETCH FIRST part.
  cursor->set_FetchFirst(fetchFirst);
  return cursor;
}

// WITH <name>(ID) AS (SELECT Z.ID FROM T9 Z WHERE Z.K=<k>)
void AddWith(TSelect* select, const std::string& name, int k) {
  auto body = SelectFrom("T9", "Z");
  AddColumn(body.get(), F("Z", "ID"));
  body->NewWhere()->AddCondition(FieldIs("Z", "K", k));
  select->NewWith()->NewChild<TCommonTableExpression>()->SetAlias(name)->SetColumns({"ID"})->set_Select(
      std::move(body));
}

// Joins C over the WITH item X (its body reads Z.K=k) and D over C.
std::unique_ptr<TSelect> RequestWithChainedJoins(int k) {
  // D's condition names C, and C reads X. With different k the two X bodies differ, so the second
  // X is renamed, its C can't be shared, and D must stay apart too, although both requests spell
  // D's join alike.
  auto r = MergeRequest(nullptr);
  AddWith(r.get(), "X", k);
  AddTable(r.get(), "X", "C", Join(jtLeft, Eq("A", "ID", "C", "ID")));
  AddTable(r.get(), "T4", "D", Join(jtLeft, Eq("C", "ID", "D", "C_ID")));
  return r;
}

// A name without an entry in the dictionary comes back unchanged, so B->B is also the expected
// text for a request that has no B at all. A missing dictionary gives <nil>, which keeps it
// distinct from an empty one.
std::string DictText(const dataschema::TRenamingDict* dict, std::initializer_list<const char*> names) {
  if (!dict) return "<nil>";
  std::string text;
  for (const char* name : names) text += std::string(name) + "->" + dict->Rename(name) + " ";
  return text;
}

std::vector<std::string> ParamNames(const TSqlQuery* query) {
  std::vector<std::string> names;
  TQueryParams* params = nullptr;
  // A query without a parameter list yields an empty vector.
  if (query->TryGetParams(params))
    for (TQueryParam* p : params->GetEnumerator()) names.push_back(p->get_ParameterName());
  return names;
}

// Renamings holds one dictionary per request, in the order in which the requests were passed.
struct TMerged {
  std::unique_ptr<TCursorSpecification> Result;
  TRequestRenamings Renamings;
};

// Merges two requests and checks that they are unchanged afterwards.
TMerged MergeTwo(const TSqlQuery* r1, const TSqlQuery* r2, TBooleanOp op) {
  // The clones are taken before the merge and compared by content after it, so a rename written
  // into a request instead of into the merged copy is caught.
  auto before1 = CloneSqlObject(r1);
  auto before2 = CloneSqlObject(r2);
  std::vector<const TSqlQuery*> requests{r1, r2};
  TMerged merged;
  merged.Result = BulkMergeRequests(requests, op, merged.Renamings);
  EXPECT_TRUE(SqlObjectsEqual(r1, before1.get()));
  EXPECT_TRUE(SqlObjectsEqual(r2, before2.get()));
  return merged;
}

}  // namespace

TEST(MergeRequestsTest, EdgeCases) {
  struct Case {
    const char* name;
    // Builders rather than finished trees, so that each case constructs its own requests when the
    // loop reaches it.
    std::function<std::unique_ptr<TSqlQuery>()> first, second;
    TBooleanOp op;
    std::string sql;
    std::string secondDict;  // DictText of the second request's aliases A and B
  };
  const Case cases[] = {
      {"the same join stands once", [] { return MergeRequest(FieldIs("A", "X", 1)); },
       [] { return MergeRequest(FieldIs("B", "Y", 2)); }, boAnd,
       "SELECT A.NAME FROM T1 A left JOIN T2 B ON A.ID=B.A_ID WHERE (A.X=1) AND (B.Y=2)", "A->A B->B "},
      {"a join on another condition stays apart", [] { return MergeRequest(FieldIs("B", "Y", 1)); },
       [] {
         auto r = MergeRequest(nullptr, false);
         // Same table and alias as the first request's join, but on A.ID2 instead of A.ID. Sharing
         // it would test B.Y=2 against the wrong T2 row, so this B becomes B_J0 in both its join
         // and its WHERE.
         AddTable(r.get(), "T2", "B", Join(jtLeft, Eq("A", "ID2", "B", "A_ID")));
         r->NewWhere()->AddCondition(FieldIs("B", "Y", 2));
         return r;
       },
       boAnd,
       "SELECT A.NAME FROM T1 A left JOIN T2 B ON A.ID=B.A_ID left JOIN T2 B_J0 ON A.ID2=B_J0.A_ID "
       "WHERE (B.Y=1) AND (B_J0.Y=2)",
       "A->A B->B_J0 "},
      {"a join on the negated condition stays apart", [] { return MergeRequest(FieldIs("B", "Y", 1)); },
       [] {
         auto r = MergeRequest(nullptr, false);
         // Only the negation differs from the first request's join. A comparison that overlooked
         // it would merge two joins with opposite meanings.
         AddTable(r.get(), "T2", "B", Join(jtLeft, Negated(Eq("A", "ID", "B", "A_ID"))));
         r->NewWhere()->AddCondition(FieldIs("B", "Y", 2));
         return r;
       },
       boAnd,
       "SELECT A.NAME FROM T1 A left JOIN T2 B ON A.ID=B.A_ID left JOIN T2 B_J0 ON NOT(A.ID=B_J0.A_ID) "
       "WHERE (B.Y=1) AND (B_J0.Y=2)",
       "A->A B->B_J0 "},
      {"another main alias maps to the first one; its own A does not collide",
       [] { return MergeRequest(FieldIs("B", "Y", 1)); },
       [] {
         // Both names have to change in one pass: M becomes A, and the request's own A becomes
         // A_J0. M.ID=A.M_ID therefore turns into A.ID=A_J0.M_ID. Renaming M to A first and then
         // every A to A_J0 would wrongly give A_J0.ID=A_J0.M_ID.
         auto r = SelectFrom("T1", "M");
         AddTable(r.get(), "T3", "A", Join(jtLeft, Eq("M", "ID", "A", "M_ID")));
         r->NewWhere()->AddCondition(Group(boAnd, FieldIs("A", "Z", 3), FieldIs("M", "X", 4)));
         return r;
       },
       boAnd,
       "SELECT A.NAME FROM T1 A left JOIN T2 B ON A.ID=B.A_ID left JOIN T3 A_J0 ON A.ID=A_J0.M_ID "
       "WHERE (B.Y=1) AND (A_J0.Z=3 AND A.X=4)",
       "A->A_J0 B->B "},
      {"a clash of parameter names",
       [] {
         auto r = MergeRequest(FieldIsParam("A", "X", "P1"));
         r->NewParams()->AddQueryParam("P1", 1, "INTEGER", ptInput);
         return r;
       },
       [] {
         // The reference is written p1 and the declaration P1. They still belong together: the
         // reference ends up as :P_$_0, the new name of the second request's P1, and does not fall
         // back to the first request's :P1.
         auto r = MergeRequest(FieldIsParam("B", "Y", "p1"));
         r->NewParams()->AddQueryParam("P1", 2, "INTEGER", ptInput);
         return r;
       },
       boAnd, "SELECT A.NAME FROM T1 A left JOIN T2 B ON A.ID=B.A_ID WHERE (A.X=:P1) AND (B.Y=:P_$_0)", "A->A B->B "},
      {"a clash of WITH names: the items that read it follow",
       [] {
         auto r = MergeRequest(nullptr);
         AddWith(r.get(), "X", 1);
         AddTable(r.get(), "X", "C", Join(jtLeft, Eq("A", "ID", "C", "ID")));
         return r;
       },
       [] {
         auto r = MergeRequest(nullptr);
         // Same name as the first request's WITH item but another body (K=2 instead of K=1), so
         // the item is added as CTE_0.
         AddWith(r.get(), "X", 2);
         // Without an alias the joined item goes by its own name, X. The join has to read CTE_0
         // and also needs a new alias, X_J1, which its condition then uses in place of X.
         AddTable(r.get(), "X", "", Join(jtLeft, Eq("A", "ID", "X", "ID")));
         return r;
       },
       boAnd,
       "WITH X(ID) AS (SELECT Z.ID FROM T9 Z WHERE Z.K=1),CTE_0(ID) AS (SELECT Z2.ID FROM T9 Z2 WHERE Z2.K=2)"
       "SELECT A.NAME FROM T1 A left JOIN T2 B ON A.ID=B.A_ID left JOIN X C ON A.ID=C.ID "
       "left JOIN CTE_0 X_J1 ON A.ID=X_J1.ID",
       "A->A B->B "},
      {"an item that refers to an item reading a renamed WITH item stays apart",
       [] { return RequestWithChainedJoins(1); }, [] { return RequestWithChainedJoins(2); }, boAnd,
       "WITH X(ID) AS (SELECT Z.ID FROM T9 Z WHERE Z.K=1),CTE_0(ID) AS (SELECT Z3.ID FROM T9 Z3 WHERE Z3.K=2)"
       "SELECT A.NAME FROM T1 A left JOIN T2 B ON A.ID=B.A_ID left JOIN X C ON A.ID=C.ID "
       "left JOIN T4 D ON C.ID=D.C_ID left JOIN CTE_0 C_J1 ON A.ID=C_J1.ID left JOIN T4 D_J2 ON C_J1.ID=D_J2.C_ID",
       "A->A B->B "},
      {"OR: an inner join keeps its requirement in its own branch",
       [] {
         auto r = MergeRequest(FieldIs("A", "X", 1), false);
         // Kept as an inner join, this would drop cases with A.Y=2 that have no T2 row, though the
         // second request accepts them. The merge makes it a left join and adds NOT(B.A_ID IS
         // NULL) to the first branch only: a row without a match has a null B.A_ID and fails
         // there, but can still pass through A.Y=2.
         AddTable(r.get(), "T2", "B", Join(jtInner, Eq("A", "ID", "B", "A_ID")));
         return r;
       },
       [] { return MergeRequest(FieldIs("A", "Y", 2), false); }, boOr,
       "SELECT A.NAME FROM T1 A left JOIN T2 B ON A.ID=B.A_ID WHERE (A.X=1 AND NOT(B.A_ID IS NULL)) OR (A.Y=2)",
       "A->A B->B "},
      {"OR with a request without conditions lets every row pass", [] { return MergeRequest(FieldIs("A", "X", 1)); },
       [] { return MergeRequest(nullptr); }, boOr, "SELECT A.NAME FROM T1 A left JOIN T2 B ON A.ID=B.A_ID", "A->A B->B "},
      {"a later asterisk adds nothing, a column present stands once", [] { return MergeRequest(nullptr); },
       [] {
         auto r = MergeRequest(nullptr);
         // The expected list keeps A.NAME from the first request and gains B.NAME and A.NAME N2.
         // The last one reads a column already present, but its alias N2 makes it a separate
         // output column.
         AddColumn(r.get(), F("A", "*"));
         AddColumn(r.get(), F("B", "NAME"));
         AddColumn(r.get(), F("A", "NAME"), "N2");
         return r;
       },
       boAnd, "SELECT A.NAME,B.NAME,A.NAME N2 FROM T1 A left JOIN T2 B ON A.ID=B.A_ID", "A->A B->B "},
      {"aliases and parameters of nested selects",
       [] {
         auto sub = SelectFrom("T5", "S");
         sub->NewWhere()->AddCondition(FieldIsParam("S", "K", "Q"));
         auto exists = std::make_unique<TPredicateExists>();
         exists->set_Select(std::move(sub));
         return MergeRequest(std::move(exists));
       },
       [] {
         auto sub = SelectFrom("T5", "S");
         // S clashes with the first request's nested alias and becomes S0, while B belongs to the
         // outer level, where the join is shared, and so keeps its name. Q is declared in neither
         // request, yet the second Q is still renamed, so clashes are found among bare references
         // as well.
         sub->NewWhere()->AddCondition(Group(boAnd, FieldIsParam("S", "K", "Q"), Eq("S", "ID", "B", "ID")));
         auto exists = std::make_unique<TPredicateExists>();
         exists->set_Select(std::move(sub));
         return MergeRequest(std::move(exists));
       },
       boAnd,
       "SELECT A.NAME FROM T1 A left JOIN T2 B ON A.ID=B.A_ID WHERE (EXISTS(SELECT * FROM T5 S WHERE S.K=:Q)) "
       "AND (EXISTS(SELECT * FROM T5 S0 WHERE S0.K=:P_$_1 AND S0.ID=B.ID))",
       "A->A B->B "},
  };
  for (const Case& c : cases) {
    auto r1 = c.first();
    auto r2 = c.second();
    TMerged merged = MergeTwo(r1.get(), r2.get(), c.op);
    // ASSERT rather than EXPECT, because the next lines dereference the result.
    ASSERT_NE(merged.Result, nullptr) << c.name;
    EXPECT_EQ(W(merged.Result.get()), c.sql) << c.name;
    ASSERT_EQ(merged.Renamings.size(), 2u) << c.name;
    // In all these cases the first request keeps its aliases; the later one gives way.
    EXPECT_EQ(DictText(merged.Renamings[0].get(), {"A", "B"}), "A->A B->B ") << c.name;
    EXPECT_EQ(DictText(merged.Renamings[1].get(), {"A", "B"}), c.secondDict) << c.name;
  }
}

TEST(MergeRequestsTest, ParameterListsAndTheReservedPrefix) {
  InitExprUtils();
  // The two requests spell this parameter in different case but give it the same value, 7. Unlike
  // P1, whose values 1 and 2 clash, it is not renamed: each reference keeps its own spelling in
  // the merged text.
  auto r1 = MergeRequest(Group(boAnd, FieldIsParam("A", "X", "P1"), FieldIsParam("A", "ID", "NRP_6XDARN5LS_ID")));
  r1->NewParams()->AddQueryParam("P1", 1, "INTEGER", ptInput);
  // GetParams continues the list that NewParams has just started, so both declarations end up in
  // one list, in this order.
  r1->GetParams()->AddQueryParam("NRP_6XDARN5LS_ID", 7, "INTEGER", ptInput);
  auto r2 = MergeRequest(Group(boAnd, FieldIsParam("B", "Y", "P1"), FieldIsParam("A", "ID", "nrp_6xdarn5ls_ID")));
  r2->NewParams()->AddQueryParam("P1", 2, "INTEGER", ptInput);
  r2->GetParams()->AddQueryParam("nrp_6xdarn5ls_ID", 7, "INTEGER", ptInput);

  TMerged merged = MergeTwo(r1.get(), r2.get(), boAnd);
  // Both declarations of the reserved parameter stand; the clashing one is renamed.
  EXPECT_EQ(ParamNames(merged.Result.get()),
            (std::vector<std::string>{"P1", "NRP_6XDARN5LS_ID", "P_$_0", "nrp_6xdarn5ls_ID"}));
  EXPECT_EQ(merged.Result->GetParams()->FindParam("P_$_0")->IsA(TParamStatic::ClassInfo), true);
  // The value 2 shows that the second request's declaration moved along with its new name, so
  // :P_$_0 does not pick up the first request's 1.
  EXPECT_EQ(static_cast<TParamStatic*>(merged.Result->GetParams()->FindParam("P_$_0"))->get_Value().AsString(), "2");
  EXPECT_EQ(W(merged.Result.get()),
            "SELECT A.NAME FROM T1 A left JOIN T2 B ON A.ID=B.A_ID "
            "WHERE (A.X=:P1 AND A.ID=:NRP_6XDARN5LS_ID) AND (B.Y=:P_$_0 AND A.ID=:nrp_6xdarn5ls_ID)");

  // Rebuilding the list merges the two agreeing declarations into one.
  BuildQueryParamsClause(merged.Result.get());
  // What remains is P1, P_$_0 and a single entry for the two spellings of the prefixed name.
  EXPECT_EQ(ParamNames(merged.Result.get()).size(), 3u);
}

TEST(MergeRequestsTest, CursorSpecificationsOrderAndFetchLimit) {
  struct Case {
    std::uint32_t first, second;
    bool secondIsCursor;
    std::uint32_t expected;
  };
  // The smaller non-zero limit wins: 10 with 5 gives 5. Zero never counts as the smaller one, so
  // 10 with 0 gives 10 and 0 with 7 gives 7. In the last row the second request is a plain
  // TSelect, the 7 is never applied, and the result has no limit.
  const Case cases[] = {{10, 0, true, 10}, {10, 5, true, 5}, {0, 0, true, 0}, {0, 7, true, 7}, {0, 7, false, 0}};
  for (const Case& c : cases) {
    auto r1 = CursorOf(MergeRequest(FieldIs("A", "X", 1)), c.first);
    std::unique_ptr<TSqlQuery> r2 = MergeRequest(FieldIs("A", "Y", 2));
    if (c.secondIsCursor) r2 = CursorOf(MergeRequest(FieldIs("A", "Y", 2)), c.second);
    TMerged merged = MergeTwo(r1.get(), r2.get(), boAnd);
    EXPECT_EQ(merged.Result->get_FetchFirst(), c.expected) << c.first << " " << c.second;
  }

  // The first request's ORDER BY stays, with its names mapped: WITH names and aliases
  // share one list, so the join B of a request that also has a WITH item B is renamed.
  auto select = MergeRequest(FieldIs("B", "Y", 1));
  AddWith(select.get(), "B", 1);
  auto r1 = CursorOf(std::move(select));
  r1->NewOrderBy()->AddOrder(F("B", "Y"), odDesc, noNone, false);
  auto r2 = CursorOf(MergeRequest(FieldIs("A", "X", 2)));
  // A competing order that must not reach the result: the expected text ends with the first
  // request's B_J0.Y desc alone.
  r2->NewOrderBy()->AddOrder(F("A", "X"), odAsc, noNone, false);
  TMerged merged = MergeTwo(r1.get(), r2.get(), boAnd);
  EXPECT_EQ(W(merged.Result.get()),
            "WITH B(ID) AS (SELECT Z.ID FROM T9 Z WHERE Z.K=1)SELECT A.NAME FROM T1 A left JOIN T2 B_J0 ON "
            "A.ID=B_J0.A_ID WHERE (B_J0.Y=1) AND (A.X=2) ORDER BY B_J0.Y desc");
  // The second request has no WITH item and no clash of its own. Its join B equals the first
  // request's renamed join, so it shares that join and must take over the alias B_J0.
  EXPECT_EQ(DictText(merged.Renamings[1].get(), {"A", "B"}), "A->A B->B_J0 ");

  // A second request first: no ORDER BY (the first one is not a TCursorSpecification).
  merged = MergeTwo(MergeRequest(nullptr).get(), r2.get(), boAnd);
  TOrderBy* orderBy = nullptr;
  EXPECT_FALSE(merged.Result->TryGetOrderBy(orderBy));
}

TEST(MergeRequestsTest, OneRequestNilRequestsAndTheDictionaryForms) {
  auto r1 = CursorOf(MergeRequest(FieldIs("A", "X", 1)), 3);
  r1->NewOrderBy()->AddOrder(F("A", "NAME"), odAsc, noNone, false);
  const std::string text = W(r1.get());

  // One request: a TCursorSpecification over a copy, names unchanged.
  std::vector<const TSqlQuery*> one{nullptr, r1.get(), nullptr};
  TRequestRenamings renamings;
  auto result = BulkMergeRequests(one, boOr, renamings);
  ASSERT_NE(result, nullptr);
  // Even with nothing to combine, the caller gets a tree of its own and never the request that was
  // passed in.
  EXPECT_NE(result.get(), r1.get());
  EXPECT_EQ(W(result.get()), text);
  // Null requests keep their slots, so an index into the request list is also valid here. Slot 1
  // holds an empty dictionary, meaning no renames, whereas null means there was no request.
  ASSERT_EQ(renamings.size(), 3u);
  EXPECT_EQ(renamings[0], nullptr);
  ASSERT_NE(renamings[1], nullptr);
  EXPECT_EQ(renamings[1]->Count(), 0);
  EXPECT_EQ(renamings[2], nullptr);

  // Nothing to merge.
  std::vector<const TSqlQuery*> none{nullptr, nullptr};
  EXPECT_EQ(BulkMergeRequests(none, boAnd, renamings), nullptr);
  // The vector still held three entries from the call above, so this shows that old contents are
  // dropped.
  EXPECT_TRUE(renamings.empty());
  // Starts out non-null so that the check below can tell a reset from an untouched argument.
  std::unique_ptr<dataschema::TRenamingDict> dict = std::make_unique<dataschema::TRenamingDict>();
  EXPECT_EQ(BulkMergeRequests(none, boAnd, dict), nullptr);
  EXPECT_EQ(dict, nullptr);

  // The dictionary form gives the first request's dictionary; a range of the requests
  // merges only those.
  auto r2 = SelectFrom("T1", "M");
  auto r3 = MergeRequest(nullptr);
  std::vector<const TSqlQuery*> three{r2.get(), r1.get(), r3.get()};
  // Leaves out r3. The first request, T1 M, has no columns, conditions or joins, so all of these
  // come from r1 with A mapped to M: A.X=1 becomes M.X=1. The limit 3 is taken over from r1 as
  // well, but its ORDER BY is not, since r1 isn't the first request.
  result = BulkMergeRequests(std::span(three).first(2), boAnd, dict);
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(dict->Rename("M"), "M");
  EXPECT_EQ(W(result.get()),
            "SELECT M.NAME FROM T1 M left JOIN T2 B ON M.ID=B.A_ID WHERE M.X=1 FETCH FIRST 3 ROWS ONLY");
  EXPECT_NE(BulkMergeRequests(three, boAnd), nullptr);
}

TEST(MergeRequestsTest, RefusalsLeaveTheRequestsUnchanged) {
  // The first request is the same valid one in each case; only the second gives cause for refusal.
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TSqlQuery>()> second;
    std::string message;
  };
  const Case cases[] = {
      {"not a request",
       [] {
         auto d = std::make_unique<TSqlQueryDelete>();
         d->set_Table("T1");
         return d;
       },
       "Неверный тип (TSqlQueryDelete) запроса. Ожидается тип TSelect или TCursorSpecification"},
      {"another main table", [] { return SelectFrom("T9", "A"); },
       "Основные таблицы объединяемых запросов должны быть одинаковыми"},
      {"GROUP BY in a later request",
       [] {
         auto r = MergeRequest(nullptr);
         r->NewGroupBy()->AddGroup(F("A", "NAME"));
         return r;
       },
       "Раздел GROUP BY должен быть в только в первом из объединяемых запросов"},
      {"a sub-query first",
       [] {
         auto r = std::make_unique<TSelect>();
         // The alias A matches the first request's, but the item behind it is a sub-query and so
         // cannot serve as the main table.
         AddQuery(r.get(), SelectFrom("T1", "Z"), "A");
         return r;
       },
       "Первый элемент раздела FROM участвующего в объединении запроса должен быть таблицей"},
      {"a WITH item first",
       [] {
         auto r = std::make_unique<TSelect>();
         // The WITH item takes the name T1, so FROM T1 now reads that item and not the table.
         // Comparing names alone would accept this request.
         AddWith(r.get(), "T1", 1);
         AddTable(r.get(), "T1", "A");
         return r;
       },
       "Первый элемент раздела FROM участвующего в объединении запроса должен быть таблицей"},
      {"no FROM", [] { return std::make_unique<TSelect>(); },
       "Первый элемент раздела FROM участвующего в объединении запроса должен быть таблицей"},
  };
  for (const Case& c : cases) {
    auto r1 = CursorOf(MergeRequest(FieldIs("A", "X", 1)));
    r1->NewOrderBy()->AddOrder(F("A", "NAME"), odAsc, noNone, false);
    auto r2 = c.second();
    // Counted after both requests exist and before the clones do. The clones must therefore be
    // released before the count is compared again; any surplus then is a tree that the failed
    // merge left behind.
    const long liveBefore = LiveSqlObjectCount();
    auto before1 = CloneSqlObject(r1.get());
    auto before2 = CloneSqlObject(r2.get());
    std::vector<const TSqlQuery*> requests{r1.get(), r2.get()};
    TRequestRenamings renamings;
    // A leftover entry, so that the emptiness check proves the list is cleared even when the merge
    // throws.
    renamings.push_back(nullptr);
    EXPECT_EQ(MessageOf<EStmtree>([&] { BulkMergeRequests(requests, boOr, renamings); }), c.message) << c.name;
    EXPECT_TRUE(renamings.empty()) << c.name;
    EXPECT_TRUE(SqlObjectsEqual(r1.get(), before1.get())) << c.name;
    EXPECT_TRUE(SqlObjectsEqual(r2.get(), before2.get())) << c.name;
    before1.reset();
    before2.reset();
    EXPECT_EQ(LiveSqlObjectCount(), liveBefore) << c.name;  // the copies are freed
  }
}

// A column is found only if its alias and name both match exactly and it has no column alias. A
// null container counts as having no columns.
TEST(MergeRequestsTest, IsColumnInColumns) {
  auto select = std::make_unique<TSelect>();
  AddColumn(select.get(), F("A", "NAME"));
  AddColumn(select.get(), F("A", "X"), "ALIASED");
  AddColumn(select.get(), std::make_unique<TQualifiedRField>("A", "Имя."));
  AddColumn(select.get(), std::make_unique<TExpression>("A.Y", true));
  const TSelectedColumnsContainer* columns = select->GetColumns();
  EXPECT_TRUE(IsColumnInColumns({"A", "NAME"}, columns));
  EXPECT_TRUE(IsColumnInColumns({"A", "Имя."}, columns));
  EXPECT_FALSE(IsColumnInColumns({"a", "NAME"}, columns));  // exact
  EXPECT_FALSE(IsColumnInColumns({"A", "X"}, columns));     // a column alias hides it
  EXPECT_FALSE(IsColumnInColumns({"A", "Y"}, columns));     // not a column node
  EXPECT_FALSE(IsColumnInColumns({"A", "NAME"}, nullptr));
}

TEST(MergeRequestsTest, ParametersInExpressionTextsFollowTheirDeclarations) {
  auto make = [](int value) {
    // The parameter sits inside an expression's text and not in a reference node of its own.
    // Renaming P1 to P_$_0 therefore has to rewrite that string, or the second condition would
    // silently read the first request's value.
    auto r = MergeRequest(Cmp(F("A", "X"), coEqual, std::make_unique<TExpression>(":P1 + 1", true)));
    r->NewParams()->AddQueryParam("P1", value, "INTEGER", ptInput);
    return r;
  };
  auto r1 = make(1);
  auto r2 = make(2);
  TMerged merged = MergeTwo(r1.get(), r2.get(), boAnd);
  EXPECT_EQ(W(merged.Result.get()),
            "SELECT A.NAME FROM T1 A left JOIN T2 B ON A.ID=B.A_ID WHERE (A.X=:P1 + 1) AND (A.X=:P_$_0 + 1)");
}

TEST(MergeRequestsTest, FullTextMarkersMoveToTheResult) {
  auto withMarker = [] {
    auto r = MergeRequest(nullptr);
    auto marker = std::make_unique<TOraFTSMarker>();
    // The raw pointer is taken before the move, because the column then owns the marker while
    // TechInfo still has to be given its address.
    TOraFTSMarker* raw = marker.get();
    AddColumn(r.get(), std::move(marker), "SCORE");
    r->TechInfo().AddOraFtsMarker(raw);
    return r;
  };
  auto r1 = withMarker();
  auto r2 = withMarker();
  // Column 0 is A.NAME, so index 1 is the marker. The new alias keeps the two marker columns
  // distinct.
  r2->GetColumns()->get_Columns(1)->set_Alias("SCORE2");
  TMerged merged = MergeTwo(r1.get(), r2.get(), boAnd);
  const auto& markers = merged.Result->TechInfo().Markers();
  ASSERT_EQ(markers.size(), 2u);
  // The merged query's list must point at markers inside its own tree. Pointers to the requests'
  // markers would dangle once the requests are destroyed.
  for (TOraFTSMarker* marker : markers) EXPECT_EQ(GetRootQuery(marker), merged.Result.get());
  EXPECT_EQ(r1->TechInfo().Markers().size(), 1u);
  // The source request still lists its own marker, which still hangs under its original column:
  // the merge copied it and did not take it.
  EXPECT_EQ(r1->TechInfo().Markers()[0]->get_Parent(), r1->GetColumns()->get_Columns(1));
}

TEST(MergeRequestsTest, ContractFailures) {
  // A technical (nameless) parameter in a parameter list.
  auto technical = MergeRequest(nullptr);
  technical->NewParams()->InsertItem(std::make_unique<TParamStatic>(" ", ptInput));
  // A joined item without alias or name.
  auto nameless = MergeRequest(nullptr);
  AddQuery(nameless.get(), std::make_unique<TSelect>(), "", Join(jtLeft, Eq("A", "ID", "A", "ID")));
  // Borrowed pointers; technical and nameless own the trees and live until the test ends.
  const std::pair<TSelect*, std::string> cases[] = {
      {technical.get(), "Технический параметр в списке параметров объединяемого запроса"},
      {nameless.get(), "Для элемента  раздела FROM не найден путь соединения"}};
  for (const auto& [second, message] : cases) {
    auto r1 = MergeRequest(nullptr);
    std::vector<const TSqlQuery*> requests{r1.get(), second};
    // These two raise core::EContractFailed, where the refusals tested above raise EStmtree.
    EXPECT_EQ(MessageOf<core::EContractFailed>([&] { BulkMergeRequests(requests, boAnd); }), message);
  }
}
