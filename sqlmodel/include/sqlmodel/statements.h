// Statements (the roots of query trees) and the clause nodes only statements hold.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sqlmodel/clauses.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/enums.h"
#include "sqlmodel/paramhandlers.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/sources.h"

namespace stmtree {

class TQueryParams;
class TOraFTSMarker;

// The full-text markers of a statement's tree (referenced, not owned). A marker that is
// freed leaves the list; a list that is released lets go of its markers.
struct TSqlQuery_TechInfo {
  TSqlQuery_TechInfo() = default;
  TSqlQuery_TechInfo(const TSqlQuery_TechInfo&) = delete;
  TSqlQuery_TechInfo& operator=(const TSqlQuery_TechInfo&) = delete;
  ~TSqlQuery_TechInfo() { FreeOraFtsMarkers(); }

  void AddOraFtsMarker(TOraFTSMarker* marker);  // nullptr ignored; once per marker
  void AddOraFtsMarkers(const std::vector<TOraFTSMarker*>& markers);
  // Takes over all markers of other, whose list is released.
  void AssignFrom(TSqlQuery_TechInfo& other);
  void FreeOraFtsMarkers();
  void RemoveOraFtsMarker(TOraFTSMarker* marker);
  const std::vector<TOraFTSMarker*>& Markers() const { return markers_; }

 private:
  std::vector<TOraFTSMarker*> markers_;
};

class TSqlQuery : public TSqlObject {
  STMTREE_CLASS()
 public:
  bool TryGetParams(TQueryParams*& params) const;
  TQueryParams* GetParams() const;  // contract failure when absent
  TQueryParams* NewParams();
  void SetParams(std::unique_ptr<TQueryParams>&& params);

  TSqlQuery_TechInfo& TechInfo() { return techInfo_; }
  TParamHandlers& ParamHandlers() { return paramHandlers_; }
  const TParamHandlers& ParamHandlers() const { return paramHandlers_; }

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;

 private:
  TSqlQuery_TechInfo techInfo_;
  TParamHandlers paramHandlers_;
};

class TCTEsContainer;
class TSelectedColumnsContainer;
class TGroupBy;
class TUnionsContainer;
class TCursorSpecification;
class TOrderBy;

// One query block.
class TSelect : public TSqlQuery {
  STMTREE_CLASS()
 public:
  bool get_Distinct() const { return distinct_; }
  void set_Distinct(bool v) { distinct_ = v; }
  bool get_IsRawTableAliases() const { return isRawTableAliases_; }
  void set_IsRawTableAliases(bool v) { isRawTableAliases_ = v; }
  const std::string& get_Hint() const { return hint_; }
  void set_Hint(const std::string& v) { hint_ = v; }

  bool TryGetColumns(TSelectedColumnsContainer*& columns) const;
  TSelectedColumnsContainer* GetColumns() const;
  TSelectedColumnsContainer* NewColumns();
  void SetColumns(std::unique_ptr<TSelectedColumnsContainer>&& columns);
  bool TryGetFrom(TFromContainer*& from) const;
  TFromContainer* GetFrom() const;
  TFromContainer* NewFrom();
  void SetFrom(std::unique_ptr<TFromContainer>&& from);
  bool TryGetGroupBy(TGroupBy*& groupBy) const;
  TGroupBy* GetGroupBy() const;
  TGroupBy* NewGroupBy();
  void SetGroupBy(std::unique_ptr<TGroupBy>&& groupBy);
  bool TryGetUnions(TUnionsContainer*& unions) const;
  TUnionsContainer* GetUnions() const;
  TUnionsContainer* NewUnions();
  void SetUnions(std::unique_ptr<TUnionsContainer>&& unions);
  bool TryGetWhere(TConditions*& where) const;
  TConditions* GetWhere() const;
  TConditions* NewWhere();
  void SetWhere(std::unique_ptr<TConditions>&& where);
  bool TryGetWith(TCTEsContainer*& with) const;
  TCTEsContainer* GetWith() const;
  TCTEsContainer* NewWith();
  void SetWith(std::unique_ptr<TCTEsContainer>&& with);

  // copy true: a TCursorSpecification over a deep copy; copy false: this SELECT leaves
  // its parent (it must have one; a root SELECT moves with the free function below).
  std::unique_ptr<TCursorSpecification> ToCursorSpecification(bool copy);
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;

 private:
  bool distinct_ = false;
  bool isRawTableAliases_ = false;
  std::string hint_;
};

// A SELECT with ORDER BY and a fetch limit: the form in which requests run.
class TCursorSpecification : public TSqlQuery {
  STMTREE_CLASS()
 public:
  std::uint32_t get_FetchFirst() const { return fetchFirst_; }
  void set_FetchFirst(std::uint32_t v) { fetchFirst_ = v; }

  bool TryGetSelect(TSelect*& select) const;
  TSelect* GetSelect() const;
  TSelect* NewSelect();
  void SetSelect(std::unique_ptr<TSelect>&& select);
  bool TryGetOrderBy(TOrderBy*& orderBy) const;
  TOrderBy* GetOrderBy() const;
  TOrderBy* NewOrderBy();
  void SetOrderBy(std::unique_ptr<TOrderBy>&& orderBy);
  bool IsOrdered() const;

  // copy true: a deep copy of the inner SELECT with copies of the parameters. copy false:
  // the inner SELECT with the parameters moved back, and this TCursorSpecification is
  // freed; it must then sit in a parent (a root moves with the free function below).
  std::unique_ptr<TSelect> ToSelect(bool copy);
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;

 private:
  std::uint32_t fetchFirst_ = 0;
};

// The moving forms for root statements.
std::unique_ptr<TCursorSpecification> ToCursorSpecification(std::unique_ptr<TSelect> select);
std::unique_ptr<TSelect> ToSelect(std::unique_ptr<TCursorSpecification> cursor);

class TCallStoredProcedure : public TSqlQuery {
  STMTREE_CLASS()
 public:
  TCallStoredProcedure() = default;
  explicit TCallStoredProcedure(std::string name) : spName_(std::move(name)) {}
  const std::string& get_SPName() const { return spName_; }
  void set_SPName(const std::string& v) { spName_ = v; }
  TTupleExpressions* get_Tuple();  // created when absent
  void set_Tuple(std::unique_ptr<TTupleExpressions>&& tuple);
  TCallStoredProcedure* AddSPArgument(std::unique_ptr<TColumnExpression>&& expr);
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;

 private:
  std::string spName_;
};

class TDMLFieldsAssignments;

// INSERT, UPDATE and DELETE: target table, hint, RETURNING ... INTO.
class TDataChangeSqlQuery : public TSqlQuery {
  STMTREE_CLASS()
 public:
  const std::string& get_Schema() const { return schema_; }
  void set_Schema(const std::string& v) { schema_ = v; }
  const std::string& get_Table() const { return table_; }
  void set_Table(const std::string& v) { table_ = v; }
  const std::string& get_Hint() const { return hint_; }
  void set_Hint(const std::string& v) { hint_ = v; }
  // Each name followed by a line break.
  std::string get_IntoVariables() const;
  // The names of the text split at ",".
  void set_IntoVariables(const std::string& text);
  const std::vector<std::string>& IntoVariablesList() const { return intoVariables_; }
  void SetIntoVariablesList(std::vector<std::string> names) { intoVariables_ = std::move(names); }
  TTupleExpressions* get_Returning();  // Id "RETURNING", created when absent
  TDataChangeSqlQuery* AddReturning(std::unique_ptr<TColumnExpression>&& expr);
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;
  TDMLFieldsAssignments* AssignmentsCreated();

 private:
  std::string schema_;
  std::string table_;
  std::vector<std::string> intoVariables_;
  std::string hint_;
};

class TSqlQueryInsert : public TDataChangeSqlQuery {
  STMTREE_CLASS()
 public:
  TDMLFieldsAssignments* get_Assignments() { return AssignmentsCreated(); }
  TSelect* get_Select() const { return FindFirst<TSelect>(); }
  void set_Select(std::unique_ptr<TSelect>&& select);

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;
};

class TSqlQueryUpdate : public TDataChangeSqlQuery {
  STMTREE_CLASS()
 public:
  TDMLFieldsAssignments* get_Assignments() { return AssignmentsCreated(); }
  bool TryGetWhere(TConditions*& where) const;
  TConditions* GetWhere() const;
  void SetWhere(std::unique_ptr<TConditions>&& where);
  // Adds "field = expression"; both must be given; both are freed on failure.
  TSqlQueryUpdate* Set(std::unique_ptr<TQualifiedField> field, std::unique_ptr<TColumnExpression> expr);

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;
};

class TSqlQueryDelete : public TDataChangeSqlQuery {
  STMTREE_CLASS()
 public:
  bool TryGetWhere(TConditions*& where) const;
  TConditions* GetWhere() const;
  void SetWhere(std::unique_ptr<TConditions>&& where);

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;
};

class TSqlTransactionCommand : public TSqlObject {
  STMTREE_CLASS()
 public:
  TTransactionCommand get_Command() const { return command_; }
  void set_Command(TTransactionCommand v) { command_ = v; }
  const std::string& get_Statement() const { return statement_; }
  void set_Statement(const std::string& v) { statement_ = v; }
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;

 private:
  TTransactionCommand command_ = tcSetTransaction;
  std::string statement_;
};

std::unique_ptr<TSqlTransactionCommand> CreateTransactionCommand(TTransactionCommand command,
                                                                 const std::string& statement);
// The save-point commands need a save-point name.
void CheckTransactionCommand(const TSqlTransactionCommand* command);

}  // namespace stmtree
