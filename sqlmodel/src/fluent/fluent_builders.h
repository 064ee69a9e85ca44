// The builder classes behind the fluent interfaces (private to the library). Each class
// adds one interface to its parent class and inherits its parent's implementations.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/exceptions.h"
#include "dataschema/codevalue.h"
#include "dataschema/fieldvalue.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/stmtree.h"

namespace stmtree {

// ---- helpers -------------------------------------------------------------------------------

// A new counted reference to the builder self, seen as interface I.
template <class I, class T>
std::shared_ptr<I> SelfRef(T* self) {
  return std::shared_ptr<I>(self->shared_from_this(), static_cast<I*>(self));
}

// Raises EInvalidCast for a node that is not of class cls.
[[noreturn]] void ThrowInvalidNodeClass(const TSqlObject& node, const TSqlClassInfo& cls);
// The node as class T; otherwise the node is freed and EInvalidCast raised. The check is
// inline: every child of every built tree passes here.
template <class T>
std::unique_ptr<T> NodeAs(std::unique_ptr<TSqlObject> node) {
  // A null node skips the check and comes back as null. On a wrong class node still owns the
  // object, and unwinding frees it, so release has to stay after this line.
  if (node && !node->IsA(T::ClassInfo)) ThrowInvalidNodeClass(*node, T::ClassInfo);
  return std::unique_ptr<T>(static_cast<T*>(node.release()));
}
// Build of a child builder as class T (nullptr for an absent builder).
template <class T, class B>
std::unique_ptr<T> BuildAs(const std::shared_ptr<B>& builder) {
  // An absent part is not an error here; a caller that requires it has to test the result.
  if (!builder) return nullptr;
  return NodeAs<T>(builder->Build());
}

// The object behind p when its most-derived class is exactly Exact, else nullptr. A type
// test and the most-derived address cost a few loads, where a cross-cast through the
// builders' virtual bases walks the class hierarchy; callers fall back to
// dynamic_pointer_cast for other implementations of the interface.
template <class Exact, class From>
Exact* ExactBuilder(From* p) {
  // The null test comes first because typeid on a null pointer throws. The match is exact: a
  // TQualifiedRFieldBuilder asked for as a TQualifiedFieldBuilder gives nullptr, although it
  // derives from it.
  if (!p || typeid(*p) != typeid(Exact)) return nullptr;
  // The cast to void* gives the start of the whole object, which the test above has shown to be an
  // Exact. A direct static_cast down from a virtual base is not allowed by the language.
  return static_cast<Exact*>(dynamic_cast<void*>(p));
}

// Appends to a builder's list. A list that grows starts with room for several items:
// most lists of a request get more than one, and every growth step is an allocation and
// a move of the items.
template <class V, class X>
void AppendTo(V& list, X&& item) {
  constexpr std::size_t kFirstCapacity = 4;
  // Capacity goes from 0 to 4, then 8, then 16. The reserve may move the items before item is
  // appended, so item must not refer to an element of the same list.
  if (list.size() == list.capacity()) list.reserve(std::max(kFirstCapacity, 2 * list.capacity()));
  list.push_back(std::forward<X>(item));
}

// Without surrounding blanks and control characters.
std::string FluentTrim(const std::string& text);

// ---- base builders -------------------------------------------------------------------------

class TSqlObjectBuilder : public virtual ISqlObject {
 public:
  // Refuses a builder that is reached again while it builds (a select used inside
  // itself), which would otherwise recurse without end. The builders being built are
  // kept on a per-thread stack, not in a flag of each builder: a request holds its
  // builders by the dozen, and the flag would take eight bytes in each.
  std::unique_ptr<TSqlObject> Build() override;

 protected:
  // Makes the node. It is called through Build, so that the builder is on the per-thread stack
  // while it works; children have to be built through their own Build too, as BuildAs does, or a
  // cycle would go unnoticed.
  virtual std::unique_ptr<TSqlObject> DoBuildSqlObject() = 0;
};

// Fixes the order of a statement's build: create the node, fill it, then attach the parameters.
// Derived classes supply the steps. Parameters come last, so a list that the filling step left on
// the node is replaced.
class TSqlQueryBuilder : public TSqlObjectBuilder, public virtual ISqlQuery {
 public:
  // The list is shared, not copied: parameters added to it later still reach the build. Null means
  // no parameters.
  void SetQueryParams(IQueryParamsPtr params) override { params_ = std::move(params); }
  IQueryParamsPtr GetQueryParams() override { return params_; }
  // The answer for statements that do not name one table; builders that have a table override it.
  std::string GetTableName() override { return {}; }

 protected:
  // Creates the statement node, fills it and attaches its parameters.
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;
  // Returns a node of the statement's own class, still to be filled by DoConstructQuery.
  virtual std::unique_ptr<TSqlQuery> DoCreateQueryInstance() = 0;
  // The default removes any list already on the node, even when params_ is null, and then sets the
  // one built from params_.
  virtual void DoConstructParams(TSqlQuery& node);
  // Receives the node that DoCreateQueryInstance of the same builder made, so an override may rely
  // on its class.
  virtual void DoConstructQuery(TSqlQuery& node) = 0;

  IQueryParamsPtr params_;
};

// ---- column expressions and values -----------------------------------------------------------

class TColumnExpressionBuilder : public TSqlObjectBuilder, public virtual IColumnExpression {
 public:
  IPredicatePtr In(const TColumnExpressionArray& items) override;
  IPredicatePtr In(ISelectPtr select) override;
  IPredicatePtr Between(IColumnExpressionPtr low, IColumnExpressionPtr high) override;
  IPredicatePtr Contains(IColumnExpressionPtr pattern) override;
  // Like and RegExpMatch return their own interfaces instead of a plain predicate, so that the
  // escape text or the match options can be set in the same chain.
  ILikePtr Like(IColumnExpressionPtr pattern) override;
  IRegExpMatchPtr RegExpMatch(IColumnExpressionPtr pattern) override;
};

// Marks what an INSERT accepts in Values: constants, record ids, parameters and expressions derive
// from it, while columns, CASE and scalar selects derive from TColumnExpressionBuilder directly.
class TSomeValueBuilder : public TColumnExpressionBuilder, public virtual ISomeValue {};

// Keeps alias and name as separate texts, so a name given in qualified form has to be split before
// it gets here.
class TQualifiedFieldBuilder : public TColumnExpressionBuilder, public virtual IQualifiedField {
 public:
  TQualifiedFieldBuilder(const std::string& alias, const std::string& fieldName)
      : alias_(alias), fieldName_(fieldName) {}

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;
  std::string alias_;
  std::string fieldName_;
};

// Holds the same data as its parent and differs only in the node it builds. It is still an
// IQualifiedField, so it fits wherever such a field is expected, as in the target fields of INSERT
// and UPDATE.
class TQualifiedRFieldBuilder : public TQualifiedFieldBuilder {
 public:
  using TQualifiedFieldBuilder::TQualifiedFieldBuilder;

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;
};

// Groups the constant and the record id under IValue, the type that ParamIn and set_IValue take.
class TValueBuilder : public TSomeValueBuilder, public virtual IValue {};

// Holds the value and its type under the rules of a value node (TValueConst's), not a
// node of its own: Build makes the node.
class TValueConstBuilder : public TValueBuilder, public virtual IValueConst {
 public:
  TValueConstBuilder();
  // Only value_ and valueType_ are stored. Code, code value and field value are other views of
  // these two, so a setter of one can change what the other getters return.
  std::string get_Code() override;
  dataschema::TCodeValue get_CodeValue() override;
  std::string get_ValueType() override;
  core::Variant get_Value() override;
  void set_Code(const std::string& code) override;
  void set_CodeValue(const dataschema::TCodeValue& code) override;
  void set_ValueType(const std::string& type) override;
  void set_Value(const core::Variant& value) override;
  dataschema::TFieldValue GetFieldValue() override;

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  core::Variant value_;
  std::string valueType_;
};

// A value given by record id. The id is kept as the text passed in, with no check here or in the
// setter.
class TValueRecIdBuilder : public TValueBuilder, public virtual IValueRecId {
 public:
  explicit TValueRecIdBuilder(std::string recId) : recId_(std::move(recId)) {}
  std::string get_RecId() override { return recId_; }
  void set_RecId(const std::string& recId) override { recId_ = recId; }

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  std::string recId_;
};

// Has no Build, so it cannot stand in a query itself. It only keeps a value type between calls of
// Value, which returns a constant builder.
class TTypedValueBuilder : public virtual ITypedValue {
 public:
  explicit TTypedValueBuilder(std::string valueType) : valueType_(std::move(valueType)) {}
  IValueConstPtr Value(const core::Variant& value) override;

 private:
  std::string valueType_;
};

// Holds only the name and stays abstract: what a parameter builds into is left to the derived
// class.
class TParameterBuilder : public TSomeValueBuilder, public virtual IParameter {
 public:
  std::string get_ParameterName() override { return name_; }
  // Checked as it comes in; a blank name is judged at Build (a technical parameter when
  // the parameter carries a value, refused for a reference).
  void set_ParameterName(const std::string& name) override;

 protected:
  std::string name_;
};

class TParamStaticBuilder : public TParameterBuilder, public virtual IParamStatic {
 public:
  TParamType get_ParamType() override { return paramType_; }
  // There is no field for the value type or the plain value, so these accessors have to work
  // through value_.
  std::string get_ValueType() override;
  core::Variant get_Value() override;
  // Hands out the value builder itself, not a copy; a change made through it changes this
  // parameter.
  IValuePtr get_IValue() override { return value_; }
  void set_IValue(IValuePtr value) override { value_ = std::move(value); }
  void set_ParamType(TParamType type) override { paramType_ = type; }
  void set_ValueType(const std::string& type) override;
  void set_Value(const core::Variant& value) override;
  bool IsRecId() override;

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  TParamType paramType_ = ptUnknown;
  // Null until a value is given, so code that reads the parameter must allow for that.
  IValuePtr value_;
};

// Pairs an argument with the name by which an expression text refers to it. It is no node builder:
// it has no Build, and the node comes from the builder that Item returns.
class TExpressionArgumentWithRefNameBuilder : public virtual IExpressionArgumentWithRefName {
 public:
  TExpressionArgumentWithRefNameBuilder(std::string refName, ISqlObjectPtr item)
      : refName_(std::move(refName)), item_(std::move(item)) {}
  std::string RefName() override { return refName_; }
  ISqlObjectPtr Item() override { return item_; }

 private:
  std::string refName_;
  ISqlObjectPtr item_;
};

// An SQL text with its arguments. Positional places take arguments by index, so the order of
// AddArgument calls matters for them.
class TExpressionBuilder : public TSomeValueBuilder, public virtual IExpression {
 public:
  explicit TExpressionBuilder(std::string text) : text_(std::move(text)) {}
  void AddArgument(IExpressionArgumentWithRefNamePtr arg) { AppendTo(args_, std::move(arg)); }

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  std::string text_;
  TDictArgs args_;
};

// Builds both forms of CASE: the one that compares an operand with WHEN expressions and the one
// whose WHEN parts are predicates. The chain alternates between this builder and a step object:
// When returns the step, and its Then returns to the CASE.
class TCaseBuilder : public TColumnExpressionBuilder, public virtual ICase {
 public:
  explicit TCaseBuilder(IColumnExpressionPtr operand) : operand_(std::move(operand)) {}
  ICaseWhenThenPtr When(IColumnExpressionPtr expr) override;
  ICaseWhenThenPtr When(IPredicatePtr predicate) override;
  ICasePtr Else(IColumnExpressionPtr expr) override;
  // Adds nothing to the CASE; it returns the same builder, so leaving it out of a chain changes
  // nothing.
  ICasePtr End() override { return SelfRef<ICase>(this); }
  // Not part of ICase. It is public so that the step object, a separate class, can hand over its
  // THEN expression.
  void AddThen(IColumnExpressionPtr expr);

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  // SQL needs an operand only for WHEN expressions; a CASE with predicates has none.
  IColumnExpressionPtr operand_;
  IColumnExpressionPtr else_;
  TColumnExpressionArray whenExprs_;
  // One list serves both kinds of WHEN, and nothing else links a result to its condition, so the
  // pairing rests on the order of the calls.
  TColumnExpressionArray thenExprs_;
  TPredicateArray whenPredicates_;
};

// One WHEN step of a CASE chain; a weak back-reference, so a dropped CASE is noticed.
class TCaseWhenThenBuilder : public virtual ICaseWhenThen {
 public:
  explicit TCaseWhenThenBuilder(std::weak_ptr<TCaseBuilder> owner) : owner_(std::move(owner)) {}
  ICasePtr Then(IColumnExpressionPtr expr) override;

 private:
  std::weak_ptr<TCaseBuilder> owner_;
};

// Lets a select stand where a column expression is expected. It owns the select jointly; placing
// the result inside that same select makes the cycle that Build refuses.
class TScalarBuilder : public TColumnExpressionBuilder, public virtual IScalar {
 public:
  explicit TScalarBuilder(ISelectPtr select) : select_(std::move(select)) {}

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  ISelectPtr select_;
};

// ---- predicates -----------------------------------------------------------------------------

class TPredicateBuilder : public TSqlObjectBuilder, public virtual IPredicate {
 public:
  // Flips the flag, so two calls cancel out. It changes the builder itself: a predicate shared by
  // two queries is inverted in both.
  void InvertNot() override { not_ = !not_; }

 protected:
  // Only recorded here; a derived class has to carry it over to the node it builds.
  bool not_ = false;
};

// A group with one operator for all its members. Mixed logic needs nesting: a AND (b OR c) is an
// AND group whose second member is an OR group.
class TConditionsBuilder : public TPredicateBuilder, public virtual IConditions {
 public:
  explicit TConditionsBuilder(TBooleanOp op) : op_(op) {}
  IConditionsPtr AddCondition(IPredicatePtr predicate) override;
  IConditionsPtr AddConditions(const TPredicateArray& predicates) override;

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  TBooleanOp op_;
  // A group is itself a predicate and can be a member, so adding one to itself, directly or
  // through another group, makes a cycle that fails at Build.
  TPredicateArray members_;
};

// The fields hold column expressions only, so the constructors that take a select have to wrap it
// as an expression, which is what TScalarBuilder is for.
class TPredicateComparisonBuilder : public TPredicateBuilder {
 public:
  TPredicateComparisonBuilder(IColumnExpressionPtr left, IColumnExpressionPtr right, TComparisonOperation op);
  TPredicateComparisonBuilder(IColumnExpressionPtr left, ISelectPtr right, TComparisonOperation op);
  TPredicateComparisonBuilder(ISelectPtr left, IColumnExpressionPtr right, TComparisonOperation op);
  TPredicateComparisonBuilder(ISelectPtr left, ISelectPtr right, TComparisonOperation op);

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  IColumnExpressionPtr left_;
  IColumnExpressionPtr right_;
  TComparisonOperation op_;
};

// Unlike the plain comparison, the left side must be a qualified field, and the operation comes
// from a separate enumeration.
class TPredicateForCodeComparisonBuilder : public TPredicateBuilder, public virtual IPredicateForCodeComparison {
 public:
  TPredicateForCodeComparisonBuilder(IQualifiedFieldPtr field, IColumnExpressionPtr codeValue,
                                     TComparisonCodeOperation op);

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  IQualifiedFieldPtr field_;
  IColumnExpressionPtr codeValue_;
  TComparisonCodeOperation op_;
};

// There is no separate class for NOT BETWEEN: calling InvertNot on this builder gives it.
class TPredicateBetweenBuilder : public TPredicateBuilder {
 public:
  TPredicateBetweenBuilder(IColumnExpressionPtr expr, IColumnExpressionPtr low, IColumnExpressionPtr high);

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  IColumnExpressionPtr expr_, low_, high_;
};

// Common part of the two IN predicates. tuple_ changes its role between them: it is the list on
// the right in TPredicateInTupleBuilder and the tuple on the left in TPredicateInQueryBuilder.
class TPredicateInBuilder : public TPredicateBuilder, public virtual IPredicateIn {
 public:
  explicit TPredicateInBuilder(const TColumnExpressionArray& tuple);
  // Extends the value list or the left-hand tuple, depending on the derived class.
  void AddInTuple(IColumnExpressionPtr expr) override;

 protected:
  TColumnExpressionArray tuple_;
};

// For x IN (1, 2), expr_ is x and tuple_ holds the two values.
class TPredicateInTupleBuilder : public TPredicateInBuilder, public virtual IPredicateExprInTuple {
 public:
  TPredicateInTupleBuilder(IColumnExpressionPtr expr, const TColumnExpressionArray& tuple)
      : TPredicateInBuilder(tuple), expr_(std::move(expr)) {}

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  IColumnExpressionPtr expr_;
};

// For (a, b) IN (SELECT c, d ...), tuple_ holds a and b. SQL requires the select to return as many
// columns as the tuple has items.
class TPredicateInQueryBuilder : public TPredicateInBuilder, public virtual IPredicateTupleInQuery {
 public:
  TPredicateInQueryBuilder(const TColumnExpressionArray& tuple, ISelectPtr select)
      : TPredicateInBuilder(tuple), select_(std::move(select)) {}

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  ISelectPtr select_;
};

// A step towards a predicate rather than a node: it has no Build, and its one use is In, which
// combines the collected expressions with a select.
class TTupleBuilder : public virtual ITuple {
 public:
  explicit TTupleBuilder(TColumnExpressionArray items) : items_(std::move(items)) {}
  IPredicatePtr In(ISelectPtr select) override;

 private:
  TColumnExpressionArray items_;
};

// Needs no left operand, since EXISTS asks only whether the select returns rows. InvertNot gives
// NOT EXISTS.
class TPredicateExistsBuilder : public TPredicateBuilder {
 public:
  explicit TPredicateExistsBuilder(ISelectPtr select) : select_(std::move(select)) {}

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  ISelectPtr select_;
};

class TPredicateIsNullBuilder : public TPredicateBuilder {
 public:
  explicit TPredicateIsNullBuilder(IColumnExpressionPtr expr) : expr_(std::move(expr)) {}
  // Not part of an interface, so it has to be called while the builder is still held by its class,
  // before it is passed on as an IPredicatePtr.
  void SetRaw(bool raw) { raw_ = raw; }

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  IColumnExpressionPtr expr_;
  bool raw_ = false;
};

// Common part of LIKE, regular expression and full-text search: each has a tested expression and a
// pattern, and FillOperands puts both on the node together with the negation.
class TPredicateTextSearchBuilder : public TPredicateBuilder {
 public:
  TPredicateTextSearchBuilder(IColumnExpressionPtr expr, IColumnExpressionPtr pattern)
      : expr_(std::move(expr)), pattern_(std::move(pattern)) {}

 protected:
  // Sets Not and the two operands of a built text-search node.
  void FillOperands(TPredicateComparison_Common& node);
  IColumnExpressionPtr expr_;
  IColumnExpressionPtr pattern_;
};

class TPredicateLikeBuilder : public TPredicateTextSearchBuilder, public virtual ILike {
 public:
  TPredicateLikeBuilder(IColumnExpressionPtr expr, IColumnExpressionPtr pattern, std::string escape);
  // Returns a plain predicate, so it ends the chain that Like started.
  IPredicatePtr Escape(const std::string& escape) override;

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  std::string escape_;
};

class TPredicateRegExpMatchBuilder : public TPredicateTextSearchBuilder, public virtual IRegExpMatch {
 public:
  // Three flags of the same type stand in a row; the compiler will not notice if a caller swaps
  // them.
  TPredicateRegExpMatchBuilder(IColumnExpressionPtr expr, IColumnExpressionPtr pattern, bool caseSensitive,
                               bool pointAsCRLF, bool multiLine);
  IRegExpMatchPtr CaseSensitive(bool value) override;
  IRegExpMatchPtr PointAsCRLF(bool value) override;
  // Returns a plain predicate, while CaseSensitive and PointAsCRLF return IRegExpMatchPtr, so in a
  // chain this call comes last.
  IPredicatePtr MultiLine(bool value) override;

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  bool caseSensitive_, pointAsCRLF_, multiLine_;
};

// Adds no interface and no options of its own; from outside it is used as a plain predicate.
class TPredicateFullTextSearchBuilder : public TPredicateTextSearchBuilder {
 public:
  TPredicateFullTextSearchBuilder(IColumnExpressionPtr expr, IColumnExpressionPtr pattern);

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;
};

// ---- cursor, parameters, procedure calls, data changes ------------------------------------------

class TOrderByItemBuilder : public TSqlObjectBuilder, public virtual IOrderByItem {
 public:
  TOrderByItemBuilder(IColumnExpressionPtr expr, TOrderDirection direction)
      : expr_(std::move(expr)), direction_(direction) {}

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  IColumnExpressionPtr expr_;
  // Belongs to this item alone, so each item of one ORDER BY can have its own direction.
  TOrderDirection direction_;
};

// Wraps a select together with what applies to its result as a whole: the sort order and the limit
// on rows. It is a statement of its own and carries the parameters, so those declared on the
// select have to be brought up to it.
class TCursorSpecificationBuilder : public TSqlQueryBuilder, public virtual ICursorSpecification {
 public:
  // Tells only that a select builder is present, not that it can be built.
  bool IsSelectAssigned() override { return select_ != nullptr; }
  ISelectPtr GetSelect() override;
  ICursorSpecificationPtr SetSelect(ISelectPtr select) override;
  ICursorSpecificationPtr FetchFirst(std::uint32_t count) override;
  ICursorSpecificationPtr OrderBy(IOrderByItemPtr item) override;
  ICursorSpecificationPtr OrderBy(const std::vector<IOrderByItemPtr>& items) override;

 protected:
  std::unique_ptr<TSqlQuery> DoCreateQueryInstance() override;
  void DoConstructQuery(TSqlQuery& node) override;
  // Moves the parameters declared on the select into the cursor's own list.
  void DoConstructParams(TSqlQuery& node) override;

 private:
  // Stays 0 until FetchFirst is called, so an explicit 0 and no call look the same at build time.
  std::uint32_t fetchFirst_ = 0;
  ISelectPtr select_;
  // The order of the items is the order of sorting: a later item decides only among rows that the
  // earlier ones leave equal.
  std::vector<IOrderByItemPtr> orderBy_;
};

// The name is given at construction and has no setter, so it stays fixed once the parameter is in
// a list.
class TQueryParamBuilder : public TSqlObjectBuilder, public virtual IQueryParam {
 public:
  explicit TQueryParamBuilder(std::string name);
  std::string GetName() override { return name_; }

 protected:
  std::string name_;
};

// A parameter that brings its value and direction with it. The value is a shared builder, so
// changing it before the build changes the parameter.
class TQueryParam_StaticBuilder : public TQueryParamBuilder {
 public:
  TQueryParam_StaticBuilder(std::string name, IValuePtr value, TParamType paramType)
      : TQueryParamBuilder(std::move(name)), value_(std::move(value)), paramType_(paramType) {}

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  IValuePtr value_;
  TParamType paramType_;
};

class TQueryParamsBuilder : public TSqlObjectBuilder, public virtual IQueryParams {
 public:
  IQueryParamsPtr Param(const std::string& name, const core::Variant& value, const std::string& valueType,
                        TParamType paramType) override;
  IQueryParamsPtr ParamIn(const std::string& name, IValuePtr value) override;
  IQueryParamsPtr ParamIn(const std::string& name, const core::Variant& value, const std::string& valueType) override;
  IQueryParamsPtr ParamIn(const std::string& name, const core::Variant& value) override;
  // Takes a type but no value, because an output parameter is filled by the executed statement.
  IQueryParamsPtr ParamOut(const std::string& name, const std::string& valueType) override;
  IQueryParamsPtr AddParam(IQueryParamPtr param) override;

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  std::vector<IQueryParamPtr> params_;
  TStringArray names_;
};

// Keeps two lists apart: args_ holds the expressions written in the call, while the inherited
// params_ holds the query parameters that such expressions may refer to.
class TCallStoredProcedureBuilder : public TSqlQueryBuilder, public virtual ICallStoredProcedure {
 public:
  explicit TCallStoredProcedureBuilder(std::string name) : name_(std::move(name)) {}
  // Has the same purpose as SetQueryParams but returns the call's own interface, so that a chain
  // can go on with SPArg. The other statement builders offer Params for the same reason.
  ICallStoredProcedurePtr Params(IQueryParamsPtr params) override;
  ICallStoredProcedurePtr SPArgs(const TListArgs& args) override;
  ICallStoredProcedurePtr SPArg(IColumnExpressionPtr arg) override;

 protected:
  std::unique_ptr<TSqlQuery> DoCreateQueryInstance() override;
  void DoConstructQuery(TSqlQuery& node) override;

 private:
  std::string name_;
  TListArgs args_;
};

// Common part of DELETE, INSERT and UPDATE: the target table and the RETURNING clause. The DoAdd
// methods return the general interface, and each statement adds its own Returning and IntoVariable
// methods that return its own type, which keeps a chain on that statement.
class TDataChangeSqlQueryBuilder : public TSqlQueryBuilder, public virtual ISqlQueryReturningClause {
 public:
  explicit TDataChangeSqlQueryBuilder(std::string table) : table_(std::move(table)) {}
  std::string GetTableName() override { return table_; }
  ISqlQueryReturningClausePtr DoAddReturning(const TColumnExpressionArray& exprs) override;
  ISqlQueryReturningClausePtr DoAddReturning(IColumnExpressionPtr expr) override;
  ISqlQueryReturningClausePtr DoAddIntoVariables(const TStringArray& names) override;
  ISqlQueryReturningClausePtr DoAddIntoVariable(const std::string& name) override;

 protected:
  // The RETURNING expressions and, after them, the INTO names.
  void ConstructReturning(TDataChangeSqlQuery& node);
  // The WHERE predicate as conditions: nullptr for none or an empty AND group; an empty
  // OR group or a negated empty group is refused (CheckDataChangeWhere).
  static std::unique_ptr<TConditions> BuildWhere(const IPredicatePtr& predicate, const char* statement);

  std::string table_;
  TColumnExpressionArray returning_;
  // Matched with returning_ by position: in RETURNING a, b INTO x, y the second name receives the
  // second expression.
  TStringArray into_;
};

// Adds the list of target fields that INSERT and UPDATE need and DELETE does not.
class TDataChangeSqlQueryWithColumnsBuilder : public TDataChangeSqlQueryBuilder {
 public:
  using TDataChangeSqlQueryBuilder::TDataChangeSqlQueryBuilder;

 protected:
  // Appends a target field named by a qualified text (schema-level name when byR).
  void AddField(const std::string& field, bool byR);
  // Order matters: the n-th field goes with the n-th value of an INSERT or the n-th expression of
  // an UPDATE.
  std::vector<IQualifiedFieldPtr> fields_;
};

class TSqlQueryDeleteBuilder : public TDataChangeSqlQueryBuilder, public virtual ISqlQueryDelete {
 public:
  using TDataChangeSqlQueryBuilder::TDataChangeSqlQueryBuilder;
  std::string GetTableName() override { return table_; }
  ISqlQueryDeletePtr Params(IQueryParamsPtr params) override;
  ISqlQueryDeletePtr Where(IPredicatePtr predicate) override;
  ISqlQueryDeletePtr Returning(const TColumnExpressionArray& exprs) override;
  ISqlQueryDeletePtr Returning(IColumnExpressionPtr expr) override;
  ISqlQueryDeletePtr IntoVariables(const TStringArray& names) override;
  ISqlQueryDeletePtr IntoVariable(const std::string& name) override;

 protected:
  std::unique_ptr<TSqlQuery> DoCreateQueryInstance() override;
  void DoConstructQuery(TSqlQuery& node) override;

 private:
  // Null when no condition was given. BuildWhere then returns nullptr, and a DELETE without WHERE
  // applies to every row of the table.
  IPredicatePtr where_;
};

// The rows can come from three places: a list of values, a select builder or a finished select
// node. Each has its own field, and which of them is set decides the form of the statement.
class TSqlQueryInsertBuilder : public TDataChangeSqlQueryWithColumnsBuilder, public virtual ISqlQueryInsert {
 public:
  using TDataChangeSqlQueryWithColumnsBuilder::TDataChangeSqlQueryWithColumnsBuilder;
  // Only declared here: destroying readySelect_ needs the complete TSelect, which this line then
  // does not.
  ~TSqlQueryInsertBuilder() override;
  std::string GetTableName() override { return table_; }
  ISqlQueryInsertPtr Params(IQueryParamsPtr params) override;
  ISqlQueryInsertPtr Fields(const TStringArray& fields) override;
  ISqlQueryInsertPtr Field(const std::string& field) override;
  ISqlQueryInsertPtr FieldsR(const TStringArray& fields) override;
  ISqlQueryInsertPtr FieldR(const std::string& field) override;
  ISqlQueryInsertPtr Values(const std::vector<ISomeValuePtr>& values) override;
  ISqlQueryInsertPtr Value(ISomeValuePtr value) override;
  ISqlQueryInsertPtr FromQuery(ISelectPtr select) override;
  // Takes over a finished node, which has a single owner. The other overload shares a builder,
  // which other queries may use as well.
  ISqlQueryInsertPtr FromQuery(std::unique_ptr<TSelect> select) override;
  ISqlQueryInsertPtr Returning(const TColumnExpressionArray& exprs) override;
  ISqlQueryInsertPtr Returning(IColumnExpressionPtr expr) override;
  ISqlQueryInsertPtr IntoVariables(const TStringArray& names) override;
  ISqlQueryInsertPtr IntoVariable(const std::string& name) override;

 protected:
  std::unique_ptr<TSqlQuery> DoCreateQueryInstance() override;
  void DoConstructQuery(TSqlQuery& node) override;

 private:
  // Paired with fields_ by position: for the fields a and b, the first value goes to a and the
  // second to b.
  std::vector<ISomeValuePtr> values_;
  ISelectPtr select_;
  std::unique_ptr<TSelect> readySelect_;
};

// Set and SetR differ only in how the field name is understood; DoSet serves both and tells them
// apart by byR.
class TSqlQueryUpdateBuilder : public TDataChangeSqlQueryWithColumnsBuilder, public virtual ISqlQueryUpdate {
 public:
  using TDataChangeSqlQueryWithColumnsBuilder::TDataChangeSqlQueryWithColumnsBuilder;
  std::string GetTableName() override { return table_; }
  ISqlQueryUpdatePtr Params(IQueryParamsPtr params) override;
  ISqlQueryUpdatePtr Set(const std::string& field, IColumnExpressionPtr expr) override;
  ISqlQueryUpdatePtr SetR(const std::string& field, IColumnExpressionPtr expr) override;
  ISqlQueryUpdatePtr Where(IPredicatePtr predicate) override;
  ISqlQueryUpdatePtr Returning(const TColumnExpressionArray& exprs) override;
  ISqlQueryUpdatePtr Returning(IColumnExpressionPtr expr) override;
  ISqlQueryUpdatePtr IntoVariables(const TStringArray& names) override;
  ISqlQueryUpdatePtr IntoVariable(const std::string& name) override;

 protected:
  std::unique_ptr<TSqlQuery> DoCreateQueryInstance() override;
  void DoConstructQuery(TSqlQuery& node) override;

 private:
  // A field and its expression must be added together. For SET a = 1, b = 2 the lists are a, b and
  // 1, 2; a missing entry would shift the later pairs.
  ISqlQueryUpdatePtr DoSet(const std::string& field, IColumnExpressionPtr expr, bool byR);
  TColumnExpressionArray exprs_;
  // Null when no condition was given; the UPDATE then has no WHERE and changes every row of the
  // table.
  IPredicatePtr where_;
};

// ---- SELECT and its parts ---------------------------------------------------------------------

class TSelectedColumnBuilder : public TSqlObjectBuilder, public virtual ISelectedColumn {
 public:
  TSelectedColumnBuilder(IColumnExpressionPtr expr, std::string alias);

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  std::string alias_;
  IColumnExpressionPtr expr_;
};

// One source of rows, either a named table or a sub-select, with its alias and, for a join, the
// kind and condition. A plain FROM item is the same class with isJoin_ false.
class TFromClauseItemBuilder_Common : public TSqlObjectBuilder, public virtual IFromClauseItem {
 public:
  TFromClauseItemBuilder_Common(const std::string& table, ISelectPtr select, std::string alias, TJoinType joinType,
                                bool isJoin)
      : isJoin_(isJoin),
        joinType_(static_cast<std::uint8_t>(joinType)),
        aliasLength_(static_cast<std::uint32_t>(alias.size())),
        names_(std::move(alias) + table),
        select_(std::move(select)) {}
  IFromClauseItemPtr SetRawAlias(bool value) override;
  std::string GetTableName() override;

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;
  bool IsJoin() const { return isJoin_; }
  // With the alias "c" and the table "Clients", names_ is "cClients" and aliasLength_ is 1. An
  // empty alias gives length 0, and Table returns the whole string.
  std::string Alias() const { return names_.substr(0, aliasLength_); }
  // When there is no table name, the start equals the size of names_; substr then returns an empty
  // string and does not throw.
  std::string Table() const { return names_.substr(aliasLength_); }

  // The small members first: they fill the padding that ends the base class.
  bool raw_ = false;
  const bool isJoin_;
  // Kept in one byte to save room, so it has to be cast back to TJoinType before use.
  const std::uint8_t joinType_;  // a TJoinType
  // Must stay declared before names_. Members are initialised in the order of declaration, and
  // names_ moves the alias away, after which its length could no longer be read.
  const std::uint32_t aliasLength_;
  // The alias followed by the table's name, in one string: a request has a FROM item
  // for every table it joins.
  const std::string names_;
  ISelectPtr select_;
  // Null until On is called.
  IPredicatePtr on_;
};

// A FROM item made by a select or by FromTable/FromQuery. A join made by a select keeps
// only a weak reference to it, so a join left without On does not keep the select alive.
class TFromClauseItemBuilder : public TFromClauseItemBuilder_Common, public virtual IJoin {
 public:
  // Here isJoin stands before joinType, while the parent's constructor takes them the other way
  // round; keep this in mind when changing either.
  TFromClauseItemBuilder(std::string table, ISelectPtr select, std::string alias, bool isJoin, TJoinType joinType,
                         std::weak_ptr<ISelect> owner)
      : TFromClauseItemBuilder_Common(table, std::move(select), std::move(alias), joinType, isJoin),
        owner_(std::move(owner)) {}
  // Returns the select and not the join, which brings a chain back to where the join was started.
  ISelectPtr On(IPredicatePtr predicate) override;

 private:
  // Empty for an item made without a select. The select owns its items through from_, so a strong
  // reference back would form a ring that is never freed.
  std::weak_ptr<ISelect> owner_;
};

// A join made apart from any select: it has no owner, isJoin is fixed to true, and On returns the
// item itself, to be given to a select afterwards.
class TFromClauseItemStandaloneBuilder : public TFromClauseItemBuilder_Common, public virtual IJoinStandalone {
 public:
  TFromClauseItemStandaloneBuilder(std::string table, ISelectPtr select, std::string alias, TJoinType joinType)
      : TFromClauseItemBuilder_Common(table, std::move(select), std::move(alias), joinType, true) {}
  IFromClauseItemPtr On(IPredicatePtr predicate) override;
};

// An interface for use between the builders: it lets a select look at the kind and the select of a
// union part without building it.
class IUnionItem : public virtual ISqlObject {
 public:
  virtual ISelectPtr GetSelect() = 0;
  virtual TUnionType GetKind() = 0;
};

class TUnionItemBuilder : public TSqlObjectBuilder, public virtual IUnionItem {
 public:
  TUnionItemBuilder(TUnionType kind, ISelectPtr select);
  ISelectPtr GetSelect() override { return select_; }
  TUnionType GetKind() override { return kind_; }

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  TUnionType kind_;
  // A strong reference: the joined select lives at least as long as this item.
  ISelectPtr select_;
};

// Collects the CYCLE clause of a recursive WITH item, which SQL writes as CYCLE columns SET marker
// TO value DEFAULT value USING path. The four methods follow that order.
class TCTECycleClauseBuilder : public TSqlObjectBuilder, public virtual ICTECycleClause {
 public:
  explicit TCTECycleClauseBuilder(TStringArray columns) : columns_(std::move(columns)) {}
  ICTECycleClausePtr Set(const std::string& v) override;
  ICTECycleClausePtr To(const std::string& v) override;
  ICTECycleClausePtr Default(const std::string& v) override;
  ICTECycleClausePtr Using(const std::string& v) override;

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  TStringArray columns_;
  std::string marker_, value_, default_, path_;
};

// A WITH item; like a join, it holds its select weakly.
class TCommonTableExpressionBuilder : public TSqlObjectBuilder, public virtual ICommonTableExpression {
 public:
  TCommonTableExpressionBuilder(std::weak_ptr<ISelect> owner, std::string name, TStringArray columns)
      : name_(std::move(name)), columns_(std::move(columns)), owner_(std::move(owner)) {}
  // Completes the item and returns the select it was started from, so that the chain goes on
  // there. The cycle clause is optional in SQL.
  ISelectPtr As(ISelectPtr body, ICTECycleClausePtr cycle) override;

 protected:
  std::unique_ptr<TSqlObject> DoBuildSqlObject() override;

 private:
  std::string name_;
  TStringArray columns_;
  // The select holds its WITH items in with_, so a strong reference here would keep both alive for
  // ever.
  std::weak_ptr<ISelect> owner_;
  // Null until As is called, so With alone leaves an item that has no body.
  ISelectPtr body_;
  ICTECycleClausePtr cycle_;
};

// Gathers the parts of a SELECT as builders, in the order of the calls, one field or list for each
// clause. Most methods return the select for chaining; joins and With return an item first, and
// its On or As leads back to the select.
class TSelectBuilder : public TSqlQueryBuilder, public virtual ISelect {
 public:
  std::string GetTableName() override;
  ISelectPtr Params(IQueryParamsPtr params) override;
  ISelectPtr Distinct(bool value) override;
  ISelectPtr Column(IColumnExpressionPtr expr, const std::string& alias) override;
  ISelectPtr Columns(const std::vector<ISelectedColumnPtr>& columns) override;
  ISelectPtr Columns(const std::string& alias, const TStringArray& fieldNames) override;
  ISelectPtr ColumnsR(const std::string& alias, const TStringArray& fieldNames) override;
  // Drops the selected columns only; sources, conditions and grouping stay. It returns nothing, so
  // it cannot stand inside a chain.
  void ClearColumns() override { columns_.clear(); }
  ISelectPtr From(const std::string& table, const std::string& alias) override;
  ISelectPtr From(ISelectPtr subSelect, const std::string& alias) override;
  // The join methods return the join and not the select, so the chain has to pass through On
  // before it can continue with the select.
  IJoinPtr LeftJoin(const std::string& table, const std::string& alias) override;
  IJoinPtr LeftJoin(ISelectPtr subSelect, const std::string& alias) override;
  IJoinPtr RightJoin(const std::string& table, const std::string& alias) override;
  IJoinPtr RightJoin(ISelectPtr subSelect, const std::string& alias) override;
  IJoinPtr InnerJoin(const std::string& table, const std::string& alias) override;
  IJoinPtr InnerJoin(ISelectPtr subSelect, const std::string& alias) override;
  IJoinPtr FullOuterJoin(const std::string& table, const std::string& alias) override;
  IJoinPtr FullOuterJoin(ISelectPtr subSelect, const std::string& alias) override;
  ISelectPtr From(IFromClauseItemPtr item) override;
  // Takes an item built beforehand, such as a standalone join that already has its condition.
  ISelectPtr Join(IFromClauseItemPtr item) override;
  ISelectPtr Where(IPredicatePtr predicate) override;
  ICommonTableExpressionPtr With(const std::string& name, const TStringArray& columns) override;
  ISelectPtr GroupBy(IColumnExpressionPtr expr) override;
  ISelectPtr GroupBy(const TColumnExpressionArray& exprs) override;
  ISelectPtr GroupBy(const std::string& qualifiedName) override;
  ISelectPtr Having(IPredicatePtr predicate) override;
  // The four set operations differ only in the kind they pass to UnionEx, so a change made there
  // applies to all of them.
  ISelectPtr Union(ISelectPtr select) override { return UnionEx(utUnion, std::move(select)); }
  ISelectPtr UnionAll(ISelectPtr select) override { return UnionEx(utUnionAll, std::move(select)); }
  ISelectPtr Intersect(ISelectPtr select) override { return UnionEx(utIntersect, std::move(select)); }
  ISelectPtr Minus(ISelectPtr select) override { return UnionEx(utMinus, std::move(select)); }
  ISelectPtr UnionEx(TUnionType kind, ISelectPtr select) override;
  ISelectPtr SetRawTableAliases(bool value) override;
  // Hands out the group itself, or null while there is no condition. A condition added to the
  // returned group becomes part of this select.
  IConditionsPtr GetWhere() override { return where_; }

 protected:
  std::unique_ptr<TSqlQuery> DoCreateQueryInstance() override;
  void DoConstructQuery(TSqlQuery& node) override;

 private:
  void AddFromItem(IFromClauseItemPtr item);
  // Takes both a table name and a sub-select, so that one helper can serve both overloads of each
  // join method.
  IJoinPtr AddJoin(const std::string& table, ISelectPtr subSelect, const std::string& alias, TJoinType type);
  // Where and Having accept any predicate, but where_ and having_ hold groups, so a single
  // predicate has to be turned into a group first.
  static IConditionsPtr AsConditions(IPredicatePtr predicate);

  bool distinct_ = false;
  bool rawTableAliases_ = false;
  std::vector<ISelectedColumnPtr> columns_;
  // FROM items and joins share one list, because SQL reads them in order and a join condition may
  // refer to the sources before it.
  std::vector<IFromClauseItemPtr> from_;
  TColumnExpressionArray groupBy_;
  IConditionsPtr where_;
  IConditionsPtr having_;
  // The order has to be kept: A UNION B MINUS C can give another result than A MINUS C UNION B.
  std::vector<std::shared_ptr<IUnionItem>> unions_;
  std::vector<ICommonTableExpressionPtr> with_;
};

}  // namespace stmtree
