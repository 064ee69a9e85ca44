/*
 * Exercises the query parameter list and the parameter nodes it owns. The list finds a parameter
 * by name without regard to case and refuses a second one under the same name, and the node itself
 * carries a value that can be a constant, a record id, a code or null. Refusals are checked
 * together with the count of live nodes, because a node handed over by unique_ptr has to be freed
 * when the list turns it down. The last test covers the function that settles one direction from
 * two uses of the same parameter name.
 */
#include <gtest/gtest.h>

#include "support/test_helpers.h"

using namespace stmtree;
using core::Variant;
using stmtree_test::MessageOf;

TEST(QueryParams, DuplicateNamesInAnyCaseAreRefusedAndFreed) {
  TQueryParams params;
  TParamStatic* p = params.AddQueryParam("Param", ptInput);
  // Counted after "Param" is in the list, so a refused node that stayed alive would show up as a
  // higher number.
  const long live = LiveSqlObjectCount();
  // The message quotes the refused spelling, "pARAM", not the stored "Param".
  EXPECT_EQ(MessageOf<core::EWException>([&] { params.AddQueryParam(std::make_unique<TParamStatic>("pARAM")); }),
            "Дублирование имён параметров запроса (pARAM)");
  EXPECT_EQ(LiveSqlObjectCount(), live);
  EXPECT_THROW(params.AddQueryParam("PARAM", ptInput), core::EWException);
  EXPECT_THROW(params.AddQueryParam("param", Variant(1), "INTEGER", ptInput), core::EWException);
  EXPECT_EQ(params.MoveQueryParam(p), p);  // the same node again: one entry
  EXPECT_EQ(params.get_ItemCount(), 1);
  EXPECT_THROW(params.AddQueryParam("", ptInput), core::EContractFailed);
  EXPECT_THROW(params.AddQueryParam(std::make_unique<TParamStatic>("")), core::EContractFailed);
  EXPECT_EQ(LiveSqlObjectCount(), live);
}

TEST(QueryParams, LookupsAndValueTypes) {
  TQueryParams params;
  params.AddQueryParam("A", Variant("x"), "STRING", ptInput);
  params.AddQueryParam("B", "DATE", ptOutput);
  std::string type;
  EXPECT_TRUE(params.TryGetValueType("a", type));
  EXPECT_EQ(type, "STRING");
  EXPECT_FALSE(params.TryGetValueType("Z", type));
  // A failed lookup still writes its out argument: type held "STRING" from the call for "a" and is
  // now "UNKNOWN".
  EXPECT_EQ(type, "UNKNOWN");
  EXPECT_EQ(params.GetValueType("B"), "DATE");
  EXPECT_TRUE(static_cast<TParamStatic*>(params.FindParam("b"))->IsEmpty());
  EXPECT_EQ(MessageOf<core::EWException>([&] { params.FindParam("Z"); }), "Параметр Z не найден");
  auto* defaults = params.AddQueryParam("C", ptInput);
  EXPECT_TRUE(defaults->IsNull());
  EXPECT_EQ(defaults->get_ValueType(), "UNKNOWN");
  EXPECT_TRUE(defaults->IsContainedInParamsClause());
  // CreateParam makes a reference that shares the name "C" but lies outside the parameter clause,
  // unlike the declaration it came from.
  auto ref = defaults->CreateParam();
  EXPECT_EQ(ref->get_ParameterName(), "C");
  EXPECT_FALSE(ref->IsContainedInParamsClause());
}

TEST(ParamStatic, ValueObject) {
  TParamStatic p("P");
  auto tree = std::make_unique<TSelectedColumn>();
  auto* constant = static_cast<TValueConst*>(tree->InsertItem(std::make_unique<TValueConst>(Variant(3), "INTEGER")));
  // TakeOutAs passes ownership from the column to the parameter without a copy, so the column ends
  // up with no children and the address stays the same.
  p.SetValueObj(TakeOutAs(constant));
  EXPECT_EQ(tree->get_ItemCount(), 0);
  EXPECT_EQ(p.GetValueObj(), constant);
  EXPECT_EQ(p.get_Value().AsInt(), 3);

  p.SetRecId(dataschema::TRecIdValueWrapper({Variant(9)}).Serialized());
  EXPECT_TRUE(p.IsRecId());
  EXPECT_EQ(p.get_ValueType(), "UNKNOWN");
  // SetNull also ends the record id state, after which GetRecId is a broken contract and not a way
  // to read the old id.
  p.SetNull();
  EXPECT_FALSE(p.IsRecId());
  EXPECT_THROW(p.GetRecId(), core::EContractFailed);
  p.SetEmpty("CODE");
  dataschema::TCodeValue code;
  p.GetCodeValue(code);
  // An empty code is stored as one zero byte, not as a sequence of length zero.
  EXPECT_EQ(code.Raw(), core::Bytes{0});

  TValueConst source(Variant("abc"), "STRING");
  p.AssignFrom(&source);
  // AssignFrom has to copy: source lives on the stack and keeps its own node.
  EXPECT_NE(p.GetValueObj(), &source);
  EXPECT_EQ(p.get_Value().AsString(), "abc");
  EXPECT_THROW(p.AssignFrom(nullptr), core::EContractFailed);
  EXPECT_THROW(p.SetValueObj(std::make_unique<TValue>()), core::EContractFailed);

  dataschema::TFieldValue fv("INTEGER", Variant(4));
  p.set_FieldValue(fv);
  dataschema::TFieldValue out;
  p.get_FieldValue(out);
  EXPECT_EQ(out.TypeId(), "INTEGER");
  EXPECT_EQ(out.AsVariant().AsInt(), 4);
}

TEST(QueryParams, ParamTypesCast) {
  struct Case {
    TParamType a, b, expected;
  };
  // ptUnknown gives way to the known direction on either side, and equal directions stay as they
  // are. Two different known directions have no common result, so that pair throws below.
  for (const Case& c : std::vector<Case>{{ptInput, ptUnknown, ptInput},
                                         {ptUnknown, ptOutput, ptOutput},
                                         {ptInput, ptInput, ptInput},
                                         {ptUnknown, ptUnknown, ptUnknown}})
    EXPECT_EQ(do_ParamTypesCast(c.a, c.b, "P"), c.expected);
  EXPECT_EQ(MessageOf<core::EWException>([] { do_ParamTypesCast(ptInput, ptOutput, "P"); }),
            "Конфликт типов (ptInput - ptOutput) одноимённых (P) параметров");
}
