/*
 * Turns the columns of a cursor description into one string and back. The writer checks the three
 * text fields of a column and then joins all its fields; the reader splits by column, then by
 * field, and converts numbers and flags strictly. Both count columns from 1 for their error
 * messages, and neither touches the cursor id.
 */
#include "connection/cursortext.h"

#include <charconv>

#include "core/casefold.h"
#include "core/format.h"
#include "core/strutils.h"

namespace apsbridge {

const char* const kAttrCursorDescription = "CURSORDESCRIPTION";

namespace {

const char kColumnSeparator = '\x01';
// A zero byte, so the serialised text must travel with its length: read as a C string it would end
// after the first column name.
const char kFieldSeparator = '\x00';
constexpr int kColumnFields = 8;

const char* const SBadSeparatorInColumn =
    "Описание курсора не может быть записано: текст столбца %s содержит байт 0x00 или 0x01";
const char* const SBadColumnFieldCount = "Неверное описание курсора: в столбце %s полей %s вместо 8";
const char* const SBadColumnNumber = "Неверное описание курсора: поле %s столбца %s не является числом";
const char* const SBadColumnFlag = "Неверное описание курсора: признак столбца %s не является логическим значением";

// Only text fields need this check; decimal numbers and the flag cannot contain a separator.
void CheckText(const std::string& text, int column) {
  if (text.find(kColumnSeparator) != std::string::npos || text.find(kFieldSeparator) != std::string::npos)
    throw ECursorDescriptionError(core::Format(SBadSeparatorInColumn, {std::to_string(column)}));
}

// The whole text must be one decimal int: "-5" reads as -5, while "", "12x", " 12", "+12" and a
// number too large for int are refused.
int ReadNumber(const std::string& text, int field, int column) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end)
    throw ECursorDescriptionError(core::Format(SBadColumnNumber, {std::to_string(field), std::to_string(column)}));
  return value;
}

// The written "-1" reads as a number other than 0, hence true; "yes" is neither word nor number
// and raises.
bool ReadFlag(const std::string& text, int column) {
  // Delphi's string-to-Boolean: 0 is false, any other number true, and the words.
  const std::string upper = core::UpperCaseLatin(text);
  if (upper == "TRUE") return true;
  if (upper == "FALSE") return false;
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end)
    throw ECursorDescriptionError(core::Format(SBadColumnFlag, {std::to_string(column)}));
  return value != 0;
}

}  // namespace

std::string SerializeCursorDescription(const mwhost::TJavaDBCursorDescription& description) {
  std::string out;
  int column = 0;
  for (const mwhost::TJavaDBColumnDescription& c : description.Columns) {
    ++column;
    CheckText(c.ColumnName, column);
    CheckText(c.ColumnLabel, column);
    CheckText(c.TypeName, column);
    // Put before each column but the first, so nothing trails and no columns give an empty string.
    if (column > 1) out += kColumnSeparator;
    out += c.ColumnName;
    out += kFieldSeparator;
    out += c.ColumnLabel;
    out += kFieldSeparator;
    out += std::to_string(c.SqlType);
    out += kFieldSeparator;
    out += c.TypeName;
    out += kFieldSeparator;
    out += std::to_string(c.Size);
    out += kFieldSeparator;
    out += std::to_string(c.ExtraInt1);
    out += kFieldSeparator;
    out += std::to_string(c.ExtraInt2);
    out += kFieldSeparator;
    out += c.ExtraFlag ? "-1" : "0";
  }
  return out;
}

void ParseCursorDescription(const std::string& text, mwhost::TJavaDBCursorDescription& description) {
  std::vector<mwhost::TJavaDBColumnDescription> columns;
  // Empty text can only mean no columns, since even a column with empty names writes its
  // separators and numbers.
  if (!text.empty()) {
    int column = 0;
    for (const std::string& item : core::Split(text, std::string(1, kColumnSeparator))) {
      ++column;
      const std::vector<std::string> f = core::Split(item, std::string(1, kFieldSeparator));
      // An empty label must still come out of the split as a field, or the count falls below
      // eight.
      if (static_cast<int>(f.size()) != kColumnFields)
        throw ECursorDescriptionError(
            core::Format(SBadColumnFieldCount, {std::to_string(column), std::to_string(f.size())}));
      mwhost::TJavaDBColumnDescription c;
      c.ColumnName = f[0];
      c.ColumnLabel = f[1];
      // Indexes start at 0 but messages count fields from 1, so f[2] is reported as field 3.
      c.SqlType = ReadNumber(f[2], 3, column);
      c.TypeName = f[3];
      c.Size = ReadNumber(f[4], 5, column);
      c.ExtraInt1 = ReadNumber(f[5], 6, column);
      c.ExtraInt2 = ReadNumber(f[6], 7, column);
      c.ExtraFlag = ReadFlag(f[7], column);
      columns.push_back(std::move(c));
    }
  }
  // Assigned only after every column has been read, so a parse error leaves the caller's
  // description as it was.
  description.Columns = std::move(columns);
}

}  // namespace apsbridge
