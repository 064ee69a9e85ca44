#include "dataschema/qualifiedname.h"

#include <algorithm>
#include <array>

#include "core/casefold.h"

namespace dataschema {

namespace {

// Reserved words of the SQL dialects this system writes (Oracle's reserved words and
// SQLite's keywords that cannot stand as bare column names), upper case, sorted.
constexpr std::array<std::string_view, 150> kReserved = {
    "ACCESS",     "ADD",        "ALL",          "ALTER",        "AND",        "ANY",       "AS",
    "ASC",        "AUDIT",      "AUTOINCREMENT", "BETWEEN",     "BY",         "CASE",      "CAST",
    "CHAR",       "CHECK",      "CLUSTER",      "COLLATE",      "COLUMN",     "COMMENT",   "COMMIT",
    "COMPRESS",   "CONNECT",    "CONSTRAINT",   "CREATE",       "CROSS",      "CURRENT",   "CURRENT_DATE",
    "CURRENT_TIME", "CURRENT_TIMESTAMP", "DATE", "DECIMAL",     "DEFAULT",    "DEFERRABLE", "DELETE",
    "DESC",       "DISTINCT",   "DROP",         "ELSE",         "END",        "ESCAPE",    "EXCEPT",
    "EXCLUSIVE",  "EXISTS",     "FILE",         "FILTER",       "FLOAT",      "FOR",       "FOREIGN",
    "FROM",       "FULL",       "GLOB",         "GRANT",        "GROUP",      "HAVING",    "IDENTIFIED",
    "IMMEDIATE",  "IN",         "INCREMENT",    "INDEX",        "INDEXED",    "INITIAL",   "INNER",
    "INSERT",     "INTEGER",    "INTERSECT",    "INTO",         "IS",         "ISNULL",    "JOIN",
    "LEFT",       "LEVEL",      "LIKE",         "LIMIT",        "LOCK",       "LONG",      "MATCH",
    "MAXEXTENTS", "MINUS",      "MLSLABEL",     "MODE",         "MODIFY",     "NATURAL",   "NOAUDIT",
    "NOCOMPRESS", "NOT",        "NOTNULL",      "NOWAIT",       "NULL",       "NUMBER",    "OF",
    "OFFLINE",    "OFFSET",     "ON",           "ONLINE",       "OPTION",     "OR",        "ORDER",
    "OUTER",      "OVER",       "PARTITION",    "PCTFREE",      "PRIMARY",    "PRIOR",     "PRIVILEGES",
    "PUBLIC",     "RAW",        "RECURSIVE",    "REFERENCES",   "REGEXP",     "RENAME",    "RESOURCE",
    "RETURNING",  "REVOKE",     "RIGHT",        "ROW",          "ROWID",      "ROWNUM",    "ROWS",
    "SELECT",     "SESSION",    "SET",          "SHARE",        "SIZE",       "SMALLINT",  "START",
    "SUCCESSFUL", "SYNONYM",    "SYSDATE",      "TABLE",        "THEN",       "TO",        "TRIGGER",
    "UID",        "UNION",      "UNIQUE",       "UPDATE",       "USER",       "USING",     "VALIDATE",
    "VALUES",     "VARCHAR",    "VARCHAR2",     "VIEW",         "WHEN",       "WHENEVER",  "WHERE",
    "WINDOW",     "WITH",       "WITHOUT"};

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '$' || c == '#'; }

// A part of a qualified name needs quotes when it holds a blank, a double quote, or a
// point with text after it (a trailing point reads back unquoted).
bool PartNeedsQuotes(std::string_view part) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    char c = part[i];
    if (c == ' ' || c == '"' || c == '\t') return true;
    if (c == '.' && i + 1 < part.size()) return true;
  }
  return false;
}

std::string QuotePart(std::string_view part) {
  return PartNeedsQuotes(part) ? DoubleQuoteIdentifier(part) : std::string(part);
}

// Position of the first "." outside double quotes that has text after it; npos if none.
std::size_t SplitPoint(std::string_view text) {
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;  // a doubled quote toggles twice
    else if (text[i] == '.' && !quoted && i + 1 < text.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace

bool IsReservedSqlWord(std::string_view word) {
  std::string upper = core::UpperCaseLatin(word);
  return std::binary_search(kReserved.begin(), kReserved.end(), std::string_view(upper));
}

bool IsPlainIdentifier(std::string_view id) {
  if (id.empty() || !IsIdentStart(id[0])) return false;
  if (!std::all_of(id.begin(), id.end(), IsIdentChar)) return false;
  return !IsReservedSqlWord(id);
}

std::string DoubleQuoteIdentifier(std::string_view id) {
  std::string out = "\"";
  for (char c : id) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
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
  if (!prefix.empty()) out = QuotePart(prefix) + ".";
  if (!alias.empty()) out += QuotePart(alias) + ".";
  out += QuotePart(name);
  return out;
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
