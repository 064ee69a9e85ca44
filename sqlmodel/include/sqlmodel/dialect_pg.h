// The "pg" dialect: the SQL this system runs on its PostgreSQL databases (15 or later).
//
// The tables are those of the SQLite databases (dataschema::GeneratePostgresDdl): empty
// values are stored, not NULL; DATE, TIME and DATETIME are timestamp(0) columns written
// as TIMESTAMP 'YYYY-MM-DD HH:MM:SS' literals (a DATE at 00:00:00, a TIME on 1872-01-01);
// CODE is upper-case hex text, Booleans 0/1, bytes bytea. Today and now travel as the
// clock's parameters, as on SQLite. Every table, column and alias name is written in
// double quotes: the database folds unquoted names to lower case, and the tables are made
// with their native names quoted. Sequences are the database's own (nextval('"SEQ_T"')),
// RETURNING is written without INTO (the engine puts the returned values into the INTO
// parameters), WITH ... CYCLE is native (its path column hidden behind a second WITH item),
// MINUS is EXCEPT, hints are dropped. UPPER and LOWER get a Unicode collation, since text
// columns use "C"; REGEXP_LIKE, ADD_MONTHS, TRUNC_DATE, LAST_DAY and DUAL are functions
// the schema creates with Oracle's meanings. What the engine cannot run (procedure calls,
// full text, package functions) is refused, naming the construct.
#pragma once

#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/writer.h"
#include "sqlmodel/writer_dbsupport.h"

namespace stmtree {

extern const char* const kPgDriverId;  // "pg"

// The collation UPPER, LOWER and case-insensitive REGEXP_LIKE use.
extern const char* const kPgUnicodeCollation;  // "C.utf8"

class TPgConvertor : public TStmtreeConvertor {
 public:
  const char* ClassName() const override { return "TPgConvertor"; }
  const TStmtreeDBSupport& GetDBSupport() const override;
  std::string GetHint(TSqlObject* statement) const override { return {}; }
  std::string ConvertTransactionCommand(TSqlTransactionCommand* node) const override;
  std::string ConvertCallStoredProcedure(TCallStoredProcedure* node) const override;
  std::string ConvertPredicateRegExpMatch(TPredicate_RegExpMatch* predicate) const override;
  std::string ConvertUnionItem(TUnionItem* item) const override;
  // WITH RECURSIVE: the database needs the word before an item that reads itself.
  void DoConvertSelectClauses(TSelect* select, TSqlSelectExpression& e) const override;

 protected:
  std::unique_ptr<TStmtreeConvertor> NewInstance() const override;
  std::string ConvertWithItem(TCommonTableExpression* item) const override;
  std::string ConvertCycle(TCommonTableExpression* item) const override;
  bool WritesReturningInto() const override { return false; }
  std::string ExpressionText(TExpression* expr) const override;
  void WriteIdentifier(const std::string& identifier, std::string& out) const override;
  void WriteTableName(const std::string& name, std::string& out) const override;
};

// The storage forms are SQLite's, so parameter values are checked the same way (dates
// bound as their 'YYYY-MM-DD HH:MM:SS' text, Booleans as 0/1).
class TPgDBSupport : public TSqliteDBSupport {
 public:
  const char* ClassName() const override { return "TPgDBSupport"; }
  std::string TemplateComparison_PrepareExpr_Date(const std::string& expr, const std::string& type) const override;
  std::string TemplateComparison_PrepareExpr_Time(const std::string& expr, const std::string& type) const override;
  std::unique_ptr<TPredicateForCodeComparisonTranslator> CodeSupport_GetPredicateForCodeComparisonTranslator()
      const override;
  std::string ExpressionStrForEmptyValue(const std::string& valueType) const override;
  std::string ExpressionStrForValue(TValue* value) const override;
  std::string DBYearFromDateTemplate() const override;
  std::unique_ptr<TExpression> CreateBinDataToTextExpression(const std::string& alias,
                                                             const TColumnExprTechInfo& info) const override;
  TStmtreeConvertorClass SyntaxConvertor() const override;
  TStmtreeDBSupport_RelativeDateClass RelativeDateSupport() const override;
};

class TPgCodeComparisonTranslator : public TPredicateForCodeComparisonTranslator {
 public:
  TStmtreeConvertorClass SyntaxConvertor() const override;
};

TStmtreeConvertorClass PgConvertorClass();
TStmtreeDBSupportClass PgDBSupportClass();

// Registers (true) or removes (false) the writer under "pg"; counted.
void SetupPgDialect(bool install);

}  // namespace stmtree
