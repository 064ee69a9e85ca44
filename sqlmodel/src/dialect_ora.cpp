#include "sqlmodel/dialect_ora.h"

#include <charconv>
#include <cstdio>
#include <mutex>

#include "core/casefold.h"
#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/codevalue.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/schemaspec.h"
#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/stmtree.h"
#include "sqlmodel/writer_registry.h"

namespace stmtree {

const char* const kOraDriverId = "ora";

namespace {

std::string ToDate(core::TDateTime value) {
  return "TO_DATE('" + core::FormatStorageDateTime(value) + "','YYYY-MM-DD HH24:MI:SS')";
}

std::string HexToRaw(const std::string& hex) { return "HEXTORAW('" + hex + "')"; }

std::string NumberLiteral(const core::Variant& v) {
  if (v.Type() == core::VarType::Double) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof(buf), v.AsDouble());
    return std::string(buf, res.ptr);
  }
  return std::to_string(v.AsInt64());
}

}  // namespace

// --- writer --------------------------------------------------------------------------------

TStmtreeConvertorClass OraConvertorClass() {
  static const TOraConvertor writer;
  return &writer;
}

std::unique_ptr<TStmtreeConvertor> TOraConvertor::NewInstance() const { return std::make_unique<TOraConvertor>(); }

const TStmtreeDBSupport& TOraConvertor::GetDBSupport() const { return *OraDBSupportClass(); }

void TOraConvertor::CheckFillingFromClause(std::string& fromText) const {
  if (fromText.empty()) fromText = "DUAL";
}

std::string TOraConvertor::GetHint(TSqlObject* statement) const {
  std::string hint;
  if (auto* dml = dynamic_cast<TDataChangeSqlQuery*>(statement))
    hint = dml->get_Hint();
  else
    TryGetRequestHint(statement, hint);
  if (hint.empty()) return {};
  if (hint.find("*/") != std::string::npos)
    throw EStmtree(core::Format("Недопустимая подсказка оптимизатору: \"%s\"", {hint}));
  return "/*+ " + hint + " */ ";
}

std::string TOraConvertor::ConvertTransactionCommand(TSqlTransactionCommand* node) const {
  CheckTransactionCommand(node);
  switch (node->get_Command()) {
    case tcSetTransaction: {
      // Only the transaction modes; the text is never passed through as it stands.
      static const char* const kModes[] = {"READ ONLY", "READ WRITE", "ISOLATION LEVEL SERIALIZABLE",
                                           "ISOLATION LEVEL READ COMMITTED"};
      const std::string& mode = node->get_Statement();
      if (mode.empty()) return "SET TRANSACTION READ WRITE";
      for (const char* m : kModes)
        if (core::SameTextLatin(mode, m)) return std::string("SET TRANSACTION ") + m;
      throw EStmtree(core::Format("Недопустимый режим транзакции: \"%s\"", {mode}));
    }
    case tcCommit: return "COMMIT";
    case tcRollBack: return "ROLLBACK";
    case tcSetSavePoint: return "SAVEPOINT " + CheckSqlIdentifier(node->get_Statement(), "точка сохранения");
    case tcRollBackTo:
      return "ROLLBACK TO SAVEPOINT " + CheckSqlIdentifier(node->get_Statement(), "точка сохранения");
    case tcRemoveSavePoint:
      throw EStmtree("Удаление точки сохранения в Oracle не поддерживается");
  }
  core::Contract(false, "TOraConvertor.ConvertTransactionCommand");
  return {};
}

std::string TOraConvertor::ConvertCallStoredProcedure(TCallStoredProcedure* node) const {
  std::string args;
  if (auto* tuple = node->FindFirst<TTupleExpressions>()) {
    for (TColumnExpression* item : tuple->GetEnumerator()) {
      if (!args.empty()) args += ",";
      args += ConvertColumnExpression(item);
    }
  }
  return "BEGIN " + CheckSqlIdentifier(node->get_SPName(), "процедура") + "(" + args + "); END;";
}

std::string TOraConvertor::ConvertCursorSpecification(TCursorSpecification* cursor) const {
  std::string text = ConvertQuerySelect(cursor->GetSelect());
  TOrderBy* orderBy = nullptr;
  if (cursor->TryGetOrderBy(orderBy)) {
    std::string order = ConvertOrderBy(orderBy);
    size_t b = order.find_first_not_of(' ');
    if (b != std::string::npos) text += " ORDER BY " + order.substr(b, order.find_last_not_of(' ') - b + 1);
  }
  if (cursor->get_FetchFirst() != 0)
    text += " FETCH FIRST " + std::to_string(cursor->get_FetchFirst()) + " ROWS ONLY";
  return text;
}

std::string TOraConvertor::ConvertPredicateRegExpMatch(TPredicate_RegExpMatch* p) const {
  std::string flags = p->get_CaseSensitive() ? "c" : "i";
  if (p->get_PointAsCRLF()) flags += "n";
  if (p->get_MultiLine()) flags += "m";
  return "REGEXP_LIKE(" + ConvertColumnExpression(p->get_Left()) + "," + ConvertColumnExpression(p->get_Right()) +
         ",'" + flags + "')";
}

// --- hooks ---------------------------------------------------------------------------------

TStmtreeDBSupportClass OraDBSupportClass() {
  static const TOraDBSupport hooks;
  return &hooks;
}

std::string TOraDBSupport::TemplateComparison_PrepareExpr_Date(const std::string& e, const std::string&) const {
  return "TO_CHAR(" + e + ",'DD.MM.YYYY')";
}
std::string TOraDBSupport::TemplateComparison_PrepareExpr_Time(const std::string& e, const std::string&) const {
  return "TO_CHAR(" + e + ",'HH24:MI:SS')";
}
std::string TOraDBSupport::TemplateComparison_PrepareExpr_Byte(const std::string& e, const std::string&) const {
  return "RAWTOHEX(" + e + ")";
}
std::string TOraDBSupport::TemplateComparison_PrepareExpr_Boolean(const std::string& e, const std::string&) const {
  return "RAWTOHEX(" + e + ")";
}
std::string TOraDBSupport::TemplateComparison_PrepareExpr_Float(const std::string& e, const std::string&) const {
  return "TO_CHAR(" + e + ")";
}
std::string TOraDBSupport::TemplateComparison_PrepareExpr_Code(const std::string& e, const std::string&) const {
  return "RAWTOHEX(" + e + ")";
}
std::string TOraDBSupport::TemplateComparison_PrepareExpr_Other(const std::string& e, const std::string&) const {
  return "TO_CHAR(" + e + ")";
}

std::unique_ptr<TPredicateForCodeComparisonTranslator>
TOraDBSupport::CodeSupport_GetPredicateForCodeComparisonTranslator() const {
  return std::make_unique<TOraCodeComparisonTranslator>();
}

std::string TOraDBSupport::SequenceNameForTable(const std::string& table) const {
  return "SEQ_" + CheckSqlIdentifier(table, "таблица");
}

std::unique_ptr<TPredicate> TOraDBSupport::CreateFTSExpression(dataschema::TFullTextEngine engine,
                                                               TPredicateFullTextSearch* predicate,
                                                               TQueryParams* params) const {
  if (engine != dataschema::TFullTextEngine::OracleText)
    return TStmtreeDBSupport::CreateFTSExpression(engine, predicate, params);
  core::Contract(predicate != nullptr, "TOraDBSupport.CreateFTSExpression: не задан предикат");
  // CONTAINS(column, text, label) > 0; the label is a marker numbered when the request
  // is cleaned, which also orders by SCORE(label) when asked.
  auto contains = std::make_unique<TExpression>("CONTAINS(??,??,??)", true);
  contains->InsertItem(predicate->get_Left()->CloneAs<TColumnExpression>());
  contains->InsertItem(predicate->get_Right()->CloneAs<TColumnExpression>());
  auto marker = std::make_unique<TOraFTSMarker>();
  marker->set_SortByScore(predicate->get_SortByResult());
  TOraFTSMarker* rawMarker = contains->InsertItem(std::move(marker));
  TSqlQuery* root = nullptr;
  if (TryGetRootQuery(predicate, root)) root->TechInfo().AddOraFtsMarker(rawMarker);
  auto result = std::make_unique<TPredicateComparison>(coGreat, predicate->get_Not());
  result->set_Left(std::move(contains));
  result->set_Right(std::make_unique<TExpression>("0", true));
  return result;
}

std::unique_ptr<TExpression> TOraDBSupport::CreateFTSRangeExpression(dataschema::TFullTextEngine engine,
                                                                     int label) const {
  if (engine != dataschema::TFullTextEngine::OracleText)
    return TStmtreeDBSupport::CreateFTSRangeExpression(engine, label);
  return std::make_unique<TOraFTSRange>("SCORE(" + std::to_string(label) + ")", true);
}

std::string TOraDBSupport::ExpressionStrForEmptyValue(const std::string& type) const {
  if (dataschema::IsDateTimeDataType(type)) return ToDate(core::SDateNulInDateTime);
  if (type == "BOOLEAN" || type == "CODE") return HexToRaw("00");
  if (core::SameText(type, "BYTE")) return HexToRaw("00");
  return TStmtreeDBSupport::ExpressionStrForEmptyValue(type);
}

std::string TOraDBSupport::ExpressionStrForValue(TValue* value) const {
  core::Variant v = value->get_Value();
  std::string type = value->get_ValueType();
  if (v.IsNull()) return "NULL";
  if (v.IsEmpty()) return ExpressionStrForEmptyValue(type);
  if (type == "CODE") return HexToRaw(value->get_CodeValue().AsStorageHex());
  if (dataschema::IsDateTimeDataType(type)) {
    std::string exact = dataschema::FieldTypeIDIs(type, {"DATE"}) ? "DATE"
                        : dataschema::FieldTypeIDIs(type, {"TIME"}) ? "TIME" : "DATETIME";
    return ToDate(CheckValue(v, exact).AsDateTime());
  }
  if (core::SameText(type, "BOOLEAN")) return HexToRaw(v.AsBool() ? "01" : "00");
  if (core::SameText(type, "BYTE")) {
    char buf[3];
    std::snprintf(buf, sizeof(buf), "%02X", static_cast<unsigned>(v.AsInt64() & 0xFF));
    return HexToRaw(buf);
  }
  switch (v.Type()) {
    case core::VarType::Boolean: return HexToRaw(v.AsBool() ? "01" : "00");
    case core::VarType::Int:
    case core::VarType::Double: return NumberLiteral(v);
    case core::VarType::String: return QuoteSqlString(v.AsString());
    case core::VarType::DateTime: return ToDate(v.AsDateTime());
    case core::VarType::Bytes: return HexToRaw(dataschema::BytesToHex(v.AsBytes()));
    default: break;
  }
  return TStmtreeDBSupport::ExpressionStrForValue(value);
}

std::string TOraDBSupport::DBYearFromDateTemplate() const { return "EXTRACT(YEAR FROM %s)"; }

std::unique_ptr<TExpression> TOraDBSupport::CreateBinDataToTextExpression(const std::string& alias,
                                                                        const TColumnExprTechInfo& info) const {
  auto e = std::make_unique<TExpression>("UTL_RAW.CAST_TO_VARCHAR2(DBMS_LOB.SUBSTR(??,2000,1))", true);
  e->InsertItem(std::make_unique<TQualifiedField>(alias, info.NativeFieldName.empty() ? info.FieldName
                                                                                       : info.NativeFieldName));
  return e;
}

TStmtreeConvertorClass TOraDBSupport::SyntaxConvertor() const { return OraConvertorClass(); }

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

std::unique_ptr<TPredicateComparison> TOraDBSupport::NullComparison_Blob(const dataschema::TQualifiedName& n) const {
  return LengthIsZero(n, "COALESCE(DBMS_LOB.GETLENGTH(??),0)");
}
std::unique_ptr<TPredicateComparison> TOraDBSupport::NullComparison_Memo(const dataschema::TQualifiedName& n) const {
  return LengthIsZero(n, "COALESCE(LENGTH(TRIM(??)),0)");
}

TStmtreeDBSupport_RelativeDateClass TOraDBSupport::RelativeDateSupport() const {
  static const TOraRelativeDate relativeDate;
  return &relativeDate;
}

// --- code comparisons ----------------------------------------------------------------------

std::unique_ptr<TExpression> TOraCodeComparisonTranslator::CodeLevelExpression(const TColumnExpression& field) const {
  auto e = std::make_unique<TExpression>("UTL_RAW.LENGTH(??)", true);
  e->InsertItem(field.CloneAs<TColumnExpression>());
  return e;
}

std::string TOraCodeComparisonTranslator::MaxCodeStr(int bytes) const {
  return HexToRaw(std::string(static_cast<size_t>(2 * (bytes > 0 ? bytes : 0)), 'F'));
}

TStmtreeConvertorClass TOraCodeComparisonTranslator::SyntaxConvertor() const { return OraConvertorClass(); }

// --- relative dates ------------------------------------------------------------------------

std::string TOraRelativeDate::DBToday() const { return "TRUNC(SYSDATE)"; }
std::string TOraRelativeDate::DBCurrentTime() const {
  return "(TO_DATE('1872-01-01','YYYY-MM-DD')+(SYSDATE-TRUNC(SYSDATE)))";
}
std::string TOraRelativeDate::DBYearStart(TExpression*, const std::string& a) const { return "TRUNC(" + a + ",'YYYY')"; }
std::string TOraRelativeDate::DBYearEnd(TExpression*, const std::string& a) const {
  return "(ADD_MONTHS(TRUNC(" + a + ",'YYYY'),12)-1)";
}
std::string TOraRelativeDate::DBMonthStart(TExpression*, const std::string& a) const { return "TRUNC(" + a + ",'MM')"; }
std::string TOraRelativeDate::DBMonthEnd(TExpression*, const std::string& a) const { return "LAST_DAY(TRUNC(" + a + "))"; }
std::string TOraRelativeDate::DBWeekStart(TExpression*, const std::string& a) const { return "TRUNC(" + a + ",'IW')"; }
std::string TOraRelativeDate::DBWeekEnd(TExpression*, const std::string& a) const { return "(TRUNC(" + a + ",'IW')+6)"; }
std::string TOraRelativeDate::DBQuartStart(TExpression*, const std::string& a) const { return "TRUNC(" + a + ",'Q')"; }
std::string TOraRelativeDate::DBQuartEnd(TExpression*, const std::string& a) const {
  return "(ADD_MONTHS(TRUNC(" + a + ",'Q'),3)-1)";
}
std::string TOraRelativeDate::DBNextDay(TExpression*, const std::string& a) const { return "(TRUNC(" + a + ")+1)"; }
std::string TOraRelativeDate::DBOffsetYears(TExpression*, const std::string& a) const {
  std::string d, o;
  SplitOffsetArgs(a, d, o);
  return "ADD_MONTHS(" + d + ",12*" + RelativeDateOffsetTerm(o) + ")";
}
std::string TOraRelativeDate::DBOffsetMonths(TExpression*, const std::string& a) const {
  std::string d, o;
  SplitOffsetArgs(a, d, o);
  return "ADD_MONTHS(" + d + "," + RelativeDateOffsetTerm(o) + ")";
}
std::string TOraRelativeDate::DBOffsetDays(TExpression*, const std::string& a) const {
  std::string d, o;
  SplitOffsetArgs(a, d, o);
  return "(" + d + "+" + RelativeDateOffsetTerm(o) + ")";
}
std::string TOraRelativeDate::DBOffsetQuarts(TExpression*, const std::string& a) const {
  std::string d, o;
  SplitOffsetArgs(a, d, o);
  return "ADD_MONTHS(" + d + ",3*" + RelativeDateOffsetTerm(o) + ")";
}
std::string TOraRelativeDate::DBOffsetWeeks(TExpression*, const std::string& a) const {
  std::string d, o;
  SplitOffsetArgs(a, d, o);
  return "(" + d + "+7*" + RelativeDateOffsetTerm(o) + ")";
}

// --- registration --------------------------------------------------------------------------

void SetupOraDialect(bool install) {
  static std::mutex mutex;
  static int count = 0;
  std::lock_guard<std::mutex> lock(mutex);
  if (install) {
    if (count++ == 0) Register_DriverId_Convertor(kOraDriverId, OraConvertorClass());
  } else if (count > 0 && --count == 0) {
    UnRegister_DriverId_Convertor(kOraDriverId);
  }
}

}  // namespace stmtree
