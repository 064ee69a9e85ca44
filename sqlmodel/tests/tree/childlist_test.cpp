// The child list of a node: one child held in the list itself, more in a block, and the
// list's presence and owner as the node's accessors see them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_helpers.h"

using namespace stmtree;

namespace {

// An item that counts its live instances, so that a lost or doubly freed item shows.
struct TCounted {
  static int live;
  int value;
  explicit TCounted(int v) : value(v) { ++live; }
  ~TCounted() { --live; }
};
int TCounted::live = 0;

using TList = TChildList<TCounted>;

std::vector<int> Values(const TList& list) {
  std::vector<int> values;
  for (const auto& item : list) values.push_back(item->value);
  return values;
}

}  // namespace

// Every change is mirrored on a vector of the values, from an empty list over the one
// item kept in the list itself to blocks that grow; each step compares the two.
TEST(ChildList, ChangesMatchAVectorAcrossEveryCapacity) {
  for (int count = 0; count <= 9; ++count) {
    SCOPED_TRACE("items: " + std::to_string(count));
    {
      TList list;
      std::vector<int> model;
      EXPECT_EQ(list.capacity(), 0u);
      for (int i = 0; i < count; ++i) {
        list.push_back(std::make_unique<TCounted>(i));
        model.push_back(i);
      }
      ASSERT_EQ(Values(list), model);
      EXPECT_GE(list.capacity(), list.size());

      const std::size_t middle = model.size() / 2;
      list.insert(list.begin() + middle, std::make_unique<TCounted>(100));
      model.insert(model.begin() + static_cast<long>(middle), 100);
      list.insert(list.begin(), std::make_unique<TCounted>(-1));
      model.insert(model.begin(), -1);
      list.insert(list.end(), std::make_unique<TCounted>(200));
      model.push_back(200);
      ASSERT_EQ(Values(list), model);
      EXPECT_EQ(list.front()->value, model.front());
      EXPECT_EQ(list.back()->value, model.back());

      list.erase(list.begin() + static_cast<long>(model.size() / 2));
      model.erase(model.begin() + static_cast<long>(model.size() / 2));
      list.erase(list.begin());
      model.erase(model.begin());
      ASSERT_EQ(Values(list), model);

      std::unique_ptr<TCounted> last = list.TakeBack();
      EXPECT_EQ(last->value, model.back());
      model.pop_back();
      last.reset();
      if (!model.empty()) {
        list.pop_back();
        model.pop_back();
      }
      ASSERT_EQ(Values(list), model);
      EXPECT_EQ(TCounted::live, static_cast<int>(model.size()));
    }
    EXPECT_EQ(TCounted::live, 0);  // the list frees what it still holds
  }
}

TEST(ChildList, ReserveKeepsTheItems) {
  TList list;
  list.push_back(std::make_unique<TCounted>(1));  // in the list itself
  list.reserve(5);
  EXPECT_EQ(list.capacity(), 5u);
  list.push_back(std::make_unique<TCounted>(2));
  list.reserve(3);  // never shrinks
  EXPECT_EQ(list.capacity(), 5u);
  EXPECT_EQ(Values(list), (std::vector<int>{1, 2}));
}

// The list reads as absent until the first child and stays present once emptied; every
// child knows the node as its parent, also when it comes in through the list itself.
TEST(ChildList, NodeListPresenceAndParents) {
  const long live = LiveSqlObjectCount();
  {
    TTupleExpressions tuple;
    EXPECT_EQ(tuple.Items(), nullptr);
    EXPECT_EQ(tuple.get_FirstSubItem(), nullptr);
    TSqlObject* found = nullptr;
    EXPECT_FALSE(tuple.TryFindById("X", found));

    TColumnExpression* first = tuple.NewChild<TExpression>("a", true);
    ASSERT_NE(tuple.Items(), nullptr);
    tuple.RemoveItem(first);  // freed by the returned owner
    ASSERT_NE(tuple.Items(), nullptr);
    EXPECT_EQ(tuple.get_ItemCount(), 0);

    // Into the empty list, then into the one slot, then into blocks.
    std::vector<TSqlObject*> added;
    for (int i = 0; i < 6; ++i)
      added.push_back(tuple.InsertAt(i % 2 == 0 ? 0 : i, std::make_unique<TExpression>(std::to_string(i), true)));
    EXPECT_EQ(tuple.get_ItemCount(), 6);
    for (TSqlObject* child : added) EXPECT_EQ(child->get_Parent(), &tuple);
    std::string order;
    for (TSqlObject* child : tuple) order += static_cast<TExpression*>(child)->get_Expr();
    EXPECT_EQ(order, "420135");
    added[3]->set_Id("THREE");
    EXPECT_TRUE(tuple.TryFindById("THREE", found));
    EXPECT_EQ(found, added[3]);

    tuple.DestroyItems();
    EXPECT_NE(tuple.Items(), nullptr);
    EXPECT_EQ(tuple.get_ItemCount(), 0);
  }
  EXPECT_EQ(LiveSqlObjectCount(), live);
}
