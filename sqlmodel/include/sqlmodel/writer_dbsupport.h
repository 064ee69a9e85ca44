// Dialect hooks: what distillation, the writer and the code-comparison translator ask of
// a database dialect (function names, literals, empty values, parameter wrappers, null
// comparisons, full-text expressions), and the translation of relative-date tags.
//
// Hook classes are stateless and used through class references (const pointers to a
// shared instance). Operations a dialect must supply raise core::EAbstractError when
// the dialect leaves them out.
#pragma once

#include <memory>
#include <string>

#include "core/variant.h"
#include "dataschema/qualifiedname.h"
#include "sqlmodel/writer.h"

namespace dataschema {
enum class TFullTextEngine;
}

namespace stmtree {

class TColumnExpression;
class TExpression;
class TParameter;
class TParamRef;
class TValueConst;
class TPredicate;
class TPredicateComparison;
class TPredicateFullTextSearch;
class TPredicateForCodeComparison;
class TQueryParams;
class TSqlQuery;
class TPredicateForCodeComparisonTranslator;
struct TColumnExprTechInfo;
class TStmtreeDBSupport_RelativeDate;

class TStmtreeDBSupport;
using TStmtreeDBSupportClass = const TStmtreeDBSupport*;
using TStmtreeDBSupport_RelativeDateClass = const TStmtreeDBSupport_RelativeDate*;

class TStmtreeDBSupport {
 public:
  TStmtreeDBSupport() = default;
  virtual ~TStmtreeDBSupport() = default;
  TStmtreeDBSupport(const TStmtreeDBSupport&) = delete;
  TStmtreeDBSupport& operator=(const TStmtreeDBSupport&) = delete;

  virtual const char* ClassName() const { return "TStmtreeDBSupport"; }

  // --- class-virtual operations ------------------------------------------------------
  // Template comparisons: the expression text prepared for comparison with a template
  // text, by the value type of the data (abstract except the text form).
  virtual std::string TemplateComparison_PrepareExpr_Date(const std::string& expr, const std::string& type) const;
  virtual std::string TemplateComparison_PrepareExpr_Time(const std::string& expr, const std::string& type) const;
  virtual std::string TemplateComparison_PrepareExpr_Byte(const std::string& expr, const std::string& type) const;
  virtual std::string TemplateComparison_PrepareExpr_Boolean(const std::string& expr, const std::string& type) const;
  virtual std::string TemplateComparison_PrepareExpr_Float(const std::string& expr, const std::string& type) const;
  virtual std::string TemplateComparison_PrepareExpr_Code(const std::string& expr, const std::string& type) const;
  virtual std::string TemplateComparison_PrepareExpr_Text(const std::string& expr, const std::string& templ,
                                                          const std::string& type) const;
  virtual std::string TemplateComparison_PrepareExpr_Other(const std::string& expr, const std::string& type) const;

  // The same node (ownership passes through).
  virtual std::unique_ptr<TColumnExpression> BuildByteValueExpr(std::unique_ptr<TColumnExpression> expr) const;
  virtual std::unique_ptr<TPredicateForCodeComparisonTranslator> CodeSupport_GetPredicateForCodeComparisonTranslator()
      const;
  // A parameter value normalised for binding (see the value rules of the dialect).
  virtual core::Variant CheckValue(const core::Variant& value, const std::string& valueType) const;
  virtual std::string CheckValueTypeForParam(const std::string& valueType) const;
  virtual std::string SequenceNameForTable(const std::string& table) const;  // abstract
  virtual std::unique_ptr<TValueConst> CreateColumnExprForEmptyValue(const std::string& valueType) const;
  virtual std::unique_ptr<TParameter> CreateColumnExprForParameter(const TParameter& param,
                                                                   const std::string& valueType) const;
  virtual std::unique_ptr<TValueConst> CreateColumnExprForValue(const core::Variant& value,
                                                                const std::string& valueType) const;
  virtual std::unique_ptr<TParameter> WrapParameter(std::unique_ptr<TParameter> param,
                                                    const std::string& valueType) const;
  virtual std::unique_ptr<TColumnExpression> WrapColumnExprForOrderItem(std::unique_ptr<TColumnExpression> expr,
                                                                        const std::string& valueType, bool upper) const;
  // The predicate that replaces a full-text search (a comparison, LIKE or conditions).
  virtual std::unique_ptr<TPredicate> CreateFTSExpression(dataschema::TFullTextEngine engine,
                                                          TPredicateFullTextSearch* predicate,
                                                          TQueryParams* params) const;
  // The score expression of the full-text search with that label number.
  virtual std::unique_ptr<TExpression> CreateFTSRangeExpression(dataschema::TFullTextEngine engine, int label) const;
  virtual std::string ExpressionStrForEmptyValue(const std::string& valueType) const;
  virtual std::string ExpressionStrForValue(TValue* value) const;
  virtual std::string DBUpperName() const { return "UPPER"; }
  virtual std::string DBCountName() const { return "COUNT"; }
  virtual std::string DBMaxName() const { return "MAX"; }
  virtual std::string DBMinName() const { return "MIN"; }
  virtual std::string DBSumName() const { return "SUM"; }
  virtual std::string DBAvgName() const { return "AVG"; }
  virtual std::string DBCoalesceName() const { return "COALESCE"; }
  virtual std::string DBRoundName() const { return "ROUND"; }
  virtual std::string DBUpperTemplate() const { return DBUpperName() + "(%s)"; }
  virtual std::string DBCountTemplate() const { return DBCountName() + "(%s)"; }
  virtual std::string DBMaxTemplate() const { return DBMaxName() + "(%s)"; }
  virtual std::string DBMinTemplate() const { return DBMinName() + "(%s)"; }
  virtual std::string DBSumTemplate() const { return DBSumName() + "(%s)"; }
  virtual std::string DBAvgTemplate() const { return DBAvgName() + "(%s)"; }
  virtual std::string DBCoalesceTemplate() const { return DBCoalesceName() + "(%s)"; }
  virtual std::string DBRoundTemplate() const { return DBRoundName() + "(%s)"; }
  virtual std::string DBYearFromDateTemplate() const;
  virtual std::string SubStr(const std::string& text, int start, int count) const;
  virtual std::string PrepareFieldForAgregateFunction(const std::string& field, const std::string& second,
                                                      int aggregateKind) const;
  // An expression turning the stored bytes of a field into text; its first child is
  // the field (abstract).
  virtual std::unique_ptr<TExpression> CreateBinDataToTextExpression(const std::string& alias,
                                                                     const TColumnExprTechInfo& info) const;
  virtual TStmtreeConvertorClass SyntaxConvertor() const;
  virtual std::unique_ptr<TPredicateComparison> NullComparison_Blob(
      const dataschema::TQualifiedName& name) const;  // abstract
  virtual std::unique_ptr<TPredicateComparison> NullComparison_Memo(
      const dataschema::TQualifiedName& name) const;  // abstract
  // The null test of a field where the database keeps empty values instead of NULLs:
  // MEMO and BLOB through their hooks, any other type compared with its empty value
  // (NullComparison_Comparison); negated gives the test's negation. A dialect whose
  // outer joins give real NULLs widens it to a group.
  virtual std::unique_ptr<TPredicate> NullComparison_Translate(const dataschema::TQualifiedName& name,
                                                               const std::string& valueType, bool negated) const;
  virtual TStmtreeDBSupport_RelativeDateClass RelativeDateSupport() const;  // abstract

  // --- non-virtual operations ------------------------------------------------------------
  std::string Upper(const std::string& args) const;
  std::string DBCount(const std::string& args) const;
  std::string DBMax(const std::string& args) const;
  std::string DBMin(const std::string& args) const;
  std::string DBSum(const std::string& args) const;
  std::string DBAvg(const std::string& args) const;
  std::string DBCoalesce(const std::string& args) const;
  std::string DBRound(const std::string& args) const;
  std::string DBYearFromDate(const std::string& args) const;
  bool TryReplaceFunctionTagWithNativeFunction(TSqlQuery* query, TExpression* expression, const std::string& name,
                                               const std::string& args) const;
  std::unique_ptr<TPredicate> CodeSupport_ConvertPredicateForCodeComparisonToSimplePredicates(
      TPredicateForCodeComparison* predicate) const;
  std::unique_ptr<TPredicateComparison> NullComparison_Comparison(const dataschema::TQualifiedName& name,
                                                                  const std::string& valueType) const;
  std::string TemplateComparison_PrepareExpr(const std::string& expr, const std::string& templ,
                                             const std::string& valueType) const;
  static std::string TemplateComparison_ZeroDateStr();

 protected:
  // Raises the abstract-method error for a hook this class does not supply.
  [[noreturn]] void Abstract(const char* method) const;
};

// The generic hook class reference.
TStmtreeDBSupportClass StmtreeDBSupportClass();

// Replaces a function tag that makes up the whole text of expression by native SQL of
// the hook class (the relative-date tags through its RelativeDateSupport).
void ReplaceFunctionTagsWithNativeFunctions(TSqlQuery* query, TExpression* expression,
                                            const TStmtreeDBSupport& dbSupport);

// Names of the parameters that carry the workstation's date and time.
extern const char* const kLocalTodayParamName;        // "P_TODAY_BQ593EQE9"
extern const char* const kLocalCurrentTimeParamName;  // "P_CURRTIME_BQ593EQE9"

// Translation of the relative-date tags for a dialect.
class TStmtreeDBSupport_RelativeDate {
 public:
  TStmtreeDBSupport_RelativeDate() = default;
  virtual ~TStmtreeDBSupport_RelativeDate() = default;
  TStmtreeDBSupport_RelativeDate(const TStmtreeDBSupport_RelativeDate&) = delete;
  TStmtreeDBSupport_RelativeDate& operator=(const TStmtreeDBSupport_RelativeDate&) = delete;

  virtual const char* ClassName() const { return "TStmtreeDBSupport_RelativeDate"; }
  // True: today and now travel as parameters holding the workstation's clock instead of
  // the database's own current-date functions. A setting of the dialect (default off).
  virtual bool UseLocalCurrentDate() const { return false; }

  // Native SQL of each tag (all abstract here). args is the tag's argument text; the
  // offset functions get date text, "#ACW19UGBL#" and offset text.
  virtual std::string DBToday() const;
  virtual std::string DBCurrentTime() const;
  virtual std::string DBYearStart(TExpression* expr, const std::string& args) const;
  virtual std::string DBYearEnd(TExpression* expr, const std::string& args) const;
  virtual std::string DBMonthStart(TExpression* expr, const std::string& args) const;
  virtual std::string DBMonthEnd(TExpression* expr, const std::string& args) const;
  virtual std::string DBWeekStart(TExpression* expr, const std::string& args) const;
  virtual std::string DBWeekEnd(TExpression* expr, const std::string& args) const;
  virtual std::string DBQuartStart(TExpression* expr, const std::string& args) const;
  virtual std::string DBQuartEnd(TExpression* expr, const std::string& args) const;
  virtual std::string DBNextDay(TExpression* expr, const std::string& args) const;
  virtual std::string DBOffsetYears(TExpression* expr, const std::string& args) const;
  virtual std::string DBOffsetMonths(TExpression* expr, const std::string& args) const;
  virtual std::string DBOffsetDays(TExpression* expr, const std::string& args) const;
  virtual std::string DBOffsetQuarts(TExpression* expr, const std::string& args) const;
  virtual std::string DBOffsetWeeks(TExpression* expr, const std::string& args) const;

  // True when name is a relative-date tag name (any letter case); the expression's text
  // becomes the native SQL.
  bool TryTranslate(TSqlQuery* query, TExpression* expression, const std::string& name, const std::string& args) const;
  std::string Translate_Today(TSqlQuery* query, TExpression* expression) const;
  std::string Translate_CurrentTime(TSqlQuery* query, TExpression* expression) const;

  // Splits the argument text of an offset tag at "#ACW19UGBL#" into date and offset.
  static void SplitOffsetArgs(const std::string& args, std::string& date, std::string& offset);

 protected:
  [[noreturn]] void Abstract(const char* method) const;
};

}  // namespace stmtree
