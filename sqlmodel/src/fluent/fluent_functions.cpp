// The global functions that start the fluent builders.
#include "fluent/fluent_builders.h"

#include "dataschema/field.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/qualifiedname.h"
#include "dataschema/schemaspec.h"

namespace stmtree {

using core::Variant;

// ---- statements -------------------------------------------------------------------------------

ISelectPtr QuerySelect() { return std::make_shared<TSelectBuilder>(); }

ICursorSpecificationPtr Cursor() { return std::make_shared<TCursorSpecificationBuilder>(); }

// The name is checked before a builder is created, so an INSERT builder from this function starts
// with a non-empty table. QueryUpdate and QueryDeleteFrom keep the same rule.
ISqlQueryInsertPtr QueryInsertInto(const std::string& table) {
  SqlContract(!table.empty(), "Не задана таблица для запроса INSERT");
  return std::make_shared<TSqlQueryInsertBuilder>(table);
}

ISqlQueryUpdatePtr QueryUpdate(const std::string& table) {
  SqlContract(!table.empty(), "Не задана таблица для запроса UPDATE");
  return std::make_shared<TSqlQueryUpdateBuilder>(table);
}

ISqlQueryDeletePtr QueryDeleteFrom(const std::string& table) {
  SqlContract(!table.empty(), "Не задана таблица для запроса DELETE");
  return std::make_shared<TSqlQueryDeleteBuilder>(table);
}

ICallStoredProcedurePtr QueryCallProc(const std::string& procName) {
  return std::make_shared<TCallStoredProcedureBuilder>(procName);
}

// Starts from the overload without arguments and returns whatever SPArgs returns, so both forms
// create the builder in one place.
ICallStoredProcedurePtr QueryCallProc(const std::string& procName, const TListArgs& args) {
  return QueryCallProc(procName)->SPArgs(args);
}

// Wraps the call in a SELECT with one column: the call text becomes an expression with positional
// arguments, and the column gets an empty alias. Null entries in args are dropped by Expression.
ISelectPtr QueryCallFunc(const std::string& callText, const TListArgs& args) {
  return QuerySelect()->Column(Expression(callText, args), std::string());
}

// ---- columns and FROM items ---------------------------------------------------------------------

ISelectedColumnPtr Column(IColumnExpressionPtr expr, const std::string& alias) {
  return std::make_shared<TSelectedColumnBuilder>(std::move(expr), alias);
}

// The text is parsed as a field name, not as an SQL expression. Use the other overload for
// anything computed.
ISelectedColumnPtr Column(const std::string& qualifiedName, const std::string& alias) {
  return Column(QName(qualifiedName), alias);
}

namespace {
// Shared by QName and QRName, which both refuse an empty field name.
const char* const kEmptyFieldName =
    "Квалифицированное поле с пустым именем - это идентификатор записи. Для его создания "
    "используйте функцию RecordId()";
}

// An empty name is refused because RecordId() builds the same class with an empty name to mean the
// record identifier. Without the check, a forgotten name would silently turn into that identifier.
IQualifiedFieldPtr QName(const std::string& alias, const std::string& fieldName) {
  SqlContract(!fieldName.empty(), kEmptyFieldName);
  return std::make_shared<TQualifiedFieldBuilder>(alias, fieldName);
}

// Splits the text into alias and name, then goes through the two-argument overload so that the
// empty-name check also covers the parsed name.
IQualifiedFieldPtr QName(const std::string& qualifiedName) {
  dataschema::TQualifiedName q = dataschema::StringToQualifiedName(qualifiedName);
  return QName(q.Alias, q.Name);
}

// Follows the same rule as QName but creates a TQualifiedRFieldBuilder, so the two results are
// different node classes behind one interface.
IQualifiedFieldPtr QRName(const std::string& alias, const std::string& fieldName) {
  SqlContract(!fieldName.empty(), kEmptyFieldName);
  return std::make_shared<TQualifiedRFieldBuilder>(alias, fieldName);
}

IQualifiedFieldPtr QRName(const std::string& qualifiedName) {
  dataschema::TQualifiedName q = dataschema::StringToQualifiedName(qualifiedName);
  return QRName(q.Alias, q.Name);
}

// Creates the builder directly instead of calling QName, whose contract would reject the empty
// name needed here.
IQualifiedFieldPtr RecordId(const std::string& alias) {
  return std::make_shared<TQualifiedFieldBuilder>(alias, std::string());
}

// The asterisk is passed as an ordinary field name, so it satisfies the non-empty check and gives
// a qualified field. Asterisk() gives a text expression instead.
IQualifiedFieldPtr SAsterisk(const std::string& alias) { return QName(alias, "*"); }

// Alias "t" gives the text "t.*" and an empty alias gives "*". The text is never empty, so
// Expression does not return null here.
IExpressionPtr Asterisk(const std::string& alias) {
  return Expression(alias.empty() ? std::string("*") : alias + "." + "*");
}

// A FROM item has either a table name or a subquery: this form passes a null select, while
// FromQuery passes an empty table name.
IFromClauseItemPtr FromTable(const std::string& table, const std::string& alias) {
  return FromItemBuilder(table, nullptr, alias);
}

IFromClauseItemPtr FromQuery(ISelectPtr select, const std::string& alias) {
  return FromItemBuilder(std::string(), std::move(select), alias);
}

namespace {
// Common end of the eight join functions below. The table forms pass a null select and the query
// forms pass an empty table name, so the builder receives both slots and the join type every time.
IJoinStandalonePtr Standalone(const std::string& table, ISelectPtr select, const std::string& alias, TJoinType type) {
  return std::make_shared<TFromClauseItemStandaloneBuilder>(table, std::move(select), alias, type);
}
}  // namespace

IJoinStandalonePtr LeftJoin(const std::string& table, const std::string& alias) {
  return Standalone(table, nullptr, alias, jtLeft);
}
IJoinStandalonePtr LeftJoin(ISelectPtr select, const std::string& alias) {
  return Standalone(std::string(), std::move(select), alias, jtLeft);
}
IJoinStandalonePtr RightJoin(const std::string& table, const std::string& alias) {
  return Standalone(table, nullptr, alias, jtRight);
}
IJoinStandalonePtr RightJoin(ISelectPtr select, const std::string& alias) {
  return Standalone(std::string(), std::move(select), alias, jtRight);
}
IJoinStandalonePtr InnerJoin(const std::string& table, const std::string& alias) {
  return Standalone(table, nullptr, alias, jtInner);
}
IJoinStandalonePtr InnerJoin(ISelectPtr select, const std::string& alias) {
  return Standalone(std::string(), std::move(select), alias, jtInner);
}
IJoinStandalonePtr FullOuterJoin(const std::string& table, const std::string& alias) {
  return Standalone(table, nullptr, alias, jtFullOuter);
}
IJoinStandalonePtr FullOuterJoin(ISelectPtr select, const std::string& alias) {
  return Standalone(std::string(), std::move(select), alias, jtFullOuter);
}

// A null expression gives a null item rather than a contract failure, so the caller must be ready
// for a null result.
IOrderByItemPtr OrderItem(IColumnExpressionPtr expr, TOrderDirection direction) {
  if (!expr) return nullptr;
  return std::make_shared<TOrderByItemBuilder>(std::move(expr), direction);
}

// QName always yields an object or fails its contract, so this form does not take the null path of
// the overload above.
IOrderByItemPtr OrderItem(const std::string& qualifiedName, TOrderDirection direction) {
  return OrderItem(QName(qualifiedName), direction);
}

ICTECycleClausePtr CTECycle(const TStringArray& columns) { return std::make_shared<TCTECycleClauseBuilder>(columns); }

// ---- values, parameters, expressions -------------------------------------------------------------

IValueConstPtr Value(const Variant& value) { return Value(value, dataschema::FieldTypeIdFromVariant(value)); }

IValueConstPtr Value(const Variant& value, const std::string& valueType) {
  return create_IValueConst(value, valueType);
}

// No type name is passed here; the code value is set on a default-constructed builder instead of
// going through create_IValueConst.
IValueConstPtr Value(const dataschema::TCodeValue& code) {
  auto builder = std::make_shared<TValueConstBuilder>();
  builder->set_CodeValue(code);
  return builder;
}

// The type comes from the field's specification and not from the variant it currently holds, so
// the constant follows the field's declaration.
IValueConstPtr Value(const dataschema::IField& field) {
  std::shared_ptr<dataschema::IFieldSpec> spec = dataschema::ExtractFieldSpec(field);
  return Value(field.Value(), spec->TypeId());
}

// Finds the field by name and hands it to the IField overload, so the type again comes from the
// field specification.
IValueConstPtr Value(const dataschema::IFieldSource& dataSet, const std::string& fieldName) {
  return Value(dataSet.FieldByName(fieldName));
}

IValueConstPtr Value(const dataschema::TFieldValue& value) { return Value(value.AsVariant(), value.TypeId()); }

IValueConstPtr ValueCode(const std::string& code) {
  auto builder = std::make_shared<TValueConstBuilder>();
  builder->set_Code(code);
  return builder;
}

// The type must be named by the caller, because a null variant holds no value to derive it from.
IValueConstPtr ValueNull(const std::string& valueType) { return create_IValueConst(Variant::Null(), valueType); }

IValueConstPtr ValueEmpty(const std::string& valueType) { return create_IValueEmpty(valueType); }

IValueRecIdPtr ValueRecId(const std::string& recId) { return std::make_shared<TValueRecIdBuilder>(recId); }

ITypedValuePtr TypedValue(const std::string& valueType) { return std::make_shared<TTypedValueBuilder>(valueType); }

// Fills a TParamStaticBuilder through its setters and returns the single parameter. The Param
// functions below return a parameter collection instead.
IParamStaticPtr Parameter(const std::string& name, IValuePtr value, TParamType paramType) {
  auto builder = std::make_shared<TParamStaticBuilder>();
  builder->set_ParameterName(name);
  builder->set_ParamType(paramType);
  builder->set_IValue(std::move(value));
  return builder;
}

IQueryParamPtr ParamStatic(const std::string& name, IValuePtr value, TParamType paramType) {
  return create_StaticParamBuilder(name, std::move(value), paramType);
}

// Creates a new collection, adds one parameter to it and returns the result of AddParam, so
// further parameters can be chained onto it.
IQueryParamsPtr Param(const std::string& name, const Variant& value, const std::string& valueType,
                      TParamType paramType) {
  return std::make_shared<TQueryParamsBuilder>()->AddParam(
      ParamStatic(name, create_IValueConst(value, valueType), paramType));
}

IQueryParamsPtr ParamIn(const std::string& name, IValuePtr value) {
  return std::make_shared<TQueryParamsBuilder>()->AddParam(ParamStatic(name, std::move(value), ptInput));
}

IQueryParamsPtr ParamIn(const std::string& name, const Variant& value, const std::string& valueType) {
  return ParamIn(name, create_IValueConst(value, valueType));
}

// Derives the type from the variant itself; pass the type explicitly when the variant does not
// determine the one you need.
IQueryParamsPtr ParamIn(const std::string& name, const Variant& value) {
  return ParamIn(name, value, dataschema::FieldTypeIdFromVariant(value));
}

// An output parameter has no value before the call, so an empty value is used just to carry its
// type.
IQueryParamsPtr ParamOut(const std::string& name, const std::string& valueType) {
  return std::make_shared<TQueryParamsBuilder>()->AddParam(ParamStatic(name, create_IValueEmpty(valueType), ptOutput));
}

// Empty text gives null in this overload only; the two overloads with arguments create a builder
// even for empty text.
IExpressionPtr Expression(const std::string& text) {
  if (text.empty()) return nullptr;
  return std::make_shared<TExpressionBuilder>(text);
}

// Arguments are positional: each is wrapped with an empty reference name and added in list order.
IExpressionPtr Expression(const std::string& text, const TListArgs& args) {
  auto builder = std::make_shared<TExpressionBuilder>(text);
  for (const auto& item : args) {
    // A null entry leaves no gap, so {a, null, b} adds a and then b, and b becomes the second
    // argument.
    if (!item) continue;
    // The cast serves only as a type test; the original item is what gets wrapped.
    SqlContract(std::dynamic_pointer_cast<IColumnExpression>(item) != nullptr, "Неверный тип аргумента в выражении");
    builder->AddArgument(std::make_shared<TExpressionArgumentWithRefNameBuilder>(std::string(), item));
  }
  return builder;
}

// Arguments arrive already wrapped with their names, so the same objects are added to the builder
// without copying.
IExpressionPtr Expression(const std::string& text, const TDictArgs& args) {
  auto builder = std::make_shared<TExpressionBuilder>(text);
  for (const auto& arg : args) {
    if (!arg) continue;
    // An empty reference name marks a positional argument in the list overload, so it is not
    // accepted for a named one.
    SqlContract(!arg->RefName().empty(), "Для аргумента не задано имя ссылки");
    builder->AddArgument(arg);
  }
  return builder;
}

IExpressionArgumentWithRefNamePtr ExprArg(const std::string& refName, IColumnExpressionPtr expr) {
  return NamedExprArgument(refName, std::move(expr));
}

// An argument must be a column expression, so the query is first wrapped by Scalar().
IExpressionArgumentWithRefNamePtr ExprArg(const std::string& refName, ISelectPtr select) {
  return NamedExprArgument(refName, IColumnExpressionPtr(Scalar(std::move(select))));
}

ICasePtr Case(IColumnExpressionPtr operand) { return std::make_shared<TCaseBuilder>(std::move(operand)); }

IScalarPtr Scalar(ISelectPtr select) { return std::make_shared<TScalarBuilder>(std::move(select)); }

// ---- predicates ------------------------------------------------------------------------------------

IPredicatePtr Compare(IColumnExpressionPtr left, TComparisonOperation op, IColumnExpressionPtr right) {
  // Both operands are tested before they are moved into the builder, as the local pointers are
  // empty after the move.
  SqlContract(left != nullptr && right != nullptr, "В условии сравнения не задан один из операндов");
  return std::make_shared<TPredicateComparisonBuilder>(std::move(left), std::move(right), op);
}

// Both strings are column names, not literals: "a.X" and "b.Y" compare two fields. Wrap a constant
// in Value() and use an overload that takes an expression.
IPredicatePtr Compare(const std::string& left, TComparisonOperation op, const std::string& right) {
  return Compare(IColumnExpressionPtr(QName(left)), op, IColumnExpressionPtr(QName(right)));
}

IPredicatePtr Compare(const std::string& left, TComparisonOperation op, IColumnExpressionPtr right) {
  return Compare(IColumnExpressionPtr(QName(left)), op, std::move(right));
}

IPredicatePtr Compare(IColumnExpressionPtr left, TComparisonOperation op, const std::string& right) {
  return Compare(std::move(left), op, IColumnExpressionPtr(QName(right)));
}

IPredicateForCodeComparisonPtr CompareCode(IQualifiedFieldPtr field, TComparisonCodeOperation op,
                                           IColumnExpressionPtr codeValue) {
  return std::make_shared<TPredicateForCodeComparisonBuilder>(std::move(field), std::move(codeValue), op);
}

IPredicatePtr Between(IColumnExpressionPtr expr, IColumnExpressionPtr low, IColumnExpressionPtr high) {
  return std::make_shared<TPredicateBetweenBuilder>(std::move(expr), std::move(low), std::move(high));
}

IPredicatePtr Contains(IColumnExpressionPtr expr, IColumnExpressionPtr pattern) {
  return std::make_shared<TPredicateFullTextSearchBuilder>(std::move(expr), std::move(pattern));
}

ILikePtr Like(IColumnExpressionPtr expr, IColumnExpressionPtr pattern, const std::string& escape) {
  return std::make_shared<TPredicateLikeBuilder>(std::move(expr), std::move(pattern), escape);
}

// The raw flag is not a constructor argument, so it is set on the finished builder before that is
// returned as a plain predicate.
IPredicatePtr IsNull(IColumnExpressionPtr expr, bool raw) {
  SqlContract(expr != nullptr, "Для условия IS NULL не задано выражение");
  auto builder = std::make_shared<TPredicateIsNullBuilder>(std::move(expr));
  builder->SetRaw(raw);
  return builder;
}

IPredicatePtr IsNull(const std::string& qualifiedName, bool raw) {
  return IsNull(IColumnExpressionPtr(QName(qualifiedName)), raw);
}

IPredicatePtr Exists(ISelectPtr select) {
  SqlContract(select != nullptr, "Для условия Exists(<запрос>) не задан запрос");
  return std::make_shared<TPredicateExistsBuilder>(std::move(select));
}

ITuplePtr Tuple(const TColumnExpressionArray& items) { return std::make_shared<TTupleBuilder>(items); }

// Returns a conditions group and not a bare predicate; since groups are accepted as predicates,
// And and Or can be nested in each other, as CompareDateTime does.
IConditionsPtr And(const TPredicateArray& predicates) { return ConditionsBuilder(boAnd, predicates); }

IConditionsPtr Or(const TPredicateArray& predicates) { return ConditionsBuilder(boOr, predicates); }

// Calls InvertNot on the object passed in and returns the same pointer; no new node is created.
// Any other condition that holds this predicate sees the change as well, so build a separate
// predicate when both forms are needed.
IPredicatePtr Not(IPredicatePtr predicate) {
  SqlContract(predicate != nullptr, "Для отрицания не задано условие");
  predicate->InvertNot();
  return predicate;
}

}  // namespace stmtree
