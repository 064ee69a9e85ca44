/*
 * Turns statement trees into PostgreSQL text. A writer walks the tree and produces names, selects,
 * unions and transaction commands, while a hooks object supplies literals, comparison texts and
 * relative dates; each reaches the other through a function that returns a shared constant
 * instance. Where PostgreSQL needs nothing special, the work falls back to the generic writer or
 * to the SQLite hooks. Statements the engine cannot run end in an EStmtree exception. The dialect
 * becomes selectable by its driver id through the registration at the end.
 */
#include "sqlmodel/dialect_pg.h"

#include <charconv>

#include "core/casefold.h"
#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/strutils.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/qualifiedname.h"
#include "dialects/dialect_common.h"
#include "dialects/dialect_pg_private.h"
#include "dialects/dialect_sqlite_exprtext.h"
#include "dialects/dialect_sqlite_private.h"
#include "sqlmodel/stmtree.h"

namespace stmtree {

const char* const kPgDriverId = "pg";
const char* const kPgUnicodeCollation = "C.utf8";

// Never returns, and its declaration says so with [[noreturn]]; a caller with a result type can
// therefore end on this call.
void RefuseForPostgres(const std::string& what) {
  throw EStmtree(core::Format("%s: не поддерживается при работе с PostgreSQL", {what}));
}

namespace {

std::string Timestamp(core::TDateTime value) { return "TIMESTAMP '" + core::FormatStorageDateTime(value) + "'"; }

// Dates as TIMESTAMP literals, codes as quoted hex text, Booleans 0/1, bytes through
// decode(), floating numbers with a decimal point.
class TPgLiterals : public TValueLiterals {
 public:
  std::string Code(const std::string& hex) const override { return QuoteSqlString(hex); }
  std::string TypedDateTime(const TStmtreeDBSupport& hooks, const core::Variant& v,
                            const char* exactType) const override {
    return "TIMESTAMP " + QuoteSqlString(hooks.CheckValue(v, exactType).AsString());
  }
  std::string Boolean(bool value) const override { return value ? "1" : "0"; }
  std::string Float(double value) const override {
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // whatever the locale. It adds no terminating zero, so the string is built from the two
    // pointers.
    auto res = std::to_chars(buf, buf + sizeof(buf), value);
    std::string s(buf, res.ptr);
    // 5 comes out as "5" and becomes "5.0", while "0.5" and "1e+30" stay as they are. The digit
    // test keeps the suffix off "inf" and "nan".
    if (s.find_first_of(".eE") == std::string::npos && s.find_first_of("0123456789") != std::string::npos) s += ".0";
    return s;
  }
  std::string DateTime(core::TDateTime value) const override { return Timestamp(value); }
  std::string Bytes(const std::string& hex) const override { return "decode('" + hex + "','hex')"; }
};

// Relative dates on the schema's functions ADD_MONTHS, TRUNC_DATE and LAST_DAY (see
// dataschema/schemaddl_pg.h). An end of a period is its last day at 00:00:00. The date
// may be a parameter of no declared type, so day arithmetic casts it first.
const TRelativeDateTexts kPgRelativeDates = {
    "TPgRelativeDate",
    true,
    nullptr,
    nullptr,
    {"TRUNC_DATE(", ",'YYYY')"},
    {"(TRUNC_DATE(", ",'YYYY')+INTERVAL '1 year'-INTERVAL '1 day')"},
    {"TRUNC_DATE(", ",'MM')"},
    {"LAST_DAY(", ")"},
    {"TRUNC_DATE(", ",'IW')"},
    {"(TRUNC_DATE(", ",'IW')+INTERVAL '6 days')"},
    {"TRUNC_DATE(", ",'Q')"},
    {"(ADD_MONTHS(TRUNC_DATE(", ",'Q'),3)-INTERVAL '1 day')"},
    {"(TRUNC_DATE(", ",'DD')+INTERVAL '1 day')"},
    {"ADD_MONTHS(", ",12*", ")"},
    {"ADD_MONTHS(", ",", ")"},
    {"(CAST(", " AS TIMESTAMP(0))+", "*INTERVAL '1 day')"},
    {"ADD_MONTHS(", ",3*", ")"},
    {"(CAST(", " AS TIMESTAMP(0))+7*", "*INTERVAL '1 day')"},
};

// A name in double quotes: one already in its quoted form stays as it is.
std::string AlwaysQuoted(const std::string& name) {
  // Quoted form is proved by a round trip: removing the quotes and adding them again must give the
  // same text. A name that merely starts with a quote fails this and is quoted as a whole; the
  // size test keeps out a bare pair of quotes.
  if (name.size() > 2 && name.front() == '"' &&
      dataschema::DoubleQuoteIdentifier(dataschema::DoubleDequoteIdentifier(name)) == name)
    return name;
  return dataschema::DoubleQuoteIdentifier(name);
}

}  // namespace

// --- writer --------------------------------------------------------------------------------

TStmtreeConvertorClass PgConvertorClass() {
  // Built on the first call and kept until the program ends. Callers share this one instance and
  // must not delete it.
  static const TPgConvertor writer;
  return &writer;
}

std::unique_ptr<TStmtreeConvertor> TPgConvertor::NewInstance() const { return std::make_unique<TPgConvertor>(); }

const TStmtreeDBSupport& TPgConvertor::GetDBSupport() const { return *PgDBSupportClass(); }

void TPgConvertor::WriteIdentifier(const std::string& identifier, std::string& out) const {
  // The debug text keeps the generic form.
  if (IsDebug() || identifier.empty()) return TStmtreeConvertor::WriteIdentifier(identifier, out);
  // This branch bypasses the base method, so it has to do its own check before the name goes
  // between quotes.
  if (identifier.find('\0') != std::string::npos || !core::IsValidUtf8(identifier))
    throw EStmtree(core::Format("Недопустимое имя (%s): \"%s\"", {"столбец", identifier}));
  out += AlwaysQuoted(identifier);
}

void TPgConvertor::WriteTableName(const std::string& name, std::string& out) const {
  if (IsDebug()) return TStmtreeConvertor::WriteTableName(name, out);
  std::string checked;
  // Called only for its exceptions; the text it puts in checked is dropped.
  TStmtreeConvertor::WriteTableName(name, checked);  // refuses NUL and bad UTF-8
  // Unlike WriteIdentifier, this does not look for an already quoted form: the name is quoted just
  // as it came.
  out += dataschema::DoubleQuoteIdentifier(name);
}

void TPgConvertor::DoConvertSelectClauses(TSelect* select, TSqlSelectExpression& e) const {
  // The base call must come first, since it fills e.With, which is edited below.
  TStmtreeConvertor::DoConvertSelectClauses(select, e);
  static const std::string kWith = "WITH ";
  // PostgreSQL wants RECURSIVE once, right after WITH, if an item reads itself, and accepts it
  // when none does. "WITH R(a) AS" becomes "WITH RECURSIVE R(a) AS"; an empty With fails the
  // comparison and stays empty.
  if (e.With.compare(0, kWith.size(), kWith) == 0) e.With.insert(kWith.size(), "RECURSIVE ");
}

std::string TPgConvertor::ConvertTransactionCommand(TSqlTransactionCommand* node) const {
  CheckTransactionCommand(node);
  std::string text;
  // Commands with a common spelling are finished here, so the switch handles only what is left.
  if (TryWriteCommonTransactionCommand(*node, text)) return text;
  switch (node->get_Command()) {
    case tcSetTransaction: {
      // Only the transaction modes; the text is never passed through as it stands.
      static const char* const kModes[] = {"READ ONLY", "READ WRITE", "ISOLATION LEVEL SERIALIZABLE",
                                           "ISOLATION LEVEL READ COMMITTED"};
      const std::string& mode = node->get_Statement();
      if (mode.empty()) return "START TRANSACTION ISOLATION LEVEL READ COMMITTED";
      // The text written is the array's entry, not the caller's string, so nothing but these four
      // modes can reach the SQL.
      for (const char* m : kModes)
        if (core::SameTextLatin(mode, m)) return std::string("START TRANSACTION ") + m;
      throw EStmtree(core::Format("Недопустимый режим транзакции: \"%s\"", {mode}));
    }
    case tcRemoveSavePoint: return "RELEASE SAVEPOINT " + CheckSqlIdentifier(node->get_Statement(), "точка сохранения");
    default: break;
  }
  // Reached only by a command that neither the common writer nor the switch knows.
  core::Contract(false, "TPgConvertor.ConvertTransactionCommand");
  return {};
}

std::string TPgConvertor::ConvertCallStoredProcedure(TCallStoredProcedure* node) const {
  RefuseForPostgres("Вызов хранимой процедуры " + node->get_SPName());
}

std::string TPgConvertor::ConvertPredicateRegExpMatch(TPredicate_RegExpMatch* p) const {
  return RegExpLikeText(ConvertColumnExpression(p->get_Left()), ConvertColumnExpression(p->get_Right()), *p);
}

std::string TPgConvertor::ConvertUnionItem(TUnionItem* item) const {
  if (!item) return {};
  TSelect* select = item->get_Select();
  core::Contract(select != nullptr, "TPgConvertor.ConvertUnionItem");
  std::string s = ConvertQuerySelect(select);
  TUnionsContainer* own = nullptr;
  // Brackets keep the member's own set operations together. With A, B and C each holding just the
  // row 1, A EXCEPT (B UNION C) is empty, but A EXCEPT B UNION C runs from left to right and
  // returns 1.
  if (select->TryGetUnions(own) && own->IsHasChilds()) s = "(" + s + ")";
  // The set operations' words are SQLite's too: MINUS is EXCEPT.
  return std::string(" ") + SqliteSetOperation(item->get_UnionType()) + " " + s;
}

// Only pure SQL is rewritten: a text still holding function tags goes to the debug writer.
std::string TPgConvertor::ExpressionText(TExpression* expr) const {
  if (!expr->get_IsPureSql()) return TStmtreeConvertor::ExpressionText(expr);
  return OracleExpressionText(expr->get_Expr(), TExprTextTarget::Postgres);
}

// --- hooks ---------------------------------------------------------------------------------

TStmtreeDBSupportClass PgDBSupportClass() {
  static const TPgDBSupport hooks;
  return &hooks;
}

std::string TPgDBSupport::TemplateComparison_PrepareExpr_Date(const std::string& e, const std::string&) const {
  // Gives the same text shape as the SQLite hook's '%d.%m.%Y': 5 March 2024 becomes 05.03.2024.
  return "to_char(" + e + ",'DD.MM.YYYY')";
}
std::string TPgDBSupport::TemplateComparison_PrepareExpr_Time(const std::string& e, const std::string&) const {
  // Minutes are MI in to_char; MM would give the month.
  return "to_char(" + e + ",'HH24:MI:SS')";
}

std::unique_ptr<TPredicateForCodeComparisonTranslator>
TPgDBSupport::CodeSupport_GetPredicateForCodeComparisonTranslator() const {
  return std::make_unique<TPgCodeComparisonTranslator>();
}

std::string TPgDBSupport::ExpressionStrForEmptyValue(const std::string& type) const {
  // Only date types need the TIMESTAMP form. Other types keep the inherited text, for example 0
  // for BOOLEAN.
  if (dataschema::IsDateTimeDataType(type)) return Timestamp(core::SDateNulInDateTime);
  return TSqliteDBSupport::ExpressionStrForEmptyValue(type);
}

std::string TPgDBSupport::ExpressionStrForValue(TValue* value) const {
  static const TPgLiterals literals;
  return WriteValueLiteral(*this, value, literals);
}

// EXTRACT does not yield an integer type, hence the cast. The date expression takes the place of
// %s.
std::string TPgDBSupport::DBYearFromDateTemplate() const { return "CAST(EXTRACT(YEAR FROM %s) AS INTEGER)"; }

std::unique_ptr<TExpression> TPgDBSupport::CreateBinDataToTextExpression(const std::string& alias,
                                                                         const TColumnExprTechInfo& info) const {
  // convert_from decodes the bytes as UTF-8, and the server raises an error if they are not valid
  // UTF-8.
  return BinDataToTextExpression("convert_from(??,'UTF8')", alias, info);
}

TStmtreeConvertorClass TPgDBSupport::SyntaxConvertor() const { return PgConvertorClass(); }

TStmtreeDBSupport_RelativeDateClass TPgDBSupport::RelativeDateSupport() const {
  static const TClockParameterRelativeDate relativeDate(kPgRelativeDates);
  return &relativeDate;
}

// Keeps code comparisons in this dialect by handing out the same writer as the hooks do.
TStmtreeConvertorClass TPgCodeComparisonTranslator::SyntaxConvertor() const { return PgConvertorClass(); }

// --- registration --------------------------------------------------------------------------

void SetupPgDialect(bool install) {
  // Created once, on the first call, so a later call with install false acts on the same
  // registration object that an earlier one installed.
  static TDialectRegistration registration(kPgDriverId, PgConvertorClass());
  registration.Setup(install);
}

}  // namespace stmtree
