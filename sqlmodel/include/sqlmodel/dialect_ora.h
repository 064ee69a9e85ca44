// The "ora" dialect: SQL for Oracle 12c or later.
//
// FROM DUAL when a SELECT has no FROM; hints as /*+ ... */; FETCH FIRST n ROWS ONLY;
// REGEXP_LIKE; savepoints; procedure calls as BEGIN p(...); END;. Literals: dates as
// TO_DATE('YYYY-MM-DD HH24:MI:SS','YYYY-MM-DD HH24:MI:SS'), codes as HEXTORAW('..')
// (trailing zero bytes dropped, at least one byte), BOOLEAN and BYTE as RAW(1)
// (HEXTORAW('01')). Relative dates with TRUNC, ADD_MONTHS and LAST_DAY (an end of a
// period is its last day). Full text with Oracle Text's CONTAINS and SCORE. Sequences:
// "SEQ_" followed by the table name. Oracle's quoted names cannot hold a double quote: a
// name holding one is refused.
#pragma once

#include "sqlmodel/codecmp.h"
#include "sqlmodel/writer.h"
#include "sqlmodel/writer_dbsupport.h"

namespace stmtree {

extern const char* const kOraDriverId;  // "ora"

class TOraConvertor : public TStmtreeConvertor {
 public:
  const char* ClassName() const override { return "TOraConvertor"; }
  const TStmtreeDBSupport& GetDBSupport() const override;
  void CheckFillingFromClause(std::string& fromText) const override;
  std::string GetHint(TSqlObject* statement) const override;
  std::string ConvertTransactionCommand(TSqlTransactionCommand* node) const override;
  std::string ConvertCallStoredProcedure(TCallStoredProcedure* node) const override;
  std::string ConvertCursorSpecification(TCursorSpecification* cursor) const override;
  std::string ConvertPredicateRegExpMatch(TPredicate_RegExpMatch* predicate) const override;

 protected:
  std::unique_ptr<TStmtreeConvertor> NewInstance() const override;
  void WriteIdentifier(const std::string& identifier, std::string& out) const override;
  void WriteTableName(const std::string& name, std::string& out) const override;
};

class TOraDBSupport : public TStmtreeDBSupport {
 public:
  const char* ClassName() const override { return "TOraDBSupport"; }
  std::string TemplateComparison_PrepareExpr_Date(const std::string& expr, const std::string& type) const override;
  std::string TemplateComparison_PrepareExpr_Time(const std::string& expr, const std::string& type) const override;
  std::string TemplateComparison_PrepareExpr_Byte(const std::string& expr, const std::string& type) const override;
  std::string TemplateComparison_PrepareExpr_Boolean(const std::string& expr, const std::string& type) const override;
  std::string TemplateComparison_PrepareExpr_Float(const std::string& expr, const std::string& type) const override;
  std::string TemplateComparison_PrepareExpr_Code(const std::string& expr, const std::string& type) const override;
  std::string TemplateComparison_PrepareExpr_Other(const std::string& expr, const std::string& type) const override;
  std::unique_ptr<TPredicateForCodeComparisonTranslator> CodeSupport_GetPredicateForCodeComparisonTranslator()
      const override;
  std::string SequenceNameForTable(const std::string& table) const override;
  std::unique_ptr<TPredicate> CreateFTSExpression(dataschema::TFullTextEngine engine,
                                                  TPredicateFullTextSearch* predicate,
                                                  TQueryParams* params) const override;
  std::unique_ptr<TExpression> CreateFTSRangeExpression(dataschema::TFullTextEngine engine, int label) const override;
  std::string ExpressionStrForEmptyValue(const std::string& valueType) const override;
  std::string ExpressionStrForValue(TValue* value) const override;
  std::string DBYearFromDateTemplate() const override;
  std::unique_ptr<TExpression> CreateBinDataToTextExpression(const std::string& alias,
                                                             const TColumnExprTechInfo& info) const override;
  TStmtreeConvertorClass SyntaxConvertor() const override;
  std::unique_ptr<TPredicateComparison> NullComparison_Blob(const dataschema::TQualifiedName& name) const override;
  std::unique_ptr<TPredicateComparison> NullComparison_Memo(const dataschema::TQualifiedName& name) const override;
  TStmtreeDBSupport_RelativeDateClass RelativeDateSupport() const override;
};

// Code comparisons on RAW columns: byte length for the level, HEXTORAW for the bound.
class TOraCodeComparisonTranslator : public TPredicateForCodeComparisonTranslator {
 public:
  std::unique_ptr<TExpression> CodeLevelExpression(const TColumnExpression& field) const override;
  std::string MaxCodeStr(int bytes) const override;
  TStmtreeConvertorClass SyntaxConvertor() const override;
};

TStmtreeConvertorClass OraConvertorClass();
TStmtreeDBSupportClass OraDBSupportClass();

// Registers (true) or removes (false) the writer under "ora"; counted.
void SetupOraDialect(bool install);

}  // namespace stmtree
