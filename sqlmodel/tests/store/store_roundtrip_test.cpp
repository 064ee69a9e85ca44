// Query trees through the binary and the JSON stored form.
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "core/datetime.h"
#include "dataschema/recid.h"
#include "store/store_factories.h"
#include "sqlmodel/store_json.h"
#include "sqlmodel/store_sqlobjecttostring.h"
#include "support/store_test_trees.h"

namespace {

using namespace stmtree;
using store_test::StoreTest;

// The path and properties of the first node where two trees differ ("" when equal).
std::string FirstDifference(const TSqlObject* a, const TSqlObject* b, const std::string& path) {
  // Nodes of different classes have property lists that cannot be matched by position, so the
  // comparison stops here.
  if (std::string(a->ClassName()) != b->ClassName())
    return path + ": class " + a->ClassName() + " vs " + b->ClassName();
  TSqlPropertyList pa, pb;
  // Each node lists its properties as pairs of name and value in a fixed order, which is why the
  // two lists can be compared index by index.
  a->DoCollectProperties(pa);
  b->DoCollectProperties(pb);
  // The loop ends with the shorter list, so a differing property is reported by name before the
  // bare count mismatch is.
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i)
    if (pa[i] != pb[i])
      return path + "." + pa[i].first + ": " + pa[i].second.DebugString() + " vs " + pb[i].second.DebugString();
  if (pa.size() != pb.size()) return path + ": property count";
  // The counts must agree before the loop, since it uses the child count of the first tree to
  // index the second.
  if (a->get_ItemCount() != b->get_ItemCount()) return path + ": child count";
  for (int i = 0; i < a->get_ItemCount(); ++i) {
    // The path grows by one class name per level, and the first difference found in depth-first
    // order is handed up unchanged.
    std::string d =
        FirstDifference(a->get_SubItems()[i], b->get_SubItems()[i], path + "/" + a->get_SubItems()[i]->ClassName());
    if (!d.empty()) return d;
  }
  return {};
}

// Pairs a writer with its reader, so that a test can run the same checks over both stored forms in
// one loop.
struct Codec {
  const char* name;
  std::function<std::string(const TSqlObject*)> write;
  std::function<std::unique_ptr<TSqlObject>(const std::string&)> read;
};

const std::vector<Codec>& Codecs() {
  static const std::vector<Codec> codecs = {
      {"binary", [](const TSqlObject* n) { return SqlObjectToString(n); },
       [](const std::string& s) { return StringToSqlObject(s); }},
      {"json", [](const TSqlObject* n) { return SerializeToJson(n); },
       [](const std::string& s) { return DeserializeSqlObjectFromJson(s); }},
  };
  return codecs;
}

class StoreRoundTrip : public StoreTest {};

TEST_F(StoreRoundTrip, TheTestTreesHoldEveryStorableClass) {
  const auto& pairs = StandardSqlObjectFactories();
  // The number is pinned so that a new pair of node and factory fails here until the test is
  // brought up to date; the loop below then demands a test tree that holds the new class.
  ASSERT_EQ(pairs.size(), 52u);
  std::set<std::string> names = store_test::ClassNamesOf(store_test::MakeEveryClassTrees());
  for (const auto& pair : pairs) EXPECT_TRUE(names.count(pair.first->Name)) << pair.first->Name;
}

TEST_F(StoreRoundTrip, EveryClassReadsBackEqualFromBothForms) {
  // The count is taken before the block; the trees made and read inside are gone when it is
  // compared.
  const long before = LiveSqlObjectCount();
  {
    auto trees = store_test::MakeEveryClassTrees();
    for (const Codec& codec : Codecs()) {
      for (const auto& tree : trees) {
        SCOPED_TRACE(std::string(codec.name) + " " + tree->ClassName());
        const std::string stored = codec.write(tree.get());
        std::unique_ptr<TSqlObject> back = codec.read(stored);
        ASSERT_NE(back, nullptr);
        // FirstDifference names the place of a mismatch, while SqlObjectsEqual gives the model's
        // own verdict; the two checks are independent and both must hold.
        EXPECT_EQ(FirstDifference(tree.get(), back.get(), tree->ClassName()), "");
        EXPECT_TRUE(SqlObjectsEqual(tree.get(), back.get()));
        EXPECT_EQ(codec.write(back.get()), stored);  // the read tree writes the same form
      }
    }
  }
  EXPECT_EQ(LiveSqlObjectCount(), before);
}

TEST_F(StoreRoundTrip, ReadTreesKeepWhatTheNodesCannotDerive) {
  auto trees = store_test::MakeEveryClassTrees();
  // The cast is unchecked, so MakeEveryClassTrees must keep the cursor as its first tree.
  const auto& cursor = static_cast<const TCursorSpecification&>(*trees[0]);
  for (const Codec& codec : Codecs()) {
    SCOPED_TRACE(codec.name);
    auto back = codec.read(codec.write(&cursor));
    auto* read = dynamic_cast<TCursorSpecification*>(back.get());
    ASSERT_NE(read, nullptr);
    // This value is above 2147483647 but below 2 to the power 32, so it would not survive a signed
    // 32-bit integer.
    EXPECT_EQ(read->get_FetchFirst(), 4000000000u);

    // The full-text marker registers with its root statement again.
    ASSERT_EQ(read->TechInfo().Markers().size(), 1u);
    // Three steps up from the marker must lead to the SELECT of the tree just read, which shows
    // that the marker was registered anew and does not point into the source tree.
    EXPECT_EQ(read->TechInfo().Markers()[0]->get_Parent()->get_Parent()->get_Parent(), read->GetSelect());

    // A text without function tags that was not pure SQL stays so.
    auto* c3 = read->GetSelect()->GetColumns()->GetColumnByAlias("c3");
    EXPECT_FALSE(static_cast<TExpression*>(c3->get_ColExpr())->get_IsPureSql());

    // Parameter values keep their class, Null stays apart from Empty.
    TQueryParams* params = read->GetParams();
    auto* recId = static_cast<TParamStatic*>(params->FindParam("P_RECID"));
    ASSERT_TRUE(recId->IsRecId());
    // The identifier is compared by its decoded values, and its text part holds a slash and a
    // semicolon to show that they come through unchanged.
    EXPECT_EQ(dataschema::TRecIdValueWrapper::FromSerialized(recId->GetRecId()).Values(),
              (std::vector<core::Variant>{core::Variant(7LL), core::Variant("a/b;c")}));
    EXPECT_EQ(recId->get_ParamType(), ptUnknown);
    auto* nullParam = static_cast<TParamStatic*>(params->FindParam("P_NULL"));
    EXPECT_TRUE(nullParam->IsNull());
    EXPECT_EQ(nullParam->get_ValueType(), "UNKNOWN");
    auto* emptyParam = static_cast<TParamStatic*>(params->FindParam("P_EMPTY"));
    EXPECT_TRUE(emptyParam->IsEmpty());
    EXPECT_EQ(emptyParam->get_ValueType(), "DATE");
    EXPECT_EQ(params->FindParam("P_CODE")->ClassName(), std::string("TParamStatic"));
    // The last byte is zero and must be kept; code that treated the value as a zero-terminated
    // text would lose it.
    EXPECT_EQ(static_cast<TParamStatic*>(params->FindParam("P_CODE"))->get_Value(),
              core::Variant(core::Bytes{0x0A, 0x1B, 0x00}));

    // The CYCLE texts as they were given (the plain setters would trim).
    TCommonTableExpression* cte = nullptr;
    // The pointer is used only after a successful search, so a missing entry has to end the test
    // here.
    ASSERT_TRUE(read->GetSelect()->GetWith()->TryFindCTE("cte", cte));
    EXPECT_EQ(cte->get_Columns(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(cte->get_Cycle()->get_MarkerCycleColumn(), " IS_CYCLE");
  }
}

TEST_F(StoreRoundTrip, WhatIsNotStoredReadsBackAsDefault) {
  auto cursor = std::make_unique<TCursorSpecification>();
  TSelect* select = cursor->NewSelect();
  // The flag is set on the SELECT alone; the table below gets none of its own, which the last two
  // checks rely on.
  select->set_IsRawTableAliases(true);
  select->NewFrom()->AddTable("T", "t", nullptr);
  cursor->NewOrderBy()->AddOrder(std::make_unique<TQualifiedField>("t", "F"), odDesc, noNullsFirst, false);
  for (const Codec& codec : Codecs()) {
    SCOPED_TRACE(codec.name);
    auto back = codec.read(codec.write(cursor.get()));
    auto* read = static_cast<TCursorSpecification*>(back.get());
    TOrderByItem* item = *read->GetOrderBy()->GetEnumerator().begin();
    EXPECT_EQ(item->get_Direction(), odDesc);
    // The order item was built with noNullsFirst, but neither form stores the null ordering, so
    // the reader leaves the default.
    EXPECT_EQ(item->get_NullOrdering(), noNone);
    // The raw flag an item inherits from its SELECT is not its own.
    TFromClauseItem* from = read->GetSelect()->GetFrom()->get_From(0);
    // The item's own flag stays false while the effective one is true, because the latter is
    // worked out from the restored SELECT. Storing the effective flag would turn an inherited
    // value into an own one.
    EXPECT_FALSE(from->get_OwnIsRaw());
    EXPECT_TRUE(from->get_IsRaw());
  }
}

TEST_F(StoreRoundTrip, TableSourceWithoutTableStaysWithoutOne) {
  auto expr = std::make_unique<TTableExpression>("a");
  // The source is created without a table, and both forms must bring it back that way, neither
  // failing on the gap nor filling it.
  expr->set_Source(std::make_unique<TSource_Table>());
  for (const Codec& codec : Codecs()) {
    auto back = codec.read(codec.write(expr.get()));
    EXPECT_TRUE(SqlObjectsEqual(expr.get(), back.get())) << codec.name;
  }
}

TEST_F(StoreRoundTrip, JsonCarriesTypedValues) {
  auto column = std::make_unique<TSelectedColumnsContainer>();
  column->AddColumn(TValueConst::CreateCode("0A1B"), "a");
  // The number is 2 to the power 53 plus one. A double cannot hold it and would give
  // 9007199254740992, so it must be written and parsed as an integer.
  column->AddColumn(std::make_unique<TValueConst>(core::Variant(9007199254740993LL), "LARGEINT"), "b");
  // Dates are day counts in which 25569 is 1 January 1970, and the half day is noon, hence the
  // text expected below.
  column->AddColumn(std::make_unique<TValueConst>(core::Variant::FromDateTime(25569.5), "DATETIME"), "c");
  column->AddColumn(TValueConst::CreateNull("STRING"), "d");
  const std::string json = SerializeToJson(column.get());
  // The searches match the exact text, so they also pin compact output without blanks and "type"
  // ahead of "value".
  EXPECT_NE(json.find(R"("Value":{"type":"CODE","value":"0A1B"})"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("Value":{"type":"LARGEINT","value":9007199254740993})"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("Value":{"type":"DATETIME","value":"1970-01-01T12:00:00.000"})"), std::string::npos) << json;
  // The column's Null was created with type STRING, yet the typed value says NULL; the declared
  // type is not part of it.
  EXPECT_NE(json.find(R"("Value":{"type":"NULL","value":null})"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("class":"TSelectedColumnsContainerFactory")"), std::string::npos) << json;
  auto back = DeserializeSqlObjectFromJson(json);
  EXPECT_TRUE(SqlObjectsEqual(column.get(), back.get()));
}

// Every value-type name of the dictionary travels as the type of the constant's typed
// value and reads back as the same constant. Null and Empty keep their own names (the type
// stays in "ValueType"); a BLOB constant holds no other value.
TEST_F(StoreRoundTrip, JsonTypedValuesCarryEveryValueTypeName) {
  // Several values sit where a narrower type would fail: 65535 is the top of an unsigned 16-bit
  // number, and 200 is too large for a signed byte. The fractions are parts of a day, so 0.75 is
  // 18:00 and 45000.25 falls at 06:00.
  const std::pair<const char*, core::Variant> values[] = {
      {"STRING", core::Variant("abc")},
      {"INTEGER", core::Variant(-42)},
      {"WORD", core::Variant(65535)},
      {"LARGEINT", core::Variant(9007199254740993LL)},
      {"FLOAT", core::Variant(0.1)},
      {"DATE", core::Variant::FromDateTime(core::EncodeDate(2024, 3, 1))},
      {"TIME", core::Variant::FromDateTime(0.75)},
      {"DATETIME", core::Variant::FromDateTime(45000.25)},
      {"BOOLEAN", core::Variant(true)},
      {"MEMO", core::Variant("длинный текст")},
      {"CODE", core::Variant(core::Bytes{0x0A, 0x1B})},
      {"BYTE", core::Variant(200)},
  };
  auto columns = std::make_unique<TSelectedColumnsContainer>();
  // The type name doubles as the column's alias, which lets the check below find the constant that
  // belongs to each type.
  for (const auto& [type, value] : values) columns->AddColumn(std::make_unique<TValueConst>(value, type), type);
  columns->AddColumn(TValueConst::CreateNull("UNKNOWN"), "UNKNOWN");
  columns->AddColumn(TValueConst::CreateEmpty("DATE"), "EMPTY_DATE");
  columns->AddColumn(TValueConst::CreateNull("BLOB"), "NULL_BLOB");

  const std::string json = SerializeToJson(columns.get());
  std::map<std::string, std::string> typeOfColumn;
  const nlohmann::json parsed = nlohmann::json::parse(json);
  for (const auto& column : parsed["children"]) {
    // The constant is the column's first child; at throws if there is none, so a missing child
    // cannot pass unnoticed.
    const auto& constant = column["children"].at(0)["properties"];
    typeOfColumn[column["properties"]["Alias"].get<std::string>()] = constant["Value"]["type"].get<std::string>();
  }
  // A column missing from the map would give an empty text here, which differs from the type name
  // and so fails the check.
  for (const auto& [type, value] : values) EXPECT_EQ(typeOfColumn[type], type) << json;
  EXPECT_EQ(typeOfColumn["UNKNOWN"], "NULL");
  EXPECT_EQ(typeOfColumn["EMPTY_DATE"], "EMPTY");
  EXPECT_EQ(typeOfColumn["NULL_BLOB"], "NULL");

  auto back = DeserializeSqlObjectFromJson(json);
  // FirstDifference dereferences both roots, so a null result must end the test first.
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(FirstDifference(columns.get(), back.get(), "columns"), "");
}

}  // namespace
