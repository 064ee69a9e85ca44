// The serialised cursor description of "CURSORDESCRIPTION": its exact bytes, the round
// trip, the refusal of texts that would split it, and malformed texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "connection/cursortext.h"

namespace {

using apsbridge::ECursorDescriptionError;
using apsbridge::ParseCursorDescription;
using apsbridge::SerializeCursorDescription;

// One column's fields joined by 0x00.
std::string Column(const std::vector<std::string>& fields) {
  // Puts the separator between fields only, so n fields hold n - 1 zero bytes. It is appended as a
  // char because the literal "\0" would be read as an empty C string and add nothing.
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text += '\0';
    text += fields[i];
  }
  return text;
}

// The two columns cover both flag values, a negative number and non-ASCII labels, so the round
// trip below exercises each of them.
mwhost::TJavaDBCursorDescription TwoColumns() {
  mwhost::TJavaDBCursorDescription d;
  d.CursorId = "c1";
  d.Columns.push_back({"ID", "Код", 2, "NUMBER", 22, 10, 0, true});
  d.Columns.push_back({"NAME", "Имя", 12, "VARCHAR2", 50, 0, -3, false});
  return d;
}

TEST(CursorText, TwoColumnsSerialiseWithOneColumnSeparatorAndSevenFieldSeparatorsEach) {
  const std::string text = SerializeCursorDescription(TwoColumns());
  // Pins the field order and the flag's spelling: true is written as -1 and false as 0.
  EXPECT_EQ(text, Column({"ID", "Код", "2", "NUMBER", "22", "10", "0", "-1"}) + "\x01" +
                      Column({"NAME", "Имя", "12", "VARCHAR2", "50", "0", "-3", "0"}));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\x01'), 1);
  // Eight fields need seven separators, and two columns make 14.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\0'), 14);

  mwhost::TJavaDBCursorDescription back;
  // Differs from the "c1" of the source, so a parser that touched the id would be noticed.
  back.CursorId = "kept";
  ParseCursorDescription(text, back);
  EXPECT_EQ(back.CursorId, "kept") << "the cursor id is not part of the text";
  ASSERT_EQ(back.Columns.size(), 2u);
  const mwhost::TJavaDBCursorDescription expected = TwoColumns();
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& a = expected.Columns[i];
    const auto& b = back.Columns[i];
    EXPECT_EQ(
        std::tie(a.ColumnName, a.ColumnLabel, a.SqlType, a.TypeName, a.Size, a.ExtraInt1, a.ExtraInt2, a.ExtraFlag),
        std::tie(b.ColumnName, b.ColumnLabel, b.SqlType, b.TypeName, b.Size, b.ExtraInt1, b.ExtraInt2, b.ExtraFlag));
  }
  // An empty text means no columns, not one column with empty fields, and no columns are written
  // as an empty text again.
  mwhost::TJavaDBCursorDescription none;
  ParseCursorDescription("", none);
  EXPECT_TRUE(none.Columns.empty());
  EXPECT_EQ(SerializeCursorDescription(none), "");
}

TEST(CursorText, TextsHoldingASeparatorAreRefusedWhenWritten) {
  // The length 3 keeps the zero byte, which would otherwise end the text after "A". The second
  // literal is split because a hex escape takes in all the hex digits that follow, and "B" is one.
  for (const std::string& bad : {std::string("A\0B", 3), std::string("A\x01"
                                                                    "B")}) {
    for (int field = 0; field < 3; ++field) {
      // A fresh description for each round leaves one bad text at a time. The loop covers the
      // name, the label and the type name; the other fields are numbers and a flag.
      mwhost::TJavaDBCursorDescription d = TwoColumns();
      (field == 0 ? d.Columns[1].ColumnName : field == 1 ? d.Columns[1].ColumnLabel : d.Columns[1].TypeName) = bad;
      EXPECT_THROW(SerializeCursorDescription(d), ECursorDescriptionError) << field;
    }
  }
}

TEST(CursorText, MalformedTextsAreRefused) {
  const std::string good = SerializeCursorDescription(TwoColumns());
  struct Case {
    const char* what;
    // A std::string and not a C string, as the texts contain zero bytes.
    std::string text;
  } cases[] = {
      {"seven fields", Column({"ID", "ID", "2", "NUMBER", "22", "10", "0"})},
      {"nine fields", Column({"ID", "ID", "2", "NUMBER", "22", "10", "0", "0", "x"})},
      {"non-numeric type", Column({"ID", "ID", "x", "NUMBER", "1", "0", "0", "0"})},
      {"size with a blank", Column({"ID", "ID", "2", "NUMBER", "1 ", "0", "0", "0"})},
      {"empty number", Column({"ID", "ID", "2", "NUMBER", "", "0", "0", "0"})},
      {"flag not Boolean", Column({"ID", "ID", "2", "NUMBER", "1", "0", "0", "maybe"})},
      {"empty column after a separator", good + "\x01"},
  };
  // The helper itself makes a column that reads.
  mwhost::TJavaDBCursorDescription plain;
  // The control for the cases below: it differs from the "maybe" case only in the last field, so
  // that refusal must come from the flag.
  ParseCursorDescription(Column({"ID", "ID", "2", "NUMBER", "1", "0", "0", "0"}), plain);
  ASSERT_EQ(plain.Columns.size(), 1u);
  for (const Case& c : cases) {
    // Starts with two columns, so a refused parse that had cleared the list or added to it would
    // show in the count.
    mwhost::TJavaDBCursorDescription d = TwoColumns();
    EXPECT_THROW(ParseCursorDescription(c.text, d), ECursorDescriptionError) << c.what;
    EXPECT_EQ(d.Columns.size(), 2u) << c.what << ": unchanged";
  }
}

}  // namespace
