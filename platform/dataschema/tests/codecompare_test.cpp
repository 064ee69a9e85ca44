/*
 * Checks CompareCodeValues against a table of code pairs, covering equality, direct child, deeper
 * descendant and no relation in both directions, and then checks null codes.
 */
#include "dataschema/codecompare.h"

#include <gtest/gtest.h>

namespace dataschema {
namespace {

// The level is the position of the last nonzero byte, so 010003 has level 3 and is a descendant of
// 01, not its child. It is unrelated to 0103, which already differs in the second byte.
TEST(CompareCodeValues, WholeResultTable) {
  struct Case {
    const char* first;
    const char* second;
    int expected;
  };
  const Case cases[] = {
      {"0102", "0102", kCodesEqual},
      {"01", "010000", kCodesEqual},  // trailing zero bytes and the size do not count
      {"0000", "00", kCodesEqual},
      {"01", "0102", kSecondIsChild},
      {"01", "010203", kSecondIsDescendant},
      {"01", "01020304", kSecondIsDescendant},
      {"0102", "01", kFirstIsChild},
      {"010203", "01", kFirstIsDescendant},
      {"01020300", "01000000", kFirstIsDescendant},
      {"0102", "0103", kCodesUnrelated},  // siblings
      {"0102", "02", kCodesUnrelated},
      {"010203", "0104", kCodesUnrelated},
      {"00", "01", kSecondIsChild},  // level 0 is the root of every code
      {"0000", "0102", kSecondIsDescendant},
      {"0102", "0000", kFirstIsDescendant},
      {"010003", "01", kFirstIsDescendant},  // a zero byte inside keeps the level
      {"01", "010003", kSecondIsDescendant},
      {"010003", "0100", kFirstIsDescendant},
      {"0103", "010003", kCodesUnrelated},
  };
  // The streamed pair identifies the failing row, as every row shares one assertion.
  for (const Case& c : cases)
    EXPECT_EQ(CompareCodeValues(TCodeValue::FromHex(c.first), TCodeValue::FromHex(c.second)), c.expected)
        << c.first << " vs " << c.second;
}

// A null code differs from 00: the latter is the root of every code, while null is not even equal
// to another null.
TEST(CompareCodeValues, NullCodeStandsInNoRelation) {
  EXPECT_EQ(CompareCodeValues(TCodeValue(), TCodeValue::FromHex("01")), kCodesUnrelated);
  EXPECT_EQ(CompareCodeValues(TCodeValue::FromHex("00"), TCodeValue()), kCodesUnrelated);
  EXPECT_EQ(CompareCodeValues(TCodeValue(), TCodeValue()), kCodesUnrelated);
}

}  // namespace
}  // namespace dataschema
