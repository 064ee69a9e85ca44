#include "dataschema/qualifiedname.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace dataschema {

namespace {

// Reserved words of the SQL dialects this system writes (Oracle's reserved words and
// SQLite's keywords that cannot stand as bare column names), upper case, sorted.
constexpr std::array<std::string_view, 150> kReserved = {
    "ACCESS",     "ADD",        "ALL",          "ALTER",        "AND",
    "ANY",        "AS",         "ASC",          "AUDIT",        "AUTOINCREMENT",
    "BETWEEN",    "BY",         "CASE",         "CAST",         "CHAR",
    "CHECK",      "CLUSTER",    "COLLATE",      "COLUMN",       "COMMENT",
    "COMMIT",     "COMPRESS",   "CONNECT",      "CONSTRAINT",   "CREATE",
    "CROSS",      "CURRENT",    "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "DATE",       "DECIMAL",    "DEFAULT",      "DEFERRABLE",   "DELETE",
    "DESC",       "DISTINCT",   "DROP",         "ELSE",         "END",
    "ESCAPE",     "EXCEPT",     "EXCLUSIVE",    "EXISTS",       "FILE",
    "FILTER",     "FLOAT",      "FOR",          "FOREIGN",      "FROM",
    "FULL",       "GLOB",       "GRANT",        "GROUP",        "HAVING",
    "IDENTIFIED", "IMMEDIATE",  "IN",           "INCREMENT",    "INDEX",
    "INDEXED",    "INITIAL",    "INNER",        "INSERT",       "INTEGER",
    "INTERSECT",  "INTO",       "IS",           "ISNULL",       "JOIN",
    "LEFT",       "LEVEL",      "LIKE",         "LIMIT",        "LOCK",
    "LONG",       "MATCH",      "MAXEXTENTS",   "MINUS",        "MLSLABEL",
    "MODE",       "MODIFY",     "NATURAL",      "NOAUDIT",      "NOCOMPRESS",
    "NOT",        "NOTNULL",    "NOWAIT",       "NULL",         "NUMBER",
    "OF",         "OFFLINE",    "OFFSET",       "ON",           "ONLINE",
    "OPTION",     "OR",         "ORDER",        "OUTER",        "OVER",
    "PARTITION",  "PCTFREE",    "PRIMARY",      "PRIOR",        "PRIVILEGES",
    "PUBLIC",     "RAW",        "RECURSIVE",    "REFERENCES",   "REGEXP",
    "RENAME",     "RESOURCE",   "RETURNING",    "REVOKE",       "RIGHT",
    "ROW",        "ROWID",      "ROWNUM",       "ROWS",         "SELECT",
    "SESSION",    "SET",        "SHARE",        "SIZE",         "SMALLINT",
    "START",      "SUCCESSFUL", "SYNONYM",      "SYSDATE",      "TABLE",
    "THEN",       "TO",         "TRIGGER",      "UID",          "UNION",
    "UNIQUE",     "UPDATE",     "USER",         "USING",        "VALIDATE",
    "VALUES",     "VARCHAR",    "VARCHAR2",     "VIEW",         "WHEN",
    "WHENEVER",   "WHERE",      "WINDOW",       "WITH",         "WITHOUT"};

// Where the reserved words of each initial letter begin in kReserved (index 26: the end).
constexpr std::array<std::uint8_t, 27> kReservedByLetter = [] {
  std::array<std::uint8_t, 27> starts{};
  std::size_t i = 0;
  for (int letter = 0; letter < 26; ++letter) {
    starts[letter] = static_cast<std::uint8_t>(i);
    while (i < kReserved.size() && kReserved[i][0] == 'A' + letter) ++i;
  }
  starts[26] = static_cast<std::uint8_t>(i);
  return starts;
}();
static_assert(kReservedByLetter[26] == kReserved.size(), "kReserved must stay sorted, upper case");

// The lengths of the reserved words of each initial letter, one bit per length: most
// names are told apart from every reserved word by their first letter and length alone.
constexpr std::array<std::uint32_t, 26> kReservedLengths = [] {
  std::array<std::uint32_t, 26> lengths{};
  for (std::string_view word : kReserved) lengths[static_cast<std::size_t>(word[0] - 'A')] |= 1u << word.size();
  return lengths;
}();

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '$' || c == '#'; }

// A part of a qualified name needs quotes when it holds a blank, a double quote, or a
// point with text after it (a trailing point reads back unquoted).
bool PartNeedsQuotes(std::string_view part) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    const auto c = static_cast<unsigned char>(part[i]);
    if (c > '.') continue;  // every character that matters sorts at or below the point
    if (c == ' ' || c == '"' || c == '\t') return true;
    if (c == '.' && i + 1 < part.size()) return true;
  }
  return false;
}

void AppendQuoted(std::string& out, std::string_view id) {
  out += '"';
  for (std::size_t start = 0;;) {
    const std::size_t quote = id.find('"', start);
    if (quote == std::string_view::npos) {
      out.append(id, start);
      break;
    }
    out.append(id, start, quote + 1 - start);  // the quote itself, then its double
    out += '"';
    start = quote + 1;
  }
  out += '"';
}

void AppendPart(std::string& out, std::string_view part) {
  if (PartNeedsQuotes(part))
    AppendQuoted(out, part);
  else
    out.append(part);
}

// Position of the first "." outside double quotes that has text after it; npos if none.
std::size_t SplitPoint(std::string_view text) {
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"')
      quoted = !quoted;  // a doubled quote toggles twice
    else if (text[i] == '.' && !quoted && i + 1 < text.size())
      return i;
  }
  return std::string_view::npos;
}

}  // namespace

bool IsReservedSqlWord(std::string_view word) {
  // Upper-cased on the stack: no reserved word is longer than the buffer.
  char upper[24];
  if (word.empty() || word.size() > sizeof upper) return false;
  const char first = (word[0] >= 'a' && word[0] <= 'z') ? static_cast<char>(word[0] - 32) : word[0];
  if (first < 'A' || first > 'Z') return false;
  const int letter = first - 'A';
  if (!(kReservedLengths[static_cast<std::size_t>(letter)] & (1u << word.size()))) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  const std::string_view key(upper, word.size());
  for (std::size_t i = kReservedByLetter[letter]; i < kReservedByLetter[letter + 1]; ++i)
    if (kReserved[i] == key) return true;
  return false;
}

bool IsPlainIdentifier(std::string_view id) {
  if (id.empty() || !IsIdentStart(id[0])) return false;
  if (!std::all_of(id.begin(), id.end(), IsIdentChar)) return false;
  return !IsReservedSqlWord(id);
}

std::string DoubleQuoteIdentifier(std::string_view id) {
  std::string out;
  out.reserve(id.size() + 2);
  AppendQuoted(out, id);
  return out;
}

std::string DoubleQuoteIdentifierIfNeed(std::string_view id) {
  return IsPlainIdentifier(id) ? std::string(id) : DoubleQuoteIdentifier(id);
}

std::string DoubleDequoteIdentifier(std::string_view id) {
  if (id.size() < 2 || id.front() != '"' || id.back() != '"') return std::string(id);
  std::string out;
  std::string_view inner = id.substr(1, id.size() - 2);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
  }
  return out;
}

std::string FormQualifiedNameString(std::string_view alias, std::string_view name, std::string_view prefix) {
  std::string out;
  FormQualifiedNameStringInto(out, alias, name, prefix);
  return out;
}

void FormQualifiedNameStringInto(std::string& out, std::string_view alias, std::string_view name,
                                 std::string_view prefix) {
  if (!PartNeedsQuotes(prefix) && !PartNeedsQuotes(alias) && !PartNeedsQuotes(name)) {
    // The usual case, no part quoted: the parts are copied into place at once.
    const std::size_t size =
        (prefix.empty() ? 0 : prefix.size() + 1) + (alias.empty() ? 0 : alias.size() + 1) + name.size();
    out.resize(size);
    char* to = out.data();
    for (std::string_view part : {prefix, alias}) {
      if (part.empty()) continue;
      std::memcpy(to, part.data(), part.size());
      to += part.size();
      *to++ = '.';
    }
    if (!name.empty()) std::memcpy(to, name.data(), name.size());
    return;
  }
  out.clear();
  out.reserve(prefix.size() + alias.size() + name.size() + 2);
  if (!prefix.empty()) {
    AppendPart(out, prefix);
    out += '.';
  }
  if (!alias.empty()) {
    AppendPart(out, alias);
    out += '.';
  }
  AppendPart(out, name);
}

std::string QualifiedNameToString(const TQualifiedName& q) { return FormQualifiedNameString(q.Alias, q.Name); }

TQualifiedName StringToQualifiedName(std::string_view text) {
  std::size_t p = SplitPoint(text);
  if (p == std::string_view::npos) return {"", DoubleDequoteIdentifier(text)};
  return {DoubleDequoteIdentifier(text.substr(0, p)), DoubleDequoteIdentifier(text.substr(p + 1))};
}

TQualifiedTableName StringToQualifiedTableName(std::string_view text) {
  TQualifiedName q = StringToQualifiedName(text);
  return {q.Alias, q.Name};
}

TQualifiedName IdentifierStringToQualifiedName(std::string_view text) {
  std::size_t p = text.find('.');
  if (p != std::string_view::npos) {
    std::string_view head = text.substr(0, p);
    std::string_view rest = text.substr(p + 1);
    if (head.find('"') == std::string_view::npos) return {std::string(head), DoubleDequoteIdentifier(rest)};
    if (head.size() > 2 && head.front() == '"' && head.back() == '"')
      return {std::string(head), DoubleDequoteIdentifier(rest)};
  }
  return {"", DoubleDequoteIdentifier(text)};
}

}  // namespace dataschema
