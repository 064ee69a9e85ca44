/*
 * Checks what a copied tree must keep and what it must not share with its source. The tests clone
 * small trees and look at the order in which Loaded runs on the copies, at the freeing of a copy
 * that fails halfway, and at the structural equality of source and clone. Others follow what hangs
 * on a node besides its children: the marker list of a statement and the value object of a
 * parameter. Live object counts taken before a failing clone show that nothing stays behind.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/test_helpers.h"

using namespace stmtree;

namespace {

// Names in the order in which Loaded ran. The log is shared by the tests, so one that reads it
// clears it before cloning.
std::vector<std::string> g_loaded;

// A node class of a later layer: logs Loaded and accepts nodes of its own class.
class TLoggingNode : public TSqlObject {
  // Together with STMTREE_DEFINE_CLASS below, this gives the class a ClassInfo of its own, without
  // which GetClone refuses a node.
  STMTREE_CLASS()
 public:
  TLoggingNode() = default;
  explicit TLoggingNode(std::string name) : name_(std::move(name)) {}
  void Loaded() override { g_loaded.push_back(name_); }
  void DoCollectProperties(TSqlPropertyList& props) const override {
    TSqlObject::DoCollectProperties(props);
    props.emplace_back("Name", name_);
  }
  // Makes the copying of this one node throw, so that a clone can fail below the root.
  bool failCopy = false;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override {
    if (failCopy) throw core::EWException("copy failed");
    TSqlObject::DoCopyPropertiesToClone(clone);
    // The cast relies on the clone having been made as a TLoggingNode.
    static_cast<TLoggingNode*>(clone)->name_ = name_;
  }
  void DoValidateClassOfChild(const TSqlObject* child) const override {
    // Nodes of this class and its descendants are let in here; for others the base class decides.
    if (child->IsA(ClassInfo)) return;
    TSqlObject::DoValidateClassOfChild(child);
  }

 private:
  std::string name_;
};
STMTREE_DEFINE_CLASS(TLoggingNode, TSqlObject)

std::unique_ptr<TLoggingNode> LoggingTree() {
  // The shape is root(a(a1, a2), b). With two levels, post-order (a1, a2, a, b, root) cannot be
  // mistaken for pre-order (root, a, a1, a2, b).
  auto root = std::make_unique<TLoggingNode>("root");
  auto* a = root->NewChild<TLoggingNode>("a");
  a->NewChild<TLoggingNode>("a1");
  a->NewChild<TLoggingNode>("a2");
  root->NewChild<TLoggingNode>("b");
  return root;
}

}  // namespace

TEST(SqlObjectClone, LoadedRunsOnEveryNodeInPostOrder) {
  auto root = LoggingTree();
  g_loaded.clear();
  // Without a list, GetClone runs Loaded itself, on children before their parent.
  auto clone = root->GetClone();
  EXPECT_EQ(g_loaded, (std::vector<std::string>{"a1", "a2", "a", "b", "root"}));
  EXPECT_TRUE(SqlObjectsEqual(root.get(), clone.get()));
}

TEST(SqlObjectClone, CallersListCollectsUnloadedClonesInPostOrder) {
  auto root = LoggingTree();
  g_loaded.clear();
  TSqlObjectArray list;
  // With a list, the clones are only collected and Loaded is left to the caller, who runs it
  // through DoLoaded in list order. The root's clone comes last.
  auto clone = root->GetClone(&list);
  EXPECT_TRUE(g_loaded.empty());
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list.back(), clone.get());
  DoLoaded(list);
  EXPECT_EQ(g_loaded, (std::vector<std::string>{"a1", "a2", "a", "b", "root"}));
}

TEST(SqlObjectClone, FailedCloneFreesThePartialCopy) {
  auto root = LoggingTree();
  // The failing node is "a", the root's first child.
  static_cast<TLoggingNode*>(root->get_SubItems()[0])->failCopy = true;
  const long live = LiveSqlObjectCount();
  TSqlObjectArray list;
  EXPECT_THROW(root->GetClone(&list), core::EWException);
  EXPECT_EQ(LiveSqlObjectCount(), live);
  // An entry left in the list would point to a freed clone.
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(root->get_ItemCount(), 2);
}

TEST(SqlObjectClone, ClonedMarkerRegistersWithTheClonedRootOnly) {
  auto select = std::make_unique<TSelect>();
  auto* marker = select->NewColumns()->NewChild<TSelectedColumn>("S")->InsertItem(std::make_unique<TOraFTSMarker>());
  marker->set_SortByScore(true);
  select->TechInfo().AddOraFtsMarker(marker);

  auto copy = select->CloneAs<TSelect>();
  auto* clonedMarker = copy->GetColumns()->get_Columns(0)->get_ColExpr();
  // Each statement lists one marker, its own: the copy does not refer to the source's marker, and
  // the source does not gain the copy's.
  ASSERT_EQ(copy->TechInfo().Markers().size(), 1u);
  EXPECT_EQ(copy->TechInfo().Markers()[0], clonedMarker);
  EXPECT_TRUE(static_cast<TOraFTSMarker*>(clonedMarker)->get_SortByScore());
  ASSERT_EQ(select->TechInfo().Markers().size(), 1u);
  EXPECT_EQ(select->TechInfo().Markers()[0], marker);
}

TEST(SqlObjectClone, FreedMarkerLeavesTheStatementList) {
  auto select = std::make_unique<TSelect>();
  auto* column = select->NewColumns()->NewChild<TSelectedColumn>("S");
  auto* marker = column->InsertItem(std::make_unique<TOraFTSMarker>());
  select->TechInfo().AddOraFtsMarker(marker);
  // Adding the same marker again leaves a single entry.
  select->TechInfo().AddOraFtsMarker(marker);
  EXPECT_EQ(select->TechInfo().Markers().size(), 1u);
  // Freeing the column's children frees the marker, which must also leave the statement's list, or
  // the list would hold a dangling pointer.
  column->DestroyItems();
  EXPECT_TRUE(select->TechInfo().Markers().empty());
}

TEST(SqlObjectClone, ClonedParamStaticOwnsItsValue) {
  TQueryParams params;
  auto* p = params.AddQueryParam("P", core::Variant(5), "INTEGER", ptInput);
  auto copy = params.CloneAs<TQueryParams>();
  auto* cp = static_cast<TParamStatic*>(copy->FindParam("P"));
  // With separate value objects, setting 7 in the copy leaves 5 in the source.
  EXPECT_NE(cp->GetValueObj(), p->GetValueObj());
  cp->set_Value(7);
  EXPECT_EQ(p->get_Value().AsInt(), 5);
  EXPECT_EQ(cp->get_Value().AsInt(), 7);
  EXPECT_EQ(cp->get_ParamType(), ptInput);
}

TEST(SqlObjectClone, CloneOfAStatementIsStructurallyEqual) {
  auto cursor = std::make_unique<TCursorSpecification>();
  cursor->set_FetchFirst(10);
  TSelect* select = cursor->NewSelect();
  select->set_Distinct(true);
  select->NewFrom()->AddTable("S.T", "t", nullptr);
  auto* where = select->NewWhere();
  auto* cmp = where->NewChild<TPredicateComparison>(coLess, true, "hint");
  cmp->set_Left(std::make_unique<TQualifiedField>("t", "A"));
  cmp->set_Right(std::make_unique<TValueConst>(core::Variant(3), "INTEGER"));
  cursor->NewOrderBy()->AddOrder(std::make_unique<TQualifiedField>("t", "A"), odDesc, noNullsLast, false);
  cursor->NewParams()->AddQueryParam("P", "STRING", ptInput);

  auto copy = CloneSqlObject(cursor.get());
  EXPECT_TRUE(SqlObjectsEqual(cursor.get(), copy.get()));
  // One flag changed deep in the WHERE must break the equality, which shows that the comparison
  // reaches down to it.
  cmp->set_Not(false);
  EXPECT_FALSE(SqlObjectsEqual(cursor.get(), copy.get()));
}

TEST(SqlObjectClone, AClassWithoutItsOwnClassInfoIsNotCopiedAsItsParent) {
  // The struct only inherits the ClassInfo of TLoggingNode, so a copy made by class would be a
  // plain TLoggingNode. GetClone throws instead and leaves no node behind.
  struct TUndeclared : TLoggingNode {};
  TUndeclared node;
  const long live = LiveSqlObjectCount();
  EXPECT_THROW(node.GetClone(), core::EContractFailed);
  EXPECT_EQ(LiveSqlObjectCount(), live);
}
