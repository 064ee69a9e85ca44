// The SQL text writer: turns a distilled query tree into one SQL statement text.
//
// A writer class is used through its class reference (TStmtreeConvertorClass): a
// shared, stateless prototype registered under a driver id. Convert makes a fresh
// writer object for one writing, so the debug switch and the unnamed-parameter switch
// belong to that call only (two threads may write at the same time). Every operation is
// virtual: a dialect writer derives from TStmtreeConvertor, overrides what differs and
// answers its own NewInstance and GetDBSupport. The parts of a clause (columns, names,
// values, conditions, FROM items) are appended to one text by their Write operations,
// which a dialect overrides; their Convert forms only give one part's text alone.
#pragma once

#include <memory>
#include <utility>
#include <string>

namespace stmtree {

class TSqlObject;
class TSqlQuery;
class TSelect;
class TCursorSpecification;
class TCallStoredProcedure;
class TDataChangeSqlQuery;
class TSqlQueryDelete;
class TSqlQueryInsert;
class TSqlQueryUpdate;
class TSqlTransactionCommand;
class TSelectedColumnsContainer;
class TSelectedColumn;
class TColumnExpression;
class TQualifiedField;
class TParameter;
class TValue;
class TScalar;
class TExpression;
class TCase;
class TFromContainer;
class TFromClauseItem;
class TTableExpression;
class TPredicate;
class TConditions;
class TPredicateComparison;
class TPredicateBetween;
class TPredicateLike;
class TPredicate_RegExpMatch;
class TPredicateIsNull;
class TPredicateIn;
class TPredicateInTuple;
class TPredicateInQuery;
class TPredicateExists;
class TGroupBy;
class TOrderByItem;
class TOrderBy;
class TUnionItem;
class TUnionsContainer;
class TCTEsContainer;
class TCommonTableExpression;
class TStmtreeDBSupport;

// The clause texts of one SELECT while it is being written.
struct TSqlSelectExpression {
  std::string With;
  std::string Columns;
  std::string From;
  std::string Where;
  std::string GroupBy;
  std::string Reserved;   // free for a dialect writer; the generic one leaves it empty
  int ReservedValue = 0;  // likewise
  std::string Unions;

  // With + "SELECT " + hint + "DISTINCT " + columns + FROM + WHERE + GROUP BY + unions.
  std::string AsString(bool distinct, const std::string& hint) const;
};

// Switches of one writing.
struct TConvertOptions {
  bool Debug = false;              // non-executable nodes give readable text instead of errors
  bool UnnamedParameters = false;  // parameter references written "?" instead of ":name"
};

class TStmtreeConvertor;
// A writer class reference: the dialect's shared prototype.
using TStmtreeConvertorClass = const TStmtreeConvertor*;

class TStmtreeConvertor {
 public:
  TStmtreeConvertor() = default;
  virtual ~TStmtreeConvertor() = default;
  TStmtreeConvertor(const TStmtreeConvertor&) = delete;
  TStmtreeConvertor& operator=(const TStmtreeConvertor&) = delete;

  virtual const char* ClassName() const { return "TStmtreeConvertor"; }

  // The entry of every writing: the empty text for nullptr; otherwise DoConvert on a
  // fresh writer of this class with the given switches.
  std::string Convert(TSqlObject* node, bool debug) const;
  std::string Convert(TSqlObject* node, const TConvertOptions& options) const;

  const TConvertOptions& Options() const { return options_; }
  bool IsDebug() const { return options_.Debug; }

  // --- class-virtual operations ------------------------------------------------------
  virtual void CheckFillingFromClause(std::string& fromText) const {}
  virtual std::string GetHint(TSqlObject* statement) const;
  virtual std::string ConvertTransactionCommand(TSqlTransactionCommand* node) const;  // abstract
  virtual std::string ConvertCallStoredProcedure(TCallStoredProcedure* node) const;   // abstract
  virtual std::string ConvertQueryDataModify(TDataChangeSqlQuery* node) const;
  virtual std::string ConvertQueryDelete(TSqlQueryDelete* node) const;
  virtual std::string ConvertQueryInsert(TSqlQueryInsert* node) const;
  virtual std::string ConvertQueryUpdate(TSqlQueryUpdate* node) const;
  virtual void DoConvertSelectClauses(TSelect* select, TSqlSelectExpression& e) const;
  // The clauses of one SELECT without its set operations (e.Unions left empty), for a
  // dialect that joins the set operations itself.
  void ConvertSelectClausesWithoutUnions(TSelect* select, TSqlSelectExpression& e) const;
  virtual std::string ConvertQuerySelect(TSelect* select) const;
  virtual std::string ConvertCursorSpecification(TCursorSpecification* cursor) const;
  virtual void ConvertColumns(TSelectedColumnsContainer* columns, TSqlSelectExpression& e) const;
  // A Write operation appends its part to out.
  virtual void WriteColumn(TSelectedColumn* column, std::string& out) const;
  virtual void WriteColumnExpression(TColumnExpression* expr, std::string& out) const;
  virtual void WriteQualifiedField(TQualifiedField* field, std::string& out) const;
  virtual void WriteParameter(TParameter* param, std::string& out) const;
  virtual void WriteValue(TValue* value, std::string& out) const;
  virtual void WriteScalar(TScalar* scalar, std::string& out) const;
  virtual void ConvertFromContainer(TFromContainer* from, TSqlSelectExpression& e) const;
  virtual void WriteFromClauseItem(TFromClauseItem* item, TSqlSelectExpression& e, std::string& out) const;
  virtual void WriteTableExpression(TTableExpression* expr, std::string& out) const;
  virtual void WriteConditions(TPredicate* predicate, TSqlSelectExpression& e, bool brackets,
                               std::string& out) const;
  virtual void WriteConditionsContainer(TConditions* conditions, TSqlSelectExpression& e, std::string& out) const;
  virtual void WritePredicate(TPredicate* predicate, TSqlSelectExpression& e, std::string& out) const;
  virtual void WritePredicateComparison(TPredicateComparison* predicate, TSqlSelectExpression& e,
                                        std::string& out) const;
  virtual void WritePredicateBetween(TPredicateBetween* predicate, std::string& out) const;
  virtual void WritePredicateLike(TPredicateLike* predicate, std::string& out) const;
  virtual std::string ConvertPredicateRegExpMatch(TPredicate_RegExpMatch* predicate) const;  // abstract
  virtual void WritePredicateIsNull(TPredicateIsNull* predicate, std::string& out) const;
  virtual void WritePredicateIn(TPredicateIn* predicate, std::string& out) const;
  virtual void WritePredicateInTuple(TPredicateInTuple* predicate, std::string& out) const;
  virtual void WritePredicateInQuery(TPredicateInQuery* predicate, std::string& out) const;
  virtual void WritePredicateExists(TPredicateExists* predicate, std::string& out) const;
  virtual std::string ConvertGroupBy(TGroupBy* groupBy) const;
  virtual void WriteOrderByItem(TOrderByItem* item, std::string& out) const;
  virtual std::string ConvertOrderBy(TOrderBy* orderBy) const;
  virtual bool IsJoin(TFromClauseItem* item) const;
  virtual void ConvertWhere(TConditions* where, TSqlSelectExpression& e) const;
  virtual std::string ConvertUnionItem(TUnionItem* item) const;
  virtual std::string DoConvert(TSqlObject* node) const;
  virtual const TStmtreeDBSupport& GetDBSupport() const;
  virtual std::string StdNameToNativeName(const std::string& name) const { return name; }
  virtual void WriteExpression(TExpression* expr, std::string& out) const;

  // One part's text alone, through its Write operation (so a dialect's override holds).
  std::string ConvertColumn(TSelectedColumn* column) const { return TextOf<&TStmtreeConvertor::WriteColumn>(column); }
  std::string ConvertColumnExpression(TColumnExpression* expr) const {
    return TextOf<&TStmtreeConvertor::WriteColumnExpression>(expr);
  }
  std::string ConvertQualifiedField(TQualifiedField* field) const {
    return TextOf<&TStmtreeConvertor::WriteQualifiedField>(field);
  }
  std::string ConvertParameter(TParameter* param) const { return TextOf<&TStmtreeConvertor::WriteParameter>(param); }
  std::string ConvertValue(TValue* value) const { return TextOf<&TStmtreeConvertor::WriteValue>(value); }
  std::string ConvertScalar(TScalar* scalar) const { return TextOf<&TStmtreeConvertor::WriteScalar>(scalar); }
  std::string ConvertFromClauseItem(TFromClauseItem* item, TSqlSelectExpression& e) const {
    return TextOf<&TStmtreeConvertor::WriteFromClauseItem>(item, e);
  }
  std::string ConvertTableExpression(TTableExpression* expr) const {
    return TextOf<&TStmtreeConvertor::WriteTableExpression>(expr);
  }
  std::string ConvertConditions(TPredicate* predicate, TSqlSelectExpression& e, bool brackets) const {
    return TextOf<&TStmtreeConvertor::WriteConditions>(predicate, e, brackets);
  }
  std::string ConvertConditionsContainer(TConditions* conditions, TSqlSelectExpression& e) const {
    return TextOf<&TStmtreeConvertor::WriteConditionsContainer>(conditions, e);
  }
  std::string ConvertPredicate(TPredicate* predicate, TSqlSelectExpression& e) const {
    return TextOf<&TStmtreeConvertor::WritePredicate>(predicate, e);
  }
  std::string ConvertPredicateComparison(TPredicateComparison* predicate, TSqlSelectExpression& e) const {
    return TextOf<&TStmtreeConvertor::WritePredicateComparison>(predicate, e);
  }
  std::string ConvertPredicateBetween(TPredicateBetween* predicate) const {
    return TextOf<&TStmtreeConvertor::WritePredicateBetween>(predicate);
  }
  std::string ConvertPredicateLike(TPredicateLike* predicate) const {
    return TextOf<&TStmtreeConvertor::WritePredicateLike>(predicate);
  }
  std::string ConvertPredicateIsNull(TPredicateIsNull* predicate) const {
    return TextOf<&TStmtreeConvertor::WritePredicateIsNull>(predicate);
  }
  std::string ConvertPredicateIn(TPredicateIn* predicate) const {
    return TextOf<&TStmtreeConvertor::WritePredicateIn>(predicate);
  }
  std::string ConvertPredicateInTuple(TPredicateInTuple* predicate) const {
    return TextOf<&TStmtreeConvertor::WritePredicateInTuple>(predicate);
  }
  std::string ConvertPredicateInQuery(TPredicateInQuery* predicate) const {
    return TextOf<&TStmtreeConvertor::WritePredicateInQuery>(predicate);
  }
  std::string ConvertPredicateExists(TPredicateExists* predicate) const {
    return TextOf<&TStmtreeConvertor::WritePredicateExists>(predicate);
  }
  std::string ConvertOrderByItem(TOrderByItem* item) const {
    return TextOf<&TStmtreeConvertor::WriteOrderByItem>(item);
  }
  std::string ConvertExpression(TExpression* expr) const { return TextOf<&TStmtreeConvertor::WriteExpression>(expr); }

  // --- non-virtual operations ------------------------------------------------------------
  std::string ConvertCase(TCase* node) const;
  // Conditions from a fresh clause record, without brackets.
  std::string ConvertConditions(TPredicate* predicate) const;
  std::string ConvertWith(TCTEsContainer* with) const;
  std::string ConvertUnions(TUnionsContainer* unions) const;
  // The target table of INSERT, UPDATE or DELETE as written. Its text is a table name
  // with an optional "schema." part (a part in double quotes may hold points); each part
  // goes through QuoteTableName, and a name of more parts is refused.
  std::string ConvertDataChangeTable(TDataChangeSqlQuery* node) const;

 protected:
  // The virtual constructor of a writer of this class (one per writing).
  virtual std::unique_ptr<TStmtreeConvertor> NewInstance() const;
  // One WITH item: name(columns) AS (select) followed by its CYCLE text.
  virtual std::string ConvertWithItem(TCommonTableExpression* item) const;
  // The CYCLE clause text of a WITH item ("" without one).
  virtual std::string ConvertCycle(TCommonTableExpression* item) const;
  // Whether RETURNING is followed by its INTO list (false where the runner, not the SQL,
  // puts the returned values into the INTO parameters).
  virtual bool WritesReturningInto() const { return true; }
  // The text of an expression node before its argument places are filled: the node's
  // own text; a dialect rewrites there what its database spells differently.
  virtual std::string ExpressionText(TExpression* expr) const;
  // An alias, field name or column name as written: a name already in its quoted form as
  // it stands, any other unchanged or in double quotes (DoubleQuoteIdentifierIfNeed, an
  // embedded " doubled).
  std::string QuoteIdentifier(const std::string& identifier) const {
    std::string out;
    WriteIdentifier(identifier, out);
    return out;
  }
  virtual void WriteIdentifier(const std::string& identifier, std::string& out) const;
  // A table (or schema) name as written: a plain identifier as it stands, any other name
  // in double quotes with an embedded " doubled; NUL and text that is not UTF-8, which no
  // quoting keeps whole, are refused.
  std::string QuoteTableName(const std::string& name) const {
    std::string out;
    WriteTableName(name, out);
    return out;
  }
  virtual void WriteTableName(const std::string& name, std::string& out) const;

 private:
  template <auto Write, class... TArgs>
  std::string TextOf(TArgs&&... args) const {
    std::string out;
    (this->*Write)(std::forward<TArgs>(args)..., out);
    return out;
  }

  TConvertOptions options_;
};

// The generic writer's class reference.
TStmtreeConvertorClass StmtreeConvertorClass();

// Readable, non-executable text of nodes the writer cannot write (debug mode only).
class TStmtreeDebugConvertor {
 public:
  static std::string Convert(TSqlObject* node, const TStmtreeConvertor& writer);
  static std::string ConvertExpr(const std::string& text, const TStmtreeConvertor& writer);
  static std::string ConvertFTS(TSqlObject* predicate, const TStmtreeConvertor& writer);
  static std::string ConvertPredicateForCodeComparison(TSqlObject* predicate, const TStmtreeConvertor& writer);
  static std::string ConvertQualifiedField(TQualifiedField* field, const TStmtreeConvertor& writer);
  static std::string ConvertValueRecId(TValue* value, const TStmtreeConvertor& writer);
};

// --- safe forms shared by the dialects -----------------------------------------------------

// Refuses (EStmtree) a name that is not an identifier: Unicode letters, digits, "_", "$",
// "#", starting with a letter or "_", with an optional "schema." part. what names the
// kind of name for the message. Returns the name.
const std::string& CheckSqlIdentifier(const std::string& name, const char* what);
// A column name: CheckSqlIdentifier without a "schema." part.
const std::string& CheckColumnIdentifier(const std::string& name, const char* what);
// A CYCLE marker value as a literal: a number, or a closed string literal, as it stands;
// any other text becomes a string literal, so a value can never end the clause early.
std::string CycleValueLiteral(const std::string& value);
// A string literal: enclosed in single quotes with embedded ones doubled; refuses NUL and
// text that is not UTF-8.
std::string QuoteSqlString(const std::string& text);
// Refuses (EStmtree) a LIKE escape that is not exactly one character.
void CheckLikeEscape(const std::string& escape);
// The optimizer hint of a statement (a DML statement's own, otherwise its request's); ""
// without one. Refuses (EStmtree) a hint containing "*/", which would end its comment.
std::string CheckedStatementHint(TSqlObject* statement);

}  // namespace stmtree
