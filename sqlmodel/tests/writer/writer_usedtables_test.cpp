#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "sqlmodel/writer_usedtables.h"
#include "support/writer_fixtures.h"

using namespace writer_test;

namespace {
std::vector<std::string> Tables(const TTableSourcePathList& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p->Alias + ":" + p->Source->get_Table());
  return out;
}
}  // namespace

TEST(WriterUsedTables, AggregatesContributeNothingAndTablesCountOnce) {
  auto s = SelectFrom("T1", "a");
  s->NewFrom()->AddTable("T2", "b", JoinOn(jtLeft, Cmp(Fld("a", "ID"), coEqual, Fld("b", "REF"))));
  s->NewFrom()->AddTable("T3", "c", JoinOn(jtLeft, Cmp(Fld("a", "ID"), coEqual, Fld("c", "REF"))));
  AddColumn(s.get(), Fld("a", "X"));
  AddColumn(s.get(), Sql("COUNT(??)", Fld("b", "Y")), "CNT");
  AddColumn(s.get(), Fld("a", "Z"));
  auto cs = std::make_unique<TCaseSearch>();
  auto wt = std::make_unique<TCaseSearchWhenThen>();
  wt->set_When(Cmp(Fld("b", "K"), coEqual, Par("p")));  // WHEN parts are not looked at
  wt->set_Then(Par("q"));
  cs->InsertItem(std::move(wt));
  cs->set_Else(Fld("c", "W"));
  AddColumn(s.get(), std::move(cs));
  EXPECT_EQ(Tables(GetUsedInColumnsTables(s.get())), (std::vector<std::string>{"a:T1", "c:T3"}));
}

TEST(WriterUsedTables, PathsThroughSubSelects) {
  auto inner = SelectFrom("PERSON", "t");
  AddColumn(inner.get(), Fld("t", "NAME"), "N");
  AddColumn(inner.get(), Sql("1"), "ONE");
  auto s = std::make_unique<TSelect>();
  s->NewFrom()->AddQuery(std::move(inner), "q", nullptr);
  AddColumn(s.get(), Fld("q", "N"));
  AddColumn(s.get(), Fld("q", "ONE"));
  auto paths = GetUsedInColumnsTables(s.get());
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0]->Alias, "q");
  EXPECT_EQ(paths[0]->Source->get_Table(), "PERSON");
  ASSERT_TRUE(paths[0]->Next);
  EXPECT_EQ(paths[0]->Next->Alias, "t");
  EXPECT_FALSE(paths[0]->Next->Next);
}

TEST(WriterUsedTables, UnknownAliasRaises) {
  auto s = SelectFrom("T1", "a");
  AddColumn(s.get(), Fld("z", "X"));
  EXPECT_ANY_THROW(GetUsedInColumnsTables(s.get()));
}
