// The select restrictor of a connection with the row-level restriction feature: its
// handler is asked once per FROM item over a table, with that item's alias, and what it
// adds restricts the rows; without the feature nobody is asked.
#include <gtest/gtest.h>

#include "core/events.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/sources.h"
#include "sqlmodel/statements.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/selectrestriction.h"

using namespace ui;
using namespace ui_test;
using namespace stmtree;

namespace {

// Follows a row restriction from the creation of a connection feature to the rows a query returns.
// The fixture listens for feature creation, installs on the matching feature a factory for the
// restrictor handler, and shares one call list with that handler. Each query run on such a
// connection then adds its table and alias pairs to the list, and the tests compare both the list
// and the rows. The application handler has to be installed before a connection creates its
// features, which is why SetUp does it and the tests connect later.
struct TRestrictionCall {
  std::string table;
  std::string alias;
  bool operator==(const TRestrictionCall& o) const { return table == o.table && alias == o.alias; }
};

// Restricts PERSONS to rows taller than 170, written for the alias it is read under.
class TTallPersonsOnly : public TSelectRestrictorHandler {
 public:
  TTallPersonsOnly(TSelectRestrictor& restrictor, std::vector<TRestrictionCall>& calls)
      : TSelectRestrictorHandler(restrictor), calls_(calls) {}
  bool AddTableRestriction(TTableExpression* tableNode, const std::string& tableName,
                           TConditions& conditions) override {
    // The node passed in is the table itself; the alias belongs to the FROM item above it.
    auto* item = SqlCast<TFromClauseItem>(tableNode->get_Parent());
    const std::string alias = item->get_AliasOrName();
    // Recorded before the table check, so tables that get no restriction, such as JOURNAL, also
    // appear in the list.
    calls_.push_back({tableName, alias});
    if (tableName != "PERSONS") return false;
    std::unique_ptr<TSqlObject> condition = Compare(QRName(alias, "Рост"), coGreat, Value(170))->Build();
    // Build returns the base type, so ownership is released and taken up again as a predicate. The
    // cast holds because Compare builds a comparison.
    conditions.AddCondition(std::unique_ptr<TPredicate>(static_cast<TPredicate*>(condition.release())));
    return true;
  }

 private:
  std::vector<TRestrictionCall>& calls_;
};

class SelectRestriction : public ::testing::Test {
 protected:
  void SetUp() override {
    onFeature_ = core::TEventHandler([this](core::TComEvent& e) {
      auto* feature = e.DataAs<TDBFeature>();
      if (feature->Code() != kSelectRestrictionFeature) return;
      core::InstallEventHandler(feature, evCreateSelectRestrictorHandler,
                                core::TEventHandler([this](core::TComEvent& created) {
                                  auto* data = created.DataAs<TCreateSelectRestrictorHandlerData>();
                                  ++handlersMade_;
                                  // The handler keeps a reference to the fixture's list, which
                                  // outlives the connections because they are locals of the test
                                  // bodies.
                                  data->Handler = std::make_unique<TTallPersonsOnly>(*data->Restrictor, calls_);
                                  created.Handled = true;
                                }));
    });
    core::InstallAppEventHandler(evDBFeatureCreate, onFeature_);
  }
  // The handler captures this and is installed application-wide, so it must go before the fixture
  // does. Removal passes the same stored handler object that was installed.
  void TearDown() override { core::RemoveAppEventHandler(evDBFeatureCreate, onFeature_); }

  // Three people: 160, 175 and 180 high.
  void Fill(TTestConnection& c) {
    AddPerson(c, 1, "Низкий", 160);
    AddPerson(c, 2, "Средний", 175);
    AddPerson(c, 3, "Высокий", 180);
  }
  // The IDs of a1 where a1 and a2 are the same person: PERSONS under two aliases.
  static std::vector<std::int64_t> SelfJoinIds(TTestConnection& c) {
    auto tree = Cursor()
                    ->SetSelect(QuerySelect()
                                    ->Column(QRName("a1", "ID"), "ID")
                                    ->From("PERSONS", "a1")
                                    ->From("PERSONS", "a2")
                                    ->Where(Compare(QRName("a1", "ID"), coEqual, QRName("a2", "ID"))))
                    ->OrderBy(OrderItem(QRName("a1", "ID"), odAsc))
                    ->Build();
    std::vector<std::int64_t> ids;
    for (const auto& row : c.RunTree(static_cast<TSqlQuery*>(tree.get()), nullptr)) ids.push_back(row[0].AsInt64());
    return ids;
  }

  core::TEventHandler onFeature_;
  std::vector<TRestrictionCall> calls_;
  int handlersMade_ = 0;
};

TEST_F(SelectRestriction, EachAliasOfATableIsRestrictedOnItsOwn) {
  TTestConnection c;
  c.set_Param(kParamDBFeatures, kSelectRestrictionFeature);
  c.Connect();
  Fill(c);
  calls_.clear();
  // Person 1 is 160 high and fails the test for more than 170; 175 and 180 pass, which leaves IDs
  // 2 and 3.
  EXPECT_EQ(SelfJoinIds(c), (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(calls_, (std::vector<TRestrictionCall>{{"PERSONS", "a1"}, {"PERSONS", "a2"}}));

  // A sub-select is a SELECT of its own; a WITH item is no table and is not asked about.
  calls_.clear();
  auto tree = Cursor()
                  ->SetSelect(QuerySelect()
                                  ->Column(QRName("j", "ID"), "ID")
                                  ->From("JOURNAL", "j")
                                  ->Where(Exists(QuerySelect()
                                                     ->Column(Expression("1"))
                                                     ->From("PERSONS", "p")
                                                     ->Where(Compare(QRName("p", "ID"), coEqual, QRName("j", "ID"))))))
                  ->Build();
  // Both journal rows have a person with the same ID, but person 1 is hidden by the restriction
  // inside the sub-select, so EXISTS holds for row 3 alone.
  for (int id : {1, 3}) {
    auto journal = OpenTable(c, "JOURNAL");
    journal->Append();
    journal->FieldByName("ID").set_Value(id);
    journal->Post();
  }
  // Opening JOURNAL above runs queries of its own, so the list is emptied again before the query
  // under test.
  calls_.clear();
  auto rows = c.RunTree(static_cast<TSqlQuery*>(tree.get()), nullptr);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].AsInt64(), 3);
  EXPECT_EQ(calls_, (std::vector<TRestrictionCall>{{"JOURNAL", "j"}, {"PERSONS", "p"}}));
  EXPECT_EQ(handlersMade_, 1) << "one restrictor per feature, its handler made once";
}

TEST_F(SelectRestriction, WithoutTheFeatureNothingIsAsked) {
  TTestConnection c;
  // A feature code other than the restriction's, so the connection has the parameter set and still
  // gets no restrictor.
  c.set_Param(kParamDBFeatures, "KNCII2A3I");
  c.Connect();
  Fill(c);
  EXPECT_EQ(GetSelectRestrictor(c), nullptr);
  EXPECT_EQ(SelfJoinIds(c), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(handlersMade_, 0);
}

TEST_F(SelectRestriction, TheDataSetsRequestStaysAsBuilt) {
  TTestConnection c;
  c.set_Param(kParamDBFeatures, kSelectRestrictionFeature);
  c.Connect();
  Fill(c);
  auto ds = OpenTable(c, "PERSONS");
  // Two of three persons show that the restriction was applied, which gives the check for an
  // absent WHERE below its meaning.
  EXPECT_EQ(ds->RecordCount(), 2);
  TConditions* where = nullptr;
  auto* cursor = SqlCast<TCursorSpecification>(ds->GetRequest());
  ASSERT_NE(cursor, nullptr);
  EXPECT_FALSE(cursor->GetSelect()->TryGetWhere(where)) << "the restriction went into a copy";
  // The second opening starts from the same unrestricted request and must be restricted anew to
  // give 2 again.
  ds->Close();
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 2);
}

}  // namespace
