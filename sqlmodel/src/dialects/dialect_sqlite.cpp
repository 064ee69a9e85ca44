#include "sqlmodel/dialect_sqlite.h"

#include <charconv>

#include "core/casefold.h"
#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/fieldtypes.h"
#include "dialects/dialect_common.h"
#include "dialects/dialect_sqlite_private.h"
#include "sqlmodel/stmtree.h"

namespace stmtree {

const char* const kSqliteDriverId = "sqlite";

void RefuseForSqlite(const std::string& what) {
  throw EStmtree(core::Format("%s: не поддерживается при работе с SQLite", {what}));
}

const char* SqliteSetOperation(TUnionType type) {
  static const char* const kOps[4] = {"UNION", "UNION ALL", "INTERSECT", "EXCEPT"};
  return kOps[type];
}

namespace {

// The storage forms: dates and codes as quoted text, Booleans 0/1, bytes as X'..', and
// floating numbers always with a decimal point so they stay REAL.
class TSqliteLiterals : public TValueLiterals {
 public:
  std::string Code(const std::string& hex) const override { return QuoteSqlString(hex); }
  std::string TypedDateTime(const TStmtreeDBSupport& hooks, const core::Variant& v,
                            const char* exactType) const override {
    return QuoteSqlString(hooks.CheckValue(v, exactType).AsString());
  }
  std::string Boolean(bool value) const override { return value ? "1" : "0"; }
  std::string Float(double value) const override {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof(buf), value);
    std::string s(buf, res.ptr);
    if (s.find_first_of(".eE") == std::string::npos && s.find_first_of("0123456789") != std::string::npos) s += ".0";
    return s;
  }
  std::string DateTime(core::TDateTime value) const override {
    return QuoteSqlString(core::FormatStorageDateTime(value));
  }
  std::string Bytes(const std::string& hex) const override { return "X'" + hex + "'"; }
};

// Relative dates on the engine functions ADD_MONTHS, TRUNC_DATE and LAST_DAY (see
// dialect_sqlite_functions.h). An end of a period is its last day at 00:00:00. Today and
// now travel as parameters: SQL never reads the database's clock.
const TRelativeDateTexts kSqliteRelativeDates = {
    "TSqliteRelativeDate",
    true,
    nullptr,
    nullptr,
    {"TRUNC_DATE(", ",'YYYY')"},
    {"datetime(TRUNC_DATE(", ",'YYYY'),'+1 year','-1 day')"},
    {"TRUNC_DATE(", ",'MM')"},
    {"LAST_DAY(", ")"},
    {"TRUNC_DATE(", ",'IW')"},
    {"datetime(TRUNC_DATE(", ",'IW'),'+6 days')"},
    {"TRUNC_DATE(", ",'Q')"},
    {"datetime(ADD_MONTHS(TRUNC_DATE(", ",'Q'),3),'-1 day')"},
    {"datetime(", ",'start of day','+1 day')"},
    {"ADD_MONTHS(", ",12*", ")"},
    {"ADD_MONTHS(", ",", ")"},
    {"datetime(", ",", "||' days')"},
    {"ADD_MONTHS(", ",3*", ")"},
    {"datetime(", ",(7*", ")||' days')"},
};

}  // namespace

// --- writer --------------------------------------------------------------------------------

TStmtreeConvertorClass SqliteConvertorClass() {
  static const TSqliteConvertor writer;
  return &writer;
}

std::unique_ptr<TStmtreeConvertor> TSqliteConvertor::NewInstance() const {
  return std::make_unique<TSqliteConvertor>();
}

const TStmtreeDBSupport& TSqliteConvertor::GetDBSupport() const { return *SqliteDBSupportClass(); }

std::string TSqliteConvertor::ConvertTransactionCommand(TSqlTransactionCommand* node) const {
  CheckTransactionCommand(node);
  std::string text;
  if (TryWriteCommonTransactionCommand(*node, text)) return text;
  switch (node->get_Command()) {
    case tcSetTransaction: return "BEGIN IMMEDIATE";
    case tcRemoveSavePoint: return "RELEASE SAVEPOINT " + CheckSqlIdentifier(node->get_Statement(), "точка сохранения");
    default: break;
  }
  core::Contract(false, "TSqliteConvertor.ConvertTransactionCommand");
  return {};
}

std::string TSqliteConvertor::ConvertCallStoredProcedure(TCallStoredProcedure* node) const {
  RefuseForSqlite("Вызов хранимой процедуры " + node->get_SPName());
}

std::string TSqliteConvertor::ConvertQueryInsert(TSqlQueryInsert* node) const {
  auto* assignments = node->FindFirst<TDMLFieldsAssignments>();
  TSelect* select = node->get_Select();
  if (!select) return TStmtreeConvertor::ConvertQueryInsert(node);
  std::string f;
  if (assignments) {
    for (TDMLFieldAssignment* a : assignments->GetEnumerator()) {
      auto* field = SqlCast<TQualifiedField>(a->get_Field());
      core::Contract(field != nullptr, "TSqliteConvertor.ConvertQueryInsert");
      if (!f.empty()) f += ",";
      f += ConvertQualifiedField(field);
    }
  }
  if (!f.empty()) f = "(" + f + ")";
  return "INSERT INTO " + ConvertDataChangeTable(node) + f + " " + ConvertQuerySelect(select);
}

std::string TSqliteConvertor::ConvertPredicateRegExpMatch(TPredicate_RegExpMatch* p) const {
  return RegExpLikeText(ConvertColumnExpression(p->get_Left()), ConvertColumnExpression(p->get_Right()), *p);
}

std::string TSqliteConvertor::ConvertUnionItem(TUnionItem* item) const {
  if (!item) return {};
  TSelect* select = item->get_Select();
  core::Contract(select != nullptr, "TSqliteConvertor.ConvertUnionItem");
  std::string s = ConvertQuerySelect(select);
  TUnionsContainer* own = nullptr;
  // SQLite takes no brackets around the members of a compound select.
  if (select->TryGetUnions(own) && own->IsHasChilds()) s = "SELECT * FROM (" + s + ")";
  return std::string(" ") + SqliteSetOperation(item->get_UnionType()) + " " + s;
}

std::string TSqliteConvertor::ConvertQuerySelect(TSelect* select) const {
  TUnionsContainer* unions = nullptr;
  if (!select->TryGetUnions(unions) || unions->get_ItemCount() < kSqliteMaxCompoundTerms)
    return TStmtreeConvertor::ConvertQuerySelect(select);
  // SQLite, like Oracle, applies the set operations of one compound from left to right, so
  // a leading run of terms may become a sub-select, the first term of the rest.
  TSqlSelectExpression e;
  ConvertSelectClausesWithoutUnions(select, e);
  const std::string with = std::move(e.With);
  e.With.clear();
  std::string text = e.AsString(select->get_Distinct(), GetHint(select));
  int terms = 1;
  for (TUnionItem* item : unions->GetEnumerator()) {
    if (terms == kSqliteMaxCompoundTerms) {
      text = "SELECT * FROM (" + text + ")";
      terms = 1;
    }
    text += ConvertUnionItem(item);
    ++terms;
  }
  return with + text;
}

// --- hooks ---------------------------------------------------------------------------------

TStmtreeDBSupportClass SqliteDBSupportClass() {
  static const TSqliteDBSupport hooks;
  return &hooks;
}

std::string TSqliteDBSupport::TemplateComparison_PrepareExpr_Date(const std::string& e, const std::string&) const {
  return "strftime('%d.%m.%Y'," + e + ")";
}
std::string TSqliteDBSupport::TemplateComparison_PrepareExpr_Time(const std::string& e, const std::string&) const {
  return "strftime('%H:%M:%S'," + e + ")";
}
std::string TSqliteDBSupport::TemplateComparison_PrepareExpr_Byte(const std::string& e, const std::string&) const {
  return "CAST(" + e + " AS TEXT)";
}
std::string TSqliteDBSupport::TemplateComparison_PrepareExpr_Boolean(const std::string& e, const std::string&) const {
  return "CAST(" + e + " AS TEXT)";
}
std::string TSqliteDBSupport::TemplateComparison_PrepareExpr_Float(const std::string& e, const std::string&) const {
  return "CAST(" + e + " AS TEXT)";
}
std::string TSqliteDBSupport::TemplateComparison_PrepareExpr_Code(const std::string& e, const std::string&) const {
  return e;
}
std::string TSqliteDBSupport::TemplateComparison_PrepareExpr_Other(const std::string& e, const std::string&) const {
  return "CAST(" + e + " AS TEXT)";
}

std::unique_ptr<TPredicateForCodeComparisonTranslator>
TSqliteDBSupport::CodeSupport_GetPredicateForCodeComparisonTranslator() const {
  return std::make_unique<TSqliteCodeComparisonTranslator>();
}

core::Variant TSqliteDBSupport::CheckValue(const core::Variant& value, const std::string& type) const {
  core::Variant v = TStmtreeDBSupport::CheckValue(value, type);
  if (v.IsNull()) return v;
  if (type == "DATE" || type == "TIME" || type == "DATETIME")
    return core::Variant(core::FormatStorageDateTime(v.AsDateTime()));
  if (core::SameText(type, "BOOLEAN")) return core::Variant(v.IsEmpty() ? 0 : (v.AsBool() ? 1 : 0));
  return v;
}

std::string TSqliteDBSupport::CheckValueTypeForParam(const std::string& type) const {
  if (type == "CODE" || type == "DATE" || type == "TIME" || type == "DATETIME") return "STRING";
  if (core::SameText(type, "BOOLEAN")) return "INTEGER";
  return type;
}

std::string TSqliteDBSupport::SequenceNameForTable(const std::string& table) const {
  return "SEQ_" + CheckSqlIdentifier(table, "таблица");
}

std::string TSqliteDBSupport::ExpressionStrForEmptyValue(const std::string& type) const {
  if (dataschema::IsDateTimeDataType(type)) return "'1872-01-01 00:00:00'";
  if (type == "BOOLEAN") return "0";
  return TStmtreeDBSupport::ExpressionStrForEmptyValue(type);
}

std::string TSqliteDBSupport::ExpressionStrForValue(TValue* value) const {
  static const TSqliteLiterals literals;
  return WriteValueLiteral(*this, value, literals);
}

std::string TSqliteDBSupport::DBYearFromDateTemplate() const { return "CAST(strftime('%%Y',%s) AS INTEGER)"; }

std::unique_ptr<TExpression> TSqliteDBSupport::CreateBinDataToTextExpression(const std::string& alias,
                                                                             const TColumnExprTechInfo& info) const {
  return BinDataToTextExpression("CAST(?? AS TEXT)", alias, info);
}

TStmtreeConvertorClass TSqliteDBSupport::SyntaxConvertor() const { return SqliteConvertorClass(); }

std::unique_ptr<TPredicateComparison> TSqliteDBSupport::NullComparison_Blob(const dataschema::TQualifiedName& n) const {
  return LengthIsZero(n, "COALESCE(LENGTH(??),0)");
}
std::unique_ptr<TPredicateComparison> TSqliteDBSupport::NullComparison_Memo(const dataschema::TQualifiedName& n) const {
  return LengthIsZero(n, "COALESCE(LENGTH(TRIM(??)),0)");
}

std::unique_ptr<TPredicate> TSqliteDBSupport::NullComparison_Translate(const dataschema::TQualifiedName& n,
                                                                       const std::string& type, bool negated) const {
  if (core::SameText(type, "MEMO") || core::SameText(type, "BLOB"))
    return TStmtreeDBSupport::NullComparison_Translate(n, type, negated);
  std::unique_ptr<TPredicateComparison> empty = NullComparison_Comparison(n, type);
  auto isNull = std::make_unique<TPredicateIsNull>(negated, std::string());
  isNull->set_Expr(std::make_unique<TQualifiedField>(n.Alias, n.Name));
  isNull->set_IsRaw(true);  // already the database's own test: distillation leaves it
  if (negated) empty->set_Comparison(coNotEqual);
  auto group = std::make_unique<TConditions>(negated ? boAnd : boOr);
  group->AddCondition(std::move(empty));
  group->AddCondition(std::move(isNull));
  return group;
}

TStmtreeDBSupport_RelativeDateClass TSqliteDBSupport::RelativeDateSupport() const {
  static const TClockParameterRelativeDate relativeDate(kSqliteRelativeDates);
  return &relativeDate;
}

TStmtreeConvertorClass TSqliteCodeComparisonTranslator::SyntaxConvertor() const { return SqliteConvertorClass(); }

// --- registration --------------------------------------------------------------------------

void SetupSqliteDialect(bool install) {
  static TDialectRegistration registration(kSqliteDriverId, SqliteConvertorClass());
  registration.Setup(install);
}

}  // namespace stmtree
