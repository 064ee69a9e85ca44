/*
 * Implements the statement nodes of the SQL tree: queries, data changes, procedure calls and
 * transaction commands. Clauses are children found by class, and paired validators decide which
 * classes a statement accepts and keep each of those classes to one child, passing unknown ones to
 * the base class. Copying and comparison rely on each class handling its own fields after calling
 * its base. A select and the cursor that wraps it convert into each other, carrying the parameter
 * list and its handlers along, either by copying or by moving nodes out of their owner.
 */
#include "sqlmodel/statements.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/format.h"
#include "core/strutils.h"
#include "sqlmodel/params.h"

namespace stmtree {

STMTREE_DEFINE_CLASS(TSqlQuery, TSqlObject)
STMTREE_DEFINE_CLASS(TSelect, TSqlQuery)
STMTREE_DEFINE_CLASS(TCursorSpecification, TSqlQuery)
STMTREE_DEFINE_CLASS(TCallStoredProcedure, TSqlQuery)
STMTREE_DEFINE_CLASS(TDataChangeSqlQuery, TSqlQuery)
STMTREE_DEFINE_CLASS(TSqlQueryInsert, TDataChangeSqlQuery)
STMTREE_DEFINE_CLASS(TSqlQueryUpdate, TDataChangeSqlQuery)
STMTREE_DEFINE_CLASS(TSqlQueryDelete, TDataChangeSqlQuery)
STMTREE_DEFINE_CLASS(TSqlTransactionCommand, TSqlObject)

namespace {

// TryGet/Get/New/Set of a single-child clause found by class.
template <class T>
bool TryGetClause(const TSqlObject* node, T*& out) {
  out = node->FindFirst<T>();
  return out != nullptr;
}

// For clauses that must be present: a missing one fails the contract with the names of the
// statement and clause classes. TryGetClause reports the same case with false and a null pointer.
template <class T>
T* GetClause(const TSqlObject* node) {
  T* out = node->FindFirst<T>();
  if (!out) core::ContractFmt(false, "%s: отсутствует %s", {node->ClassName(), T::ClassInfo.Name});
  return out;
}

}  // namespace

// ---- parameter handlers ------------------------------------------------------------

void TParamHandlers::Add(std::unique_ptr<TParamHandler> handler) {
  if (handler) items_.push_back(std::move(handler));
}

// Replaces the present handlers. The clones are gathered aside first, so if one Clone throws, this
// list keeps its old contents.
void TParamHandlers::CopyFrom(const TParamHandlers& other) {
  if (&other == this) return;
  std::vector<std::unique_ptr<TParamHandler>> copies;
  for (const auto& h : other.items_) copies.push_back(h->Clone());
  items_ = std::move(copies);
}

void TParamHandlers::MoveFrom(TParamHandlers& other) {
  // Without this test a move to itself would end in the clear below and lose the handlers.
  if (&other == this) return;
  items_ = std::move(other.items_);
  other.items_.clear();
}

// ---- technical list of full-text markers -------------------------------------------

void TSqlQuery_TechInfo::AddOraFtsMarker(TOraFTSMarker* marker) {
  // Keeps a marker in one list at a time. A repeated add does nothing; a marker registered
  // elsewhere is first removed there, so that registeredIn_ and the lists agree.
  if (!marker) return;
  if (std::find(markers_.begin(), markers_.end(), marker) != markers_.end()) return;
  if (marker->registeredIn_ && marker->registeredIn_ != this) marker->registeredIn_->RemoveOraFtsMarker(marker);
  markers_.push_back(marker);
  marker->registeredIn_ = this;
}

void TSqlQuery_TechInfo::AddOraFtsMarkers(const std::vector<TOraFTSMarker*>& markers) {
  for (TOraFTSMarker* m : markers) AddOraFtsMarker(m);
}

// Takes the other list's markers in addition to those already here; nothing is replaced.
void TSqlQuery_TechInfo::AssignFrom(TSqlQuery_TechInfo& other) {
  if (&other == this) return;
  // A copy is needed because the next call clears the other list.
  std::vector<TOraFTSMarker*> taken = other.markers_;
  other.FreeOraFtsMarkers();
  AddOraFtsMarkers(taken);
}

// Only unlinks: the markers themselves are not deleted, as the list holds plain pointers. Each
// back pointer is reset so that no marker refers to a list it has left.
void TSqlQuery_TechInfo::FreeOraFtsMarkers() {
  for (TOraFTSMarker* m : markers_)
    if (m->registeredIn_ == this) m->registeredIn_ = nullptr;
  markers_.clear();
}

void TSqlQuery_TechInfo::RemoveOraFtsMarker(TOraFTSMarker* marker) {
  auto it = std::find(markers_.begin(), markers_.end(), marker);
  if (it == markers_.end()) return;
  markers_.erase(it);
  if (marker->registeredIn_ == this) marker->registeredIn_ = nullptr;
}

// ---- TSqlQuery ---------------------------------------------------------------------

bool TSqlQuery::TryGetParams(TQueryParams*& params) const { return TryGetClause(this, params); }
TQueryParams* TSqlQuery::GetParams() const { return GetClause<TQueryParams>(this); }
// Returns the present list or creates one, so repeated calls give the same node.
TQueryParams* TSqlQuery::NewParams() {
  TQueryParams* p = nullptr;
  return TryGetParams(p) ? p : NewChild<TQueryParams>();
}
void TSqlQuery::SetParams(std::unique_ptr<TQueryParams>&& params) { ReplaceFirst<TQueryParams>(std::move(params)); }

// Accepts what is allowed under every query. Derived classes test their own clauses first and come
// here for the rest, which is how a parameter list is accepted by all of them.
void TSqlQuery::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TQueryParams::ClassInfo)) return;
  TSqlObject::DoValidateClassOfChild(child);
}

// Runs after the class check on insertion. A second parameter list throws inside CheckSingleChild;
// other classes go on to the base.
void TSqlQuery::DoValidateInsertingPossibility(const TSqlObject* child) const {
  if (CheckSingleChild(child, TQueryParams::ClassInfo)) return;
  TSqlObject::DoValidateInsertingPossibility(child);
}

// ---- TSelect -----------------------------------------------------------------------

#define STMTREE_CLAUSE(Owner, Name, Type)                                        \
  bool Owner::TryGet##Name(Type*& out) const { return TryGetClause(this, out); } \
  Type* Owner::Get##Name() const { return GetClause<Type>(this); }               \
  void Owner::Set##Name(std::unique_ptr<Type>&& node) { ReplaceFirst<Type>(std::move(node)); }
// The creating accessor is separate, so a clause can have look-up and setter alone. For TSelect
// and Columns it defines NewColumns, which returns the present container or adds an empty one; a
// second call finds the first call's node.
#define STMTREE_NEW_CLAUSE(Owner, Name, Type)          \
  Type* Owner::New##Name() {                           \
    Type* out = nullptr;                               \
    return TryGet##Name(out) ? out : NewChild<Type>(); \
  }

// Looking up by class alone is unambiguous because the insertion checks further down allow one
// child of each of these classes.
STMTREE_CLAUSE(TSelect, Columns, TSelectedColumnsContainer)
STMTREE_NEW_CLAUSE(TSelect, Columns, TSelectedColumnsContainer)
STMTREE_CLAUSE(TSelect, From, TFromContainer)
STMTREE_NEW_CLAUSE(TSelect, From, TFromContainer)
STMTREE_CLAUSE(TSelect, GroupBy, TGroupBy)
STMTREE_NEW_CLAUSE(TSelect, GroupBy, TGroupBy)
STMTREE_CLAUSE(TSelect, Unions, TUnionsContainer)
STMTREE_NEW_CLAUSE(TSelect, Unions, TUnionsContainer)
STMTREE_CLAUSE(TSelect, Where, TConditions)
STMTREE_NEW_CLAUSE(TSelect, Where, TConditions)
STMTREE_CLAUSE(TSelect, With, TCTEsContainer)
STMTREE_NEW_CLAUSE(TSelect, With, TCTEsContainer)
STMTREE_CLAUSE(TCursorSpecification, Select, TSelect)
STMTREE_NEW_CLAUSE(TCursorSpecification, Select, TSelect)
STMTREE_CLAUSE(TCursorSpecification, OrderBy, TOrderBy)
STMTREE_NEW_CLAUSE(TCursorSpecification, OrderBy, TOrderBy)
STMTREE_CLAUSE(TSqlQueryUpdate, Where, TConditions)
STMTREE_CLAUSE(TSqlQueryDelete, Where, TConditions)

namespace {

// Builds a TCursorSpecification around select (owned): its parameter list moves up.
std::unique_ptr<TCursorSpecification> WrapInCursor(std::unique_ptr<TSelect> select) {
  auto cursor = std::make_unique<TCursorSpecification>();
  // InsertItem hands back a plain pointer to the select, which is now owned by the cursor.
  TSelect* inner = cursor->InsertItem(std::move(select));
  TQueryParams* params = nullptr;
  // The list has to leave the inner select before the cursor takes it, since a node with a parent
  // is refused. Handlers are not nodes and are left to the callers, which copy or move them.
  if (inner->TryGetParams(params)) cursor->SetParams(TakeOutAs(params));
  return cursor;
}

// Takes the inner SELECT out of cursor (owned) with its parameters moved back.
std::unique_ptr<TSelect> UnwrapCursor(std::unique_ptr<TCursorSpecification> cursor) {
  std::unique_ptr<TSelect> select = TakeOutAs(cursor->GetSelect());
  TQueryParams* params = nullptr;
  if (cursor->TryGetParams(params)) {
    // NewParams reuses a list the select already has, so the cursor's parameters join it instead
    // of replacing it.
    TQueryParams* target = select->NewParams();
    for (TQueryParam* p : params->GetEnumerator()) target->MoveQueryParam(p);
    select->ParamHandlers().MoveFrom(cursor->ParamHandlers());
  }
  return select;
}

}  // namespace

// With copy, this select stays untouched and the cursor receives clones of the nodes and handlers.
// Without it, the select is taken out of its parent and wrapped, so the parent loses this child
// and the caller has to place the result.
std::unique_ptr<TCursorSpecification> TSelect::ToCursorSpecification(bool copy) {
  if (copy) {
    auto cursor = WrapInCursor(CloneAs<TSelect>());
    cursor->ParamHandlers().CopyFrom(ParamHandlers());
    return cursor;
  }
  // A select without a parent is held by some unique_ptr that cannot be reached from here; its
  // holder must pass it to the free function instead.
  SqlContract(get_Parent() != nullptr, "TSelect.ToCursorSpecification: запрос без владельца передаётся во владение");
  return stmtree::ToCursorSpecification(TakeOutAs(this));
}

std::unique_ptr<TCursorSpecification> ToCursorSpecification(std::unique_ptr<TSelect> select) {
  SqlContract(select != nullptr, "TSelect.ToCursorSpecification: запрос не задан");
  // The plain pointer is saved because select is null after the move. The object itself lives on
  // inside the cursor, so its handlers can still be reached through it.
  TSelect* source = select.get();
  auto cursor = WrapInCursor(std::move(select));
  cursor->ParamHandlers().MoveFrom(source->ParamHandlers());
  return cursor;
}

// GetClone creates the clone from this object's own class, which makes the static_cast valid.
// Children are copied there too, so this method handles fields only. A new field belongs here and
// in DoCollectProperties.
void TSelect::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TSqlQuery::DoCopyPropertiesToClone(clone);
  auto* c = static_cast<TSelect*>(clone);
  c->distinct_ = distinct_;
  c->isRawTableAliases_ = isRawTableAliases_;
  c->hint_ = hint_;
}

// SqlObjectsEqual compares these entries; a field left out would let two different selects count
// as equal.
void TSelect::DoCollectProperties(TSqlPropertyList& props) const {
  TSqlQuery::DoCollectProperties(props);
  props.emplace_back("Distinct", distinct_);
  props.emplace_back("IsRawTableAliases", isRawTableAliases_);
  props.emplace_back("Hint", hint_);
}

void TSelect::DoValidateClassOfChild(const TSqlObject* child) const {
  // The same six classes appear in the insertion check below. A clause added here needs an entry
  // there too, or that check will not keep it single.
  if (ObjectClassIs(child,
                    {&TCTEsContainer::ClassInfo, &TSelectedColumnsContainer::ClassInfo, &TFromContainer::ClassInfo,
                     &TConditions::ClassInfo, &TGroupBy::ClassInfo, &TUnionsContainer::ClassInfo}))
    return;
  TSqlQuery::DoValidateClassOfChild(child);
}

void TSelect::DoValidateInsertingPossibility(const TSqlObject* child) const {
  // A child of another class makes CheckSingleChild return false and the loop goes on; a match
  // with a free place ends the check, and a second clause of that class throws. A parameter list
  // matches none of these and is handled by the base.
  for (const TSqlClassInfo* cls :
       {&TCTEsContainer::ClassInfo, &TSelectedColumnsContainer::ClassInfo, &TFromContainer::ClassInfo,
        &TConditions::ClassInfo, &TGroupBy::ClassInfo, &TUnionsContainer::ClassInfo})
    if (CheckSingleChild(child, *cls)) return;
  TSqlQuery::DoValidateInsertingPossibility(child);
}

// ---- TCursorSpecification ----------------------------------------------------------

bool TCursorSpecification::IsOrdered() const {
  // An ORDER BY node alone is not enough: an empty one counts as unordered.
  TOrderBy* o = nullptr;
  return TryGetOrderBy(o) && o->get_ItemCount() > 0 && o->GetEnumerator().size() > 0;
}

// Without copy, the cursor is taken out of its parent and dissolved, so it must not be used
// afterwards. With copy, the cursor keeps everything and the new select gets clones; the ordering
// and fetchFirst_ are not carried over.
std::unique_ptr<TSelect> TCursorSpecification::ToSelect(bool copy) {
  if (!copy) {
    SqlContract(get_Parent() != nullptr, "TCursorSpecification.ToSelect: запрос без владельца передаётся во владение");
    return stmtree::ToSelect(TakeOutAs(this));
  }
  auto select = GetSelect()->CloneAs<TSelect>();
  TQueryParams* params = nullptr;
  if (TryGetParams(params)) {
    // The cloned select may have brought its own parameter list, in which case the cursor's
    // parameters are added to that one.
    TQueryParams* target = select->NewParams();
    for (TQueryParam* p : params->GetEnumerator()) target->AddQueryParam(p->CloneAs<TQueryParam>());
    select->ParamHandlers().CopyFrom(ParamHandlers());
  }
  return select;
}

std::unique_ptr<TSelect> ToSelect(std::unique_ptr<TCursorSpecification> cursor) {
  SqlContract(cursor != nullptr, "TCursorSpecification.ToSelect: запрос не задан");
  return UnwrapCursor(std::move(cursor));
}

void TCursorSpecification::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TSqlQuery::DoCopyPropertiesToClone(clone);
  static_cast<TCursorSpecification*>(clone)->fetchFirst_ = fetchFirst_;
}

void TCursorSpecification::DoCollectProperties(TSqlPropertyList& props) const {
  TSqlQuery::DoCollectProperties(props);
  props.emplace_back("FetchFirst", static_cast<long long>(fetchFirst_));
}

void TCursorSpecification::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TSelect::ClassInfo) || child->IsA(TOrderBy::ClassInfo)) return;
  TSqlQuery::DoValidateClassOfChild(child);
}

void TCursorSpecification::DoValidateInsertingPossibility(const TSqlObject* child) const {
  // Each check returns false for a class that is not its own, so the order of the two does not
  // matter.
  if (CheckSingleChild(child, TSelect::ClassInfo) || CheckSingleChild(child, TOrderBy::ClassInfo)) return;
  TSqlQuery::DoValidateInsertingPossibility(child);
}

// ---- TCallStoredProcedure ----------------------------------------------------------

TTupleExpressions* TCallStoredProcedure::get_Tuple() {
  // Reading creates an empty tuple when there is none. A mere read can therefore change the tree,
  // and with it the result of SqlObjectsEqual.
  if (auto* t = FindFirst<TTupleExpressions>()) return t;
  return NewChild<TTupleExpressions>();
}

void TCallStoredProcedure::set_Tuple(std::unique_ptr<TTupleExpressions>&& tuple) {
  ReplaceFirst<TTupleExpressions>(std::move(tuple));
}

TCallStoredProcedure* TCallStoredProcedure::AddSPArgument(std::unique_ptr<TColumnExpression>&& expr) {
  // The argument is taken over at once, so the caller's pointer is empty after the call whatever
  // happens next. A null expression adds nothing and does not create the tuple.
  std::unique_ptr<TColumnExpression> held = std::move(expr);
  if (held) get_Tuple()->InsertItem(std::move(held));
  return this;
}

void TCallStoredProcedure::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TSqlQuery::DoCopyPropertiesToClone(clone);
  static_cast<TCallStoredProcedure*>(clone)->spName_ = spName_;
}

void TCallStoredProcedure::DoCollectProperties(TSqlPropertyList& props) const {
  TSqlQuery::DoCollectProperties(props);
  props.emplace_back("SPName", spName_);
}

void TCallStoredProcedure::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TTupleExpressions::ClassInfo)) return;
  TSqlQuery::DoValidateClassOfChild(child);
}

void TCallStoredProcedure::DoValidateInsertingPossibility(const TSqlObject* child) const {
  if (CheckSingleChild(child, TTupleExpressions::ClassInfo)) return;
  TSqlQuery::DoValidateInsertingPossibility(child);
}

// ---- TDataChangeSqlQuery -----------------------------------------------------------

std::string TDataChangeSqlQuery::get_IntoVariables() const {
  // Each name is followed by a line break, the last one included: A and B give A, break, B, break.
  // An empty list gives empty text.
  std::string r;
  for (const auto& v : intoVariables_) r += v + "\n";
  return r;
}

// Replaces the list by the parts between commas, without trimming or dropping any: "A, B" gives
// "A" and " B", and "A,,B" gives three entries with an empty one in the middle.
void TDataChangeSqlQuery::set_IntoVariables(const std::string& text) {
  intoVariables_.clear();
  // Without this return, empty text would produce one empty name instead of an empty list.
  if (text.empty()) return;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    // The last part has no comma after it and runs to the end of the text. For "A,B" the first
    // pass takes one character from 0, start becomes 2, and the second pass takes the rest and
    // stops.
    intoVariables_.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

TTupleExpressions* TDataChangeSqlQuery::get_Returning() {
  // Found by id, not by class like the other clauses, and created on the first read.
  if (auto* t = ChildById<TTupleExpressions>("RETURNING")) return t;
  auto* t = NewChild<TTupleExpressions>();
  // Without the id the next call would miss this tuple and try to add another, although a
  // statement may hold only one.
  t->set_Id("RETURNING");
  return t;
}

TDataChangeSqlQuery* TDataChangeSqlQuery::AddReturning(std::unique_ptr<TColumnExpression>&& expr) {
  std::unique_ptr<TColumnExpression> held = std::move(expr);
  if (held) get_Returning()->InsertItem(std::move(held));
  return this;
}

TDMLFieldsAssignments* TDataChangeSqlQuery::AssignmentsCreated() {
  // Creates the assignments on first use, so callers need no test for null.
  if (auto* a = FindFirst<TDMLFieldsAssignments>()) return a;
  return NewChild<TDMLFieldsAssignments>();
}

void TDataChangeSqlQuery::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TSqlQuery::DoCopyPropertiesToClone(clone);
  auto* c = static_cast<TDataChangeSqlQuery*>(clone);
  c->schema_ = schema_;
  c->table_ = table_;
  c->intoVariables_ = intoVariables_;
  c->hint_ = hint_;
}

void TDataChangeSqlQuery::DoCollectProperties(TSqlPropertyList& props) const {
  TSqlQuery::DoCollectProperties(props);
  props.emplace_back("Schema", schema_);
  props.emplace_back("Table", table_);
  // The list is compared as its joined text, so the order of the names matters.
  props.emplace_back("IntoVariables", get_IntoVariables());
  props.emplace_back("Hint", hint_);
}

void TDataChangeSqlQuery::DoValidateClassOfChild(const TSqlObject* child) const {
  // Assignments are not accepted at this level; the insert and update overrides add them, while
  // the delete override does not.
  if (child->IsA(TTupleExpressions::ClassInfo)) return;
  TSqlQuery::DoValidateClassOfChild(child);
}

void TDataChangeSqlQuery::DoValidateInsertingPossibility(const TSqlObject* child) const {
  if (CheckSingleChild(child, TTupleExpressions::ClassInfo)) return;
  TSqlQuery::DoValidateInsertingPossibility(child);
}

void TSqlQueryInsert::set_Select(std::unique_ptr<TSelect>&& select) { ReplaceFirst<TSelect>(std::move(select)); }

void TSqlQueryInsert::DoValidateClassOfChild(const TSqlObject* child) const {
  // Assignments and a select are checked independently of each other, so one insert may hold both.
  if (child->IsA(TDMLFieldsAssignments::ClassInfo) || child->IsA(TSelect::ClassInfo)) return;
  TDataChangeSqlQuery::DoValidateClassOfChild(child);
}

void TSqlQueryInsert::DoValidateInsertingPossibility(const TSqlObject* child) const {
  if (CheckSingleChild(child, TDMLFieldsAssignments::ClassInfo) || CheckSingleChild(child, TSelect::ClassInfo)) return;
  TDataChangeSqlQuery::DoValidateInsertingPossibility(child);
}

TSqlQueryUpdate* TSqlQueryUpdate::Set(std::unique_ptr<TQualifiedField> field, std::unique_ptr<TColumnExpression> expr) {
  // Both arguments are checked before the assignment is created, so a failed call leaves no
  // half-filled assignment in the tree.
  SqlContract(field != nullptr, "Не задано поле для запроса Update");
  SqlContract(expr != nullptr, "Не задано выражение для поля в запросе Update");
  // Every call adds a new assignment, and a field that is already assigned is not looked for.
  auto* assignment = get_Assignments()->NewChild<TDMLFieldAssignment>();
  assignment->set_Field(std::move(field));
  assignment->set_Expr(std::move(expr));
  return this;
}

void TSqlQueryUpdate::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TDMLFieldsAssignments::ClassInfo) || child->IsA(TConditions::ClassInfo)) return;
  TDataChangeSqlQuery::DoValidateClassOfChild(child);
}

void TSqlQueryUpdate::DoValidateInsertingPossibility(const TSqlObject* child) const {
  if (CheckSingleChild(child, TDMLFieldsAssignments::ClassInfo) || CheckSingleChild(child, TConditions::ClassInfo))
    return;
  TDataChangeSqlQuery::DoValidateInsertingPossibility(child);
}

// A delete adds only a condition to what its base classes accept, a tuple and a parameter list.
void TSqlQueryDelete::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TConditions::ClassInfo)) return;
  TDataChangeSqlQuery::DoValidateClassOfChild(child);
}

void TSqlQueryDelete::DoValidateInsertingPossibility(const TSqlObject* child) const {
  if (CheckSingleChild(child, TConditions::ClassInfo)) return;
  TDataChangeSqlQuery::DoValidateInsertingPossibility(child);
}

// ---- TSqlTransactionCommand --------------------------------------------------------

void TSqlTransactionCommand::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TSqlObject::DoCopyPropertiesToClone(clone);
  auto* c = static_cast<TSqlTransactionCommand*>(clone);
  c->command_ = command_;
  c->statement_ = statement_;
}

void TSqlTransactionCommand::DoCollectProperties(TSqlPropertyList& props) const {
  TSqlObject::DoCollectProperties(props);
  props.emplace_back("Command", static_cast<int>(command_));
  props.emplace_back("Statement", statement_);
}

// Only builds the node and accepts any combination; whether the command has the name it needs is
// tested by CheckTransactionCommand.
std::unique_ptr<TSqlTransactionCommand> CreateTransactionCommand(TTransactionCommand command,
                                                                 const std::string& statement) {
  auto node = std::make_unique<TSqlTransactionCommand>();
  node->set_Command(command);
  node->set_Statement(statement);
  return node;
}

void CheckTransactionCommand(const TSqlTransactionCommand* command) {
  SqlContract(command != nullptr, "Команда транзакции не задана");
  TTransactionCommand c = command->get_Command();
  // Setting, rolling back to and removing a savepoint need its name in the statement text; other
  // commands pass with empty text. Only emptiness is tested, so a name made of blanks passes.
  if ((c == tcSetSavePoint || c == tcRollBackTo || c == tcRemoveSavePoint) && command->get_Statement().empty())
    throw core::EContractFailed(core::Format(
        "Для команд (%s) необходимо указывать имя точки сохранения",
        {TransactionCommands(TTransactionCommandSet{tcSetSavePoint, tcRollBackTo, tcRemoveSavePoint}, ",")}));
}

}  // namespace stmtree
