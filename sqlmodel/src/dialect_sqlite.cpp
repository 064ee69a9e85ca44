#include "sqlmodel/dialect_sqlite.h"

#include <charconv>
#include <mutex>

#include "core/casefold.h"
#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/codevalue.h"
#include "dataschema/fieldtypes.h"
#include "sqlmodel/stmtree.h"
#include "sqlmodel/writer_registry.h"

namespace stmtree {

const char* const kSqliteDriverId = "sqlite";

namespace {

[[noreturn]] void RefuseForSqlite(const std::string& what) {
  throw EStmtree(core::Format("%s: не поддерживается при работе с SQLite", {what}));
}

std::string FloatLiteral(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof(buf), v);
  std::string s(buf, res.ptr);
  if (s.find_first_of(".eE") == std::string::npos && s.find_first_of("0123456789") != std::string::npos)
    s += ".0";
  return s;
}

std::string BytesLiteral(const core::Bytes& bytes) { return "X'" + dataschema::BytesToHex(bytes) + "'"; }

}  // namespace

std::string RelativeDateOffsetTerm(const std::string& offset) {
  size_t i = (!offset.empty() && (offset[0] == '-' || offset[0] == '+')) ? 1 : 0;
  bool digits = i < offset.size();
  for (size_t j = i; j < offset.size(); ++j)
    if (offset[j] < '0' || offset[j] > '9') digits = false;
  return digits ? offset : "(" + offset + ")";
}

// --- writer --------------------------------------------------------------------------------

TStmtreeConvertorClass SqliteConvertorClass() {
  static const TSqliteConvertor writer;
  return &writer;
}

std::unique_ptr<TStmtreeConvertor> TSqliteConvertor::NewInstance() const { return std::make_unique<TSqliteConvertor>(); }

const TStmtreeDBSupport& TSqliteConvertor::GetDBSupport() const { return *SqliteDBSupportClass(); }

std::string TSqliteConvertor::ConvertTransactionCommand(TSqlTransactionCommand* node) const {
  CheckTransactionCommand(node);
  switch (node->get_Command()) {
    case tcSetTransaction: return "BEGIN IMMEDIATE";
    case tcCommit: return "COMMIT";
    case tcRollBack: return "ROLLBACK";
    case tcSetSavePoint: return "SAVEPOINT " + CheckSqlIdentifier(node->get_Statement(), "точка сохранения");
    case tcRollBackTo:
      return "ROLLBACK TO SAVEPOINT " + CheckSqlIdentifier(node->get_Statement(), "точка сохранения");
    case tcRemoveSavePoint:
      return "RELEASE SAVEPOINT " + CheckSqlIdentifier(node->get_Statement(), "точка сохранения");
  }
  core::Contract(false, "TSqliteConvertor.ConvertTransactionCommand");
  return {};
}

std::string TSqliteConvertor::ConvertCallStoredProcedure(TCallStoredProcedure* node) const {
  RefuseForSqlite("Вызов хранимой процедуры " + node->get_SPName());
}

std::string TSqliteConvertor::ConvertQueryDataModify(TDataChangeSqlQuery* node) const {
  auto* returning = dynamic_cast<TTupleExpressions*>(node->FindById("RETURNING"));
  if (returning && returning->IsHasChilds()) RefuseForSqlite("RETURNING ... INTO");
  return TStmtreeConvertor::ConvertQueryDataModify(node);
}

std::string TSqliteConvertor::ConvertQueryInsert(TSqlQueryInsert* node) const {
  auto* assignments = node->FindFirst<TDMLFieldsAssignments>();
  TSelect* select = node->get_Select();
  if (!select) return TStmtreeConvertor::ConvertQueryInsert(node);
  std::string f;
  if (assignments) {
    for (TDMLFieldAssignment* a : assignments->GetEnumerator()) {
      auto* field = dynamic_cast<TQualifiedField*>(a->get_Field());
      core::Contract(field != nullptr, "TSqliteConvertor.ConvertQueryInsert");
      if (!f.empty()) f += ",";
      f += ConvertQualifiedField(field);
    }
  }
  if (!f.empty()) f = "(" + f + ")";
  return "INSERT INTO " + CheckSqlIdentifier(node->get_Table(), "таблица") + f + " " + ConvertQuerySelect(select);
}

std::string TSqliteConvertor::ConvertPredicateRegExpMatch(TPredicate_RegExpMatch* p) const {
  std::string flags = p->get_CaseSensitive() ? "c" : "i";
  if (p->get_PointAsCRLF()) flags += "n";
  if (p->get_MultiLine()) flags += "m";
  return "REGEXP_LIKE(" + ConvertColumnExpression(p->get_Left()) + "," + ConvertColumnExpression(p->get_Right()) +
         ",'" + flags + "')";
}

std::string TSqliteConvertor::ConvertUnionItem(TUnionItem* item) const {
  if (!item) return {};
  TSelect* select = item->get_Select();
  core::Contract(select != nullptr, "TSqliteConvertor.ConvertUnionItem");
  std::string s = ConvertQuerySelect(select);
  TUnionsContainer* own = nullptr;
  // SQLite takes no brackets around the members of a compound select.
  if (select->TryGetUnions(own) && own->IsHasChilds()) s = "SELECT * FROM (" + s + ")";
  static const char* const kOps[4] = {"UNION", "UNION ALL", "INTERSECT", "EXCEPT"};
  return std::string(" ") + kOps[item->get_UnionType()] + " " + s;
}

std::string TSqliteConvertor::ConvertCycle(TCommonTableExpression* item) const {
  if (item->get_Cycle()) RefuseForSqlite("CYCLE");
  return {};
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
  core::Variant v = value->get_Value();
  std::string type = value->get_ValueType();
  if (v.IsNull()) return "NULL";
  if (v.IsEmpty()) return ExpressionStrForEmptyValue(type);
  if (type == "CODE") return QuoteSqlString(value->get_CodeValue().AsStorageHex());
  if (dataschema::IsDateTimeDataType(type))
    return QuoteSqlString(CheckValue(v, dataschema::FieldTypeIDIs(type, {"DATE"}) ? "DATE"
                                        : dataschema::FieldTypeIDIs(type, {"TIME"}) ? "TIME" : "DATETIME")
                              .AsString());
  switch (v.Type()) {
    case core::VarType::Boolean: return v.AsBool() ? "1" : "0";
    case core::VarType::Int: return std::to_string(v.AsInt64());
    case core::VarType::Double: return FloatLiteral(v.AsDouble());
    case core::VarType::String: return QuoteSqlString(v.AsString());
    case core::VarType::DateTime: return QuoteSqlString(core::FormatStorageDateTime(v.AsDateTime()));
    case core::VarType::Bytes: return BytesLiteral(v.AsBytes());
    default: break;
  }
  return TStmtreeDBSupport::ExpressionStrForValue(value);
}

std::string TSqliteDBSupport::DBYearFromDateTemplate() const { return "CAST(strftime('%%Y',%s) AS INTEGER)"; }

std::unique_ptr<TExpression> TSqliteDBSupport::CreateBinDataToTextExpression(const std::string& alias,
                                                                           const TColumnExprTechInfo& info) const {
  auto e = std::make_unique<TExpression>("CAST(?? AS TEXT)", true);
  e->InsertItem(std::make_unique<TQualifiedField>(alias, info.NativeFieldName.empty() ? info.FieldName
                                                                                       : info.NativeFieldName));
  return e;
}

TStmtreeConvertorClass TSqliteDBSupport::SyntaxConvertor() const { return SqliteConvertorClass(); }

namespace {
std::unique_ptr<TPredicateComparison> LengthIsZero(const dataschema::TQualifiedName& name, const char* text) {
  auto left = std::make_unique<TExpression>(text, true);
  left->InsertItem(std::make_unique<TQualifiedField>(name.Alias, name.Name));
  auto p = std::make_unique<TPredicateComparison>(coEqual);
  p->set_Left(std::move(left));
  p->set_Right(std::make_unique<TExpression>("0", true));
  return p;
}
}  // namespace

std::unique_ptr<TPredicateComparison> TSqliteDBSupport::NullComparison_Blob(const dataschema::TQualifiedName& n) const {
  return LengthIsZero(n, "COALESCE(LENGTH(??),0)");
}
std::unique_ptr<TPredicateComparison> TSqliteDBSupport::NullComparison_Memo(const dataschema::TQualifiedName& n) const {
  return LengthIsZero(n, "COALESCE(LENGTH(TRIM(??)),0)");
}

TStmtreeDBSupport_RelativeDateClass TSqliteDBSupport::RelativeDateSupport() const {
  static const TSqliteRelativeDate relativeDate;
  return &relativeDate;
}

TStmtreeConvertorClass TSqliteCodeComparisonTranslator::SyntaxConvertor() const { return SqliteConvertorClass(); }

// --- relative dates ------------------------------------------------------------------------

std::string TSqliteRelativeDate::DBToday() const {
  throw EStmtree("SQL не читает часы базы данных: текущая дата передаётся параметром");
}
std::string TSqliteRelativeDate::DBCurrentTime() const {
  throw EStmtree("SQL не читает часы базы данных: текущее время передаётся параметром");
}
std::string TSqliteRelativeDate::DBYearStart(TExpression*, const std::string& a) const { return "TRUNC_DATE(" + a + ",'YYYY')"; }
std::string TSqliteRelativeDate::DBYearEnd(TExpression*, const std::string& a) const {
  return "datetime(TRUNC_DATE(" + a + ",'YYYY'),'+1 year','-1 day')";
}
std::string TSqliteRelativeDate::DBMonthStart(TExpression*, const std::string& a) const { return "TRUNC_DATE(" + a + ",'MM')"; }
std::string TSqliteRelativeDate::DBMonthEnd(TExpression*, const std::string& a) const { return "LAST_DAY(" + a + ")"; }
std::string TSqliteRelativeDate::DBWeekStart(TExpression*, const std::string& a) const { return "TRUNC_DATE(" + a + ",'IW')"; }
std::string TSqliteRelativeDate::DBWeekEnd(TExpression*, const std::string& a) const {
  return "datetime(TRUNC_DATE(" + a + ",'IW'),'+6 days')";
}
std::string TSqliteRelativeDate::DBQuartStart(TExpression*, const std::string& a) const { return "TRUNC_DATE(" + a + ",'Q')"; }
std::string TSqliteRelativeDate::DBQuartEnd(TExpression*, const std::string& a) const {
  return "datetime(ADD_MONTHS(TRUNC_DATE(" + a + ",'Q'),3),'-1 day')";
}
std::string TSqliteRelativeDate::DBNextDay(TExpression*, const std::string& a) const {
  return "datetime(" + a + ",'start of day','+1 day')";
}
std::string TSqliteRelativeDate::DBOffsetYears(TExpression*, const std::string& a) const {
  std::string d, o;
  SplitOffsetArgs(a, d, o);
  return "ADD_MONTHS(" + d + ",12*" + RelativeDateOffsetTerm(o) + ")";
}
std::string TSqliteRelativeDate::DBOffsetMonths(TExpression*, const std::string& a) const {
  std::string d, o;
  SplitOffsetArgs(a, d, o);
  return "ADD_MONTHS(" + d + "," + RelativeDateOffsetTerm(o) + ")";
}
std::string TSqliteRelativeDate::DBOffsetDays(TExpression*, const std::string& a) const {
  std::string d, o;
  SplitOffsetArgs(a, d, o);
  return "datetime(" + d + "," + RelativeDateOffsetTerm(o) + "||' days')";
}
std::string TSqliteRelativeDate::DBOffsetQuarts(TExpression*, const std::string& a) const {
  std::string d, o;
  SplitOffsetArgs(a, d, o);
  return "ADD_MONTHS(" + d + ",3*" + RelativeDateOffsetTerm(o) + ")";
}
std::string TSqliteRelativeDate::DBOffsetWeeks(TExpression*, const std::string& a) const {
  std::string d, o;
  SplitOffsetArgs(a, d, o);
  return "datetime(" + d + ",(7*" + RelativeDateOffsetTerm(o) + ")||' days')";
}

// --- registration --------------------------------------------------------------------------

void SetupSqliteDialect(bool install) {
  static std::mutex mutex;
  static int count = 0;
  std::lock_guard<std::mutex> lock(mutex);
  if (install) {
    if (count++ == 0) Register_DriverId_Convertor(kSqliteDriverId, SqliteConvertorClass());
  } else if (count > 0 && --count == 0) {
    UnRegister_DriverId_Convertor(kSqliteDriverId);
  }
}

}  // namespace stmtree
