// Cleaning of full-text score markers before execution.
#include "support/distil_fixture.h"
#include "sqlmodel/cleanrequest.h"

using namespace distil_test;

namespace {

// Drives CleanRequest over a distilled full-text query and compares the Oracle text it leaves
// behind. Request builds and distils the tree, the distilled tree holds the score markers in
// TechInfo, CleanRequest numbers them and empties that list, and Ora prints the outcome. The call
// needs a tree that has already been distilled, since distillation is what records the markers.
class CleanRequestTest : public DistilFixture {
 protected:
  // SELECT a.FAM, SCORE(<m1>) FROM DELA a WHERE CONTAINS(a.FABULA,'x',<m2>)>0, distilled for
  // "ora" (distillation records the markers), optionally under a cursor with ORDER BY.
  std::unique_ptr<TSqlQuery> Request(bool cursor, bool ordinaryOrder, bool sortFirst = true) {
    auto select = std::make_unique<TSelect>();
    TSelectedColumnsContainer* columns = select->NewColumns();
    columns->AddColumn(std::make_unique<TQualifiedRField>("a", "Фамилия."), "");
    auto score = std::make_unique<TExpression>("SCORE(?\?)", false);
    score->NewChild<TOraFTSMarker>()->set_SortByScore(sortFirst);
    columns->AddColumn(std::move(score), "SC");
    select->NewFrom()->AddTable("DELA", "a", nullptr);
    auto contains = std::make_unique<TExpression>("CONTAINS(?\?,'x',?\?)", false);
    contains->NewChild<TQualifiedRField>("a", "Фабула.");
    contains->NewChild<TOraFTSMarker>()->set_SortByScore(true);
    auto cmp = std::make_unique<TPredicateComparison>(coGreat);
    cmp->set_Left(std::move(contains));
    cmp->set_Right(std::make_unique<TValueConst>(core::Variant(0), "INTEGER"));
    select->NewWhere()->AddCondition(std::move(cmp));
    std::unique_ptr<TSqlQuery> tree;
    if (cursor) {
      auto cs = std::make_unique<TCursorSpecification>();
      cs->SetSelect(std::move(select));
      // Without this order the cursor has no ORDER BY at all, which is the case where CleanRequest
      // may add one by score.
      if (ordinaryOrder)
        cs->NewOrderBy()->AddOrder(std::make_unique<TQualifiedRField>("a", "Сумма."), odAsc, noNone, false);
      tree = std::move(cs);
    } else {
      tree = std::move(select);
    }
    // The result is a separate tree: the one built here is freed on return.
    return DistilateQuery(tree.get(), TDbcRec(schema_, "ora", false));
  }
  static std::string Ora(TSqlObject* node) { return GetConvertor("ora")->Convert(node, false); }
};

}  // namespace

TEST_F(CleanRequestTest, NumbersMarkersAndOrdersByScoreOnce) {
  TConnectionStandIn connection(schema_, "ora");
  auto q = Request(true, false);
  ASSERT_EQ(q->TechInfo().Markers().size(), 2u);
  CleanRequest(&connection, q.get());
  std::string text = Ora(q.get());
  EXPECT_EQ(
      text,
      "SELECT a.FAM,SCORE(1) SC FROM DELA a WHERE CONTAINS(a.FABULA,'x',2)>0 ORDER BY SCORE(1) desc, SCORE(2) desc");
  // An empty list is what makes the second call below harmless: with no markers left, neither
  // numbers nor ORDER BY items are added twice.
  EXPECT_TRUE(q->TechInfo().Markers().empty());
  CleanRequest(&connection, q.get());
  EXPECT_EQ(Ora(q.get()), text);
}

TEST_F(CleanRequestTest, MarkersAreNumberedWithoutOrderWhereNoScoreOrderFits) {
  TConnectionStandIn connection(schema_, "ora");
  // An ORDER BY written in the request wins: the markers get their numbers, but no score order is
  // appended.
  auto ordered = Request(true, true);
  CleanRequest(&connection, ordered.get());
  EXPECT_EQ(Ora(ordered.get()),
            "SELECT a.FAM,SCORE(1) SC FROM DELA a WHERE CONTAINS(a.FABULA,'x',2)>0 ORDER BY a.SUMMA asc");

  auto plain = Request(false, false);
  CleanRequest(&connection, plain.get());
  EXPECT_EQ(Ora(plain.get()), "SELECT a.FAM,SCORE(1) SC FROM DELA a WHERE CONTAINS(a.FABULA,'x',2)>0");

  // Numbers go by marker position, not by the sort flag: the first marker is unsorted yet still
  // takes 1, so the single order item is SCORE(2).
  auto onlySecond = Request(true, false, false);
  CleanRequest(&connection, onlySecond.get());
  EXPECT_EQ(Ora(onlySecond.get()),
            "SELECT a.FAM,SCORE(1) SC FROM DELA a WHERE CONTAINS(a.FABULA,'x',2)>0 ORDER BY SCORE(2) desc");
}

TEST_F(CleanRequestTest, LeavesOtherNodesAndConnectionsWithoutDictionaryAlone) {
  TConnectionStandIn noDictionary(nullptr, "ora");
  auto q = Request(true, false);
  std::unique_ptr<TSqlObject> before = q->GetClone();
  CleanRequest(&noDictionary, q.get());
  EXPECT_EQ(q->TechInfo().Markers().size(), 2u);
  EXPECT_TRUE(SqlObjectsEqual(q.get(), before.get()));

  TConnectionStandIn connection(schema_, "ora");
  // Index 1 is the SCORE column, index 0 being FAM. A node that is not the whole request must
  // leave the markers waiting.
  TSelectedColumn* column = static_cast<TCursorSpecification*>(q.get())->GetSelect()->GetColumns()->get_Columns(1);
  CleanRequest(&connection, column);
  EXPECT_EQ(q->TechInfo().Markers().size(), 2u);
}
