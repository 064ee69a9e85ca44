// Clause nodes held by statements: select list, GROUP BY/HAVING, ORDER BY, set
// operations, the WITH list with its CYCLE clause, and field assignments.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sqlmodel/columns.h"
#include "sqlmodel/enums.h"
#include "sqlmodel/predicates.h"

namespace stmtree {

// Stays incomplete in this header, so the accessors for it are defined out of line, unlike
// get_ColExpr, which can search for its child inline.
class TSelect;
class TSelectedColumn;

// The select list. The columns are child nodes, so their order among the children is the order
// that the enumerator follows.
class TSelectedColumnsContainer : public TSqlObject {
  STMTREE_CLASS()
 public:
  TSelectedColumn* get_Columns(int index) const;
  // Case-insensitive; false for an empty alias.
  bool TryGetColumnByAlias(const std::string& alias, TSelectedColumn*& column) const;
  bool IsExistsColumn(const std::string& alias) const;
  TSelectedColumn* GetColumnByAlias(const std::string& alias) const;
  TSelectedColumnsContainer* AddColumn(std::unique_ptr<TSelectedColumn>&& column);
  // Takes the expression by value, so the caller's pointer is empty after the call whatever the
  // outcome. The overload above takes an rvalue reference, which by itself moves nothing until the
  // body does so.
  TSelectedColumnsContainer* AddColumn(std::unique_ptr<TColumnExpression> expr, const std::string& alias);
  TSqlObjectTypedEnumerator<TSelectedColumn> GetEnumerator() const {
    return TSqlObjectTypedEnumerator<TSelectedColumn>(this);
  }

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
};
using TSelectedColumnsContainerEnumerator = TSqlObjectTypedEnumerator<TSelectedColumn>;

// The alias is a plain property, while the expression is a child node. Classes in this header that
// have fields of their own override both DoCollectProperties and DoCopyPropertiesToClone; a new
// field has to be added to both to be listed and cloned.
class TSelectedColumn : public TSqlObject {
  STMTREE_CLASS()
 public:
  TSelectedColumn() = default;
  explicit TSelectedColumn(std::string alias) : alias_(std::move(alias)) {}
  const std::string& get_Alias() const { return alias_; }
  void set_Alias(const std::string& v) { alias_ = v; }
  // Looks the child up by class, not by Id, so a second expression under the same column would not
  // be reached this way.
  TColumnExpression* get_ColExpr() const { return FindFirst<TColumnExpression>(); }
  void set_ColExpr(std::unique_ptr<TColumnExpression>&& expr);
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  // A second check besides the class check. Lists such as TOrderBy and TUnionsContainer do not
  // override it.
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;

 private:
  std::string alias_;
};

// Holds two different kinds of children, the tuple of grouping expressions and the HAVING
// conditions, so the group expressions sit one level deeper than the items of the other lists
// here.
class TGroupBy : public TSqlObject {
  STMTREE_CLASS()
 public:
  // Not const, because a mere read may add an empty tuple to the tree. Code that must leave the
  // tree unchanged cannot use it to test for grouping expressions.
  TTupleExpressions* get_TupleItems();  // created when absent
  TGroupBy* AddGroup(std::unique_ptr<TColumnExpression>&& expr);
  // Const, and reports a missing HAVING through its result, so it suits callers that must not
  // create one.
  bool TryGetHaving(TConditions*& having) const;
  TConditions* GetHaving() const;
  TConditions* NewHaving();
  void SetHaving(std::unique_ptr<TConditions>&& having);

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;
};

// One sort key: the expression is a child, while the direction and the NULL placement are
// properties that travel with it.
class TOrderByItem : public TSqlObject {
  STMTREE_CLASS()
 public:
  TOrderByItem() = default;
  TOrderByItem(TOrderDirection direction, TOrder_NullOrdering nulls) : direction_(direction), nullOrdering_(nulls) {}
  TOrderDirection get_Direction() const { return direction_; }
  void set_Direction(TOrderDirection v) { direction_ = v; }
  TOrder_NullOrdering get_NullOrdering() const { return nullOrdering_; }
  void set_NullOrdering(TOrder_NullOrdering v) { nullOrdering_ = v; }
  TColumnExpression* get_Expr() const { return FindFirst<TColumnExpression>(); }
  void set_Expr(std::unique_ptr<TColumnExpression>&& expr);
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;

 private:
  // A default-made item is ascending and carries noNone until the setters are called.
  TOrderDirection direction_ = odAsc;
  TOrder_NullOrdering nullOrdering_ = noNone;
};

class TOrderBy : public TSqlObject {
  STMTREE_CLASS()
 public:
  // Creates an item with the expression (nullptr: nothing); first moves it to the front.
  TOrderBy* AddOrder(std::unique_ptr<TColumnExpression> expr, TOrderDirection direction, TOrder_NullOrdering nulls,
                     bool first);
  // With first set, repeated calls reverse the order: adding A and then B to an empty list gives
  // B, A. To put several items in front in their own order, add the last one first.
  TOrderBy* AddOrder(std::unique_ptr<TOrderByItem>&& item, bool first);
  TSqlObjectTypedEnumerator<TOrderByItem> GetEnumerator() const {
    return TSqlObjectTypedEnumerator<TOrderByItem>(this);
  }

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
};
using TOrderByEnumerator = TSqlObjectTypedEnumerator<TOrderByItem>;

// Keeps the set operation next to the select it brings in, so items of one container can use
// different operations.
class TUnionItem : public TSqlObject {
  STMTREE_CLASS()
 public:
  TUnionItem() = default;
  explicit TUnionItem(TUnionType type) : unionType_(type) {}
  TUnionType get_UnionType() const { return unionType_; }
  void set_UnionType(TUnionType v) { unionType_ = v; }
  TSelect* get_Select() const;
  void set_Select(std::unique_ptr<TSelect>&& select);
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;

 private:
  // An item made without a type is UNION ALL, which keeps duplicates: 1 combined with 1 gives two
  // rows. Code that needs them removed must set the type.
  TUnionType unionType_ = utUnionAll;
};

class TUnionsContainer : public TSqlObject {
  STMTREE_CLASS()
 public:
  TUnionsContainer* Add(std::unique_ptr<TUnionItem>&& item);
  // Returns the item, while the overload above returns the container, so a chain of calls
  // continues on a different object depending on which one was used.
  TUnionItem* Add(std::unique_ptr<TSelect> select, TUnionType type);
  TSqlObjectTypedEnumerator<TUnionItem> GetEnumerator() const { return TSqlObjectTypedEnumerator<TUnionItem>(this); }

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
};
using TUnionsContainerEnumerator = TSqlObjectTypedEnumerator<TUnionItem>;

// Keeps its parts as text, not as child nodes. For CYCLE id SET mark TO 1 DEFAULT 0 USING path the
// calls are SetColumns({"id"}), Set("mark"), To("1"), Default("0") and Using("path").
class TCTECycleClause : public TSqlObject {
  STMTREE_CLASS()
 public:
  const std::vector<std::string>& get_Columns() const { return columns_; }
  void set_Columns(const std::vector<std::string>& v) { columns_ = v; }
  // The pointer returned for chaining does not own the node. Keep the unique_ptr in a variable
  // first: a chain started on a temporary one leaves the result dangling.
  TCTECycleClause* SetColumns(const std::vector<std::string>& v) {
    columns_ = v;
    return this;
  }
  const std::string& get_MarkerCycleColumn() const { return markerCycleColumn_; }
  const std::string& get_MarkerCycleValue() const { return markerCycleValue_; }
  const std::string& get_MarkerCycleValueDefault() const { return markerCycleValueDefault_; }
  const std::string& get_ColumnPath() const { return columnPath_; }
  // The setters trim; the chaining forms store the text as given.
  void set_MarkerCycleColumn(const std::string& v);
  void set_MarkerCycleValue(const std::string& v);
  void set_MarkerCycleValueDefault(const std::string& v);
  void set_ColumnPath(const std::string& v);
  TCTECycleClause* Set(const std::string& v) {
    markerCycleColumn_ = v;
    return this;
  }
  TCTECycleClause* To(const std::string& v) {
    markerCycleValue_ = v;
    return this;
  }
  TCTECycleClause* Default(const std::string& v) {
    markerCycleValueDefault_ = v;
    return this;
  }
  TCTECycleClause* Using(const std::string& v) {
    columnPath_ = v;
    return this;
  }
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;

 private:
  std::vector<std::string> columns_;
  std::string markerCycleColumn_, markerCycleValue_, markerCycleValueDefault_, columnPath_;
};

// One named query of the WITH list. The name and the column list are properties; the select and
// the optional cycle clause are children.
class TCommonTableExpression : public TSqlObject {
  STMTREE_CLASS()
 public:
  const std::string& get_Alias() const { return alias_; }
  void set_Alias(const std::string& v) { alias_ = v; }
  TCommonTableExpression* SetAlias(const std::string& v) {
    alias_ = v;
    return this;
  }
  const std::vector<std::string>& get_Columns() const { return columns_; }
  void set_Columns(const std::vector<std::string>& v) { columns_ = v; }
  TCommonTableExpression* SetColumns(const std::vector<std::string>& v) {
    columns_ = v;
    return this;
  }
  // An exact match, unlike TCTEsContainer::TryFindCTE: with the column "id" listed, "ID" is not
  // found here, although a CTE named "id" is found there as "ID".
  bool IsContainsColumn(const std::string& name) const;  // exact
  TSelect* get_Select() const;                           // contract failure when absent
  void set_Select(std::unique_ptr<TSelect>&& select);
  // The class is enough to find this child, because the select beside it is of another class.
  TCTECycleClause* get_Cycle() const { return FindFirst<TCTECycleClause>(); }
  void set_Cycle(std::unique_ptr<TCTECycleClause>&& cycle);
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;

 private:
  std::string alias_;
  // Empty until set, so a CTE can stand without a column list.
  std::vector<std::string> columns_;
};

class TCTEsContainer : public TSqlObject {
  STMTREE_CLASS()
 public:
  // Case-insensitive.
  bool TryFindCTE(const std::string& name, TCommonTableExpression*& item) const;
  TSqlObjectTypedEnumerator<TCommonTableExpression> GetEnumerator() const {
    return TSqlObjectTypedEnumerator<TCommonTableExpression>(this);
  }

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
};
using TCTEsContainerEnumerator = TSqlObjectTypedEnumerator<TCommonTableExpression>;

// One "field = expression" pair. Both sides are column expressions, so a lookup by class could
// return either, and the Id decides: in a = b, a has the Id "FIELD" and b has "EXPR".
class TDMLFieldAssignment : public TSqlObject {
  STMTREE_CLASS()
 public:
  TColumnExpression* get_Field() const;  // Id "FIELD"
  TColumnExpression* get_Expr() const;   // Id "EXPR"
  void set_Field(std::unique_ptr<TColumnExpression>&& field);
  void set_Expr(std::unique_ptr<TColumnExpression>&& expr);

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
};

// The assignments are children, and the enumerator gives them in child order.
class TDMLFieldsAssignments : public TSqlObject {
  STMTREE_CLASS()
 public:
  TSqlObjectTypedEnumerator<TDMLFieldAssignment> GetEnumerator() const {
    return TSqlObjectTypedEnumerator<TDMLFieldAssignment>(this);
  }

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
};
using TDMLFieldsAssignmentsEnumerator = TSqlObjectTypedEnumerator<TDMLFieldAssignment>;

}  // namespace stmtree
