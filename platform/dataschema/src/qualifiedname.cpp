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

// The longest reserved word ("CURRENT_TIMESTAMP").
constexpr std::size_t kLongestReserved = [] {
  std::size_t longest = 0;
  for (std::string_view word : kReserved) longest = word.size() > longest ? word.size() : longest;
  return longest;
}();

// The reserved words grouped by initial letter and then by length: a name is compared
// only with the words of its own first letter and length, most often none or one.
// kReservedGroups[letter][length] is where that group begins in kReservedByGroup; the
// group ends where the next one begins.
// LastChars[letter][length] has a bit for the last character of each word of the group
// (LastCharBit): most names that are no reserved word fail that test alone.
constexpr int LastCharBit(char upper) { return upper >= '0' && upper <= 'Z' ? upper - '0' : -1; }
struct TReservedGroups {
  std::array<std::array<std::uint8_t, kLongestReserved + 2>, 26> Starts{};
  std::array<std::uint8_t, kReserved.size()> Words{};  // indexes into kReserved
  std::array<std::array<std::uint64_t, kLongestReserved + 1>, 26> LastChars{};
};
constexpr TReservedGroups kReservedGroups = [] {
  TReservedGroups g;
  std::size_t next = 0;
  for (std::size_t letter = 0; letter < 26; ++letter)
    for (std::size_t length = 0; length <= kLongestReserved + 1; ++length) {
      g.Starts[letter][length] = static_cast<std::uint8_t>(next);
      if (length > kLongestReserved) continue;  // the letter's end
      for (std::size_t i = 0; i < kReserved.size(); ++i)
        if (kReserved[i][0] == 'A' + static_cast<char>(letter) && kReserved[i].size() == length) {
          g.Words[next++] = static_cast<std::uint8_t>(i);
          g.LastChars[letter][length] |= std::uint64_t{1} << LastCharBit(kReserved[i].back());
        }
    }
  return g;
}();
static_assert(kReservedGroups.Starts[25][kLongestReserved + 1] == kReserved.size(),
              "every reserved word must begin with an upper-case Latin letter");

constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The characters of a plain identifier, by byte.
constexpr std::array<bool, 256> kIdentChars = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[static_cast<std::size_t>(c)] =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9') || c == '$' || c == '#';
  return t;
}();

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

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

// The test of IsReservedSqlWord, which IsPlainIdentifier runs inline.
inline bool ReservedSqlWord(std::string_view word) {
  if (word.empty() || word.size() > kLongestReserved) return false;
  const char first = AsciiUpper(word[0]);
  if (first < 'A' || first > 'Z') return false;
  const auto letter = static_cast<std::size_t>(first - 'A');
  const int last = LastCharBit(AsciiUpper(word.back()));
  if (last < 0 || !(kReservedGroups.LastChars[letter][word.size()] >> last & 1)) return false;
  const auto& starts = kReservedGroups.Starts[letter];
  const std::size_t begin = starts[word.size()], end = starts[word.size() + 1];
  // Compared in place, from the second character (the group shares the first): most
  // names differ from every word of their group within a character or two.
  for (std::size_t g = begin; g < end; ++g) {
    const char* reserved = kReserved[kReservedGroups.Words[g]].data();
    std::size_t i = 1;
    while (i < word.size() && AsciiUpper(word[i]) == reserved[i]) ++i;
    if (i == word.size()) return true;
  }
  return false;
}

}  // namespace

bool IsReservedSqlWord(std::string_view word) { return ReservedSqlWord(word); }

bool IsPlainIdentifier(std::string_view id) {
  if (id.empty() || !IsIdentStart(id[0])) return false;
  for (char c : id)
    if (!kIdentChars[static_cast<unsigned char>(c)]) return false;
  return !ReservedSqlWord(id);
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
