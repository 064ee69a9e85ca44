/*
 * Turns a statement tree into SQL text. Convert makes a fresh writer with NewInstance, gives it
 * the options and passes the root to DoConvert, which picks the statement kind; clause methods
 * then call each other, recursively for subqueries. Write methods append to the caller's string,
 * and several callers compare its length before and after to learn whether a part produced text.
 * Nodes without an executable form go to TStmtreeDebugConvertor, which, full-text search aside,
 * raises unless the Debug option is set.
 */
#include "sqlmodel/writer.h"

#include <string_view>
#include <utility>
#include <vector>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/strutils.h"
#include "dataschema/qualifiedname.h"
#include "sqlmodel/stmtree.h"
#include "sqlmodel/writer_dbsupport.h"

namespace stmtree {

// Literal pieces are appended as string_view: their length is known without a scan.
using namespace std::string_view_literals;

namespace {

std::string DQ(const std::string& identifier) { return dataschema::DoubleQuoteIdentifierIfNeed(identifier); }

const char* const kDebugOnlyMessage =
    "Конвертация объекта %s в sql возможна только в целях отладки (не для исполнения запроса!)";

[[noreturn]] void RaiseDebugOnly(const std::string& what) { throw EStmtree(core::Format(kDebugOnlyMessage, {what})); }

// The room a usual column or condition takes in a clause's text.
constexpr std::size_t kWrittenItemRoom = 24;

// Bytes from 0x80 up count as name characters, which keeps the bytes of a multi-byte UTF-8 letter
// together without decoding them.
bool IsIdentChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || c == '_' ||
         c == '$' || c == '#';
}

// The expression text with its argument places filled: "??" takes the next child in
// child order, "?name" the child with that role Id; quoted literals are copied whole.
template <class Fn>
void FillArgumentPlaces(const std::string& text, const std::vector<TSqlObject*>& children, Fn write,
                        std::string& out) {
  size_t next = 0;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    // Quoted text is copied whole so that a question mark inside it is not taken for an argument
    // place.
    if (c == '\'' || c == '"' || c == '`') {
      size_t j = i + 1;
      while (j < text.size()) {
        if (text[j] == c) {
          // A doubled quote is an escaped one and does not end the literal: 'it''s' is passed over
          // as one piece.
          if (j + 1 < text.size() && text[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // A literal that is not closed runs to the end of the text.
      size_t end = j < text.size() ? j + 1 : text.size();
      out.append(text, i, end - i);
      i = end;
      continue;
    }
    if (c == '?' && i + 1 < text.size() && text[i + 1] == '?') {
      // More places than children is an error, since a place left unfilled would change the
      // meaning of the expression.
      core::Contract(next < children.size(),
                     "TStmtreeConvertor.ConvertExpression: для места аргумента нет подчинённого");
      write(children[next++]);
      i += 2;
      continue;
    }
    if (c == '?' && i + 1 < text.size() && IsIdentChar(text[i + 1])) {
      size_t j = i + 1;
      while (j < text.size() && IsIdentChar(text[j])) ++j;
      // The name takes as many characters as it can: "?id1" asks for the child "id1", not for "id"
      // followed by 1. The first child with that Id is used.
      std::string name = text.substr(i + 1, j - i - 1);
      TSqlObject* child = nullptr;
      for (TSqlObject* ch : children)
        if (ch->get_Id() == name) {
          child = ch;
          break;
        }
      if (!child) core::Contract(false, "TStmtreeConvertor.ConvertExpression: нет подчинённого для аргумента " + name);
      write(child);
      i = j;
      continue;
    }
    // Everything else goes out as it stands, including a single question mark followed by neither
    // another one nor a name character.
    out += c;
    ++i;
  }
}

// Digits with an optional sign and at most one decimal point.
bool IsSqlNumber(const std::string& text) {
  // The sign is skipped, then digits and points are counted: "-1.5", ".5" and "5." pass, while
  // "-", "1.2.3" and "1e5" do not, so those end up quoted in CycleValueLiteral.
  size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  size_t digits = 0, points = 0;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9')
      ++digits;
    else if (text[i] == '.')
      ++points;
    else
      return false;
  }
  return digits > 0 && points <= 1;
}

}  // namespace

// --- safe forms ----------------------------------------------------------------------------

const std::string& CheckSqlIdentifier(const std::string& name, const char* what) {
  // Letters (any script), digits, "_", "$", "#"; a part starts with a letter or "_"; at
  // most one "schema." part.
  auto partOk = [](const std::string& part) {
    // Refuses an empty name as well as ".t" and "t.", where one side of the point is empty.
    if (part.empty()) return false;
    size_t pos = 0;
    bool first = true;
    while (pos < part.size()) {
      char32_t cp = core::NextUtf8(part, pos);
      // Code points from 0xC0 up pass as letters of other scripts, apart from the multiplication
      // and division signs, the replacement character and two ranges of punctuation and symbols.
      // The test works on decoded characters, so pos moves by whole characters.
      bool letter = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || cp == '_' ||
                    (cp >= 0xC0 && cp != 0xD7 && cp != 0xF7 && cp != 0xFFFD && !(cp >= 0x2000 && cp <= 0x2BFF) &&
                     !(cp >= 0x3000 && cp <= 0x303F));
      bool digit = cp >= '0' && cp <= '9';
      // The first character has the stricter rule: "t1" passes and "1t" does not.
      if (first ? !letter : !(letter || digit || cp == '$' || cp == '#')) return false;
      first = false;
    }
    return true;
  };
  // The split is made at the first point. "a.b.c" leaves "b.c" as its second part, and the point
  // in it fails partOk, so two parts are the limit.
  size_t dot = name.find('.');
  bool ok = dot == std::string::npos ? partOk(name) : partOk(name.substr(0, dot)) && partOk(name.substr(dot + 1));
  if (!ok) throw EStmtree(core::Format("Недопустимое имя (%s): \"%s\"", {what, name}));
  return name;
}

const std::string& CheckColumnIdentifier(const std::string& name, const char* what) {
  // Cycle columns are written unqualified, so even the "schema.name" form that CheckSqlIdentifier
  // accepts is refused here.
  if (name.find('.') != std::string::npos) throw EStmtree(core::Format("Недопустимое имя (%s): \"%s\"", {what, name}));
  return CheckSqlIdentifier(name, what);
}

// Accepts a number, a literal already in quotes, or bare text, and returns a well-formed literal.
// 'it''s' is unwrapped to it's and quoted again to the same text. 'a'b' has a lone quote inside,
// so the whole text is treated as data and becomes '''a''b'''.
std::string CycleValueLiteral(const std::string& value) {
  if (IsSqlNumber(value)) return value;
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    std::string inner;
    bool closed = true;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
      if (value[i] == '\'') {
        // The bound i + 2 keeps the closing quote from being counted as half of a pair: in 'a''
        // the quote after a is therefore a lone one, and the text is not accepted as a closed
        // literal.
        if (i + 2 < value.size() && value[i + 1] == '\'')
          ++i;
        else {
          closed = false;
          break;
        }
      }
      inner += value[i];
    }
    if (closed) return QuoteSqlString(inner);
  }
  return QuoteSqlString(value);
}

std::string QuoteSqlString(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  // One pass: NUL is refused wherever it stands; only text beyond ASCII needs the UTF-8 test.
  bool ascii = true;
  for (char c : text) {
    if (c == '\0') throw EStmtree("Строковая константа SQL не может содержать символ с кодом 0");
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    // Doubling byte by byte is enough, because in valid UTF-8 a quote byte does not occur inside a
    // multi-byte character.
    if (c == '\'') out += '\'';
    out += c;
  }
  if (!ascii && !core::IsValidUtf8(text))
    throw EStmtree("Строковая константа SQL содержит текст не в кодировке UTF-8");
  out += '\'';
  return out;
}

void CheckLikeEscape(const std::string& escape) {
  // The length is counted in characters, not bytes, so one non-Latin letter passes, while an empty
  // string or two characters do not.
  if (!core::IsValidUtf8(escape) || core::Utf8Length(escape) != 1)
    throw EStmtree(core::Format("Символ экранирования в условии LIKE должен быть одним символом: \"%s\"", {escape}));
}

// --- TSqlSelectExpression ----------------------------------------------------------------

std::string TSqlSelectExpression::AsString(bool distinct, const std::string& hint) const {
  // Sized once: the clauses of a large request run to kilobytes (with room for a
  // cursor's ORDER BY and LIMIT after them).
  std::string s;
  s.reserve(With.size() + hint.size() + Columns.size() + From.size() + Where.size() + GroupBy.size() + Unions.size() +
            128);
  // The pieces bring their own separators: With ends in a closing bracket or a space, Unions
  // starts with a space, and the hint is a comment that already parts the words on its two sides.
  s += With;
  s += "SELECT ";
  s += hint;
  if (distinct) s += "DISTINCT ";
  s += Columns;
  if (!From.empty()) s.append(" FROM ").append(From);
  if (!Where.empty()) s.append(" WHERE ").append(Where);
  if (!GroupBy.empty()) s.append(" GROUP BY ").append(GroupBy);
  s += Unions;
  return s;
}

// --- entry ---------------------------------------------------------------------------------

TStmtreeConvertorClass StmtreeConvertorClass() {
  // One shared instance stands for the writer class. Conversions run on objects made by
  // NewInstance, so its own options are not changed.
  static const TStmtreeConvertor generic;
  return &generic;
}

std::unique_ptr<TStmtreeConvertor> TStmtreeConvertor::NewInstance() const {
  return std::make_unique<TStmtreeConvertor>();
}

std::string TStmtreeConvertor::Convert(TSqlObject* node, bool debug) const {
  TConvertOptions options;
  options.Debug = debug;
  return Convert(node, options);
}

std::string TStmtreeConvertor::Convert(TSqlObject* node, const TConvertOptions& options) const {
  if (!node) return {};
  // The options live in the new writer, which all nested calls of this conversion use, so this
  // object stays unchanged and can serve another conversion.
  std::unique_ptr<TStmtreeConvertor> writer = NewInstance();
  writer->options_ = options;
  return writer->DoConvert(node);
}

std::string TStmtreeConvertor::DoConvert(TSqlObject* node) const {
  if (!node) return {};
  if (auto* n = SqlCast<TCallStoredProcedure>(node)) return ConvertCallStoredProcedure(n);
  if (auto* n = SqlCast<TSelect>(node)) return ConvertQuerySelect(n);
  if (auto* n = SqlCast<TCursorSpecification>(node)) return ConvertCursorSpecification(n);
  if (auto* n = SqlCast<TDataChangeSqlQuery>(node)) return ConvertQueryDataModify(n);
  if (auto* n = SqlCast<TSqlTransactionCommand>(node)) return ConvertTransactionCommand(n);
  // A node that is not one of these statements gives empty text rather than an error, so a caller
  // that expects SQL must look at the result.
  return {};
}

const TStmtreeDBSupport& TStmtreeConvertor::GetDBSupport() const { return *StmtreeDBSupportClass(); }

namespace {
// A name that is not plain: one kept in its quoted form (a table alias read from request
// text keeps its quotes) as it stands, any other in double quotes.
[[gnu::noinline]] void AppendQuotedIdentifier(const std::string& identifier, std::string& out) {
  // Taking the quotes off and putting them back must give the same text, which shows that quotes
  // inside are properly doubled. Text that merely begins and ends with a quote fails this and is
  // quoted as a whole. The length test keeps a bare pair of quotes from passing as a name.
  if (identifier.size() > 2 && identifier.front() == '"' &&
      dataschema::DoubleQuoteIdentifier(dataschema::DoubleDequoteIdentifier(identifier)) == identifier)
    out += identifier;
  else
    out += dataschema::DoubleQuoteIdentifier(identifier);
}
}  // namespace

void TStmtreeConvertor::WriteIdentifier(const std::string& identifier, std::string& out) const {
  // A plain name, the usual one, is copied as it stands.
  if (dataschema::IsPlainIdentifier(identifier))
    out += identifier;
  else
    AppendQuotedIdentifier(identifier, out);
}

void TStmtreeConvertor::WriteTableName(const std::string& name, std::string& out) const {
  // A plain name, the usual one, holds neither NUL nor anything but ASCII.
  if (dataschema::IsPlainIdentifier(name)) {
    out += name;
    return;
  }
  if (name.find('\0') != std::string::npos || !core::IsValidUtf8(name))
    throw EStmtree(core::Format("Недопустимое имя (%s): \"%s\"", {"таблица", name}));
  // Unlike WriteIdentifier, this has no test for a name already in its quoted form, so the caller
  // passes the bare name.
  out += dataschema::DoubleQuoteIdentifier(name);
}

// Splits the table text into at most a schema and a name and quotes each part anew. The text
// s."a.b" gives the parts s and "a.b", because the second point stands inside quotes.
std::string TStmtreeConvertor::ConvertDataChangeTable(TDataChangeSqlQuery* node) const {
  const std::string& text = node->get_Table();
  // A point outside double quotes with text after it ends a part (a trailing point
  // belongs to the name, as in the qualified-name texts).
  std::vector<std::string> parts;
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    // A doubled quote inside a quoted name flips the state twice and so leaves it right.
    if (text[i] == '"') {
      quoted = !quoted;
    } else if (text[i] == '.' && !quoted && i + 1 < text.size()) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(text.substr(start));
  std::string out;
  for (const std::string& part : parts) {
    // Refuses "a.b.c", which gives three parts, ".t", whose first part is empty, and an empty
    // table text, which gives one empty part.
    if (parts.size() > 2 || part.empty())
      throw EStmtree(core::Format("Недопустимое имя (%s): \"%s\"", {"таблица", text}));
    // Quotes are taken off first so that they are not doubled when QuoteTableName decides whether
    // the name needs them.
    out += (out.empty() ? "" : ".") + QuoteTableName(dataschema::DoubleDequoteIdentifier(part));
  }
  return out;
}

// --- abstract operations -------------------------------------------------------------------

std::string TStmtreeConvertor::ConvertTransactionCommand(TSqlTransactionCommand*) const {
  // The base writer has no form for this command; a dialect's writer must supply one, and arriving
  // here is an error that names the writer's class.
  core::AbstractMethodError(ClassName(), "ConvertTransactionCommand");
}

std::string TStmtreeConvertor::ConvertCallStoredProcedure(TCallStoredProcedure*) const {
  core::AbstractMethodError(ClassName(), "ConvertCallStoredProcedure");
}

std::string TStmtreeConvertor::ConvertPredicateRegExpMatch(TPredicate_RegExpMatch*) const {
  core::AbstractMethodError(ClassName(), "ConvertPredicateRegExpMatch");
}

// --- statements ----------------------------------------------------------------------------

std::string CheckedStatementHint(TSqlObject* statement) {
  std::string hint;
  // A data-changing statement holds its hint itself; for other statements it is looked up through
  // TryGetRequestHint.
  if (auto* dml = SqlCast<TDataChangeSqlQuery>(statement))
    hint = dml->get_Hint();
  else
    TryGetRequestHint(statement, hint);
  if (hint.find("*/") != std::string::npos)  // would close the comment and let the rest run as SQL
    throw EStmtree(core::Format("Недопустимая подсказка оптимизатору: \"%s\"", {hint}));
  return hint;
}

std::string TStmtreeConvertor::GetHint(TSqlObject* statement) const {
  std::string hint = CheckedStatementHint(statement);
  return hint.empty() ? std::string() : "/* " + hint + " */";
}

// Adds the set operations to the clauses of the select itself. Each united select is converted
// through ConvertQuerySelect and so comes back through here.
void TStmtreeConvertor::DoConvertSelectClauses(TSelect* select, TSqlSelectExpression& e) const {
  ConvertSelectClausesWithoutUnions(select, e);
  TUnionsContainer* unions = nullptr;
  select->TryGetUnions(unions);
  e.Unions = ConvertUnions(unions);
}

// The pointers start as null because a select may lack a clause; the converters called here accept
// null and leave that clause empty.
void TStmtreeConvertor::ConvertSelectClausesWithoutUnions(TSelect* select, TSqlSelectExpression& e) const {
  TSelectedColumnsContainer* columns = nullptr;
  select->TryGetColumns(columns);
  ConvertColumns(columns, e);
  // A select with no columns of its own reads as one asking for the whole row.
  if (e.Columns.empty()) e.Columns = "*";
  TFromContainer* from = nullptr;
  select->TryGetFrom(from);
  ConvertFromContainer(from, e);
  // Must follow ConvertFromContainer, since it works on the finished FROM text, which may be
  // empty.
  CheckFillingFromClause(e.From);
  TConditions* where = nullptr;
  select->TryGetWhere(where);
  ConvertWhere(where, e);
  TGroupBy* groupBy = nullptr;
  select->TryGetGroupBy(groupBy);
  e.GroupBy = ConvertGroupBy(groupBy);
  TCTEsContainer* with = nullptr;
  select->TryGetWith(with);
  e.With = ConvertWith(with);
}

std::string TStmtreeConvertor::ConvertQuerySelect(TSelect* select) const {
  TSqlSelectExpression e;
  DoConvertSelectClauses(select, e);
  // Subqueries, united selects and cursors come through here too, so a nested select gets its own
  // WITH, hint and DISTINCT.
  return e.AsString(select->get_Distinct(), GetHint(select));
}

std::string TStmtreeConvertor::ConvertCursorSpecification(TCursorSpecification* cursor) const {
  std::string text = ConvertQuerySelect(cursor->GetSelect());
  TOrderBy* orderBy = nullptr;
  std::string order;
  if (cursor->TryGetOrderBy(orderBy)) {
    order = ConvertOrderBy(orderBy);
    size_t b = order.find_first_not_of(' ');
    // Trims blanks at both ends: for "  a asc " b is 2 and the last non-blank is at 6, so 5
    // characters remain. An order of blanks alone becomes empty, and the ORDER BY words are then
    // left out.
    order = b == std::string::npos ? std::string() : order.substr(b, order.find_last_not_of(' ') - b + 1);
  }
  // The select's text runs to kilobytes: it grows once for its tail, without temporaries.
  text.reserve(text.size() + order.size() + 48);
  if (!order.empty()) text.append(" ORDER BY ").append(order);
  // Zero means that no limit was asked for.
  if (cursor->get_FetchFirst() != 0) text.append(" LIMIT ").append(std::to_string(cursor->get_FetchFirst()));
  return text;
}

// --- columns -------------------------------------------------------------------------------

void TStmtreeConvertor::ConvertColumns(TSelectedColumnsContainer* columns, TSqlSelectExpression& e) const {
  if (!columns) return;
  const auto items = columns->GetEnumerator();
  std::string& out = e.Columns;
  // Room for a usual column at once, instead of growing the clause step by step.
  out.reserve(out.size() + items.size() * kWrittenItemRoom);
  for (TSelectedColumn* column : items) {
    // The comma depends on the text, not on the position, so columns already placed in e.Columns
    // before the call are continued correctly.
    const bool first = out.empty();
    if (!first) out += ',';
    const std::size_t start = out.size();
    WriteColumn(column, out);
    // A column without text would leave a stray comma and shift the columns after it, so it is an
    // error instead.
    core::Contract(out.size() != start, "TStmtreeConvertor.ConvertColumns: не сконвертировалась колонка");
  }
}

void TStmtreeConvertor::WriteColumn(TSelectedColumn* column, std::string& out) const {
  WriteColumnExpression(column->get_ColExpr(), out);
  if (!column->get_Alias().empty()) {
    out += ' ';
    WriteIdentifier(column->get_Alias(), out);
  }
}

void TStmtreeConvertor::WriteColumnExpression(TColumnExpression* expr, std::string& out) const {
  // A null expression writes nothing and raises nothing; callers that cannot accept this must
  // check for it, as ConvertColumns does by length.
  if (!expr) return;
  if (auto* n = SqlCast<TQualifiedField>(expr)) return WriteQualifiedField(n, out);
  if (auto* n = SqlCast<TParameter>(expr)) return WriteParameter(n, out);
  if (auto* n = SqlCast<TValue>(expr)) return WriteValue(n, out);
  if (auto* n = SqlCast<TExpression>(expr)) return WriteExpression(n, out);
  if (auto* n = SqlCast<TCase>(expr)) {
    out += ConvertCase(n);
    return;
  }
  if (auto* n = SqlCast<TScalar>(expr)) return WriteScalar(n, out);
  // An expression kind not listed above has no SQL form here: in debug mode it becomes a readable
  // placeholder, otherwise the call raises.
  out += TStmtreeDebugConvertor::Convert(expr, *this);
}

void TStmtreeConvertor::WriteQualifiedField(TQualifiedField* field, std::string& out) const {
  // An empty name or a TQualifiedRField refers to the record identifier, which is not a column
  // that can be written directly. The debug writer shows it or raises.
  if (field->get_FieldName().empty() || field->IsA(TQualifiedRField::ClassInfo)) {
    out += TStmtreeDebugConvertor::Convert(field, *this);
    return;
  }
  if (!field->get_Alias().empty()) {
    WriteIdentifier(field->get_Alias(), out);
    out += '.';
  }
  WriteIdentifier(field->get_FieldName(), out);
}

void TStmtreeConvertor::WriteParameter(TParameter* param, std::string& out) const {
  // Unnamed places are matched by position, so the caller must bind values in the order in which
  // the parameters appear in the finished text.
  if (options_.UnnamedParameters) {
    out += '?';
    return;
  }
  const std::string& name = param->get_ParameterName();
  // A technical parameter (blank name) has no name to bind by.
  if (name.find_first_not_of(" \t\r\n") == std::string::npos && !IsDebug())
    throw EStmtree("Технический параметр (без имени) не может быть записан в SQL по имени");
  out += ':';
  out += name;
}

void TStmtreeConvertor::WriteValue(TValue* value, std::string& out) const {
  // A record identifier has no SQL literal and goes to the debug writer; the form of other values
  // is decided by the database support class.
  if (value->IsA(TValueRecId::ClassInfo))
    out += TStmtreeDebugConvertor::Convert(value, *this);
  else
    out += GetDBSupport().ExpressionStrForValue(value);
}

void TStmtreeConvertor::WriteScalar(TScalar* scalar, std::string& out) const {
  TSelect* select = scalar->get_Select();
  core::Contract(select != nullptr, "TStmtreeConvertor.ConvertScalar: не задан подзапрос");
  out += '(';
  out += ConvertQuerySelect(select);
  out += ')';
}

// Builds text such as "(CASE a WHEN 1 THEN 2 ELSE 3 END)". Each piece ends in a space, so END can
// follow directly, and the outer brackets let the result stand inside a larger expression.
std::string TStmtreeConvertor::ConvertCase(TCase* node) const {
  std::string s;
  if (auto* simple = SqlCast<TCaseSimple>(node)) {
    s = "CASE " + ConvertColumnExpression(simple->get_Case()) + " ";
    for (TCaseSimpleWhenThen* item : simple->GetEnumerator())
      s += "WHEN " + ConvertColumnExpression(item->get_When()) + " THEN " + ConvertColumnExpression(item->get_Then()) +
           " ";
  } else if (auto* search = SqlCast<TCaseSearch>(node)) {
    s = "CASE ";
    for (TCaseSearchWhenThen* item : search->GetEnumerator())
      s += "WHEN " + ConvertConditions(item->get_When()) + " THEN " + ConvertColumnExpression(item->get_Then()) + " ";
  } else {
    core::Contract(false, std::string("Неподдерживаемая конструкция CASE - ") + node->ClassName());
  }
  // Without an ELSE part SQL itself yields NULL when no branch matches, so nothing needs to be
  // written.
  if (TColumnExpression* elseExpr = node->get_Else()) s += "ELSE " + ConvertColumnExpression(elseExpr) + " ";
  return "(" + s + "END)";
}

std::string TStmtreeConvertor::ExpressionText(TExpression* expr) const { return expr->get_Expr(); }

void TStmtreeConvertor::WriteExpression(TExpression* expr, std::string& out) const {
  const std::string text = ExpressionText(expr);
  // Readable text of a non-executable expression is made from the whole filled text.
  const bool pure = expr->get_IsPureSql();
  std::string own;
  // Pure SQL is appended straight to the caller's text; the rest is collected apart, because
  // ConvertExpr must not touch what out already holds.
  std::string& to = pure ? out : own;
  // Without children the text is not scanned, so question marks in it go out as written.
  if (!expr->IsHasChilds()) {
    to += text;
  } else {
    // The lambda and FillArgumentPlaces append to the same string, which is what puts each
    // argument between the right pieces of text. A child that is itself an expression comes back
    // through WriteExpression with its own argument places.
    FillArgumentPlaces(
        text, expr->get_SubItems(),
        [this, &to](TSqlObject* child) {
          if (auto* n = SqlCast<TQualifiedField>(child)) return WriteQualifiedField(n, to);
          if (auto* n = SqlCast<TValue>(child)) return WriteValue(n, to);
          if (auto* n = SqlCast<TExpression>(child)) return WriteExpression(n, to);
          if (auto* n = SqlCast<TParameter>(child)) return WriteParameter(n, to);
          if (auto* n = SqlCast<TScalar>(child)) return WriteScalar(n, to);
          WriteColumnExpression(SqlCast<TColumnExpression>(child), to);
        },
        to);
  }
  // ConvertExpr raises outside debug mode, so an expression that is not pure SQL stops the
  // conversion, also when it is nested in a pure one.
  if (!pure) out += TStmtreeDebugConvertor::ConvertExpr(own, *this);
}

// --- FROM ----------------------------------------------------------------------------------

void TStmtreeConvertor::ConvertFromContainer(TFromContainer* from, TSqlSelectExpression& e) const {
  if (!from) return;
  // The plain items come first, separated by commas, then the joins by spaces. Items in
  // that order already, the usual case, are written straight into the clause; otherwise
  // each item's text is kept as written and the clause joined once.
  auto itemOf = [](TSqlObject* child) {
    auto* item = SqlCast<TFromClauseItem>(child);
    core::Contract(item != nullptr, "TStmtreeConvertor.ConvertFromContainer");
    return item;
  };
  // A first pass over the items finds out whether a plain item follows a join. For t1, join t2, t3
  // it does, so the second path is taken and the text becomes t1,t3 followed by the join.
  bool ordered = true, joinSeen = false;
  for (TSqlObject* child : *from) {
    const bool join = IsJoin(itemOf(child));
    if (!join && joinSeen) ordered = false;
    joinSeen = joinSeen || join;
  }
  std::string text;
  if (ordered) {
    text.reserve(static_cast<std::size_t>(from->get_ItemCount()) * 2 * kWrittenItemRoom);
    // A space before every join after the first written one, and one before them all.
    bool joinWritten = false;
    for (TSqlObject* child : *from) {
      TFromClauseItem* item = itemOf(child);
      if (!IsJoin(item)) {
        if (!text.empty()) text += ',';
        WriteFromClauseItem(item, e, text);
        continue;
      }
      text += ' ';
      const std::size_t start = text.size();
      WriteFromClauseItem(item, e, text);
      // While no join has been written, one that produced no text gives its space back, so the
      // clause does not begin its joins with a double space.
      if (!joinWritten && text.size() == start)
        text.pop_back();
      else
        joinWritten = true;
    }
    e.From = std::move(text);
    return;
  }
  // Items are converted in their original order even here; only the joining of the texts is
  // rearranged.
  std::vector<std::pair<std::string, bool>> items;  // text, whether a join
  items.reserve(from->get_ItemCount());
  std::size_t size = 0;
  for (TSqlObject* child : *from) {
    TFromClauseItem* item = itemOf(child);
    std::string s;
    WriteFromClauseItem(item, e, s);
    // The length is added before s is moved from; the extra 1 is for the comma or space in front
    // of the item.
    size += s.size() + 1;
    items.emplace_back(std::move(s), IsJoin(item));
  }
  text.reserve(size);
  for (const auto& [s, join] : items)
    if (!join) {
      if (!text.empty()) text += ',';
      text += s;
    }
  bool joinWritten = false;
  for (const auto& [s, join] : items) {
    // Keeps to the rule of the ordered path: empty joins are skipped until one with text has been
    // written.
    if (!join || (!joinWritten && s.empty())) continue;
    text += ' ';
    text += s;
    joinWritten = true;
  }
  e.From = std::move(text);
}

bool TStmtreeConvertor::IsJoin(TFromClauseItem* item) const { return item->get_Join() != nullptr; }

void TStmtreeConvertor::WriteFromClauseItem(TFromClauseItem* item, TSqlSelectExpression& e, std::string& out) const {
  TTableExpression* table = item->FindFirst<TTableExpression>();
  TJoin* join = item->get_Join();
  if (!join) return WriteTableExpression(table, out);
  out += JoinTypeToStringForSql[join->get_JoinType()];
  out += " JOIN "sv;
  // The bounds of the table's text are remembered so that the error below can quote it without
  // converting the table again.
  const std::size_t tableStart = out.size();
  WriteTableExpression(table, out);
  const std::size_t tableEnd = out.size();
  out += " ON "sv;
  const std::size_t onStart = out.size();
  WriteConditions(join->get_JoinOn(), e, false, out);
  // A join whose condition writes nothing would be broken SQL. Debug mode lets it through, so that
  // an unfinished tree can still be looked at.
  if (out.size() == onStart && !IsDebug())
    throw EStmtree(core::Format("Для слияния с источником записей %s не задано условие ON",
                                {out.substr(tableStart, tableEnd - tableStart)}));
}

// Writes a table or a bracketed subquery, then the alias that the fields refer to. Another kind of
// source, or a missing one, is shown in debug mode and breaks the contract otherwise.
void TStmtreeConvertor::WriteTableExpression(TTableExpression* expr, std::string& out) const {
  core::Contract(expr != nullptr, "TStmtreeConvertor.ConvertTableExpression");
  TSource* source = expr->get_Source();
  if (auto* table = SqlCast<TSource_Table>(source)) {
    const std::string& name = table->get_Table();
    core::Contract(!name.empty(), "TStmtreeConvertor.ConvertTableExpression");
    // A schema beside a dotted table: a name of three parts, which no dialect writes.
    if (!table->get_Schema().empty() && name.find('.') != std::string::npos)
      throw EStmtree(core::Format("Недопустимое имя (%s): \"%s\"", {"таблица", table->get_Schema() + "." + name}));
    WriteTableName(name, out);
  } else if (auto* query = SqlCast<TSource_Query>(source)) {
    core::Contract(query->get_Select() != nullptr, "TStmtreeConvertor.ConvertTableExpression");
    out += '(';
    out += ConvertQuerySelect(query->get_Select());
    out += ')';
  } else if (IsDebug()) {
    out += TStmtreeDebugConvertor::Convert(source, *this);
  } else {
    core::Contract(false, source ? source->ClassName() : "NIL");
  }
  if (!expr->get_Alias().empty()) {
    out += ' ';
    WriteIdentifier(expr->get_Alias(), out);
  }
}

// --- conditions ----------------------------------------------------------------------------

std::string TStmtreeConvertor::ConvertConditions(TPredicate* predicate) const {
  // The condition writers need a select expression to work with. Outside a select a local one
  // serves, and whatever a writer might put in it is dropped.
  TSqlSelectExpression e;
  return ConvertConditions(predicate, e, false);
}

namespace {
// Encloses what was appended to out from start in NOT( and ).
void WrapInNot(std::string& out, std::size_t start) {
  // The caller must take start before it writes the condition: "a=1" written from there becomes
  // "NOT(a=1)".
  out.insert(start, "NOT(");
  out += ')';
}
}  // namespace

// Brackets concern groups alone; a single predicate is written without them. Writing nothing is a
// valid outcome, which callers recognise by the unchanged length.
void TStmtreeConvertor::WriteConditions(TPredicate* predicate, TSqlSelectExpression& e, bool brackets,
                                        std::string& out) const {
  if (!predicate) return;
  auto* conditions = SqlCast<TConditions>(predicate);
  if (!conditions) return WritePredicate(predicate, e, out);
  if (!brackets) return WriteConditionsContainer(conditions, e, out);
  // Only a written group takes its brackets.
  out += '(';
  const std::size_t start = out.size();
  WriteConditionsContainer(conditions, e, out);
  // The group turned out empty, so its opening bracket is taken back and the text is as it was
  // before the call.
  if (out.size() == start)
    out.pop_back();
  else
    out += ')';
}

void TStmtreeConvertor::WriteConditionsContainer(TConditions* conditions, TSqlSelectExpression& e,
                                                 std::string& out) const {
  if (conditions->IsEmpty()) return;
  std::string_view sep;
  switch (conditions->get_BooleanOp()) {
    case boAnd: sep = " AND "; break;
    case boOr: sep = " OR "; break;
    default: core::Contract(false, "Неизвестная логическая операция");
  }
  const auto items = conditions->GetEnumerator();
  // Nested groups need brackets once there are siblings, because AND binds tighter than OR: a=1
  // AND (b=2 OR c=3) would otherwise mean something else. A lone nested group goes without.
  const bool brackets = items.size() > 1;
  const std::size_t start = out.size();
  out.reserve(start + items.size() * kWrittenItemRoom);
  bool written = false;
  for (TPredicate* item : items) {
    // A separator only between two written conditions.
    const std::size_t before = out.size();
    if (written) out += sep;
    const std::size_t itemStart = out.size();
    WriteConditions(item, e, brackets, out);
    // An item without text takes its separator away with it: a=1, an empty group and b=2 give "a=1
    // AND b=2".
    if (out.size() == itemStart)
      out.resize(before);
    else
      written = true;
  }
  // NOT( ) encloses the group from start, so its AND or OR parts are negated together and not just
  // the first one.
  if (conditions->get_Not()) WrapInNot(out, start);
}

void TStmtreeConvertor::WritePredicate(TPredicate* predicate, TSqlSelectExpression& e, std::string& out) const {
  // Marks where this predicate begins, since out may already hold other conditions that NOT must
  // leave alone.
  const std::size_t start = out.size();
  if (auto* p = SqlCast<TPredicateComparison>(predicate))
    WritePredicateComparison(p, e, out);
  else if (auto* p = SqlCast<TPredicateBetween>(predicate))
    WritePredicateBetween(p, out);
  else if (auto* p = SqlCast<TPredicateLike>(predicate))
    WritePredicateLike(p, out);
  else if (auto* p = SqlCast<TPredicate_RegExpMatch>(predicate))
    out += ConvertPredicateRegExpMatch(p);
  else if (auto* p = SqlCast<TPredicateIsNull>(predicate))
    WritePredicateIsNull(p, out);
  else if (auto* p = SqlCast<TPredicateIn>(predicate))
    WritePredicateIn(p, out);
  else if (auto* p = SqlCast<TPredicateExists>(predicate))
    WritePredicateExists(p, out);
  else
    out += TStmtreeDebugConvertor::Convert(predicate, *this);
  // Negation is handled here for the predicate kinds above, so their writers do not look at it: a
  // negated null test becomes "NOT(a IS NULL)".
  if (predicate->get_Not()) WrapInNot(out, start);
}

void TStmtreeConvertor::WritePredicateComparison(TPredicateComparison* predicate, TSqlSelectExpression&,
                                                 std::string& out) const {
  TColumnExpression* left = predicate->get_Left();
  TColumnExpression* right = predicate->get_Right();
  if (!left || !right) {
    // Writing nothing would drop the condition from a DELETE or UPDATE.
    core::Contract(IsDebug(), "TStmtreeConvertor.ConvertPredicateComparison: не задана сторона сравнения");
    return;
  }
  WriteColumnExpression(left, out);
  out += ComparisonToString[predicate->get_Comparison()];
  WriteColumnExpression(right, out);
}

void TStmtreeConvertor::WritePredicateBetween(TPredicateBetween* predicate, std::string& out) const {
  // The brackets keep the AND of BETWEEN apart from a logical AND around it, as in "(a BETWEEN 1
  // AND 5) AND b=2".
  out += '(';
  WriteColumnExpression(predicate->get_Expr(), out);
  out += " BETWEEN "sv;
  WriteColumnExpression(predicate->get_Left(), out);
  out += " AND "sv;
  WriteColumnExpression(predicate->get_Right(), out);
  out += ')';
}

void TStmtreeConvertor::WritePredicateLike(TPredicateLike* predicate, std::string& out) const {
  WriteColumnExpression(predicate->get_Left(), out);
  out += " LIKE "sv;
  WriteColumnExpression(predicate->get_Right(), out);
  const std::string& escape = predicate->get_Escape();
  if (!escape.empty()) {
    // Debug mode shows a wrong escape text instead of refusing it, although QuoteSqlString still
    // rejects NUL and broken UTF-8.
    if (!IsDebug()) CheckLikeEscape(escape);
    out += " ESCAPE "sv;
    // Quoting covers the case where the escape character is itself a quote, which is written as
    // ''''.
    out += QuoteSqlString(escape);
  }
}

void TStmtreeConvertor::WritePredicateIsNull(TPredicateIsNull* predicate, std::string& out) const {
  WriteColumnExpression(predicate->get_Expr(), out);
  out += " IS NULL"sv;
}

void TStmtreeConvertor::WritePredicateIn(TPredicateIn* predicate, std::string& out) const {
  // An IN condition is either a value list or a subquery; a kind that is neither breaks the
  // contract.
  if (auto* p = SqlCast<TPredicateInTuple>(predicate)) return WritePredicateInTuple(p, out);
  if (auto* p = SqlCast<TPredicateInQuery>(predicate)) return WritePredicateInQuery(p, out);
  core::Contract(false, std::string("Неизвестный тип условия ") + predicate->ClassName() + "(TPredicateIn)");
}

namespace {
[[noreturn]] void RaiseEmptyInList(TPredicateIn* predicate) {
  throw EStmtree(core::Format("Пустой список значений в условии %s", {predicate->ClassName()}));
}

// Joins the expressions with commas and returns empty text when the owner has no tuple or the
// tuple has no items, which the IN writers treat as an error.
std::string TupleText(const TStmtreeConvertor& w, TSqlObject* owner) {
  std::string t;
  if (auto* tuple = owner->FindFirst<TTupleExpressions>()) {
    for (TColumnExpression* item : tuple->GetEnumerator()) {
      if (!t.empty()) t += ",";
      w.WriteColumnExpression(item, t);
    }
  }
  return t;
}
}  // namespace

void TStmtreeConvertor::WritePredicateInTuple(TPredicateInTuple* predicate, std::string& out) const {
  // The list is built before out is touched, so an empty one raises while the text is still
  // unchanged. An empty IN () would not be accepted as SQL by a usual database.
  std::string list = TupleText(*this, predicate);
  if (list.empty() && !IsDebug()) RaiseEmptyInList(predicate);
  WriteColumnExpression(predicate->get_Expr(), out);
  out += " IN ("sv;
  out += list;
  out += ')';
}

void TStmtreeConvertor::WritePredicateInQuery(TPredicateInQuery* predicate, std::string& out) const {
  // The subquery and the list are both made first and then put in order, giving "(a,b) IN (SELECT
  // ...)". Here the tuple is the left side, not the list of values searched.
  std::string q;
  if (TSelect* select = predicate->get_Select())
    q = ConvertQuerySelect(select);
  else if (IsDebug())
    q = "подзапрос не задан";
  else
    throw EStmtree(core::Format("Подзапрос в условии %s не задан", {predicate->ClassName()}));
  std::string list = TupleText(*this, predicate);
  if (list.empty() && !IsDebug()) RaiseEmptyInList(predicate);
  out += '(';
  out += list;
  out += ") IN ("sv;
  out += q;
  out += ')';
}

void TStmtreeConvertor::WritePredicateExists(TPredicateExists* predicate, std::string& out) const {
  out += core::Format("EXISTS(%s)", {ConvertQuerySelect(predicate->get_Select())});
}

// --- GROUP BY, ORDER BY, WITH, set operations ----------------------------------------------

std::string TStmtreeConvertor::ConvertGroupBy(TGroupBy* groupBy) const {
  if (!groupBy) return {};
  std::string t;
  if (auto* tuple = groupBy->FindFirst<TTupleExpressions>()) {
    for (TColumnExpression* item : tuple->GetEnumerator()) {
      if (!t.empty()) t += ", ";
      t += ConvertColumnExpression(item);
    }
  }
  TConditions* having = nullptr;
  // HAVING is carried inside the GROUP BY text, because AsString puts the words GROUP BY in front
  // of it. Without grouping columns it is therefore not written either.
  if (!t.empty() && groupBy->TryGetHaving(having)) {
    std::string h = ConvertConditions(having);
    if (!h.empty()) t += " HAVING " + h;
  }
  return t;
}

void TStmtreeConvertor::WriteOrderByItem(TOrderByItem* item, std::string& out) const {
  WriteColumnExpression(item->get_Expr(), out);
  out += ' ';
  out += OrderDirectionToStr[item->get_Direction()];
  // With noNone nothing is added, and the database's own placing of nulls applies.
  switch (item->get_NullOrdering()) {
    case noNone: break;
    case noNullsFirst: out += " nulls first"sv; break;
    case noNullsLast: out += " nulls last"sv; break;
    default: core::Contract(false);
  }
}

std::string TStmtreeConvertor::ConvertOrderBy(TOrderBy* orderBy) const {
  if (!orderBy) return {};
  std::string t;
  for (TOrderByItem* item : orderBy->GetEnumerator()) {
    if (!t.empty()) t += ", ";
    WriteOrderByItem(item, t);
  }
  return t;
}

// The text is built apart and moved in at the end, because the condition writers receive e as well
// and should not meet a half-written clause.
void TStmtreeConvertor::ConvertWhere(TConditions* where, TSqlSelectExpression& e) const {
  std::string text;
  WriteConditions(where, e, false, text);
  e.Where = std::move(text);
}

std::string TStmtreeConvertor::ConvertCycle(TCommonTableExpression* item) const {
  TCTECycleClause* cycle = item->get_Cycle();
  if (!cycle) return {};
  std::string cols;
  for (const std::string& c : cycle->get_Columns()) {
    // The columns to watch are quoted where needed, while the marker and path names below are not
    // quoted: they must pass CheckColumnIdentifier or the call raises.
    if (!cols.empty()) cols += ", ";
    cols += QuoteIdentifier(c);
  }
  // Gives text such as "CYCLE id SET looped TO 1 DEFAULT 0". The two marker values go through
  // CycleValueLiteral, so 1 stays a number and a word becomes a quoted literal.
  std::string t = "CYCLE " + cols + " SET " +
                  CheckColumnIdentifier(cycle->get_MarkerCycleColumn(), "столбец-признак цикла") + " TO " +
                  CycleValueLiteral(cycle->get_MarkerCycleValue()) + " DEFAULT " +
                  CycleValueLiteral(cycle->get_MarkerCycleValueDefault());
  // The path column is optional, and an empty name leaves out the USING part.
  if (!cycle->get_ColumnPath().empty())
    t += " USING " + CheckColumnIdentifier(cycle->get_ColumnPath(), "столбец пути цикла");
  return t;
}

std::string TStmtreeConvertor::ConvertWithItem(TCommonTableExpression* item) const {
  std::string cols;
  for (const std::string& c : item->get_Columns()) {
    if (!cols.empty()) cols += ",";
    cols += QuoteIdentifier(c);
  }
  // The column list is required here: an expression without one is refused rather than written as
  // "t() AS".
  core::Contract(!cols.empty(), "TStmtreeConvertor.ConvertWith");
  std::string cycle = ConvertCycle(item);
  std::string t = QuoteIdentifier(item->get_Alias());
  t.append("(").append(cols).append(") AS (").append(ConvertQuerySelect(item->get_Select())).append(")");
  // The CYCLE text may follow the closing bracket without a space, as the bracket ends the query
  // by itself.
  return t + cycle;
}

std::string TStmtreeConvertor::ConvertWith(TCTEsContainer* with) const {
  if (!with) return {};
  std::string t;
  for (TCommonTableExpression* item : with->GetEnumerator()) {
    if (!t.empty()) t += ",";
    t += ConvertWithItem(item);
  }
  // A container without expressions must not leave a lone WITH before the SELECT.
  if (t.empty()) return t;
  // A CYCLE clause ends in a value or a name, which must not run into the SELECT word.
  return "WITH " + t + (t.back() == ')' ? "" : " ");
}

std::string TStmtreeConvertor::ConvertUnions(TUnionsContainer* unions) const {
  if (!unions) return {};
  std::string t;
  // Each item's text starts with a space, so the pieces are put together without a separator.
  for (TUnionItem* item : unions->GetEnumerator()) t += ConvertUnionItem(item);
  return t;
}

std::string TStmtreeConvertor::ConvertUnionItem(TUnionItem* item) const {
  if (!item) return {};
  TSelect* select = item->get_Select();
  core::Contract(select != nullptr, "TStmtreeConvertor.ConvertUnionItem");
  std::string s = ConvertQuerySelect(select);
  TUnionsContainer* own = nullptr;
  // A select with set operations of its own keeps them in brackets. Without these, a EXCEPT (b
  // UNION c) would be read from left to right as (a EXCEPT b) UNION c.
  if (select->TryGetUnions(own) && own->IsHasChilds()) s = "(" + s + ")";
  return " " + core::UpperCaseLatin(UnionTypeToString[item->get_UnionType()]) + " " + s;
}

// --- data-changing statements --------------------------------------------------------------

std::string TStmtreeConvertor::ConvertQueryDataModify(TDataChangeSqlQuery* node) const {
  std::string r, into;
  if (auto* returning = SqlCast<TTupleExpressions>(node->FindById("RETURNING"))) {
    for (TColumnExpression* item : returning->GetEnumerator()) {
      if (!r.empty()) r += ", ";
      r += ConvertColumnExpression(item);
    }
  }
  // INTO depends on RETURNING: variables are written when there is something to return and the
  // dialect uses this form.
  if (!r.empty() && WritesReturningInto()) {
    for (const std::string& v : node->IntoVariablesList()) {
      if (!into.empty()) into += ",";
      // A variable name, or a bind parameter ":name".
      if (!v.empty() && v[0] == ':')
        CheckSqlIdentifier(v.substr(1), "переменная INTO");
      else
        CheckSqlIdentifier(v, "переменная INTO");
      // The leading colon was left out of the check only; the variable is written with it.
      into += v;
    }
  }
  std::string t;
  if (auto* n = SqlCast<TSqlQueryDelete>(node))
    t = ConvertQueryDelete(n);
  else if (auto* n = SqlCast<TSqlQueryInsert>(node))
    t = ConvertQueryInsert(n);
  else if (auto* n = SqlCast<TSqlQueryUpdate>(node))
    t = ConvertQueryUpdate(n);
  else
    core::Contract(false, "ConvertQueryDataModify: Неизвестный тип запроса");
  // The RETURNING and INTO texts were made before the statement but are appended after it, behind
  // its WHERE, in this fixed order.
  if (!r.empty()) t += " RETURNING " + r;
  if (!into.empty()) t += " INTO " + into;
  return t;
}

std::string TStmtreeConvertor::ConvertQueryDelete(TSqlQueryDelete* node) const {
  TConditions* where = nullptr;
  node->TryGetWhere(where);
  // The check gets the condition tree itself, null when there is none, before text is made. Debug
  // mode skips it so that an unfinished statement can still be displayed.
  if (!IsDebug()) CheckDataChangeWhere(where, "DELETE");
  std::string w = ConvertConditions(where);
  std::string t = "DELETE " + GetHint(node) + "FROM " + ConvertDataChangeTable(node);
  if (!w.empty()) t += " WHERE " + w;
  return t;
}

// The assignments are walked twice, first for the fields and then for the values. Both walks use
// the same order, which is what pairs the second value with the second field.
std::string TStmtreeConvertor::ConvertQueryInsert(TSqlQueryInsert* node) const {
  std::string f, v;
  auto* assignments = node->FindFirst<TDMLFieldsAssignments>();
  if (assignments) {
    for (TDMLFieldAssignment* a : assignments->GetEnumerator()) {
      if (!f.empty()) f += ",";
      auto* field = SqlCast<TQualifiedField>(a->get_Field());
      core::Contract(field != nullptr, "TStmtreeConvertor.ConvertQueryInsert");
      f += ConvertQualifiedField(field);
    }
  }
  // Without fields the brackets are dropped too, and the statement then relies on the table's own
  // column order.
  if (!f.empty()) f = "(" + f + ")";
  // When a select supplies the rows, the assignments serve for the field names alone and their
  // expressions are not written.
  if (TSelect* select = node->get_Select()) {
    v = " (" + ConvertQuerySelect(select) + ")";
  } else {
    std::string values;
    if (assignments) {
      for (TDMLFieldAssignment* a : assignments->GetEnumerator()) {
        if (!values.empty()) values += ",";
        values += ConvertColumnExpression(a->get_Expr());
      }
    }
    v = " VALUES(" + values + ")";
  }
  return "INSERT " + GetHint(node) + "INTO " + ConvertDataChangeTable(node) + f + v;
}

std::string TStmtreeConvertor::ConvertQueryUpdate(TSqlQueryUpdate* node) const {
  std::string s;
  if (auto* assignments = node->FindFirst<TDMLFieldsAssignments>()) {
    for (TDMLFieldAssignment* a : assignments->GetEnumerator()) {
      auto* field = SqlCast<TQualifiedField>(a->get_Field());
      core::Contract(field != nullptr, "TStmtreeConvertor.ConvertQueryUpdate");
      if (!s.empty()) s += ", ";
      // Field and value are written side by side, giving "a=1, b=2".
      s += ConvertQualifiedField(field) + "=" + ConvertColumnExpression(a->get_Expr());
    }
  }
  // UPDATE needs at least one assignment, as SET with nothing after it is not a statement.
  core::Contract(!s.empty(), "TStmtreeConvertor.ConvertQueryUpdate");
  TConditions* where = nullptr;
  node->TryGetWhere(where);
  // As for DELETE, the condition is checked before its text is built, and debug mode goes without
  // the check.
  if (!IsDebug()) CheckDataChangeWhere(where, "UPDATE");
  std::string w = ConvertConditions(where);
  std::string t = "UPDATE " + GetHint(node) + ConvertDataChangeTable(node) + " SET " + s;
  if (!w.empty()) t += " WHERE " + w;
  return t;
}

// --- debug writer --------------------------------------------------------------------------

std::string TStmtreeDebugConvertor::Convert(TSqlObject* node, const TStmtreeConvertor& writer) {
  if (!node) {
    if (!writer.IsDebug()) RaiseDebugOnly("NIL");
    return "<NIL>";
  }
  // The kinds with a readable form of their own are tested first; what remains gets its class name
  // in angle brackets.
  if (node->IsA(TPredicateForCodeComparison::ClassInfo)) return ConvertPredicateForCodeComparison(node, writer);
  // This does not loop back to the writer: the function called here builds the name itself and
  // does not return to WriteQualifiedField.
  if (auto* f = SqlCast<TQualifiedField>(node)) return ConvertQualifiedField(f, writer);
  if (auto* v = SqlCast<TValueRecId>(node)) return ConvertValueRecId(v, writer);
  // The one branch that works outside debug mode as well: the search condition is written as
  // CONTAINS with its two sides and the sort mark.
  if (node->IsA(TPredicateFullTextSearch::ClassInfo)) return ConvertFTS(node, writer);
  // A placeholder is readable in a log but must never reach a database.
  if (!writer.IsDebug()) RaiseDebugOnly(node->ClassName());
  return std::string("<") + node->ClassName() + ">";
}

std::string TStmtreeDebugConvertor::ConvertExpr(const std::string& text, const TStmtreeConvertor& writer) {
  if (!writer.IsDebug()) RaiseDebugOnly(text);
  static const std::pair<const char*, const char*> kMarks[] = {
      {"#B2EX505KE#", "("}, {"#BRXPHD63Y#", ")"}, {"#ACW4SN50U#", ": "}, {"#ACW19UGBL#", ", "}};
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    // The marks are 11 characters long, and the bound makes sure that a whole one still fits. Case
    // is ignored in the comparison.
    if (text[i] == '#' && i + 11 <= text.size()) {
      std::string piece = text.substr(i, 11);
      for (const auto& [mark, repl] : kMarks) {
        if (core::SameTextLatin(piece, mark)) {
          out += repl;
          i += 11;
          replaced = true;
          break;
        }
      }
    }
    // A # that begins no mark is an ordinary character, so the scan copies it and goes on from the
    // next one.
    if (!replaced) out += text[i++];
  }
  return out;
}

std::string TStmtreeDebugConvertor::ConvertFTS(TSqlObject* node, const TStmtreeConvertor& writer) {
  // The cast is valid because Convert has already tested the class with IsA.
  auto* p = static_cast<TPredicateFullTextSearch*>(node);
  return core::Format("CONTAINS(%s, %s, %s)",
                      {writer.ConvertColumnExpression(p->get_Left()), writer.ConvertColumnExpression(p->get_Right()),
                       p->get_SortByResult() ? "sort" : "no sort"});
}

std::string TStmtreeDebugConvertor::ConvertPredicateForCodeComparison(TSqlObject* node,
                                                                      const TStmtreeConvertor& writer) {
  auto* p = static_cast<TPredicateForCodeComparison*>(node);
  if (!writer.IsDebug()) RaiseDebugOnly(p->ClassName());
  return "(требуется специальная дистиляция: " + writer.ConvertColumnExpression(p->get_Left()) + " " +
         ComparisonCodeToString[p->get_Comparison()] + " " + writer.ConvertColumnExpression(p->get_Right()) + ")";
}

std::string TStmtreeDebugConvertor::ConvertQualifiedField(TQualifiedField* field, const TStmtreeConvertor& writer) {
  // The alias, a point and the name (the name alone for an empty alias).
  auto join = [](const std::string& alias, const std::string& name) {
    return alias.empty() ? name : alias + "." + name;
  };
  // An empty field name stands for the record identifier, which is shown under a fixed name in
  // both the error and the debug text.
  const bool recordId = field->get_FieldName().empty();
  if (!writer.IsDebug())
    RaiseDebugOnly(std::string(field->ClassName()) + ": " +
                   join(field->get_Alias(), recordId ? std::string("DravoRecordID") : field->get_FieldName()));
  // The r` prefix sets such a field apart from an ordinary column in the debug text, for example
  // r`t.id for the name id with the alias t.
  return "r`" + join(DQ(field->get_Alias()), recordId ? std::string("DravoRecordID") : DQ(field->get_FieldName()));
}

std::string TStmtreeDebugConvertor::ConvertValueRecId(TValue* value, const TStmtreeConvertor& writer) {
  if (!writer.IsDebug()) RaiseDebugOnly(value->ClassName());
  auto* recId = SqlCast<TValueRecId>(value);
  return std::string(value->ClassName()) + "'" + (recId ? recId->get_Serialized() : std::string()) + "'";
}

}  // namespace stmtree
