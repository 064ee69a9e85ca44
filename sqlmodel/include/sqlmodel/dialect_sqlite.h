// The "sqlite" dialect: the SQL this system runs on its SQLite databases.
//
// Storage forms: DATE, TIME and DATETIME as 'YYYY-MM-DD HH:MM:SS' text (a DATE at
// 00:00:00, a TIME on 1872-01-01), CODE as upper-case hex text without trailing zero
// bytes (at least one byte), Booleans 0/1. Empty values are stored, not NULL. Today and
// now travel as the local-current-date parameters filled from the clock at bind time.
// Set operations and INSERT ... SELECT are written without parentheses (a nested set
// operation becomes a sub-select), hints are dropped, MINUS is EXCEPT; a compound select
// of more terms than SQLite takes is split into nested selects. WITH ... CYCLE is
// emulated with a hidden path column (dialect_sqlite_cycle.cpp). RETURNING is written
// without INTO: TSqliteTreeRunner puts the returned values into the INTO parameters. What
// the engine cannot run (procedure calls, full text, CYCLE ... USING) is refused, naming
// the construct. Expression texts are rewritten where Oracle's spelling differs
// (sequences, package functions, EXTRACT, division that must not cut integers:
// dialect_sqlite_exprtext.h).
#pragma once

#include "sqlmodel/codecmp.h"
#include "sqlmodel/writer.h"
#include "sqlmodel/writer_dbsupport.h"

namespace stmtree {

extern const char* const kSqliteDriverId;  // "sqlite"

// The most SELECTs SQLite takes in one compound select (SQLITE_MAX_COMPOUND_SELECT as
// Debian builds it).
inline constexpr int kSqliteMaxCompoundTerms = 500;

class TSqliteConvertor : public TStmtreeConvertor {
 public:
  const char* ClassName() const override { return "TSqliteConvertor"; }
  const TStmtreeDBSupport& GetDBSupport() const override;
  std::string GetHint(TSqlObject* statement) const override { return {}; }
  std::string ConvertTransactionCommand(TSqlTransactionCommand* node) const override;
  std::string ConvertCallStoredProcedure(TCallStoredProcedure* node) const override;
  // The statement and its RETURNING list, without INTO (SQLite returns the values as rows).
  std::string ConvertQuerySelect(TSelect* select) const override;
  std::string ConvertQueryInsert(TSqlQueryInsert* node) const override;
  std::string ConvertPredicateRegExpMatch(TPredicate_RegExpMatch* predicate) const override;
  std::string ConvertUnionItem(TUnionItem* item) const override;

 protected:
  std::unique_ptr<TStmtreeConvertor> NewInstance() const override;
  std::string ConvertWithItem(TCommonTableExpression* item) const override;
  // RETURNING without INTO: TSqliteTreeRunner puts the returned values into the INTO parameters.
  bool WritesReturningInto() const override { return false; }
  // Oracle tokens, EXTRACT and division rewritten (dialect_sqlite_exprtext.h).
  std::string ExpressionText(TExpression* expr) const override;
};

class TSqliteDBSupport : public TStmtreeDBSupport {
 public:
  const char* ClassName() const override { return "TSqliteDBSupport"; }
  std::string TemplateComparison_PrepareExpr_Date(const std::string& expr, const std::string& type) const override;
  std::string TemplateComparison_PrepareExpr_Time(const std::string& expr, const std::string& type) const override;
  std::string TemplateComparison_PrepareExpr_Byte(const std::string& expr, const std::string& type) const override;
  std::string TemplateComparison_PrepareExpr_Boolean(const std::string& expr, const std::string& type) const override;
  std::string TemplateComparison_PrepareExpr_Float(const std::string& expr, const std::string& type) const override;
  std::string TemplateComparison_PrepareExpr_Code(const std::string& expr, const std::string& type) const override;
  std::string TemplateComparison_PrepareExpr_Other(const std::string& expr, const std::string& type) const override;
  std::unique_ptr<TPredicateForCodeComparisonTranslator> CodeSupport_GetPredicateForCodeComparisonTranslator()
      const override;
  // Values in their storage form: dates and codes as text, Booleans as 0/1.
  core::Variant CheckValue(const core::Variant& value, const std::string& valueType) const override;
  std::string CheckValueTypeForParam(const std::string& valueType) const override;
  // "SEQ_" + the table name (the engine's nextval('SEQ_...')).
  std::string SequenceNameForTable(const std::string& table) const override;
  std::string ExpressionStrForEmptyValue(const std::string& valueType) const override;
  std::string ExpressionStrForValue(TValue* value) const override;
  std::string DBYearFromDateTemplate() const override;
  std::unique_ptr<TExpression> CreateBinDataToTextExpression(const std::string& alias,
                                                             const TColumnExprTechInfo& info) const override;
  TStmtreeConvertorClass SyntaxConvertor() const override;
  std::unique_ptr<TPredicateComparison> NullComparison_Blob(const dataschema::TQualifiedName& name) const override;
  std::unique_ptr<TPredicateComparison> NullComparison_Memo(const dataschema::TQualifiedName& name) const override;
  // Besides the empty value, a column of a row an outer join did not find is NULL:
  // (col = E OR col IS NULL), negated (col <> E AND NOT(col IS NULL)). MEMO and BLOB keep
  // their hooks, which read NULL already.
  std::unique_ptr<TPredicate> NullComparison_Translate(const dataschema::TQualifiedName& name,
                                                       const std::string& valueType, bool negated) const override;
  TStmtreeDBSupport_RelativeDateClass RelativeDateSupport() const override;
};

class TSqliteCodeComparisonTranslator : public TPredicateForCodeComparisonTranslator {
 public:
  TStmtreeConvertorClass SyntaxConvertor() const override;
};

TStmtreeConvertorClass SqliteConvertorClass();
TStmtreeDBSupportClass SqliteDBSupportClass();

// Registers (true) or removes (false) the writer under "sqlite"; counted, so two
// installs need two removals.
void SetupSqliteDialect(bool install);

}  // namespace stmtree
