// The requests a table layout builds: columns with the record id, filters, sort, row
// limit with its hint, and the one-parameter fetch-record request.
#include <gtest/gtest.h>

#include "sqlmodel/exprutil_params.h"
#include "sqlmodel/params.h"
#include "sqlmodel/statements.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/layout.h"
#include "ui/table.h"
#include "core/events.h"
#include "core/exceptions.h"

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

// Rows ordered by a field of a joined table: the join keeps rows without a partner (they
// sort as Null), and a sort item names the joined field by the join's alias.
TEST(Layout, ASortByAJoinedTablesFieldKeepsEveryRow) {
  TTestConnection c;
  c.Connect();
  for (int i = 1; i <= 3; ++i) AddPerson(c, i, "Л" + std::to_string(i), 10 + i);
  std::unique_ptr<TTestDataSet> journal = OpenTable(c, "JOURNAL");
  for (const auto& [id, operation] : {std::pair<int, int>{11, 5}, {13, 9}}) {
    journal->Append();
    journal->FieldByName("ID").set_Value(id);
    journal->FieldByName("Операция").set_Value(operation);
    journal->Post();
  }
  std::unique_ptr<TTestDataSet> people = OpenTable(c, "PERSONS");
  people->Layout().SetJoin({"Рост", "JOURNAL.ID", "j1"});
  people->Layout().SetSort({{"j1.Операция", true}, {"ID", false}});
  people->Requery();
  std::vector<std::int64_t> order;
  for (people->First(); !people->Eof(); people->Next()) order.push_back(people->FieldByName("ID").AsInteger());
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(std::vector<std::int64_t>(order.begin(), order.begin() + 2), (std::vector<std::int64_t>{3, 1}))
      << "the highest operation first";

  // A join of the same alias replaces the first; an incomplete one is refused.
  people->Layout().SetJoin({"ID", "JOURNAL.ID", "J1"});
  ASSERT_EQ(people->Layout().Joins().size(), 1u);
  EXPECT_EQ(people->Layout().Joins().front().Source, "ID");
  EXPECT_THROW(people->Layout().SetJoin({"ID", "JOURNAL", "j2"}), core::EContractFailed);
  EXPECT_THROW(people->Layout().SetJoin({"", "JOURNAL.ID", "j2"}), core::EContractFailed);
}

// A joined table's field is a field of the rows under its qualified name (null where the
// join finds no row); a write of the row leaves it out; one of no join is refused.
TEST(Layout, AJoinedFieldIsReadUnderItsQualifiedNameAndLeftOutOfWrites) {
  TTestConnection c;
  c.Connect();
  for (int i = 1; i <= 2; ++i) AddPerson(c, i, "Л" + std::to_string(i), 10 + i);
  std::unique_ptr<TTestDataSet> journal = OpenTable(c, "JOURNAL");
  journal->Append();
  journal->FieldByName("ID").set_Value(11);
  journal->FieldByName("Операция").set_Value(5);
  journal->Post();
  std::unique_ptr<TTestDataSet> people = OpenTable(c, "PERSONS");
  people->Layout().SetJoin({"Рост", "JOURNAL.ID", "j1"});
  people->Layout().AddJoinedField("j1.Операция");
  people->Layout().AddJoinedField("j1.Операция");
  ASSERT_EQ(people->Layout().JoinedFields().size(), 1u);
  people->Layout().AddSort("ID");
  people->Requery();
  ASSERT_NE(people->FindField("j1.Операция"), nullptr);
  EXPECT_EQ(people->FindField(JoinedColumnAlias(0)), nullptr);
  people->First();
  EXPECT_EQ(people->FieldByName("j1.Операция").get_Value(), core::Variant(5));
  people->Next();
  EXPECT_TRUE(people->FieldByName("j1.Операция").get_Value().IsNull());

  people->Edit();
  people->FieldByName("Фамилия").set_Value(std::string("Новая"));
  people->Post();
  people->Requery();
  people->Last();
  EXPECT_EQ(people->FieldByName("Фамилия").AsString(), "Новая");

  people->Layout().AddJoinedField("j9.Операция");
  EXPECT_THROW(people->Requery(), core::EContractFailed);
  EXPECT_THROW(people->Layout().AddJoinedField("Операция"), core::EContractFailed);
}

// A table naming its fields collects them before each request: a handler's names are
// fetched too, the layout keeps its own, and a layout naming none asks nobody.
TEST(Layout, ATableNamingItsFieldsFetchesTheNamesItsCollectionAdds) {
  TTestConnection c;
  c.Connect();
  AddPerson(c, 1, "Иванов", 180);
  std::unique_ptr<TTestDataSet> people = OpenTable(c, "PERSONS");
  people->Close();
  int asked = 0;
  std::string added = "Рост";
  core::TEventHandler collect([&](core::TComEvent& e) {
    core::PassEvent(e);
    auto* event = e.DataAs<TCollectFieldsEvent>();
    ASSERT_EQ(event->DataSet, people.get());
    ++asked;
    event->FieldNames->push_back(added);
  });
  core::InstallEventHandler(people.get(), evDataSetCollectFields, collect);
  people->Open();
  EXPECT_EQ(asked, 0) << "every field is fetched already";
  EXPECT_NE(people->FindField("Вес"), nullptr);
  people->Close();

  people->Layout().SetFieldNames({"Фамилия"});
  people->Open();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(people->FieldByName("Рост").AsInteger(), 180);
  EXPECT_EQ(people->FieldByName("Фамилия").AsString(), "Иванов");
  EXPECT_EQ(people->FindField("Вес"), nullptr);
  EXPECT_EQ(people->Layout().FieldNames(), std::vector<std::string>{"Фамилия"});
  people->Close();
  // A name the table lacks fails the request as the layout's own would.
  added = "НетТакого";
  EXPECT_THROW(people->Open(), core::EError);
  core::RemoveEventHandler(people.get(), evDataSetCollectFields, collect);
  people->Open();
  EXPECT_EQ(people->FindField("Рост"), nullptr) << "nobody adds it any more";
}

}  // namespace
