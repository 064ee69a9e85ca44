// The fluent query builders: reference-counted interfaces that collect the parts of a
// statement and create its node tree in Build.
//
//   auto cursor = Cursor()
//       ->SetSelect(QuerySelect()
//                       ->Column(QName("a", "X"), "")
//                       ->From("T1", "a")
//                       ->Where(Compare("a.Z", coEqual, Parameter("p"))))
//       ->OrderBy(OrderItem("a.X", odAsc));
//   std::unique_ptr<TSqlObject> tree = cursor->Build();
//
// Every builder is held by std::shared_ptr; a method that configures a builder returns a
// new reference to the same builder so that calls chain. Querying another interface of a
// builder is std::dynamic_pointer_cast. No node exists before Build; each Build makes a
// new tree that the caller owns. An absent (null) item given to an appending method is
// skipped. Misuse is a contract failure (core::EContractFailed) with the messages below.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/variant.h"
#include "sqlmodel/enums.h"

namespace dataschema {
class TCodeValue;
class TFieldValue;
class IField;
class IFieldSource;
}  // namespace dataschema

namespace stmtree {

class TSqlObject;
class TSelect;

// A child builder produced a node of another class than the one its parent needs.
class EInvalidCast : public core::EWException {
 public:
  explicit EInvalidCast(const std::string& message) : core::EWException(message) {}
  const char* ClassName() const override { return "EInvalidCast"; }
};

// The root of every builder interface; gives the shared reference of a builder.
class IInterface : public std::enable_shared_from_this<IInterface> {
 public:
  virtual ~IInterface() = default;
};

#define STMTREE_FLUENT_PTR(I) \
  class I;                    \
  using I##Ptr = std::shared_ptr<I>;
STMTREE_FLUENT_PTR(ISqlObject)
STMTREE_FLUENT_PTR(ISqlQuery)
STMTREE_FLUENT_PTR(ISelect)
STMTREE_FLUENT_PTR(ISelectedColumn)
STMTREE_FLUENT_PTR(IFromClauseItem)
STMTREE_FLUENT_PTR(IJoin)
STMTREE_FLUENT_PTR(IJoinStandalone)
STMTREE_FLUENT_PTR(ICommonTableExpression)
STMTREE_FLUENT_PTR(ICTECycleClause)
STMTREE_FLUENT_PTR(IColumnExpression)
STMTREE_FLUENT_PTR(IQualifiedField)
STMTREE_FLUENT_PTR(ISomeValue)
STMTREE_FLUENT_PTR(IValue)
STMTREE_FLUENT_PTR(IValueConst)
STMTREE_FLUENT_PTR(IValueRecId)
STMTREE_FLUENT_PTR(ITypedValue)
STMTREE_FLUENT_PTR(IParameter)
STMTREE_FLUENT_PTR(IParamStatic)
STMTREE_FLUENT_PTR(IExpression)
STMTREE_FLUENT_PTR(IExpressionArgumentWithRefName)
STMTREE_FLUENT_PTR(ICase)
STMTREE_FLUENT_PTR(ICaseWhenThen)
STMTREE_FLUENT_PTR(IScalar)
STMTREE_FLUENT_PTR(IPredicate)
STMTREE_FLUENT_PTR(IConditions)
STMTREE_FLUENT_PTR(ILike)
STMTREE_FLUENT_PTR(IRegExpMatch)
STMTREE_FLUENT_PTR(IPredicateForCodeComparison)
STMTREE_FLUENT_PTR(IPredicateIn)
STMTREE_FLUENT_PTR(IPredicateExprInTuple)
STMTREE_FLUENT_PTR(IPredicateTupleInQuery)
STMTREE_FLUENT_PTR(ITuple)
STMTREE_FLUENT_PTR(ICursorSpecification)
STMTREE_FLUENT_PTR(IOrderByItem)
STMTREE_FLUENT_PTR(IQueryParams)
STMTREE_FLUENT_PTR(IQueryParam)
STMTREE_FLUENT_PTR(ICallStoredProcedure)
STMTREE_FLUENT_PTR(ISqlQueryReturningClause)
STMTREE_FLUENT_PTR(ISqlQueryDelete)
STMTREE_FLUENT_PTR(ISqlQueryInsert)
STMTREE_FLUENT_PTR(ISqlQueryUpdate)
#undef STMTREE_FLUENT_PTR

using TListArgs = std::vector<ISqlObjectPtr>;                      // positional arguments
using TDictArgs = std::vector<IExpressionArgumentWithRefNamePtr>;  // named arguments
using TColumnExpressionArray = std::vector<IColumnExpressionPtr>;
using TPredicateArray = std::vector<IPredicatePtr>;
using TStringArray = std::vector<std::string>;

// ---- base interfaces ------------------------------------------------------------------

class ISqlObject : public virtual IInterface {
 public:
  // A new node tree owned by the caller.
  virtual std::unique_ptr<TSqlObject> Build() = 0;
};

class ISqlQuery : public virtual ISqlObject {
 public:
  virtual void SetQueryParams(IQueryParamsPtr params) = 0;
  virtual IQueryParamsPtr GetQueryParams() = 0;
  // The statement's main table (empty for a cursor and a procedure call).
  virtual std::string GetTableName() = 0;
};

// ---- SELECT and its parts -------------------------------------------------------------

class ISelect : public virtual ISqlQuery {
 public:
  virtual ISelectPtr Params(IQueryParamsPtr params) = 0;
  virtual ISelectPtr Distinct(bool value) = 0;
  virtual ISelectPtr Column(IColumnExpressionPtr expr, const std::string& alias = {}) = 0;
  virtual ISelectPtr Columns(const std::vector<ISelectedColumnPtr>& columns) = 0;
  // One column per field name: a qualified field (alias, name), without column alias.
  virtual ISelectPtr Columns(const std::string& alias, const TStringArray& fieldNames) = 0;
  virtual ISelectPtr ColumnsR(const std::string& alias, const TStringArray& fieldNames) = 0;
  virtual void ClearColumns() = 0;
  virtual ISelectPtr From(const std::string& table, const std::string& alias) = 0;
  virtual ISelectPtr From(ISelectPtr subSelect, const std::string& alias) = 0;
  // A join item appended at once; its On completes it and returns this select.
  virtual IJoinPtr LeftJoin(const std::string& table, const std::string& alias) = 0;
  virtual IJoinPtr LeftJoin(ISelectPtr subSelect, const std::string& alias) = 0;
  virtual IJoinPtr RightJoin(const std::string& table, const std::string& alias) = 0;
  virtual IJoinPtr RightJoin(ISelectPtr subSelect, const std::string& alias) = 0;
  virtual IJoinPtr InnerJoin(const std::string& table, const std::string& alias) = 0;
  virtual IJoinPtr InnerJoin(ISelectPtr subSelect, const std::string& alias) = 0;
  virtual IJoinPtr FullOuterJoin(const std::string& table, const std::string& alias) = 0;
  virtual IJoinPtr FullOuterJoin(ISelectPtr subSelect, const std::string& alias) = 0;
  virtual ISelectPtr From(IFromClauseItemPtr item) = 0;
  virtual ISelectPtr Join(IFromClauseItemPtr item) = 0;
  // Replaces the WHERE conditions; a predicate other than conditions is wrapped in AND.
  virtual ISelectPtr Where(IPredicatePtr predicate) = 0;
  virtual ICommonTableExpressionPtr With(const std::string& name, const TStringArray& columns) = 0;
  virtual ISelectPtr GroupBy(IColumnExpressionPtr expr) = 0;
  virtual ISelectPtr GroupBy(const TColumnExpressionArray& exprs) = 0;
  virtual ISelectPtr GroupBy(const std::string& qualifiedName) = 0;
  virtual ISelectPtr Having(IPredicatePtr predicate) = 0;
  virtual ISelectPtr Union(ISelectPtr select) = 0;
  virtual ISelectPtr UnionAll(ISelectPtr select) = 0;
  virtual ISelectPtr Intersect(ISelectPtr select) = 0;
  virtual ISelectPtr Minus(ISelectPtr select) = 0;
  virtual ISelectPtr UnionEx(TUnionType kind, ISelectPtr select) = 0;
  virtual ISelectPtr SetRawTableAliases(bool value) = 0;
  // The WHERE conditions (null when none); more conditions go in with AddCondition.
  virtual IConditionsPtr GetWhere() = 0;
};

class ISelectedColumn : public virtual ISqlObject {};

class IFromClauseItem : public virtual ISqlObject {
 public:
  virtual IFromClauseItemPtr SetRawAlias(bool value) = 0;
  virtual std::string GetTableName() = 0;
};

// A join made by a select; On sets the ON predicate and returns that select.
class IJoin : public virtual ISqlObject {
 public:
  virtual ISelectPtr On(IPredicatePtr predicate) = 0;
};

// A join made by a global join function, for From/Join of a select.
class IJoinStandalone : public virtual ISqlObject {
 public:
  virtual IFromClauseItemPtr On(IPredicatePtr predicate) = 0;
};

class ICommonTableExpression : public virtual ISqlObject {
 public:
  // Sets the body (required) and the cycle clause; returns the select of the WITH item.
  virtual ISelectPtr As(ISelectPtr body, ICTECycleClausePtr cycle = nullptr) = 0;
};

class ICTECycleClause : public virtual ISqlObject {
 public:
  virtual ICTECycleClausePtr Set(const std::string& markerColumn) = 0;
  virtual ICTECycleClausePtr To(const std::string& markerValue) = 0;
  virtual ICTECycleClausePtr Default(const std::string& defaultValue) = 0;
  virtual ICTECycleClausePtr Using(const std::string& pathColumn) = 0;
};

// ---- column expressions and values ------------------------------------------------------

class IColumnExpression : public virtual ISqlObject {
 public:
  virtual IPredicatePtr In(const TColumnExpressionArray& items) = 0;
  virtual IPredicatePtr In(ISelectPtr select) = 0;
  virtual IPredicatePtr Between(IColumnExpressionPtr low, IColumnExpressionPtr high) = 0;
  virtual IPredicatePtr Contains(IColumnExpressionPtr pattern) = 0;
  virtual ILikePtr Like(IColumnExpressionPtr pattern) = 0;
  virtual IRegExpMatchPtr RegExpMatch(IColumnExpressionPtr pattern) = 0;
};

class IQualifiedField : public virtual IColumnExpression {};
class ISomeValue : public virtual IColumnExpression {};
class IValue : public virtual ISomeValue {};

class IValueConst : public virtual IValue {
 public:
  virtual std::string get_Code() = 0;
  virtual dataschema::TCodeValue get_CodeValue() = 0;
  virtual std::string get_ValueType() = 0;
  virtual core::Variant get_Value() = 0;
  virtual void set_Code(const std::string& code) = 0;
  virtual void set_CodeValue(const dataschema::TCodeValue& code) = 0;
  virtual void set_ValueType(const std::string& type) = 0;
  virtual void set_Value(const core::Variant& value) = 0;
  virtual dataschema::TFieldValue GetFieldValue() = 0;
};

class IValueRecId : public virtual IValue {
 public:
  virtual std::string get_RecId() = 0;
  virtual void set_RecId(const std::string& recId) = 0;
};

class ITypedValue : public virtual IInterface {
 public:
  virtual IValueConstPtr Value(const core::Variant& value) = 0;
};

class IParameter : public virtual ISomeValue {
 public:
  virtual std::string get_ParameterName() = 0;
  virtual TParamType get_ParamType() = 0;
  virtual std::string get_ValueType() = 0;
  virtual core::Variant get_Value() = 0;
  virtual void set_ParameterName(const std::string& name) = 0;
};

class IParamStatic : public virtual IParameter {
 public:
  virtual IValuePtr get_IValue() = 0;
  virtual void set_IValue(IValuePtr value) = 0;
  virtual void set_ParamType(TParamType type) = 0;
  virtual void set_ValueType(const std::string& type) = 0;
  virtual void set_Value(const core::Variant& value) = 0;
  virtual bool IsRecId() = 0;
};

class IExpression : public virtual ISomeValue {};

class IExpressionArgumentWithRefName : public virtual IInterface {
 public:
  virtual std::string RefName() = 0;
  virtual ISqlObjectPtr Item() = 0;
};

class ICase : public virtual IColumnExpression {
 public:
  virtual ICaseWhenThenPtr When(IColumnExpressionPtr expr) = 0;
  virtual ICaseWhenThenPtr When(IPredicatePtr predicate) = 0;
  virtual ICasePtr Else(IColumnExpressionPtr expr) = 0;
  virtual ICasePtr End() = 0;
};

class ICaseWhenThen : public virtual IInterface {
 public:
  virtual ICasePtr Then(IColumnExpressionPtr expr) = 0;
};

class IScalar : public virtual IColumnExpression {};

// ---- predicates -----------------------------------------------------------------------

class IPredicate : public virtual ISqlObject {
 public:
  // Flips the builder's own NOT flag.
  virtual void InvertNot() = 0;
};

class IConditions : public virtual IPredicate {
 public:
  virtual IConditionsPtr AddCondition(IPredicatePtr predicate) = 0;
  virtual IConditionsPtr AddConditions(const TPredicateArray& predicates) = 0;
};

class ILike : public virtual IPredicate {
 public:
  virtual IPredicatePtr Escape(const std::string& escape) = 0;
};

class IRegExpMatch : public virtual IPredicate {
 public:
  virtual IRegExpMatchPtr CaseSensitive(bool value) = 0;
  virtual IRegExpMatchPtr PointAsCRLF(bool value) = 0;
  virtual IPredicatePtr MultiLine(bool value) = 0;
};

class IPredicateForCodeComparison : public virtual IPredicate {};

class IPredicateIn : public virtual IPredicate {
 public:
  virtual void AddInTuple(IColumnExpressionPtr expr) = 0;
};

class IPredicateExprInTuple : public virtual IPredicateIn {};
class IPredicateTupleInQuery : public virtual IPredicateIn {};

class ITuple : public virtual IInterface {
 public:
  virtual IPredicatePtr In(ISelectPtr select) = 0;
};

// ---- cursor, parameters, procedure calls, data changes -----------------------------------

class ICursorSpecification : public virtual ISqlQuery {
 public:
  virtual bool IsSelectAssigned() = 0;
  virtual ISelectPtr GetSelect() = 0;
  virtual ICursorSpecificationPtr SetSelect(ISelectPtr select) = 0;
  virtual ICursorSpecificationPtr FetchFirst(std::uint32_t count) = 0;
  virtual ICursorSpecificationPtr OrderBy(IOrderByItemPtr item) = 0;
  virtual ICursorSpecificationPtr OrderBy(const std::vector<IOrderByItemPtr>& items) = 0;
};

class IOrderByItem : public virtual ISqlObject {};

// Declared parameters; Build gives nullptr when there is no declaration.
class IQueryParams : public virtual ISqlObject {
 public:
  virtual IQueryParamsPtr Param(const std::string& name, const core::Variant& value, const std::string& valueType,
                                TParamType paramType) = 0;
  virtual IQueryParamsPtr ParamIn(const std::string& name, IValuePtr value) = 0;
  virtual IQueryParamsPtr ParamIn(const std::string& name, const core::Variant& value,
                                  const std::string& valueType) = 0;
  virtual IQueryParamsPtr ParamIn(const std::string& name, const core::Variant& value) = 0;
  virtual IQueryParamsPtr ParamOut(const std::string& name, const std::string& valueType) = 0;
  virtual IQueryParamsPtr AddParam(IQueryParamPtr param) = 0;
};

class IQueryParam : public virtual IInterface {
 public:
  virtual std::string GetName() = 0;
};

class ICallStoredProcedure : public virtual ISqlQuery {
 public:
  virtual ICallStoredProcedurePtr Params(IQueryParamsPtr params) = 0;
  virtual ICallStoredProcedurePtr SPArgs(const TListArgs& args) = 0;
  virtual ICallStoredProcedurePtr SPArg(IColumnExpressionPtr arg) = 0;
};

class ISqlQueryReturningClause : public virtual IInterface {
 public:
  virtual ISqlQueryReturningClausePtr DoAddReturning(const TColumnExpressionArray& exprs) = 0;
  virtual ISqlQueryReturningClausePtr DoAddReturning(IColumnExpressionPtr expr) = 0;
  virtual ISqlQueryReturningClausePtr DoAddIntoVariables(const TStringArray& names) = 0;
  virtual ISqlQueryReturningClausePtr DoAddIntoVariable(const std::string& name) = 0;
};

class ISqlQueryDelete : public virtual ISqlQuery {
 public:
  virtual ISqlQueryDeletePtr Params(IQueryParamsPtr params) = 0;
  virtual ISqlQueryDeletePtr Where(IPredicatePtr predicate) = 0;
  virtual ISqlQueryDeletePtr Returning(const TColumnExpressionArray& exprs) = 0;
  virtual ISqlQueryDeletePtr Returning(IColumnExpressionPtr expr) = 0;
  virtual ISqlQueryDeletePtr IntoVariables(const TStringArray& names) = 0;
  virtual ISqlQueryDeletePtr IntoVariable(const std::string& name) = 0;
};

class ISqlQueryInsert : public virtual ISqlQuery {
 public:
  virtual ISqlQueryInsertPtr Params(IQueryParamsPtr params) = 0;
  virtual ISqlQueryInsertPtr Fields(const TStringArray& fields) = 0;
  virtual ISqlQueryInsertPtr Field(const std::string& field) = 0;
  virtual ISqlQueryInsertPtr FieldsR(const TStringArray& fields) = 0;
  virtual ISqlQueryInsertPtr FieldR(const std::string& field) = 0;
  virtual ISqlQueryInsertPtr Values(const std::vector<ISomeValuePtr>& values) = 0;
  virtual ISqlQueryInsertPtr Value(ISomeValuePtr value) = 0;
  virtual ISqlQueryInsertPtr FromQuery(ISelectPtr select) = 0;
  // A ready node, owned by the builder until the first Build hands it to the tree.
  virtual ISqlQueryInsertPtr FromQuery(std::unique_ptr<TSelect> select) = 0;
  virtual ISqlQueryInsertPtr Returning(const TColumnExpressionArray& exprs) = 0;
  virtual ISqlQueryInsertPtr Returning(IColumnExpressionPtr expr) = 0;
  virtual ISqlQueryInsertPtr IntoVariables(const TStringArray& names) = 0;
  virtual ISqlQueryInsertPtr IntoVariable(const std::string& name) = 0;
};

class ISqlQueryUpdate : public virtual ISqlQuery {
 public:
  virtual ISqlQueryUpdatePtr Params(IQueryParamsPtr params) = 0;
  virtual ISqlQueryUpdatePtr Set(const std::string& field, IColumnExpressionPtr expr) = 0;
  virtual ISqlQueryUpdatePtr SetR(const std::string& field, IColumnExpressionPtr expr) = 0;
  virtual ISqlQueryUpdatePtr Where(IPredicatePtr predicate) = 0;
  virtual ISqlQueryUpdatePtr Returning(const TColumnExpressionArray& exprs) = 0;
  virtual ISqlQueryUpdatePtr Returning(IColumnExpressionPtr expr) = 0;
  virtual ISqlQueryUpdatePtr IntoVariables(const TStringArray& names) = 0;
  virtual ISqlQueryUpdatePtr IntoVariable(const std::string& name) = 0;
};

// ---- global functions: statements -----------------------------------------------------------

ISelectPtr QuerySelect();
ICursorSpecificationPtr Cursor();
ISqlQueryInsertPtr QueryInsertInto(const std::string& table);
ISqlQueryUpdatePtr QueryUpdate(const std::string& table);
ISqlQueryDeletePtr QueryDeleteFrom(const std::string& table);
ICallStoredProcedurePtr QueryCallProc(const std::string& procName);
ICallStoredProcedurePtr QueryCallProc(const std::string& procName, const TListArgs& args);
// A select of one column: Expression(callText, args); callText has "??" per argument.
ISelectPtr QueryCallFunc(const std::string& callText, const TListArgs& args);

// ---- global functions: columns and FROM items -------------------------------------------------

ISelectedColumnPtr Column(IColumnExpressionPtr expr, const std::string& alias = {});
ISelectedColumnPtr Column(const std::string& qualifiedName, const std::string& alias = {});
IQualifiedFieldPtr QName(const std::string& alias, const std::string& fieldName);
IQualifiedFieldPtr QName(const std::string& qualifiedName);
IQualifiedFieldPtr QRName(const std::string& alias, const std::string& fieldName);
IQualifiedFieldPtr QRName(const std::string& qualifiedName);
IQualifiedFieldPtr RecordId(const std::string& alias);
IQualifiedFieldPtr SAsterisk(const std::string& alias);
IExpressionPtr Asterisk(const std::string& alias);
IFromClauseItemPtr FromTable(const std::string& table, const std::string& alias);
IFromClauseItemPtr FromQuery(ISelectPtr select, const std::string& alias);
IJoinStandalonePtr LeftJoin(const std::string& table, const std::string& alias);
IJoinStandalonePtr LeftJoin(ISelectPtr select, const std::string& alias);
IJoinStandalonePtr RightJoin(const std::string& table, const std::string& alias);
IJoinStandalonePtr RightJoin(ISelectPtr select, const std::string& alias);
IJoinStandalonePtr InnerJoin(const std::string& table, const std::string& alias);
IJoinStandalonePtr InnerJoin(ISelectPtr select, const std::string& alias);
IJoinStandalonePtr FullOuterJoin(const std::string& table, const std::string& alias);
IJoinStandalonePtr FullOuterJoin(ISelectPtr select, const std::string& alias);
// Null for an absent expression.
IOrderByItemPtr OrderItem(IColumnExpressionPtr expr, TOrderDirection direction);
IOrderByItemPtr OrderItem(const std::string& qualifiedName, TOrderDirection direction);
ICTECycleClausePtr CTECycle(const TStringArray& columns);

// ---- global functions: values, parameters, expressions ------------------------------------------

IValueConstPtr Value(const core::Variant& value);  // type from the variant
IValueConstPtr Value(const core::Variant& value, const std::string& valueType);
IValueConstPtr Value(const dataschema::TCodeValue& code);
// The field's current value with the type of its data-dictionary description.
IValueConstPtr Value(const dataschema::IField& field);
IValueConstPtr Value(const dataschema::IFieldSource& dataSet, const std::string& fieldName);
IValueConstPtr Value(const dataschema::TFieldValue& value);
IValueConstPtr ValueCode(const std::string& code);
IValueConstPtr ValueNull(const std::string& valueType);
IValueConstPtr ValueEmpty(const std::string& valueType);
IValueRecIdPtr ValueRecId(const std::string& recId);
ITypedValuePtr TypedValue(const std::string& valueType);
// A parameter in the query body: a reference by name, or, with a value or a type other
// than ptUnknown, a parameter with its value.
IParamStaticPtr Parameter(const std::string& name, IValuePtr value = nullptr, TParamType paramType = ptUnknown);
IQueryParamPtr ParamStatic(const std::string& name, IValuePtr value, TParamType paramType);
IQueryParamsPtr Param(const std::string& name, const core::Variant& value, const std::string& valueType,
                      TParamType paramType);
IQueryParamsPtr ParamIn(const std::string& name, IValuePtr value);
IQueryParamsPtr ParamIn(const std::string& name, const core::Variant& value, const std::string& valueType);
IQueryParamsPtr ParamIn(const std::string& name, const core::Variant& value);
IQueryParamsPtr ParamOut(const std::string& name, const std::string& valueType);
// Null for an empty text. Argument places: "??" the next argument, "?name" a named one.
IExpressionPtr Expression(const std::string& text);
IExpressionPtr Expression(const std::string& text, const TListArgs& args);
IExpressionPtr Expression(const std::string& text, const TDictArgs& args);
IExpressionArgumentWithRefNamePtr ExprArg(const std::string& refName, IColumnExpressionPtr expr);
IExpressionArgumentWithRefNamePtr ExprArg(const std::string& refName, ISelectPtr select);
// With an operand a simple CASE, without one a searched CASE.
ICasePtr Case(IColumnExpressionPtr operand = nullptr);
IScalarPtr Scalar(ISelectPtr select);

// ---- global functions: predicates -------------------------------------------------------------

IPredicatePtr Compare(IColumnExpressionPtr left, TComparisonOperation op, IColumnExpressionPtr right);
IPredicatePtr Compare(const std::string& left, TComparisonOperation op, const std::string& right);
IPredicatePtr Compare(const std::string& left, TComparisonOperation op, IColumnExpressionPtr right);
IPredicatePtr Compare(IColumnExpressionPtr left, TComparisonOperation op, const std::string& right);
IPredicateForCodeComparisonPtr CompareCode(IQualifiedFieldPtr field, TComparisonCodeOperation op,
                                           IColumnExpressionPtr codeValue);
IPredicatePtr Between(IColumnExpressionPtr expr, IColumnExpressionPtr low, IColumnExpressionPtr high);
IPredicatePtr Contains(IColumnExpressionPtr expr, IColumnExpressionPtr pattern);
ILikePtr Like(IColumnExpressionPtr expr, IColumnExpressionPtr pattern, const std::string& escape = {});
IPredicatePtr IsNull(IColumnExpressionPtr expr, bool raw = false);
IPredicatePtr IsNull(const std::string& qualifiedName, bool raw = false);
IPredicatePtr Exists(ISelectPtr select);
ITuplePtr Tuple(const TColumnExpressionArray& items);
IConditionsPtr And(const TPredicateArray& predicates);
IConditionsPtr Or(const TPredicateArray& predicates);
// Negates the given builder itself and returns it.
IPredicatePtr Not(IPredicatePtr predicate);
// Two moments each held as a date column and a time column.
IPredicatePtr CompareDateTime(IColumnExpressionPtr date1, IColumnExpressionPtr time1, TComparisonOperation op,
                              IColumnExpressionPtr date2, IColumnExpressionPtr time2);

// ---- construction operations shared with other builders ------------------------------------------

IValueConstPtr create_IValueConst(const core::Variant& value, const std::string& valueType);
IValueConstPtr create_IValueEmpty(const std::string& valueType);
IQueryParamPtr create_StaticParamBuilder(const std::string& name, IValuePtr value, TParamType paramType);
IConditionsPtr ConditionsBuilder(TBooleanOp op, const TPredicateArray& predicates);
IFromClauseItemPtr FromItemBuilder(const std::string& table, ISelectPtr select, const std::string& alias);
IExpressionArgumentWithRefNamePtr NamedExprArgument(const std::string& refName, ISelectPtr select);
IExpressionArgumentWithRefNamePtr NamedExprArgument(const std::string& refName, IColumnExpressionPtr expr);
// True when the sequence is not empty and every element is assigned.
bool AssignedArr(const std::vector<ISqlObjectPtr>& items);

}  // namespace stmtree
