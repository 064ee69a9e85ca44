/*
 * Checks how qualified names are split into alias and name, written back with quotes where needed,
 * and tested against the reserved SQL words, together with the dictionary that renames keys. Most
 * tests are tables of input and expected output, so a new rule usually means a new row. Two
 * readers with different rules are covered: StringToQualifiedName removes quotes from the alias,
 * while IdentifierStringToQualifiedName keeps them.
 */
#include "dataschema/qualifiedname.h"

#include <gtest/gtest.h>

#include "dataschema/renamingdict.h"

namespace dataschema {
namespace {

struct ReadCase {
  const char* text;
  const char* alias;
  const char* name;
};

TEST(QualifiedName, ReadsAtFirstPointOutsideQuotesWithTextAfterIt) {
  // A point separates only if text follows it. In "КодАдмНар." the one point is last, so the whole
  // text is the name; in "a.КодАдмНар." the first point splits and the last stays in the name.
  // Later points also stay: "a.b.c" gives "a" and "b.c".
  const ReadCase cases[] = {
      {"КодАдмНар.", "", "КодАдмНар."},
      {"a.КодАдмНар.", "a", "КодАдмНар."},
      {"NADZORLC.N дела", "NADZORLC", "N дела"},
      {"NADZORLC.\"N дела\"", "NADZORLC", "N дела"},
      {"FIELD", "", "FIELD"},
      {"A.FIELD", "A", "FIELD"},
      {"a.b.c", "a", "b.c"},
      {"\"a.b\".c", "a.b", "c"},
      {"\"x.y\"", "", "x.y"},
      {"t.\"say \"\"hi\"\"\"", "t", "say \"hi\""},
      {"", "", ""},
  };
  for (const ReadCase& c : cases) {
    TQualifiedName q = StringToQualifiedName(c.text);
    EXPECT_EQ(q.Alias, c.alias) << c.text;
    EXPECT_EQ(q.Name, c.name) << c.text;
  }
}

struct WriteCase {
  const char* alias;
  const char* name;
  const char* text;
};

TEST(QualifiedName, WritesAndReadsBackTheSamePair) {
  // A final point needs no quotes, since the reader does not split there, but a point inside as in
  // "a.b" does: unquoted it would read back as alias "a" and name "b".
  const WriteCase cases[] = {
      {"", "КодАдмНар.", "КодАдмНар."},
      {"a", "КодАдмНар.", "a.КодАдмНар."},
      {"NADZORLC", "N дела", "NADZORLC.\"N дела\""},
      {"", "FIELD", "FIELD"},
      {"T1", "ДатаРожден", "T1.ДатаРожден"},
      {"", "a.b", "\"a.b\""},
      {"x y", "f", "\"x y\".f"},
      {"t", "say \"hi\"", "t.\"say \"\"hi\"\"\""},
  };
  for (const WriteCase& c : cases) {
    EXPECT_EQ(FormQualifiedNameString(c.alias, c.name), c.text);
    EXPECT_EQ(QualifiedNameToString({c.alias, c.name}), c.text);
    TQualifiedName back = StringToQualifiedName(c.text);
    EXPECT_EQ(back.Alias, c.alias) << c.text;
    EXPECT_EQ(back.Name, c.name) << c.text;
  }
}

TEST(QualifiedName, TableNameSplitsSchemaAndTable) {
  EXPECT_EQ(StringToQualifiedTableName("NAX.SETTINGS"), (TQualifiedTableName{"NAX", "SETTINGS"}));
  EXPECT_EQ(StringToQualifiedTableName("SETTINGS"), (TQualifiedTableName{"", "SETTINGS"}));
}

TEST(QualifiedName, IdentifierStringSplitRules) {
  const ReadCase cases[] = {
      {"a.b", "a", "b"},
      {"a.\"N дела\"", "a", "N дела"},
      {"\"al\".x", "\"al\"", "x"},  // quoted alias keeps its quotes
      {"\"\".x", "", "\"\".x"},     // alias of 2 characters: the whole text is the name
      {"\"N дела\"", "", "N дела"},
      {"x\"y.z", "", "x\"y.z"},  // a quote inside the alias part: no split
      {"name", "", "name"},
  };
  for (const ReadCase& c : cases) {
    TQualifiedName q = IdentifierStringToQualifiedName(c.text);
    EXPECT_EQ(q.Alias, c.alias) << c.text;
    EXPECT_EQ(q.Name, c.name) << c.text;
  }
}

TEST(QualifiedName, QuotesIdentifiersOnlyWhenNeeded) {
  // Stricter than the qualified name writer: "ДатаРожден" is quoted here but written bare there. A
  // leading digit, a reserved word in either letter case and the empty name also get quotes.
  const std::pair<const char*, const char*> cases[] = {
      {"KLYUCHNASTR", "KLYUCHNASTR"},
      {"a_1$#", "a_1$#"},
      {"_x", "_x"},
      {"1abc", "\"1abc\""},
      {"N дела", "\"N дела\""},
      {"ДатаРожден", "\"ДатаРожден\""},
      {"select", "\"select\""},
      {"ORDER", "\"ORDER\""},
      {"a\"b", "\"a\"\"b\""},
      {"", "\"\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DoubleQuoteIdentifierIfNeed(in), out) << in;
  EXPECT_EQ(DoubleDequoteIdentifier("\"a\"\"b\""), "a\"b");
  EXPECT_EQ(DoubleDequoteIdentifier("plain"), "plain");
  // Without a closing quote the text is not a quoted identifier, so it comes back unchanged.
  EXPECT_EQ(DoubleDequoteIdentifier("\"half"), "\"half");
}

TEST(QualifiedName, ReservedWordsInAnyLetterCase) {
  // Besides plain hits, the rows hold near misses: one letter more or less, a changed last letter,
  // a leading underscore or digit, and text longer than the listed words.
  const std::pair<const char*, bool> cases[] = {
      {"ACCESS", true},
      {"access", true},
      {"WITHOUT", true},
      {"WithOut", true},
      {"CURRENT_TIMESTAMP", true},
      {"current_timestamp", true},
      {"CURRENT_TIMESTAMPS", false},
      {"CURRENT_", false},
      {"ROWNUM", true},
      {"in", true},  // words that share their first letter and length
      {"Is", true},
      {"IT", false},
      {"raw", true},
      {"ROW", true},
      {"RAX", false},
      {"RXW", false},  // ends as RAW and ROW do
      {"rOw", true},
      {"CURRENT_TIME", true},
      {"CURRENT_DATA", false},
      {"VARCHAR2", true},
      {"VARCHAR3", false},
      {"SELEC", false},
      {"SELECTS", false},
      {"A", false},
      {"", false},
      {"_SELECT", false},
      {"1AS", false},
      {"ZONE", false},
      {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", false},
      {"Выбрать", false},
  };
  for (const auto& [word, reserved] : cases) EXPECT_EQ(IsReservedSqlWord(word), reserved) << word;
  // The explicit length of 3 keeps the NUL inside the view. The word must be compared by its
  // length, not as a C string, or this would pass as "AS".
  EXPECT_FALSE(IsReservedSqlWord(std::string_view("AS\0", 3)));
  // The view ends after two characters although the memory goes on with "C"; reading past the view
  // would test another word.
  EXPECT_TRUE(IsReservedSqlWord(std::string_view("ASC", 2)));  // "AS"
}

TEST(QualifiedName, PrefixedAndQuotedPartsWrittenWhole) {
  const struct {
    const char *prefix, *alias, *name, *text;
  } cases[] = {
      {"NAX", "t", "ID", "NAX.t.ID"},
      {"NAX", "", "ID", "NAX.ID"},
      {"N A", "a.b", "x\"y\"", "\"N A\".\"a.b\".\"x\"\"y\"\"\""},
      {"", "", "\"", "\"\"\"\""},
      {"", "a", "Длинное имя поля с пробелом", "a.\"Длинное имя поля с пробелом\""},
      {"", "", "КодАдмНар.", "КодАдмНар."},
  };
  // Longer than several of the results, so any text the function failed to clear would show at the
  // end.
  std::string reused = "left over from an earlier, longer name";
  for (const auto& c : cases) {
    EXPECT_EQ(FormQualifiedNameString(c.alias, c.name, c.prefix), c.text) << c.text;
    FormQualifiedNameStringInto(reused, c.alias, c.name, c.prefix);  // the buffer's old text goes
    EXPECT_EQ(reused, c.text);
  }
}

TEST(RenamingDict, UnknownNamesStayAndKeysIgnoreCase) {
  TRenamingDict dict;
  dict.Add("Пар1", "P_$_1");
  EXPECT_EQ(dict.Rename("пар1"), "P_$_1");
  EXPECT_EQ(dict.Rename("ПАР1"), "P_$_1");
  EXPECT_EQ(dict.Rename("Другой"), "Другой");
  // Adding a key that differs only in letter case replaces the entry: the count stays 1 and the
  // new name is answered.
  dict.Add("ПАР1", "X");
  EXPECT_EQ(dict.Count(), 1);
  EXPECT_EQ(dict.Rename("Пар1"), "X");
  dict.Remove("пар1");
  EXPECT_FALSE(dict.Contains("Пар1"));
}

}  // namespace
}  // namespace dataschema
