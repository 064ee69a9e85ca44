// Qualified names: an alias (or schema) and a name written as one text.
//
// Writing: alias + "." + name, or the name alone for an empty alias. A part that holds a
// blank, a double quote, or a point with text after it is written in double quotes,
// with an embedded `"` doubled ("N дела" -> "\"N дела\"").
// Reading: the text splits at the first "." outside double quotes that has text after
// it; each part enclosed in double quotes loses them. So "КодАдмНар." reads as
// ("", "КодАдмНар."), "a.КодАдмНар." as ("a", "КодАдмНар.") and "NADZORLC.N дела" as
// ("NADZORLC", "N дела"). What is written reads back as the same pair.
#pragma once

#include <string>
#include <string_view>

namespace dataschema {

struct TQualifiedName {
  std::string Alias;
  std::string Name;
  bool operator==(const TQualifiedName&) const = default;
};

struct TQualifiedTableName {
  std::string Schema;
  std::string Table;
  bool operator==(const TQualifiedTableName&) const = default;
};

// The text of (alias, name). A non-empty prefix is written in front as one more part
// (prefix + "." + alias + "." + name); callers pass "" for the plain pair.
std::string FormQualifiedNameString(std::string_view alias, std::string_view name, std::string_view prefix = {});
// The same text written over out (its memory reused: a hot loop forms many names).
void FormQualifiedNameStringInto(std::string& out, std::string_view alias, std::string_view name,
                                 std::string_view prefix = {});
std::string QualifiedNameToString(const TQualifiedName& qname);
TQualifiedName StringToQualifiedName(std::string_view text);
// (schema, table) of a table name by the same rules ("NADZORLC" -> ("", "NADZORLC")).
TQualifiedTableName StringToQualifiedTableName(std::string_view text);

// The split of request-language identifiers: when the text holds "." and the part before
// the first "." holds no double quote, alias = that part and name = the rest; when that
// part begins and ends with a double quote and is longer than 2 characters, alias = that
// part with its quotes and name = the rest; otherwise the whole text is the name. The
// name is dequoted (DoubleDequoteIdentifier).
TQualifiedName IdentifierStringToQualifiedName(std::string_view text);

// True when the identifier may stand unquoted in SQL: it matches
// [A-Za-z_][A-Za-z0-9_$#]* and is not a reserved SQL word (any letter case).
bool IsPlainIdentifier(std::string_view identifier);
bool IsReservedSqlWord(std::string_view word);
// The identifier unchanged when plain, else in double quotes with `"` doubled.
std::string DoubleQuoteIdentifier(std::string_view identifier);
std::string DoubleQuoteIdentifierIfNeed(std::string_view identifier);
// Removes enclosing double quotes and undoubles inner ones; other texts unchanged.
std::string DoubleDequoteIdentifier(std::string_view identifier);

}  // namespace dataschema
