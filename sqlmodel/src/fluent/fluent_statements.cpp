// Statement builders other than SELECT: cursor, ORDER BY items, parameter declarations,
// procedure calls and INSERT/UPDATE/DELETE with RETURNING ... INTO.
#include "fluent/fluent_builders.h"

#include "core/casefold.h"
#include "core/format.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/qualifiedname.h"

namespace stmtree {

// ---- ORDER BY item ---------------------------------------------------------------------------

std::unique_ptr<TSqlObject> TOrderByItemBuilder::DoBuildSqlObject() {
  auto item = std::make_unique<TOrderByItem>();
  // An item without an expression carries only its direction.
  if (expr_) item->InsertItem(BuildAs<TColumnExpression>(expr_));
  item->set_Direction(direction_);
  return item;
}

// ---- cursor ------------------------------------------------------------------------------------

ISelectPtr TCursorSpecificationBuilder::GetSelect() {
  // Reading is where a missing select is detected: SetSelect accepts null, so a cursor may be
  // created first and given its query later, but it cannot be built without one.
  core::Contract(select_ != nullptr);
  return select_;
}

ICursorSpecificationPtr TCursorSpecificationBuilder::SetSelect(ISelectPtr select) {
  select_ = std::move(select);
  return SelfRef<ICursorSpecification>(this);
}

ICursorSpecificationPtr TCursorSpecificationBuilder::FetchFirst(std::uint32_t count) {
  fetchFirst_ = count;
  return SelfRef<ICursorSpecification>(this);
}

// Repeated calls add sort items in order and skip nulls, whereas SetSelect and FetchFirst replace
// the earlier value.
ICursorSpecificationPtr TCursorSpecificationBuilder::OrderBy(IOrderByItemPtr item) {
  if (item) AppendTo(orderBy_, std::move(item));
  return SelfRef<ICursorSpecification>(this);
}

ICursorSpecificationPtr TCursorSpecificationBuilder::OrderBy(const std::vector<IOrderByItemPtr>& items) {
  for (const auto& item : items)
    if (item) AppendTo(orderBy_, item);
  return SelfRef<ICursorSpecification>(this);
}

std::unique_ptr<TSqlQuery> TCursorSpecificationBuilder::DoCreateQueryInstance() {
  return std::make_unique<TCursorSpecification>();
}

void TCursorSpecificationBuilder::DoConstructQuery(TSqlQuery& node) {
  auto& cursor = static_cast<TCursorSpecification&>(node);
  cursor.set_FetchFirst(fetchFirst_);
  // Has to run before DoConstructParams, which takes the parameters from the SELECT node placed
  // here.
  cursor.SetSelect(BuildAs<TSelect>(GetSelect()));
  if (!orderBy_.empty()) {
    TOrderBy* orderBy = cursor.NewOrderBy();
    for (const auto& item : orderBy_) orderBy->InsertItem(BuildAs<TOrderByItem>(item));
  }
}

// Parameters of a cursor are declared on its select; its own parameter-list builder is
// not used.
void TCursorSpecificationBuilder::DoConstructParams(TSqlQuery& node) {
  auto& cursor = static_cast<TCursorSpecification&>(node);
  TSelect* select = cursor.GetSelect();
  TQueryParams* selectParams = nullptr;
  // When the select declares no parameters, the cursor gets no parameter node either.
  if (!select->TryGetParams(selectParams)) return;
  TQueryParams* own = cursor.NewParams();
  for (TQueryParam* param : selectParams->GetEnumerator()) {
    // The message is the parameter name itself. The check comes before the move, so a repeated
    // name is refused while the parameter still belongs to the select.
    core::Contract(!own->IsExistParam(param->get_ParameterName()), param->get_ParameterName());
    own->MoveQueryParam(param);
  }
}

// ---- parameter declarations -------------------------------------------------------------------

TQueryParamBuilder::TQueryParamBuilder(std::string name) : name_(std::move(name)) {
  // Tested first, so CheckParamName does not receive an empty name.
  core::Contract(!name_.empty());
  CheckParamName(name_, false);
}

std::unique_ptr<TSqlObject> TQueryParam_StaticBuilder::DoBuildSqlObject() {
  auto param = std::make_unique<TParamStatic>(name_, paramType_);
  // A missing value is allowed: the parameter is then marked empty and still declared with its
  // name and direction.
  if (value_)
    param->SetValueObj(BuildAs<TValue>(value_));
  else
    param->SetEmpty(std::string());
  return param;
}

IQueryParamPtr create_StaticParamBuilder(const std::string& name, IValuePtr value, TParamType paramType) {
  return std::make_shared<TQueryParam_StaticBuilder>(name, std::move(value), paramType);
}

// The general form, where the caller chooses the direction. Like the ParamIn and ParamOut
// shortcuts, it ends in AddParam, so the duplicate check covers them all.
IQueryParamsPtr TQueryParamsBuilder::Param(const std::string& name, const core::Variant& value,
                                           const std::string& valueType, TParamType paramType) {
  return AddParam(create_StaticParamBuilder(name, create_IValueConst(value, valueType), paramType));
}

IQueryParamsPtr TQueryParamsBuilder::ParamIn(const std::string& name, IValuePtr value) {
  return AddParam(create_StaticParamBuilder(name, std::move(value), ptInput));
}

IQueryParamsPtr TQueryParamsBuilder::ParamIn(const std::string& name, const core::Variant& value,
                                             const std::string& valueType) {
  return ParamIn(name, create_IValueConst(value, valueType));
}

// Takes the value type from the variant itself, then passes through the typed overload to the one
// that adds the parameter. Use the typed overload when the variant's own type is not the one to
// declare.
IQueryParamsPtr TQueryParamsBuilder::ParamIn(const std::string& name, const core::Variant& value) {
  return ParamIn(name, value, dataschema::FieldTypeIdFromVariant(value));
}

// An output parameter has no value yet, so an empty value is used to carry its type.
IQueryParamsPtr TQueryParamsBuilder::ParamOut(const std::string& name, const std::string& valueType) {
  return AddParam(create_StaticParamBuilder(name, create_IValueEmpty(valueType), ptOutput));
}

// Adding the same object twice is a quiet no-op, while a different object under a name already in
// use fails the contract. params_ and names_ grow together, so each parameter has its name at the
// same index.
IQueryParamsPtr TQueryParamsBuilder::AddParam(IQueryParamPtr param) {
  auto self = SelfRef<IQueryParams>(this);
  if (!param) return self;
  for (const auto& p : params_)
    if (p == param) return self;
  // Read before the parameter is moved into the list below; after that move param is null.
  std::string name = param->GetName();
  for (const auto& known : names_)
    if (core::SameText(known, name)) core::ContractFmt(false, "Дублируется имя параметра '%s'", {name});
  AppendTo(params_, std::move(param));
  AppendTo(names_, std::move(name));
  return self;
}

// An empty list gives null and not an empty node, so whoever builds this must accept a null
// result.
std::unique_ptr<TSqlObject> TQueryParamsBuilder::DoBuildSqlObject() {
  if (params_.empty()) return nullptr;
  auto node = std::make_unique<TQueryParams>();
  for (const auto& p : params_) {
    // The library's own static parameters are built directly. Any other implementation must also
    // provide ISqlObject, or the contract below fails, since there would be no way to get a node
    // from it.
    if (auto* own = ExactBuilder<TQueryParam_StaticBuilder>(p.get())) {
      node->AddQueryParam(NodeAs<TQueryParam>(own->Build()));
      continue;
    }
    auto builder = std::dynamic_pointer_cast<ISqlObject>(p);
    core::Contract(builder != nullptr);
    node->AddQueryParam(BuildAs<TQueryParam>(builder));
  }
  return node;
}

// ---- procedure call -------------------------------------------------------------------------------

ICallStoredProcedurePtr TCallStoredProcedureBuilder::Params(IQueryParamsPtr params) {
  SetQueryParams(std::move(params));
  return SelfRef<ICallStoredProcedure>(this);
}

// A null pointer is skipped and is not an SQL NULL: {a, null, b} passes two arguments and b moves
// into second place. To pass NULL, give an expression that stands for it.
ICallStoredProcedurePtr TCallStoredProcedureBuilder::SPArgs(const TListArgs& args) {
  for (const auto& arg : args)
    if (arg) AppendTo(args_, arg);
  return SelfRef<ICallStoredProcedure>(this);
}

ICallStoredProcedurePtr TCallStoredProcedureBuilder::SPArg(IColumnExpressionPtr arg) {
  if (arg) AppendTo(args_, std::move(arg));
  return SelfRef<ICallStoredProcedure>(this);
}

std::unique_ptr<TSqlQuery> TCallStoredProcedureBuilder::DoCreateQueryInstance() {
  return std::make_unique<TCallStoredProcedure>();
}

void TCallStoredProcedureBuilder::DoConstructQuery(TSqlQuery& node) {
  auto& call = static_cast<TCallStoredProcedure&>(node);
  call.set_SPName(name_);
  // The tuple already belongs to the call node and is filled in place, in the order in which the
  // arguments were added.
  TTupleExpressions* tuple = call.get_Tuple();
  for (const auto& arg : args_) tuple->InsertItem(BuildAs<TColumnExpression>(arg));
}

// ---- data changes: shared parts ------------------------------------------------------------------

ISqlQueryReturningClausePtr TDataChangeSqlQueryBuilder::DoAddReturning(const TColumnExpressionArray& exprs) {
  // Goes through the single-item overload, so the test for null is kept in one place.
  for (const auto& e : exprs) DoAddReturning(e);
  return SelfRef<ISqlQueryReturningClause>(this);
}

ISqlQueryReturningClausePtr TDataChangeSqlQueryBuilder::DoAddReturning(IColumnExpressionPtr expr) {
  if (expr) AppendTo(returning_, std::move(expr));
  return SelfRef<ISqlQueryReturningClause>(this);
}

ISqlQueryReturningClausePtr TDataChangeSqlQueryBuilder::DoAddIntoVariables(const TStringArray& names) {
  for (const auto& n : names) DoAddIntoVariable(n);
  return SelfRef<ISqlQueryReturningClause>(this);
}

// Empty names are skipped, so the names after them move up and are matched to earlier RETURNING
// expressions.
ISqlQueryReturningClausePtr TDataChangeSqlQueryBuilder::DoAddIntoVariable(const std::string& name) {
  if (!name.empty()) AppendTo(into_, name);
  return SelfRef<ISqlQueryReturningClause>(this);
}

// INTO depends on RETURNING: with no returned expressions the method leaves early and the variable
// names are not used. The two lists are not compared in length here.
void TDataChangeSqlQueryBuilder::ConstructReturning(TDataChangeSqlQuery& node) {
  if (returning_.empty()) return;
  TTupleExpressions* returning = node.get_Returning();
  for (const auto& e : returning_) returning->InsertItem(BuildAs<TColumnExpression>(e));
  if (!into_.empty()) node.SetIntoVariablesList(into_);
}

// Turns the stored predicate into the group that SetWhere needs, or returns null when there is
// nothing to put into WHERE. The statement name is only handed to CheckDataChangeWhere, which runs
// before the test for an empty group and so sees such groups too.
std::unique_ptr<TConditions> TDataChangeSqlQueryBuilder::BuildWhere(const IPredicatePtr& predicate,
                                                                    const char* statement) {
  auto node = BuildAs<TPredicate>(predicate);
  if (!node) return nullptr;
  CheckDataChangeWhere(node.get(), statement);
  if (auto* conditions = SqlCast<TConditions>(node.get())) {
    // An empty group counts as no condition, so the statement is then built without WHERE.
    if (conditions->get_ItemCount() == 0) return nullptr;
    // Passes ownership from the base pointer to the TConditions pointer; both refer to the same
    // node, which must have one owner.
    node.release();
    return std::unique_ptr<TConditions>(conditions);
  }
  auto wrapper = std::make_unique<TConditions>(boAnd, false, std::string());
  wrapper->InsertItem(std::move(node));
  return wrapper;
}

// Splits a name such as "t.id" into alias t and name id, then picks the builder type by the flag.
// INSERT and UPDATE both collect their target fields here, and the order of calls is the order in
// the statement.
void TDataChangeSqlQueryWithColumnsBuilder::AddField(const std::string& field, bool byR) {
  dataschema::TQualifiedName qname = dataschema::StringToQualifiedName(field);
  if (byR)
    AppendTo(fields_, std::make_shared<TQualifiedRFieldBuilder>(qname.Alias, qname.Name));
  else
    AppendTo(fields_, std::make_shared<TQualifiedFieldBuilder>(qname.Alias, qname.Name));
}

// ---- DELETE -----------------------------------------------------------------------------------------

ISqlQueryDeletePtr TSqlQueryDeleteBuilder::Params(IQueryParamsPtr params) {
  SetQueryParams(std::move(params));
  return SelfRef<ISqlQueryDelete>(this);
}

// Replaces the earlier predicate. Unlike in SELECT it is stored as given and is turned into a
// group only by BuildWhere.
ISqlQueryDeletePtr TSqlQueryDeleteBuilder::Where(IPredicatePtr predicate) {
  where_ = std::move(predicate);
  return SelfRef<ISqlQueryDelete>(this);
}

// The shared method returns the general RETURNING interface. Its result is ignored and the DELETE
// interface is returned, so the chain can go on with DELETE calls; INSERT and UPDATE do the same.
ISqlQueryDeletePtr TSqlQueryDeleteBuilder::Returning(const TColumnExpressionArray& exprs) {
  DoAddReturning(exprs);
  return SelfRef<ISqlQueryDelete>(this);
}

ISqlQueryDeletePtr TSqlQueryDeleteBuilder::Returning(IColumnExpressionPtr expr) {
  DoAddReturning(std::move(expr));
  return SelfRef<ISqlQueryDelete>(this);
}

ISqlQueryDeletePtr TSqlQueryDeleteBuilder::IntoVariables(const TStringArray& names) {
  DoAddIntoVariables(names);
  return SelfRef<ISqlQueryDelete>(this);
}

ISqlQueryDeletePtr TSqlQueryDeleteBuilder::IntoVariable(const std::string& name) {
  DoAddIntoVariable(name);
  return SelfRef<ISqlQueryDelete>(this);
}

std::unique_ptr<TSqlQuery> TSqlQueryDeleteBuilder::DoCreateQueryInstance() {
  return std::make_unique<TSqlQueryDelete>();
}

void TSqlQueryDeleteBuilder::DoConstructQuery(TSqlQuery& node) {
  auto& del = static_cast<TSqlQueryDelete&>(node);
  del.set_Table(table_);
  // A null result means no condition, and SetWhere is then not called.
  if (auto where = BuildWhere(where_, "DELETE")) del.SetWhere(std::move(where));
  ConstructReturning(del);
}

// ---- INSERT -----------------------------------------------------------------------------------------

TSqlQueryInsertBuilder::~TSqlQueryInsertBuilder() = default;

ISqlQueryInsertPtr TSqlQueryInsertBuilder::Params(IQueryParamsPtr params) {
  SetQueryParams(std::move(params));
  return SelfRef<ISqlQueryInsert>(this);
}

// Fields and values are paired by position, so they must be added in matching order. Calls to
// Field, Fields and the R variants all append to the same list.
ISqlQueryInsertPtr TSqlQueryInsertBuilder::Fields(const TStringArray& fields) {
  for (const auto& f : fields) AddField(f, false);
  return SelfRef<ISqlQueryInsert>(this);
}

ISqlQueryInsertPtr TSqlQueryInsertBuilder::Field(const std::string& field) {
  AddField(field, false);
  return SelfRef<ISqlQueryInsert>(this);
}

ISqlQueryInsertPtr TSqlQueryInsertBuilder::FieldsR(const TStringArray& fields) {
  for (const auto& f : fields) AddField(f, true);
  return SelfRef<ISqlQueryInsert>(this);
}

ISqlQueryInsertPtr TSqlQueryInsertBuilder::FieldR(const std::string& field) {
  AddField(field, true);
  return SelfRef<ISqlQueryInsert>(this);
}

// Nulls are dropped, which breaks the pairing with the fields: three fields with the values {1,
// null, 3} leave two values, and the build fails on the count.
ISqlQueryInsertPtr TSqlQueryInsertBuilder::Values(const std::vector<ISomeValuePtr>& values) {
  for (const auto& v : values)
    if (v) AppendTo(values_, v);
  return SelfRef<ISqlQueryInsert>(this);
}

ISqlQueryInsertPtr TSqlQueryInsertBuilder::Value(ISomeValuePtr value) {
  if (value) AppendTo(values_, std::move(value));
  return SelfRef<ISqlQueryInsert>(this);
}

ISqlQueryInsertPtr TSqlQueryInsertBuilder::FromQuery(ISelectPtr select) {
  select_ = std::move(select);
  return SelfRef<ISqlQueryInsert>(this);
}

// Takes ownership of a finished SELECT node, in contrast to the overload above, which keeps a
// builder.
ISqlQueryInsertPtr TSqlQueryInsertBuilder::FromQuery(std::unique_ptr<TSelect> select) {
  readySelect_ = std::move(select);
  return SelfRef<ISqlQueryInsert>(this);
}

ISqlQueryInsertPtr TSqlQueryInsertBuilder::Returning(const TColumnExpressionArray& exprs) {
  DoAddReturning(exprs);
  return SelfRef<ISqlQueryInsert>(this);
}

ISqlQueryInsertPtr TSqlQueryInsertBuilder::Returning(IColumnExpressionPtr expr) {
  DoAddReturning(std::move(expr));
  return SelfRef<ISqlQueryInsert>(this);
}

ISqlQueryInsertPtr TSqlQueryInsertBuilder::IntoVariables(const TStringArray& names) {
  DoAddIntoVariables(names);
  return SelfRef<ISqlQueryInsert>(this);
}

ISqlQueryInsertPtr TSqlQueryInsertBuilder::IntoVariable(const std::string& name) {
  DoAddIntoVariable(name);
  return SelfRef<ISqlQueryInsert>(this);
}

std::unique_ptr<TSqlQuery> TSqlQueryInsertBuilder::DoCreateQueryInstance() {
  return std::make_unique<TSqlQueryInsert>();
}

void TSqlQueryInsertBuilder::DoConstructQuery(TSqlQuery& node) {
  auto& insert = static_cast<TSqlQueryInsert&>(node);
  insert.set_Table(table_);
  // A query as the source takes precedence over single values, and values_ is not read in that
  // case.
  if (select_ || readySelect_) {
    // The builder wins when both kinds of query were set. A ready node is moved into the
    // statement, so it serves one build only, while a select builder stays in place.
    insert.set_Select(select_ ? BuildAs<TSelect>(select_) : std::move(readySelect_));
    for (const auto& field : fields_) {
      // Only the target field is set, because the values come from the query. The field list may
      // be empty here, and its length is not compared with the columns of the query.
      auto* assignment = insert.get_Assignments()->NewChild<TDMLFieldAssignment>();
      assignment->set_Field(BuildAs<TQualifiedField>(field));
    }
  } else {
    // Without a query there must be at least one field and exactly one value for each. The loop
    // below relies on this when it uses one index for both lists.
    core::Contract(!fields_.empty() && fields_.size() == values_.size());
    for (size_t i = 0; i < fields_.size(); ++i) {
      auto* assignment = insert.get_Assignments()->NewChild<TDMLFieldAssignment>();
      assignment->set_Field(BuildAs<TQualifiedField>(fields_[i]));
      assignment->set_Expr(BuildAs<TColumnExpression>(values_[i]));
    }
  }
  ConstructReturning(insert);
}

// ---- UPDATE -----------------------------------------------------------------------------------------

ISqlQueryUpdatePtr TSqlQueryUpdateBuilder::Params(IQueryParamsPtr params) {
  SetQueryParams(std::move(params));
  return SelfRef<ISqlQueryUpdate>(this);
}

// Both checks run before anything is stored, and each successful call adds one field and one
// expression. This keeps fields_ and exprs_ the same length, which the build depends on.
ISqlQueryUpdatePtr TSqlQueryUpdateBuilder::DoSet(const std::string& field, IColumnExpressionPtr expr, bool byR) {
  SqlContract(!field.empty(), "Не задано поле в запросе Update");
  SqlContract(expr != nullptr, "Не задано выражение в запросе Update");
  AddField(field, byR);
  AppendTo(exprs_, std::move(expr));
  return SelfRef<ISqlQueryUpdate>(this);
}

ISqlQueryUpdatePtr TSqlQueryUpdateBuilder::Set(const std::string& field, IColumnExpressionPtr expr) {
  return DoSet(field, std::move(expr), false);
}

ISqlQueryUpdatePtr TSqlQueryUpdateBuilder::SetR(const std::string& field, IColumnExpressionPtr expr) {
  return DoSet(field, std::move(expr), true);
}

// Keeps only the last predicate; to combine several, pass a group.
ISqlQueryUpdatePtr TSqlQueryUpdateBuilder::Where(IPredicatePtr predicate) {
  where_ = std::move(predicate);
  return SelfRef<ISqlQueryUpdate>(this);
}

ISqlQueryUpdatePtr TSqlQueryUpdateBuilder::Returning(const TColumnExpressionArray& exprs) {
  DoAddReturning(exprs);
  return SelfRef<ISqlQueryUpdate>(this);
}

ISqlQueryUpdatePtr TSqlQueryUpdateBuilder::Returning(IColumnExpressionPtr expr) {
  DoAddReturning(std::move(expr));
  return SelfRef<ISqlQueryUpdate>(this);
}

ISqlQueryUpdatePtr TSqlQueryUpdateBuilder::IntoVariables(const TStringArray& names) {
  DoAddIntoVariables(names);
  return SelfRef<ISqlQueryUpdate>(this);
}

ISqlQueryUpdatePtr TSqlQueryUpdateBuilder::IntoVariable(const std::string& name) {
  DoAddIntoVariable(name);
  return SelfRef<ISqlQueryUpdate>(this);
}

std::unique_ptr<TSqlQuery> TSqlQueryUpdateBuilder::DoCreateQueryInstance() {
  return std::make_unique<TSqlQueryUpdate>();
}

// The node comes from DoCreateQueryInstance, so the cast to TSqlQueryUpdate holds.
void TSqlQueryUpdateBuilder::DoConstructQuery(TSqlQuery& node) {
  auto& update = static_cast<TSqlQueryUpdate&>(node);
  update.set_Table(table_);
  // Needs no count check as in INSERT, because DoSet fills both lists in step: Set("a", x) and
  // Set("b", y) give a = x at index 0 and b = y at index 1.
  for (size_t i = 0; i < fields_.size(); ++i) {
    auto* assignment = update.get_Assignments()->NewChild<TDMLFieldAssignment>();
    assignment->set_Field(BuildAs<TQualifiedField>(fields_[i]));
    assignment->set_Expr(BuildAs<TColumnExpression>(exprs_[i]));
  }
  if (auto where = BuildWhere(where_, "UPDATE")) update.SetWhere(std::move(where));
  ConstructReturning(update);
}

}  // namespace stmtree
