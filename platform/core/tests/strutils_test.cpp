/*
 * Checks the string helpers: slicing, splitting and joining, null-aware value comparison, path
 * endings and UTF-8 handling. Much of it is driven by Cyrillic text, where one character takes two
 * bytes, so a helper that counted bytes would fail.
 */
#include "core/strutils.h"

#include <gtest/gtest.h>

namespace core {
namespace {

TEST(CoreSliceString, Cases) {
  struct Case {
    const char* text;
    int start, end;
    const char* expected;
  };
  // Positions count from 1. For {-3, -1} on "abcdef" the start becomes 4 and the exclusive end 6,
  // which leaves "de".
  const Case cases[] = {
      {"abcdef", 1, 0, "abcdef"}, {"abcdef", 2, 4, "bc"},  // end exclusive
      {"abcdef", 3, 0, "cdef"},                            // 0: to the end
      {"abcdef", -2, 0, "ef"},                             // negative start from the end
      {"abcdef", 2, -1, "bcde"},                           // negative end drops the last characters
      {"abcdef", -3, -1, "de"},   {"abcdef", 4, 2, ""},    // empty range
      {"abcdef", 0, 3, "ab"},                              // start 0 reads as the first character
      {"abcdef", 5, 100, "ef"},                            // clipped
      {"abcdef", -100, 3, "ab"},  {"", 1, 0, ""},         {"Привет", 2, 4, "ри"},  // characters, not bytes
      {"Привет", -3, 0, "вет"},   {"ЁжиК", 1, -1, "Ёжи"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SliceString(c.text, c.start, c.end), c.expected) << c.text << " " << c.start << " " << c.end;
}

TEST(CoreSplitJoin, Cases) {
  EXPECT_EQ(Split("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
  // A trailing separator yields a last empty item, whereas an empty text yields no items at all.
  // An empty separator leaves the text whole.
  EXPECT_EQ(Split("a;;b;;", ";;"), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_TRUE(Split("", ",").empty());
  EXPECT_EQ(Split("abc", ""), std::vector<std::string>{"abc"});
  EXPECT_EQ(Split("один,два", ","), (std::vector<std::string>{"один", "два"}));

  EXPECT_EQ(Join({"a", "", "b", ""}, ", "), "a, b");  // empty items skipped
  EXPECT_EQ(Join({"", ""}, ","), "");
  EXPECT_EQ(Join({}, ","), "");
  EXPECT_EQ(Join({"", "Ёлка", "", "ель"}, " и "), "Ёлка и ель");
}

TEST(CoreValues, VariantsEqualWithNull) {
  EXPECT_TRUE(dbIsVariantsEqual(Variant::Null(), Variant::Null()));
  // Null and Empty count as equal here, though operator== on Variant tells them apart. An empty
  // string still differs from Null.
  EXPECT_TRUE(dbIsVariantsEqual(Variant::Null(), Variant()));
  EXPECT_FALSE(dbIsVariantsEqual(Variant::Null(), Variant(0)));
  EXPECT_FALSE(dbIsVariantsEqual(Variant(""), Variant::Null()));
  EXPECT_TRUE(dbIsVariantsEqual(Variant(2), Variant(2.0)));
  EXPECT_FALSE(dbIsVariantsEqual(Variant("a"), Variant("A")));
  VariantArray arr = ArrayToDynArray({1, "x", Variant::Null()});
  ASSERT_EQ(arr.size(), 3u);
  EXPECT_EQ(arr[1], Variant("x"));
  EXPECT_TRUE(arr[2].IsNull());
}

TEST(CorePaths, AddBackSlash) {
  EXPECT_EQ(AddBackSlash("/tmp"), "/tmp/");
  EXPECT_EQ(AddBackSlash("/tmp/"), "/tmp/");
  // An empty path stays empty; a slash added to it would name the root directory.
  EXPECT_EQ(AddBackSlash(""), "");
}

TEST(CoreUtf8, LengthSubstrAndInvalidBytes) {
  EXPECT_EQ(Utf8Length("Ёж №1"), 5u);
  // Utf8Substr takes a zero-based start and a count, unlike SliceString with its one-based start
  // and exclusive end.
  EXPECT_EQ(Utf8Substr("Ёж №1", 1, 3), "ж №");
  EXPECT_EQ(Utf8Substr("Ёж", 5), "");
  EXPECT_TRUE(IsValidUtf8("Ёж"));
  const std::string bad = "a\xD0z";  // truncated sequence
  EXPECT_FALSE(IsValidUtf8(bad));
  EXPECT_EQ(Utf8Length(bad), 3u);
  size_t pos = 1;
  // The broken lead byte is read as one replacement character and pos moves by a single byte, so
  // the 'z' after it is not swallowed.
  EXPECT_EQ(NextUtf8(bad, pos), U'\uFFFD');
  EXPECT_EQ(pos, 2u);
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // an encoded surrogate
  std::string out;
  AppendUtf8(out, U'\U0001F600');
  EXPECT_EQ(Utf8Length(out), 1u);
  EXPECT_EQ(out.size(), 4u);
}

}  // namespace
}  // namespace core
