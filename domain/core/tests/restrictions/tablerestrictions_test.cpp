// Row-level table restrictions: the restriction of the highest level not above the user's,
// stored requests turned into constant conditions, and SELECTs narrowed per alias.
#include "qel/core/tablerestrictions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browsers/requestcursor.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "qel/core/replaceparamswithconst.h"
#include "qel/core/selectrestrictions.h"
#include "qel_fixture.h"
#include "reqkit/storedrequest.h"
#include "restriction_schema.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/params.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/values.h"
#include "testconnection.h"
#include "ui/init.h"
#include "ui/selectrestriction.h"

using namespace stmtree;
using ui_test::TTestConnection;

namespace {

// Level 2: rows of "Уровень" at most the parameter's 20. Level 5: the quoted surname only.
const char* const kTableLevel2 =
    "<request table=\"NADZORLC\"><param name=\"LVL\" type=\"INTEGER\">20</param>"
    "<where><compare field=\"Уровень\" op=\"&lt;=\" param=\"LVL\"/></where></request>";
// The two comparisons are joined by op="or", so a row passes on either one: row 2 by its surname,
// row 4 by its number. The value holds an apostrophe, so the constant must be escaped on its way
// into SQL.
const char* const kTableLevel5 =
    "<request table=\"NADZORLC\"><where op=\"or\"><compare field=\"Фамилия\" op=\"=\" value=\"О'Нил\"/>"
    "<compare field=\"ID\" op=\"=\" value=\"4\"/></where></request>";

// Each test goes through Connect to get a seeded connection and then, where it needs restrictions,
// calls LoadTableRestrictions with a user level. Connecting alone loads none.
class TableRestrictions : public ::testing::Test {
 protected:
  // The feature handler has to be in place before a test calls Connect, because the restrictions
  // feature is set up through it. TearDown undoes the two steps in reverse order.
  void SetUp() override {
    ui::Initialize();
    core::InstallAppEventHandler(ui::evDBFeatureCreate, onFeature_);
  }
  void TearDown() override {
    core::RemoveAppEventHandler(ui::evDBFeatureCreate, onFeature_);
    ui::Finalize();
  }

  // Each pair is a level and the request XML stored for it. The tables are filled before the
  // connection is opened, and the caller owns the result.
  std::unique_ptr<TTestConnection> Connect(const std::vector<std::pair<int, std::string>>& restrictions) {
    auto c = std::make_unique<TTestConnection>(ui_test::TMode::Server, qel_test::RestrictionSchema());
    // The last number of a NADZORLC row is what the level 2 request compares with 20: 10 and 20
    // pass, 30 and 40 do not, which leaves rows 1 and 3. The doubled quote stores the surname with
    // a single one.
    c->Exec(
        "INSERT INTO S_TABLES VALUES (1, 'NADZORLC');"
        "INSERT INTO S_TABLES VALUES (2, 'JOURNAL');"
        "INSERT INTO NADZORLC VALUES (1, 'Иванов', 10);"
        "INSERT INTO NADZORLC VALUES (2, 'О''Нил', 30);"
        "INSERT INTO NADZORLC VALUES (3, 'Петров', 20);"
        "INSERT INTO NADZORLC VALUES (4, 'Сидоров', 40);"
        "INSERT INTO JOURNAL VALUES (1);");
    // Every pair is stored under table code 1, which S_TABLES maps to NADZORLC. A test that needs
    // a restriction under another code inserts it itself after this method.
    for (const auto& [level, xml] : restrictions)
      c->Exec("INSERT INTO CLOS_INF VALUES (1, " + std::to_string(level) + ", " + qel_test::SqlBlob(xml) + ");");
    // Set before Connect, since the feature list is read while the connection opens. Without this
    // code onFeature_ has nothing to react to and SELECTs stay unrestricted.
    c->set_Param(ui::kParamDBFeatures, ui::kSelectRestrictionFeature);
    c->Connect();
    return c;
  }

  // Takes the tree over and keeps it alive until the last row is read; a caller that still needs
  // the tree passes a clone. The cast is unchecked, so the tree must be a query, and its first
  // column must be an integer.
  static std::vector<std::int64_t> Ids(TTestConnection& c, std::unique_ptr<TSqlObject> tree) {
    std::vector<std::int64_t> ids;
    for (const auto& row : c.RunTree(static_cast<TSqlQuery*>(tree.get()), nullptr)) ids.push_back(row[0].AsInt64());
    return ids;
  }
  // The SELECT has no condition of its own, so a number missing from 1 to 4 was removed by a
  // restriction. The order by ID lets the tests compare whole lists.
  static std::vector<std::int64_t> VisibleIds(TTestConnection& c) {
    return Ids(c, Cursor()
                      ->SetSelect(QuerySelect()->Column(QRName("n", "ID"), "ID")->From("NADZORLC", "n"))
                      ->OrderBy(OrderItem(QRName("n", "ID"), odAsc))
                      ->Build());
  }

  // Kept as a member so that SetUp and TearDown pass the same handler object to install and
  // remove.
  core::TEventHandler onFeature_{[](core::TComEvent& e) {
    auto* feature = e.DataAs<ui::TDBFeature>();
    if (feature->Code() == ui::kSelectRestrictionFeature) qel::InstallQelSelectRestrictions(*feature);
  }};
};

TEST_F(TableRestrictions, EachLevelGetsTheRestrictionOfTheHighestLevelNotAboveIt) {
  struct TCase {
    int level;
    std::vector<std::int64_t> visible;
  };
  // Level 1 lies below both stored levels and sees all rows; 4 falls back to the level 2 request
  // and 9 to that of level 5. The higher request replaces the lower one: rows 2 and 4 carry 30 and
  // 40, so with both conditions in force level 5 would see nothing.
  const TCase cases[] = {{1, {1, 2, 3, 4}}, {2, {1, 3}}, {4, {1, 3}}, {5, {2, 4}}, {9, {2, 4}}};
  auto c = Connect({{2, kTableLevel2}, {5, kTableLevel5}});
  // All cases share one connection, so each load must also discard what the previous load left
  // there.
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.level);
    qel::LoadTableRestrictions(*c, core::Variant(k.level));
    EXPECT_EQ(qel::IsTableRestrictionsExists(*c, "NADZORLC"), k.level >= 2);
    EXPECT_FALSE(qel::IsTableRestrictionsExists(*c, "JOURNAL"));
    EXPECT_EQ(VisibleIds(*c), k.visible);
  }
}

// The stored row applies, as level 2 is not above 3, but a request without a where part gives no
// predicate. The table then counts as unrestricted, not as wholly hidden.
TEST_F(TableRestrictions, ARequestWithoutConditionsRestrictsNothing) {
  auto c = Connect({{2, "<request table=\"NADZORLC\"/>"}});
  qel::LoadTableRestrictions(*c, core::Variant(3));
  EXPECT_FALSE(qel::IsTableRestrictionsExists(*c, "NADZORLC"));
  EXPECT_EQ(VisibleIds(*c), (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST_F(TableRestrictions, WithoutAHolderNothingIsRestricted) {
  auto c = Connect({{2, kTableLevel2}});
  // A non-null value that is never dereferenced: only if the call itself writes null on failure
  // does the check below pass.
  const TPredicate* predicate = reinterpret_cast<const TPredicate*>(1);
  EXPECT_FALSE(qel::TryGetTableRestriction(*c, "NADZORLC", predicate));
  EXPECT_EQ(predicate, nullptr);
  EXPECT_EQ(VisibleIds(*c), (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST_F(TableRestrictions, TwoAliasesOfOneTableGetACopyEach) {
  auto c = Connect({{2, kTableLevel2}});
  qel::LoadTableRestrictions(*c, core::Variant(2));
  // a1 restricted alone would give 1 and 3; a2's copy drops the pairs whose a2 row is hidden.
  auto tree = Cursor()
                  ->SetSelect(QuerySelect()
                                  ->Column(QRName("a1", "ID"), "ID")
                                  ->From("NADZORLC", "a1")
                                  ->From("NADZORLC", "a2")
                                  ->Where(Compare(QRName("a2", "ID"), coEqual, Value(core::Variant(4), "INTEGER"))))
                  ->Build();
  // Runs a clone because Ids consumes its tree, while the original is still needed for the look at
  // its conditions below. Row 4 carries 40, above the limit of 20.
  EXPECT_TRUE(Ids(*c, tree->GetClone()).empty()) << "row 4 is hidden, so a2 finds nothing";
  auto* select = SqlCast<TCursorSpecification>(tree.get())->GetSelect();
  ui::ApplyRestrictionsToSelect(*c, *select);
  std::vector<std::string> aliases;
  // Visits the tree depth first and notes the alias of every qualified field. It is a
  // std::function because a lambda held in auto could not name itself in its own body.
  std::function<void(TSqlObject*)> walk = [&](TSqlObject* node) {
    if (auto* field = SqlCast<TQualifiedField>(node)) aliases.push_back(field->get_Alias());
    for (TSqlObject* child : *node) walk(child);
  };
  walk(select->GetWhere());
  // a1 occurs once, in its copy of the restriction. a2 occurs twice, in the query's own ID
  // comparison and in its copy. The placeholder alias must be gone, as no table in FROM bears it.
  EXPECT_EQ(std::count(aliases.begin(), aliases.end(), "a1"), 1);
  EXPECT_EQ(std::count(aliases.begin(), aliases.end(), "a2"), 2);
  EXPECT_EQ(std::count(aliases.begin(), aliases.end(), qel::kRestrictedTableAlias), 0);
}

TEST_F(TableRestrictions, ContractErrorsOfTheStoredRows) {
  // The rows are handed straight to BuildTableRestrictions, so no connection is involved. The
  // level reappears in the message about duplicate restrictions.
  const int level = 3;
  {
    SCOPED_TRACE("request of another table");
    std::vector<qel::TTableRestrictionRow> rows = {{"NADZORLC", "<request table=\"JOURNAL\"/>"}};
    try {
      qel::BuildTableRestrictions(rows, level, *qel_test::RestrictionSchema());
      // Reached only if nothing was thrown. FAIL also leaves the test function, so the blocks
      // after it do not run then.
      FAIL();
    } catch (const core::EContractFailed& e) {
      EXPECT_STREQ(e.what(), "Таблица \"JOURNAL\" запроса не соответствует ограничиваемой таблице \"NADZORLC\"");
    }
  }
  {
    SCOPED_TRACE("two rows for one table");
    std::vector<qel::TTableRestrictionRow> rows = {{"NADZORLC", kTableLevel2}, {"NADZORLC", kTableLevel5}};
    try {
      qel::BuildTableRestrictions(rows, level, *qel_test::RestrictionSchema());
      FAIL();
    } catch (const core::EContractFailed& e) {
      EXPECT_STREQ(e.what(), "Для таблицы \"NADZORLC\", уровня пользователя 3 определено более одного ограничения");
    }
  }
  {
    // A group without comparisons is an error, unlike a request with no where part at all, which
    // simply restricts nothing.
    SCOPED_TRACE("an empty group");
    std::vector<qel::TTableRestrictionRow> rows = {
        {"NADZORLC", "<request table=\"NADZORLC\"><where><group op=\"or\"/></where></request>"}};
    EXPECT_THROW(qel::BuildTableRestrictions(rows, level, *qel_test::RestrictionSchema()), core::EContractFailed);
  }
}

TEST_F(TableRestrictions, TwoTableCodesOfOneNameFailTheLoad) {
  auto c = Connect({{2, kTableLevel2}});
  // Codes 1 and 3 now both mean NADZORLC, and each has a request at level 2. The user of level 2
  // thus gets two restrictions for one table name, which the load refuses.
  c->Exec("INSERT INTO S_TABLES VALUES (3, 'NADZORLC');");
  c->Exec("INSERT INTO CLOS_INF VALUES (3, 2, " + qel_test::SqlBlob(kTableLevel5) + ");");
  EXPECT_THROW(qel::LoadTableRestrictions(*c, core::Variant(2)), core::EContractFailed);
  EXPECT_FALSE(qel::IsTableRestrictionsExists(*c, "NADZORLC")) << "nothing half-loaded";
}

TEST_F(TableRestrictions, ReplaceAliasParts_OnlyTheExactPlaceholderAliasIsReplaced) {
  auto built = And({Compare(QRName(qel::kRestrictedTableAlias, "ID"), coEqual, QRName("other", "ID")),
                    Compare(QRName("i3btpnsq8", "ID"), coEqual, Value(core::Variant(1), "INTEGER"))})
                   ->Build();
  auto* predicate = static_cast<TPredicate*>(built.get());
  qel::ReplaceAliasParts(*predicate, "NADZORLC", "n");
  std::vector<std::string> aliases;
  std::function<void(TSqlObject*)> walk = [&](TSqlObject* node) {
    if (auto* field = SqlCast<TQualifiedField>(node)) aliases.push_back(field->get_Alias());
    for (TSqlObject* child : *node) walk(child);
  };
  walk(predicate);
  // The list follows the tree: both sides of the first comparison, then the left side of the
  // second. Only the placeholder became "n".
  EXPECT_EQ(aliases, (std::vector<std::string>{"n", "other", "i3btpnsq8"}));
}

TEST_F(TableRestrictions, ReplaceParamsWithConst_ParametersBecomeTheirDeclaredValues) {
  auto tree =
      Cursor()
          ->SetSelect(QuerySelect()
                          ->Column(QRName("n", "ID"))
                          ->From("NADZORLC", "n")
                          ->Where(And({Compare(QRName("n", "Уровень"), coLessEqual, Parameter("LVL")),
                                       Compare(QRName("n", "Фамилия"), coEqual,
                                               Parameter("", Value(core::Variant("О'Нил"), "STRING"), ptInput))})))
          ->Build();
  auto* query = static_cast<TSqlQuery*>(tree.get());
  auto params = ParamIn("LVL", core::Variant(20), "INTEGER")->Build();
  // Build returns a general node, so ownership is released and taken up again under the type
  // SetParams wants. LVL gets its 20 from this list; the other parameter has no name and carries
  // its own constant.
  query->SetParams(std::unique_ptr<TQueryParams>(static_cast<TQueryParams*>(params.release())));
  qel::ReplaceParamsWithConst(*query);
  TQueryParams* left = nullptr;
  // With the references replaced, the declarations have to go from the query too.
  EXPECT_FALSE(query->TryGetParams(left));
  std::vector<core::Variant> constants;
  bool parameterLeft = false;
  std::function<void(TSqlObject*)> walk = [&](TSqlObject* node) {
    parameterLeft = parameterLeft || SqlCast<TParameter>(node);
    if (auto* value = SqlCast<TValueConst>(node)) constants.push_back(value->get_Value());
    for (TSqlObject* child : *node) walk(child);
  };
  walk(query);
  EXPECT_FALSE(parameterLeft);
  // An ASSERT, because the next lines index the list. The constants come in tree order, the
  // declared 20 before the surname.
  ASSERT_EQ(constants.size(), 2u);
  EXPECT_EQ(constants[0].AsInt64(), 20);
  EXPECT_EQ(constants[1].AsString(), "О'Нил");
}

// The query has no parameter list at all, so NOPE has no value to become. It must not stay behind
// in the tree silently.
TEST_F(TableRestrictions, ReplaceParamsWithConst_AnUndeclaredReferenceIsAContractError) {
  auto tree = QuerySelect()
                  ->Column(QRName("n", "ID"))
                  ->From("NADZORLC", "n")
                  ->Where(Compare(QRName("n", "Уровень"), coEqual, Parameter("NOPE")))
                  ->Build();
  EXPECT_THROW(qel::ReplaceParamsWithConst(*static_cast<TSqlQuery*>(tree.get())), core::EContractFailed);
}

TEST_F(TableRestrictions, AStoredRequestRunsAsACursorOfTheConnection) {
  auto c = Connect({});
  // The quote of the constant reaches SQL escaped: exactly the one row matches.
  auto cursor = qel::TranslateReqToCursor(*c, reqkit::ReadStoredRequest(kTableLevel5));
  std::vector<std::int64_t> ids;
  for (const auto& row : c->RunTree(cursor.get(), nullptr)) ids.push_back(row[0].AsInt64());
  // The request sets no order, so the numbers are sorted before the comparison.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 4}));
}

}  // namespace
