// The requests a table layout builds: columns with the record id, filters, sort, row
// limit with its hint, and the one-parameter fetch-record request.
#include <gtest/gtest.h>

#include "sqlmodel/exprutil_params.h"
#include "sqlmodel/params.h"
#include "sqlmodel/statements.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/layout.h"

using namespace ui;
using namespace ui_test;
using namespace stmtree;

namespace {

TSelect* Body(TCursorSpecification& cursor) {
  for (TSqlObject* child : cursor.get_SubItems())
    if (auto* select = SqlCast<TSelect>(child)) return select;
  return nullptr;
}

TEST(Layout, TheTotalRequestCarriesTheLayout) {
  auto schema = TestSchema();
  dataschema::ITableSpecPtr persons;
  ASSERT_TRUE(schema->TryGetTableSpec("PERSONS", persons));
  TCustomDataSetLayout layout;
  EXPECT_EQ(LayoutColumnNames(*persons, layout).size(), 8u);
  layout.SetFieldNames({"фамилия", "Рост"});
  EXPECT_EQ(LayoutColumnNames(*persons, layout), (std::vector<std::string>{"Фамилия", "Рост", "ID"}));
  layout.AddSort("Рост", true);
  THintFirstRowsImpl hint;
  auto limited = BuildTotalRequest(*persons, layout, 150, &hint);
  EXPECT_EQ(limited->get_FetchFirst(), 150u);
  ASSERT_NE(Body(*limited), nullptr);
  EXPECT_EQ(Body(*limited)->get_Hint(), "FIRST_ROWS(150)");
  auto unlimited = BuildTotalRequest(*persons, layout, 0, &hint);
  EXPECT_EQ(unlimited->get_FetchFirst(), 0u);
  EXPECT_EQ(Body(*unlimited)->get_Hint(), "");
  hint.SetEnabled(false);
  EXPECT_EQ(Body(*BuildTotalRequest(*persons, layout, 150, &hint))->get_Hint(), "");
  layout.SetFieldNames({"Нет"});
  EXPECT_THROW(BuildTotalRequest(*persons, layout, 0), core::EError);
}

TEST(Layout, TheFetchRecordRequestHasOneParameter) {
  auto schema = TestSchema();
  dataschema::ITableSpecPtr persons;
  ASSERT_TRUE(schema->TryGetTableSpec("PERSONS", persons));
  auto fetch = MakeFetchRecordQuery(*persons, TCustomDataSetLayout());
  BuildQueryParamsClause(fetch.get());
  TQueryParams* params = nullptr;
  ASSERT_TRUE(fetch->TryGetParams(params));
  int count = 0;
  for (TQueryParam* p : params->GetEnumerator()) {
    ++count;
    EXPECT_EQ(p->get_ParameterName(), kFetchRecordParam);
  }
  EXPECT_EQ(count, 1);
}

TEST(Layout, TheRecordCounterCountsTheFilteredRows) {
  TTestConnection c;
  c.Connect();
  for (int i = 1; i <= 4; ++i) AddPerson(c, i, "Л", 150 + i);
  dataschema::ITableSpecPtr persons;
  ASSERT_TRUE(c.GetDBSchemaSpec()->TryGetTableSpec("PERSONS", persons));
  TCustomDataSetLayout layout;
  EXPECT_EQ(CalcRecordCount(c, *persons, layout), 4u);
  layout.AddRequest("f", Compare(QRName(kLayoutTableAlias, "Рост"), coGreat, Value(152)));
  EXPECT_EQ(CalcRecordCount(c, *persons, layout), 2u);
  layout.AddRequest("F", Compare(QRName(kLayoutTableAlias, "Рост"), coGreat, Value(153)));  // replaces "f"
  EXPECT_EQ(CalcRecordCount(c, *persons, layout), 1u);
  EXPECT_TRUE(layout.RemoveRequest("f"));
  EXPECT_FALSE(layout.HasRequests());
}

}  // namespace
