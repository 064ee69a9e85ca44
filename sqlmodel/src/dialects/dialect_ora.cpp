#include "sqlmodel/dialect_ora.h"

#include <charconv>
#include <cstdio>

#include "core/casefold.h"
#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/hex.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/qualifiedname.h"
#include "dataschema/schemaspec.h"
#include "dialects/dialect_common.h"
#include "sqlmodel/stmtree.h"

namespace stmtree {

const char* const kOraDriverId = "ora";

namespace {

std::string ToDate(core::TDateTime value) {
  return "TO_DATE('" + core::FormatStorageDateTime(value) + "','YYYY-MM-DD HH24:MI:SS')";
}

std::string HexToRaw(const std::string& hex) { return "HEXTORAW('" + hex + "')"; }

std::string RawBoolean(bool value) { return HexToRaw(value ? "01" : "00"); }

// Dates through TO_DATE, codes, Booleans, bytes and the BYTE type as RAW.
class TOraLiterals : public TValueLiterals {
 public:
  std::string Code(const std::string& hex) const override { return HexToRaw(hex); }
  std::string TypedDateTime(const TStmtreeDBSupport& hooks, const core::Variant& v,
                            const char* exactType) const override {
    return ToDate(hooks.CheckValue(v, exactType).AsDateTime());
  }
  bool TryTyped(const std::string& type, const core::Variant& v, std::string& text) const override {
    if (core::SameText(type, "BOOLEAN")) {
      text = RawBoolean(v.AsBool());
      return true;
    }
    if (core::SameText(type, "BYTE")) {
      const auto byte = static_cast<std::uint8_t>(v.AsInt64() & 0xFF);
      text = HexToRaw(core::HexEncode(std::span(&byte, 1)));
      return true;
    }
    return false;
  }
  std::string Boolean(bool value) const override { return RawBoolean(value); }
  std::string Float(double value) const override {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof(buf), value);
    return std::string(buf, res.ptr);
  }
  std::string DateTime(core::TDateTime value) const override { return ToDate(value); }
  std::string Bytes(const std::string& hex) const override { return HexToRaw(hex); }
};

// Periods by TRUNC; an end of a period is its last day.
const TRelativeDateTexts kOraRelativeDates = {
    "TOraRelativeDate",
    false,
    "TRUNC(SYSDATE)",
    "(TO_DATE('1872-01-01','YYYY-MM-DD')+(SYSDATE-TRUNC(SYSDATE)))",
    {"TRUNC(", ",'YYYY')"},
    {"(ADD_MONTHS(TRUNC(", ",'YYYY'),12)-1)"},
    {"TRUNC(", ",'MM')"},
    {"LAST_DAY(TRUNC(", "))"},
    {"TRUNC(", ",'IW')"},
    {"(TRUNC(", ",'IW')+6)"},
    {"TRUNC(", ",'Q')"},
    {"(ADD_MONTHS(TRUNC(", ",'Q'),3)-1)"},
    {"(TRUNC(", ")+1)"},
    {"ADD_MONTHS(", ",12*", ")"},
    {"ADD_MONTHS(", ",", ")"},
    {"(", "+", ")"},
    {"ADD_MONTHS(", ",3*", ")"},
    {"(", "+7*", ")"},
};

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
  std::string hint = CheckedStatementHint(statement);
  return hint.empty() ? std::string() : "/*+ " + hint + " */ ";
}

void TOraConvertor::WriteIdentifier(const std::string& identifier, std::string& out) const {
  // A debug text is only read, so it keeps the generic form. A name without a double
  // quote, the usual one, dequotes to itself.
  if (!IsDebug() && identifier.find('"') != std::string::npos &&
      dataschema::DoubleDequoteIdentifier(identifier).find('"') != std::string::npos)
    throw EStmtree(core::Format("Имя \"%s\" содержит двойную кавычку: Oracle такие имена не допускает", {identifier}));
  TStmtreeConvertor::WriteIdentifier(identifier, out);
}

void TOraConvertor::WriteTableName(const std::string& name, std::string& out) const {
  if (!IsDebug() && name.find('"') != std::string::npos)
    throw EStmtree(core::Format("Имя \"%s\" содержит двойную кавычку: Oracle такие имена не допускает", {name}));
  TStmtreeConvertor::WriteTableName(name, out);
}

std::string TOraConvertor::ConvertTransactionCommand(TSqlTransactionCommand* node) const {
  CheckTransactionCommand(node);
  std::string text;
  if (TryWriteCommonTransactionCommand(*node, text)) return text;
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
    case tcRemoveSavePoint: throw EStmtree("Удаление точки сохранения в Oracle не поддерживается");
    default: break;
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
  if (cursor->get_FetchFirst() != 0) text += " FETCH FIRST " + std::to_string(cursor->get_FetchFirst()) + " ROWS ONLY";
  return text;
}

std::string TOraConvertor::ConvertPredicateRegExpMatch(TPredicate_RegExpMatch* p) const {
  return RegExpLikeText(ConvertColumnExpression(p->get_Left()), ConvertColumnExpression(p->get_Right()), *p);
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
  static const TOraLiterals literals;
  return WriteValueLiteral(*this, value, literals);
}

std::string TOraDBSupport::DBYearFromDateTemplate() const { return "EXTRACT(YEAR FROM %s)"; }

std::unique_ptr<TExpression> TOraDBSupport::CreateBinDataToTextExpression(const std::string& alias,
                                                                          const TColumnExprTechInfo& info) const {
  return BinDataToTextExpression("UTL_RAW.CAST_TO_VARCHAR2(DBMS_LOB.SUBSTR(??,2000,1))", alias, info);
}

TStmtreeConvertorClass TOraDBSupport::SyntaxConvertor() const { return OraConvertorClass(); }

std::unique_ptr<TPredicateComparison> TOraDBSupport::NullComparison_Blob(const dataschema::TQualifiedName& n) const {
  return LengthIsZero(n, "COALESCE(DBMS_LOB.GETLENGTH(??),0)");
}
std::unique_ptr<TPredicateComparison> TOraDBSupport::NullComparison_Memo(const dataschema::TQualifiedName& n) const {
  return LengthIsZero(n, "COALESCE(LENGTH(TRIM(??)),0)");
}

TStmtreeDBSupport_RelativeDateClass TOraDBSupport::RelativeDateSupport() const {
  static const TTextRelativeDate relativeDate(kOraRelativeDates);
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

// --- registration --------------------------------------------------------------------------

void SetupOraDialect(bool install) {
  static TDialectRegistration registration(kOraDriverId, OraConvertorClass());
  registration.Setup(install);
}

}  // namespace stmtree
