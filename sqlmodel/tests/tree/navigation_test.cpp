/*
 * Checks the functions that answer questions about a statement from a node inside it or from its
 * top. Some climb to the enclosing query, select or cursor, others read the table name, alias and
 * hint of a request, and FindCTE looks up a WITH entry by name. The lookups come in pairs: the Try
 * form returns false where the Get form throws a contract failure. The rest covers the bounds of
 * hierarchical codes and the padding of a code to a size.
 */
#include <gtest/gtest.h>

#include "support/test_helpers.h"

using namespace stmtree;
using dataschema::TCodeValue;

TEST(Navigation, RootsAndParents) {
  auto cursor = std::make_unique<TCursorSpecification>();
  TSelect* outer = cursor->NewSelect();
  auto inner = std::make_unique<TSelect>();
  inner->NewFrom()->AddTable("T", "t", nullptr);
  TSelect* innerRaw = inner.get();
  outer->NewFrom()->AddQuery(std::move(inner), "q", nullptr);
  // The table sits two selects deep: cursor, outer select, subquery "q", inner select, its FROM.
  TSqlObject* node = innerRaw->GetFrom()->get_From(0);

  TSqlQuery* q = nullptr;
  EXPECT_TRUE(TryGetRootQuery(node, q));
  EXPECT_EQ(q, cursor.get());
  // The nearest query above the table is the inner select. Asked about that select itself,
  // GetParentSelect gives the one around it.
  EXPECT_EQ(GetParentQuery(node), innerRaw);
  EXPECT_EQ(GetParentSelect(innerRaw), outer);
  EXPECT_EQ(GetCursorSpecification(node), cursor.get());
  TCursorSpecification* c = nullptr;
  EXPECT_FALSE(TryGetCursorSpecification(innerRaw->GetFrom(), c) && c != cursor.get());

  // With no cursor above it, the select makes the Try form return false and the other throw.
  TSelect lone;
  EXPECT_FALSE(TryGetCursorSpecification(&lone, c));
  EXPECT_THROW(GetCursorSpecification(&lone), core::EContractFailed);
}

TEST(Navigation, RequestProperties) {
  auto select = std::make_unique<TSelect>();
  select->set_Hint("FIRST_ROWS");
  auto sub = std::make_unique<TSelect>();
  sub->NewFrom()->AddTable("SCH.T", "x", nullptr);
  select->NewFrom()->AddQuery(std::move(sub), "q", nullptr);
  std::string s;
  // The source is a subquery, so the table name is taken from inside it, without the schema, while
  // the alias is the "q" of the outer select.
  EXPECT_TRUE(TryGetRequestTableName(select.get(), s));
  EXPECT_EQ(s, "T");
  EXPECT_TRUE(TryGetRequestTableAlias(select.get(), s));
  EXPECT_EQ(s, "q");

  auto cursor = std::make_unique<TCursorSpecification>();
  cursor->NewSelect()->NewFrom()->AddTable("SCH.T", "a", nullptr);
  EXPECT_EQ(GetRequestFullTableName(cursor.get()), "SCH.T");
  EXPECT_TRUE(TryGetRequestFullTableName(cursor.get(), s));
  EXPECT_EQ(s, "SCH.T");
  EXPECT_EQ(GetRequestTableAlias(cursor.get()), "a");
  EXPECT_EQ(GetRequestHint(select.get()), "FIRST_ROWS");

  TSqlQueryDelete del;
  del.set_Schema("S");
  del.set_Table("D");
  EXPECT_EQ(GetRequestFullTableName(&del), "S.D");
  TCallStoredProcedure call("P");
  EXPECT_FALSE(TryGetRequestTableName(&call, s));
  // The failed call also clears the text, which still held "SCH.T".
  EXPECT_EQ(s, "");
  TSelect empty;
  EXPECT_FALSE(TryGetRequestTableName(&empty, s));
  EXPECT_THROW(GetRequestTableName(&empty), core::EContractFailed);
}

TEST(CodeRanges, PartExamples) {
  struct Case {
    std::string code;
    std::string lo, hi;
    int level, csb1, csb2;
  };
  // The level counts the bytes before the trailing zeros, so "0102" and "01020000" are both at
  // level 2. The low bound puts 01 into the next byte and the high bound fills FF from there to
  // the end. A code with no zero bytes left grows by one byte, "0102" to "010201", while
  // "01020000" keeps its four and gives "01020100" and "0102FFFF". In these rows csb1 is level + 1
  // and csb2 is 254 - level.
  std::vector<Case> cases = {
      {"0102", "010201", "0102FF", 2, 3, 252},
      {"01020000", "01020100", "0102FFFF", 2, 3, 252},
      {"010203", "01020301", "010203FF", 3, 4, 251},
  };
  for (const auto& c : cases) {
    TCodeValue code = TCodeValue::FromHex(c.code);
    EXPECT_EQ(CodeComparison_RangeLo(code).AsHex(), c.lo) << c.code;
    EXPECT_EQ(CodeComparison_RangeHi(code).AsHex(), c.hi) << c.code;
    EXPECT_EQ(CodeComparison_Level(code), c.level);
    EXPECT_EQ(CodeComparison_CSB1(code), c.csb1);
    EXPECT_EQ(CodeComparison_CSB2(code), c.csb2);
  }
  EXPECT_TRUE(CodeComparison_RangeLo(TCodeValue()).IsNull());
  EXPECT_TRUE(CodeComparison_RangeHi(TCodeValue()).IsNull());
}

TEST(CodeRanges, EnsureSizeForCodeValue) {
  auto code = TValueConst::CreateCode("0102");
  // The size is in bytes. Size 0 changes nothing, 4 pads "0102" with zero bytes to "01020000", and
  // the smaller 2 does not cut it back. A value node that is no code passes without an exception.
  EnsureSizeForCodeValue(0, code.get());
  EXPECT_EQ(code->get_Code(), "0102");
  EnsureSizeForCodeValue(4, code.get());
  EXPECT_EQ(code->get_Code(), "01020000");
  EnsureSizeForCodeValue(2, code.get());
  EXPECT_EQ(code->get_Code(), "01020000");
  TValueRecId recId;
  EXPECT_NO_THROW(EnsureSizeForCodeValue(4, &recId));
}

TEST(FindCTE, LookupFromInsideAndFromTheMainSelect) {
  auto main = std::make_unique<TSelect>();
  TCTEsContainer* with = main->NewWith();
  auto* a = with->NewChild<TCommonTableExpression>()->SetAlias("a");
  a->set_Select(std::make_unique<TSelect>());
  auto* b = with->NewChild<TCommonTableExpression>()->SetAlias("b");
  auto bodyB = std::make_unique<TSelect>();
  // The body of "b" reads from its sibling "a", so the same name can be looked up from inside the
  // WITH and from the main select.
  bodyB->NewFrom()->AddTable("a", "", nullptr);
  TSelect* bodyBRaw = bodyB.get();
  b->set_Select(std::move(bodyB));
  main->NewFrom()->AddTable("a", "x", nullptr);

  bool top = true;
  // The flag tells where the reference stands: false inside the body of another entry, true in the
  // main select.
  EXPECT_EQ(FindCTE(bodyBRaw->GetFrom()->get_From(0), top), a);
  EXPECT_FALSE(top);
  EXPECT_EQ(FindCTE(main->GetFrom()->get_From(0), top), a);
  EXPECT_TRUE(top);
  EXPECT_EQ(FindCTE("b", bodyBRaw, top), b);          // a recursive reference to itself
  EXPECT_EQ(FindCTE("A", main.get(), top), nullptr);  // names are exact here
  EXPECT_FALSE(top);
}
