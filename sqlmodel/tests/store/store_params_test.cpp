// The one-line stored form of parameter lists.
#include "core/exceptions.h"
#include "dataschema/recid.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/store_sqlobjecttostring.h"
#include "support/store_test_trees.h"

namespace {

using namespace stmtree;
using core::Variant;

// Turns parameter lists into one line of text and back, and checks what either direction refuses.
// ParamsToString joins the items with slashes and the four fields of an item with semicolons;
// StringToParams splits them again and builds a new list that the caller owns. A text that cannot
// be read raises an exception instead of giving a partial list. Two tests compare the count of
// live nodes before and after, so a list left behind by a success or a failure shows up.
TEST(StoreParams, NilAndEmptyListsGiveEmptyTextAndEmptyTextGivesNil) {
  EXPECT_EQ(ParamsToString(nullptr), "");
  TQueryParams empty;
  EXPECT_EQ(ParamsToString(&empty), "");
  EXPECT_EQ(StringToParams(""), nullptr);
}

TEST(StoreParams, TextHasFourFieldsPerItem) {
  TQueryParams params;
  params.AddQueryParam("A", Variant(42LL), "INTEGER", ptInput);
  params.AddQueryParam("B", Variant("x"), "STRING", ptOutput);
  // Items follow in the order they were added, and the first letter of the last field gives the
  // kind of value: I42 is the integer 42, Sx the text "x".
  EXPECT_EQ(ParamsToString(&params), "A;INTEGER;ptInput;I42/B;STRING;ptOutput;Sx");
}

TEST(StoreParams, RoundTripKeepsOrderNamesTypesDirectionsAndValues) {
  // The count is taken outside the inner block, whose end destroys both lists before the counts
  // are compared.
  const long before = LiveSqlObjectCount();
  {
    TQueryParams params;
    // This text holds both separators and a percent sign, so it survives only if the writer
    // escapes values and the reader undoes it.
    params.AddQueryParam("TEXT", Variant("a/b;c%d,(e)"), "STRING", ptInput);
    params.AddQueryParam("INT", Variant(-7LL), "INTEGER", ptOutput);
    params.AddQueryParam("BIG", Variant(-9000000000000000000LL), "LARGEINT", ptInputOutput);
    params.AddQueryParam("FLOAT", Variant(0.1), "FLOAT", ptResult);
    params.AddQueryParam("WHEN", Variant::FromDateTime(45000.123456789), "DATETIME", ptUnknown);
    params.AddQueryParam("CODE", TValueConst::CreateCode("0A1B"), ptInput);
    params.AddQueryParam("FLAG", Variant(false), "BOOLEAN", ptInput);
    params.AddQueryParam("NUL", ptInput);            // Null of type "UNKNOWN"
    params.AddQueryParam("EMP", "STRING", ptInput);  // Empty of type "STRING"
    params.AddQueryParam(TParamStatic::CreateParamEmpty("EMP_UNKNOWN"));

    const std::string text = ParamsToString(&params);
    std::unique_ptr<TQueryParams> back = StringToParams(text);
    ASSERT_NE(back, nullptr);
    const auto enumA = params.GetEnumerator();
    const auto enumB = back->GetEnumerator();
    std::vector<TQueryParam*> a(enumA.begin(), enumA.end());
    std::vector<TQueryParam*> b(enumB.begin(), enumB.end());
    // The loop indexes both vectors by the size of the first, so unequal sizes must end the test
    // here.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      auto* pa = static_cast<TParamStatic*>(a[i]);
      auto* pb = dynamic_cast<TParamStatic*>(b[i]);
      ASSERT_NE(pb, nullptr);
      SCOPED_TRACE(pa->get_ParameterName());
      EXPECT_EQ(pa->get_ParameterName(), pb->get_ParameterName());
      EXPECT_EQ(pa->get_ValueType(), pb->get_ValueType());
      EXPECT_EQ(pa->get_ParamType(), pb->get_ParamType());
      // The kind is compared apart from the value, so that a change of kind is reported as such.
      EXPECT_EQ(pa->get_Value().Type(), pb->get_Value().Type());
      EXPECT_EQ(pa->get_Value(), pb->get_Value()) << pb->get_Value().DebugString();
    }
    EXPECT_EQ(ParamsToString(back.get()), text);
  }
  EXPECT_EQ(LiveSqlObjectCount(), before);
}

TEST(StoreParams, BadItemsRaiseAndFreeTheList) {
  // Each text departs from a readable item such as "A;INTEGER;ptInput;I1". A trailing slash starts
  // a second, empty item; "Sa/b" splits into a whole item and a lone "b"; and "A" and "a" count as
  // the same name, so case does not tell names apart.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"three fields", "A;INTEGER;ptInput"},
      {"five fields", "A;INTEGER;ptInput;I1;I2"},
      {"unknown direction", "A;INTEGER;ptSideways;I1"},
      {"corrupt value", "A;INTEGER;ptInput;Q1"},
      {"empty item", "A;STRING;ptInput;Sx/"},
      {"unescaped separator in a value", "A;STRING;ptInput;Sa/b"},
      {"duplicate name", "A;STRING;ptInput;Sx/a;STRING;ptInput;Sy"},
      {"empty name", ";STRING;ptInput;Sx"},
  };
  for (const auto& [name, text] : cases) {
    // Counting per case ties a leak to its text. In the duplicate case the first item already
    // exists when the second is refused, so it must be freed on the way out.
    const long before = LiveSqlObjectCount();
    EXPECT_THROW(StringToParams(text), core::EWException) << name;
    EXPECT_EQ(LiveSqlObjectCount(), before) << name;
  }
}

TEST(StoreParams, WritingRefusesWhatCannotBeReadBack) {
  TQueryParams withoutValue;
  withoutValue.AddQueryParam(std::make_unique<TQueryParam>("X"));
  EXPECT_THROW(ParamsToString(&withoutValue), EInvalidCast);

  // A name the list would refuse, put there by hand.
  TQueryParams badName;
  // Written as it stands, the slash would split this item in two on reading, so the writer raises
  // an error.
  badName.InsertItem(std::make_unique<TParamStatic>("A/B"));
  EXPECT_THROW(ParamsToString(&badName), core::EWException);
}

// The line form keeps a record identifier's text, not its kind: it reads back as a text
// constant.
TEST(StoreParams, RecordIdentifierReadsBackAsItsText) {
  TQueryParams params;
  auto recId = std::make_unique<TParamStatic>("R", ptInput);
  // The semicolon inside the identifier makes its serialized text pass through the escaping of the
  // line form as well.
  const std::string serialized = dataschema::TRecIdValueWrapper({Variant(1LL), Variant("x;y")}).Serialized();
  recId->SetRecId(serialized);
  params.AddQueryParam(std::move(recId));
  auto back = StringToParams(ParamsToString(&params));
  auto* p = static_cast<TParamStatic*>(back->FindParam("R"));
  EXPECT_FALSE(p->IsRecId());
  EXPECT_EQ(p->get_Value(), Variant(serialized));
}

}  // namespace
