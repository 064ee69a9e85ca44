// Distilers of predicates.
#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/qualifiedname.h"
#include "distil/distil_distilers.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/distil_registry.h"
#include "sqlmodel/exprutil_params.h"
#include "sqlmodel/exprutil_tree.h"
#include "sqlmodel/namesresolver.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/params.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/values.h"
#include "tree/techinfo_read.h"

namespace stmtree {

namespace {

// Class lists handed to DistilateSqlObject. The first goes with operands of any kind; the second
// is used once an operand is known to be a literal or a parameter.
const TSqlClassArray kColumnExpr{&TColumnExpression::ClassInfo};
const TSqlClassArray kValueOrParam{&TValue::ClassInfo, &TParameter::ClassInfo};

// A node that is no column expression counts as unfilled, so callers can ask this of an operand
// without testing its class first.
bool Filled(TSqlObject* node) {
  auto* e = DistilCast<TColumnExpression>(node);
  return e && IsTechInfoFilled(e);
}

// Returns a copy of the type, so the text outlives the node when distilling or wrapping replaces
// it.
std::string TypeOf(TColumnExpression* e) { return TechInfoOf(e).FieldTypeID; }

// Builds the input for distilling a node whose neighbour's type is known; "UNKNOWN" means that
// nothing is expected of it.
TDistilationParamsIn Expecting(const std::string& type) {
  TDistilationParamsIn in;
  in.ValueType = type;
  return in;
}

// A literal or parameter is left for later; anything else is distilled when unresolved
// and must be resolved afterwards.
template <class Getter>
bool ResolveOperand(Getter get, const TDistilerState& state) {
  // The operand is passed as a getter because distilling may put another node in its place. The
  // pointer taken here is stale after DistilateSqlObject, so the operand is fetched again before
  // the final test. A missing operand gives false. A literal or parameter gives true even when it
  // has no type yet, so true does not mean that technical information is filled.
  TColumnExpression* op = get();
  if (!op) return false;
  if (IsValueOrParameter(op)) return true;
  if (!IsTechInfoFilled(op)) DistilateSqlObject(op, state.ParamsIn, kColumnExpr, state);
  op = get();
  return op && IsTechInfoFilled(op);
}

// Combines value types; an incompatible one raises the message of BETWEEN and IN lists.
void CombineType(const TSqlObject* n, std::string& combined, const std::string& type) {
  // The check comes before the assignment, so each new type is compared with the first known one
  // and not with its neighbour. With the types UNKNOWN, CODE, UNKNOWN the combined type goes
  // UNKNOWN, CODE, CODE.
  if (!IsCompatibleTypes(combined, type))
    throw core::EError(core::Format("В условии %s используются поля несовместимых типов: \"%s\"-\"%s\".",
                                    {n->ClassName(), combined, type}));
  if (core::SameText(combined, "UNKNOWN")) combined = type;
}

// A snapshot of the item pointers: callers loop over it while distilling or wrapping replaces
// items in the tuple itself. After such a loop the tuple has to be read again.
std::vector<TColumnExpression*> TupleItems(TTupleExpressions* tuple) {
  std::vector<TColumnExpression*> items;
  for (TColumnExpression* e : tuple->GetEnumerator()) items.push_back(e);
  return items;
}

// Tuple items that are neither literals nor parameters nor resolved are distilled; true
// when every item that is no literal or parameter is resolved afterwards.
bool ResolveTupleItems(TTupleExpressions* tuple, const TDistilerState& state) {
  // The expected type is "UNKNOWN" because an item here has no partner yet; the types are compared
  // later by the predicate's own distiller.
  for (TColumnExpression* item : TupleItems(tuple))
    if (!IsValueOrParameter(item) && !IsTechInfoFilled(item))
      DistilateSqlObject(item, Expecting("UNKNOWN"), kColumnExpr, state);
  // The tuple is read anew, since items may have been replaced, and a composite record identifier
  // even turns into several fields.
  for (TColumnExpression* item : TupleItems(tuple))
    if (!IsValueOrParameter(item) && !IsTechInfoFilled(item)) return false;
  return true;
}

// Used for the text of error messages only; the rewritten predicates carry the real field names.
std::string RecIdText(const std::string& alias) { return dataschema::FormQualifiedNameString(alias, "RecId", ""); }

bool IsLiteral(const TSqlObject* node) { return node && node->IsA(TValue::ClassInfo); }

// Literals and parameters with no column among them: a literal keeps its own type and a
// parameter takes the type of the first literal with a known type (its own when there is
// none), so the order in which they are written does not change their types.
void TypeLiteralsAndParameters(const std::vector<TColumnExpression*>& operands, const TDistilerState& state) {
  // Finds the type that parameters will take. For a literal of unknown type, a CODE literal and a
  // parameter, the value goes from UNKNOWN to CODE and the parameter is distilled as CODE,
  // wherever it stands in the list. Literals are distilled with "UNKNOWN", so a neighbour's type
  // is not forced on them.
  std::string literalType = "UNKNOWN";
  for (TColumnExpression* op : operands) {
    auto* literal = DistilCast<TValue>(op);
    if (!literal || !core::SameText(literalType, "UNKNOWN")) continue;
    // An empty type is passed over, so the search goes on to the next literal.
    std::string own = literal->get_ValueType();
    if (!own.empty()) literalType = own;
  }
  // Distilling one operand replaces only that node, so the others stay valid.
  for (TColumnExpression* op : operands)
    if (IsValueOrParameter(op))
      DistilateSqlObject(op, Expecting(IsLiteral(op) ? "UNKNOWN" : literalType), kValueOrParam, state);
}

}  // namespace

// --- comparisons -----------------------------------------------------------------------------------

bool TSimpleComparisonDistiler::IsMy(const TSqlObject* obj) const { return IsSimpleComparison(obj); }

// First resolves whatever is not a literal or parameter, then chooses by which sides have
// technical information: both, one or neither. A literal or parameter that already has it counts
// as a filled side. The comparison stays the same node; only its operands are replaced.
TSqlObject* TSimpleComparisonDistiler::do_Distilate(const TDistilerState& state) const {
  auto* n = static_cast<TPredicateComparison*>(state.Obj);
  // Both sides are resolved before either result is tested, so a failure on the left does not keep
  // the right from being distilled.
  bool left = ResolveOperand([&] { return n->get_Left(); }, state);
  bool right = ResolveOperand([&] { return n->get_Right(); }, state);
  if (!left || !right) {
    AddNotDistilatedObject(n, state);
    return n;
  }
  // The operands as resolved; wrapping or distilling one replaces only that one.
  TColumnExpression* l = n->get_Left();
  TColumnExpression* r = n->get_Right();
  bool lf = Filled(l), rf = Filled(r);
  if (lf && rf) {
    // These references point into the operands' technical information, so they are used up before
    // wrapping can replace the operands.
    const std::string& lt = TechInfoOf(l).FieldTypeID;
    const std::string& rt = TechInfoOf(r).FieldTypeID;
    if (!IsCompatibleTypes(lt, rt))
      throw core::EError(core::Format("В условии сравнения несовместимые типы \"%s\"-\"%s\"", {lt, rt}));
    // The comparison is case-sensitive only if both sides are. Both wraps get the same flag, so
    // the two sides are treated alike.
    bool cs = IsCaseSensitive(l) && IsCaseSensitive(r);
    WrapWithUpper(l, cs, state);
    WrapWithUpper(r, cs, state);
  } else if (lf || rf) {
    // The side without information must be a literal or parameter here, because ResolveOperand has
    // refused any other unfilled operand. It takes the type of the known side, and the known side
    // alone decides case sensitivity.
    TColumnExpression* known = lf ? l : r;
    TColumnExpression* other = lf ? r : l;
    bool cs = IsCaseSensitive(known);
    DistilateSqlObject(other, ExpectingTypeOf(known), kValueOrParam, state);
    // Read through the node again: the literal or parameter may have been replaced while it was
    // typed.
    WrapWithUpper(n->get_Left(), cs, state);
    WrapWithUpper(n->get_Right(), cs, state);
  } else if (IsLiteral(n->get_Left()) || IsLiteral(n->get_Right())) {
    TypeLiteralsAndParameters({n->get_Left(), n->get_Right()}, state);
  } else {
    // Two parameters: the right one takes the type of the left one.
    DistilateSqlObject(n->get_Left(), state.ParamsIn, kValueOrParam, state);
    // The left parameter must be distilled and fetched again first, because its resulting type is
    // what the right one expects. If it still has no type, the right one gets "UNKNOWN".
    TColumnExpression* l = n->get_Left();
    std::string type = l && IsTechInfoFilled(l) ? TypeOf(l) : std::string("UNKNOWN");
    DistilateSqlObject(n->get_Right(), Expecting(type), kValueOrParam, state);
  }
  return n;
}

bool TComparisonByRecordIdDistiler::IsMy(const TSqlObject* obj) const { return IsByRecIdComparison(obj); }

// Replaces a comparison of a record identifier with a parameter by equalities on the real key
// fields, each with a new parameter of its own. For key fields A and B and the values 1 and 2, "="
// becomes A = :p1 AND B = :p2, and "<>" becomes the negation of that whole conjunction.
TSqlObject* TComparisonByRecordIdDistiler::do_Distilate(const TDistilerState& state) const {
  auto* n = static_cast<TPredicateComparison*>(state.Obj);
  // Only these two operations can be expressed as a conjunction of field equalities and its
  // negation.
  DistilContract(n->get_Comparison() == coEqual || n->get_Comparison() == coNotEqual,
                 "Сравнение по RecId допускает только операции \"=\" и \"<>\"");
  TColumnExpression* ops[2] = {n->get_Left(), n->get_Right()};
  TParamRef* p = nullptr;
  TQualifiedField* f = nullptr;
  // The parameter and the field may stand on either side, so each operand is tried as both.
  for (TColumnExpression* op : ops) {
    if (!p) p = DistilCast<TParamRef>(op);
    if (!f) f = DistilCast<TQualifiedField>(op);
  }
  TQueryParams* params = nullptr;
  TQueryParam* declared = nullptr;
  if (p && state.RootQuery && state.RootQuery->TryGetParams(params))
    params->TryFindParam(p->get_ParameterName(), declared);
  // The declared parameter must hold a record identifier as its value, since the separate key
  // values are taken from it. A parameter that is not found or holds something else ends in the
  // contract below.
  auto* qp = DistilCast<TParamStatic>(declared);
  auto* v = qp ? DistilCast<TValueRecId>(qp->GetValueObj()) : nullptr;
  DistilContract(f && v && qp,
                 "В сравнении по RecId должны содержаться идентификатор записи и значение идентификатора записи.");
  std::string alias = FieldAliasPart(f);
  DistilContract(state.Resolver != nullptr, "Не задан разрешитель имён");
  TColumnExprTechInfo_Array fields = state.Resolver->RecordIdFields(GetParentQuery(n), alias);
  const dataschema::TRecIdValueWrapper& recId = v->get_RecId();
  if (fields.empty()) core::Contract(false, "Для " + RecIdText(alias) + " не найдены поля идентификатора записи");
  // An empty identifier is let through and gives a null for each key field. Otherwise the values
  // are matched with the fields by position, so the counts must agree.
  DistilContract(recId.IsEmpty() || recId.Count() == static_cast<int>(fields.size()),
                 "Число значений идентификатора записи не совпадает с числом его полей");
  // NOT and "<>" cancel each other out: NOT (x = id) and x <> id are negated, while NOT (x <> id)
  // is a plain equality.
  bool negated =
      (n->get_Comparison() == coEqual && n->get_Not()) || (n->get_Comparison() == coNotEqual && !n->get_Not());
  auto conds = std::make_unique<TConditions>(boAnd, negated);
  std::vector<std::string> newParams;
  for (size_t i = 0; i < fields.size(); ++i) {
    const TColumnExprTechInfo& fi = fields[i];
    // A count of zero gives null here, which then becomes an empty constant that still carries the
    // field's type.
    core::Variant vi = recId.Count() > 1    ? recId.Value(static_cast<int>(i))
                       : recId.Count() == 1 ? recId.Value(0)
                                            : core::Variant::Null();
    std::unique_ptr<TValueConst> value =
        vi.IsNull() ? TValueConst::CreateEmpty(fi.FieldTypeID) : std::make_unique<TValueConst>(vi, fi.FieldTypeID);
    std::string name = GetNextTechParamName(n, qp->get_ParameterName());
    params->AddQueryParam(name, std::move(value), ptInput);
    auto cmp = std::make_unique<TPredicateComparison>(coEqual);
    auto field = std::make_unique<TQualifiedField>(alias, fi.NativeFieldName);
    // The field is built already resolved from the resolver's answer, so only the new parameter
    // references remain to be distilled.
    SetTechInfo(field.get(), fi);
    cmp->set_Left(std::move(field));
    cmp->set_Right(std::make_unique<TParamRef>(name));
    conds->AddCondition(std::move(cmp));
    newParams.push_back(name);
  }
  std::unique_ptr<TPredicate> result;
  // A single key field needs no group: the comparison is taken out of the conditions and the
  // negation moves into its operation, giving A <> :p in place of NOT (A = :p).
  if (conds->get_ItemCount() == 1) {
    auto* only = static_cast<TPredicateComparison*>(conds->get_FirstSubItem());
    if (negated) only->set_Comparison(coNotEqual);
    result = TakeOutAs<TPredicate>(only);
  } else {
    result = std::move(conds);
  }
  // All that is needed from the old comparison has been read by now; from here on only the
  // replacement and the old parameter are used.
  TSqlObject* r = DoReplace(n, std::move(result));
  // The references are gathered first and distilled afterwards, so that no distiller replaces a
  // node while the walk is going over its parent's children.
  std::vector<TParamRef*> refs;
  std::vector<TSqlObject*> stack{r};
  while (!stack.empty()) {
    TSqlObject* node = stack.back();
    stack.pop_back();
    if (auto* ref = DistilCast<TParamRef>(node)) refs.push_back(ref);
    for (TSqlObject* c : *node) stack.push_back(c);
  }
  for (TParamRef* ref : refs) DistilateSqlObject(ref, Expecting("UNKNOWN"), {}, state);
  // The old parameter is only put on the list, once, even if several comparisons use it. It is not
  // destroyed here; DistilInPlace releases the list after the whole request has succeeded.
  if (!state.QParamsForDestroy || !state.QParamsForDestroy->Contains(qp)) state.MarkQParamForDestroy(qp);
  return r;
}

// --- text searches ---------------------------------------------------------------------------------

namespace {

// Shared by LIKE and the regular expression match. Unlike ResolveOperand, it distils literals and
// parameters at once with no expected type, because neither side lends its type to the other; both
// must then be filled or the predicate is reported as unresolved.
TSqlObject* DistilTextSearch(TPredicateTextSearch* n, bool wrap, const TDistilerState& state) {
  for (const char* id : {kComparisonLeft, kComparisonRight}) {
    TColumnExpression* op = n->GetOperand(id);
    if (op && !IsTechInfoFilled(op)) DistilateSqlObject(op, Expecting("UNKNOWN"), kColumnExpr, state);
  }
  if (Filled(n->get_Left()) && Filled(n->get_Right())) {
    if (wrap) {
      bool cs = IsCaseSensitive(n->get_Left()) && IsCaseSensitive(n->get_Right());
      TCommonDistiler::WrapWithUpper(n->get_Left(), cs, state);
      TCommonDistiler::WrapWithUpper(n->get_Right(), cs, state);
    }
  } else {
    TCommonDistiler::AddNotDistilatedObject(n, state);
  }
  return n;
}

}  // namespace

// Compares the exact class, so a class derived from TPredicateLike is not taken by this distiller.
bool TPredicateLike_Distiler::IsMy(const TSqlObject* obj) const {
  return obj && &obj->GetClass() == &TPredicateLike::ClassInfo;
}

TSqlObject* TPredicateLike_Distiler::do_Distilate(const TDistilerState& state) const {
  return DistilTextSearch(static_cast<TPredicateTextSearch*>(state.Obj), true, state);
}

bool TPredicate_RegExpMatch_Distiler::IsMy(const TSqlObject* obj) const {
  return obj && &obj->GetClass() == &TPredicate_RegExpMatch::ClassInfo;
}

// No wrapping here: upper-casing a regular expression would change its meaning, for example \d
// into \D.
TSqlObject* TPredicate_RegExpMatch_Distiler::do_Distilate(const TDistilerState& state) const {
  return DistilTextSearch(static_cast<TPredicateTextSearch*>(state.Obj), false, state);
}

// --- BETWEEN, IN, EXISTS, IS NULL --------------------------------------------------------------

bool TPredicateBetweenDistiler::IsMy(const TSqlObject* obj) const {
  return obj && obj->IsA(TPredicateBetween::ClassInfo);
}

// Works in passes whose order matters: resolve the three operands, combine the types of those that
// are not literals or parameters, give the rest the type found, and wrap last, when case
// sensitivity is known for all of them.
TSqlObject* TPredicateBetweenDistiler::do_Distilate(const TDistilerState& state) const {
  auto* n = static_cast<TPredicateBetween*>(state.Obj);
  const char* ids[3] = {"BETWEEN_EXPR", kComparisonLeft, kComparisonRight};
  bool ok = true;
  for (const char* id : ids) {
    // Checked before resolving, because afterwards the record identifier could already have been
    // replaced by a key field.
    check_NotRecordId(n->GetOperand(id), state);
    if (!ResolveOperand([&] { return n->GetOperand(id); }, state)) ok = false;
  }
  if (!ok) {
    AddNotDistilatedObject(n, state);
    return n;
  }
  std::string combined = "UNKNOWN";
  TColumnExpression* column = nullptr;  // the first one whose type the others take
  bool cs = true;
  for (const char* id : ids) {
    TColumnExpression* op = n->GetOperand(id);
    // Literals and parameters have no say in the common type or in case sensitivity; they adapt to
    // the others.
    if (IsValueOrParameter(op)) continue;
    CombineType(n, combined, TypeOf(op));
    // An expression of unknown type cannot lend one, so the search goes on. In a BETWEEN :p AND b,
    // with a UNKNOWN and b CODE, the parameter is typed from b.
    if (!column && !core::SameText(TypeOf(op), "UNKNOWN")) column = op;
    cs = cs && IsCaseSensitive(op);
  }
  // The pointer is still valid here, since after it was found only literals and parameters get
  // distilled.
  if (column) {
    TDistilationParamsIn in = ExpectingTypeOf(column);
    for (const char* id : ids)
      if (IsValueOrParameter(n->GetOperand(id))) DistilateSqlObject(n->GetOperand(id), in, kValueOrParam, state);
  } else {
    // Reached also when there are columns but all of them have the type UNKNOWN; the helper skips
    // those and types only the literals and parameters.
    TypeLiteralsAndParameters({n->GetOperand(ids[0]), n->GetOperand(ids[1]), n->GetOperand(ids[2])}, state);
  }
  for (const char* id : ids) WrapWithUpper(n->GetOperand(id), cs, state);
  return n;
}

bool TPredicateInTuple_Distiler::IsMy(const TSqlObject* obj) const {
  return obj && obj->IsA(TPredicateInTuple::ClassInfo);
}

// Follows the same passes as BETWEEN, with the tested expression and the tuple items as operands.
// One difference is that a literal or parameter which already has technical information takes part
// in combining the types.
TSqlObject* TPredicateInTuple_Distiler::do_Distilate(const TDistilerState& state) const {
  auto* n = static_cast<TPredicateInTuple*>(state.Obj);
  bool ok = ResolveOperand([&] { return n->get_Expr(); }, state);
  TTupleExpressions* tuple = n->get_Tuple();
  // The call stands before "&& ok" so that the tuple is distilled even when the expression has
  // failed.
  ok = ResolveTupleItems(tuple, state) && ok;
  if (!ok) {
    AddNotDistilatedObject(n, state);
    return n;
  }
  std::string combined = "UNKNOWN";
  TColumnExpression* column = nullptr;  // the first one whose type the others take
  bool cs = true;
  auto combine = [&](TColumnExpression* e) {
    CombineType(n, combined, TypeOf(e));
    if (!column && !core::SameText(TypeOf(e), "UNKNOWN")) column = e;
  };
  // The expression may still be an untyped literal or parameter; then case sensitivity starts from
  // true and is decided by the items.
  if (Filled(n->get_Expr())) {
    combine(n->get_Expr());
    cs = IsCaseSensitive(n->get_Expr());
  }
  for (TColumnExpression* item : TupleItems(tuple))
    if (IsTechInfoFilled(item)) {
      combine(item);
      cs = cs && IsCaseSensitive(item);
    }
  if (column) {
    TDistilationParamsIn in = ExpectingTypeOf(column);
    for (TColumnExpression* item : TupleItems(tuple))
      if (IsValueOrParameter(item)) DistilateSqlObject(item, in, kValueOrParam, state);
    if (IsValueOrParameter(n->get_Expr())) DistilateSqlObject(n->get_Expr(), in, kValueOrParam, state);
  } else {
    // No operand offers a known type, so the expression and the items are typed together, the
    // expression being the first place where a literal's type is looked for.
    std::vector<TColumnExpression*> ops{n->get_Expr()};
    for (TColumnExpression* item : TupleItems(tuple)) ops.push_back(item);
    TypeLiteralsAndParameters(ops, state);
  }
  WrapWithUpper(n->get_Expr(), cs, state);
  for (TColumnExpression* item : TupleItems(tuple)) WrapWithUpper(item, cs, state);
  return n;
}

bool TPredicateInSelect_Distiler::IsMy(const TSqlObject* obj) const {
  return obj && obj->IsA(TPredicateInQuery::ClassInfo);
}

// Resolves the tuple, distils the subquery, then pairs tuple items with subquery columns by
// position and matches the types pair by pair. Pairs are independent: a type found in one does not
// affect the next.
TSqlObject* TPredicateInSelect_Distiler::do_Distilate(const TDistilerState& state) const {
  auto* n = static_cast<TPredicateInQuery*>(state.Obj);
  TSelect* select = n->get_Select();
  DistilContract(select != nullptr, "В условии IN не задан подзапрос");
  TTupleExpressions* tuple = n->get_Tuple();
  bool ok = ResolveTupleItems(tuple, state);
  // The subquery shares the outer lists, so its unresolved nodes, parameter references and
  // obsolete parameters are dealt with together with those of the outer request.
  DistilateQueryEx(select, *state.Dbc, false, state.NotDistilated, state.ParamRefs, state.QParamsForDestroy);
  TSelectedColumnsContainer* columns = nullptr;
  std::vector<TSelectedColumn*> cols;
  // The columns are read after the subquery is distilled, so that the list holds the resulting
  // ones.
  if (select->TryGetColumns(columns))
    for (TSelectedColumn* c : columns->GetEnumerator()) cols.push_back(c);
  for (TSelectedColumn* c : cols) {
    TColumnExpression* e = c->get_ColExpr();
    if (!e || (!IsValueOrParameter(e) && !IsTechInfoFilled(e))) ok = false;
  }
  // Unresolved items are reported before the counts are compared, so that they reach the list of
  // unresolved nodes and are not hidden by the contract on the counts.
  if (!ok) {
    AddNotDistilatedObject(n, state);
    return n;
  }
  // Read after resolving: a composite record identifier in the tuple has become several items by
  // now, and it is their number that must equal the number of columns.
  std::vector<TColumnExpression*> items = TupleItems(tuple);
  DistilContract(items.size() == cols.size(), "Число выражений кортежа не совпадает с числом колонок подзапроса");
  for (size_t i = 0; i < items.size(); ++i) {
    TColumnExpression* t = TupleItems(tuple)[i];
    TColumnExpression* c = cols[i]->get_ColExpr();
    bool tv = IsValueOrParameter(t), cv = IsValueOrParameter(c);
    // Getters for the current pair: after distilling or wrapping, t and c may point to nodes that
    // were replaced.
    auto at = [&] { return TupleItems(tuple)[i]; };
    auto ac = [&] { return cols[i]->get_ColExpr(); };
    if (!tv && !cv) {
      if (!IsCompatibleTypes(TypeOf(t), TypeOf(c)))
        throw core::EError(
            core::Format("В условии %s несовместимые типы значения из кортежа и соответствующего значения "
                         "из колонки подзапроса (\"%s\"-\"%s\")",
                         {n->ClassName(), TypeOf(t), TypeOf(c)}));
      bool cs = IsCaseSensitive(t) && IsCaseSensitive(c);
      WrapWithUpper(t, cs, state);
      WrapWithUpper(c, cs, state);
    } else if (tv && !cv) {
      // The side with no type of its own takes that of its partner, and the partner decides case
      // sensitivity. The branch after this one mirrors it.
      DistilateSqlObject(t, ExpectingTypeOf(c), kColumnExpr, state);
      bool cs = IsCaseSensitive(ac());
      WrapWithUpper(at(), cs, state);
      WrapWithUpper(ac(), cs, state);
    } else if (!tv && cv) {
      DistilateSqlObject(c, ExpectingTypeOf(t), kColumnExpr, state);
      bool cs = IsCaseSensitive(at());
      WrapWithUpper(at(), cs, state);
      WrapWithUpper(ac(), cs, state);
    } else if (IsLiteral(t) || IsLiteral(c)) {
      TypeLiteralsAndParameters({t, c}, state);
    } else {
      // Two parameters: the tuple's one is distilled first, and the subquery's one then takes
      // whatever type it got.
      DistilateSqlObject(t, Expecting("UNKNOWN"), kColumnExpr, state);
      TColumnExpression* nt = at();
      DistilateSqlObject(c, Expecting(nt && IsTechInfoFilled(nt) ? TypeOf(nt) : std::string("UNKNOWN")), kColumnExpr,
                         state);
    }
  }
  return n;
}

bool TPredicateExists_Distiler::IsMy(const TSqlObject* obj) const {
  return obj && obj->IsA(TPredicateExists::ClassInfo);
}

// Only the subquery needs work. Whatever stays unresolved in it is put on the shared list, so the
// predicate itself is not reported.
TSqlObject* TPredicateExists_Distiler::do_Distilate(const TDistilerState& state) const {
  auto* n = static_cast<TPredicateExists*>(state.Obj);
  TSelect* select = n->FindFirst<TSelect>();
  DistilContract(select != nullptr, "В условии EXISTS не задан подзапрос");
  DistilateQueryEx(select, *state.Dbc, false, state.NotDistilated, state.ParamRefs, state.QParamsForDestroy);
  return n;
}

bool TPredicateIsNullDistiler::IsMy(const TSqlObject* obj) const {
  return obj && obj->IsA(TPredicateIsNull::ClassInfo);
}

// Resolves the argument, then either leaves the predicate as it is or lets the database support
// class translate it into a predicate that depends on the field's type.
TSqlObject* TPredicateIsNullDistiler::do_Distilate(const TDistilerState& state) const {
  auto* n = static_cast<TPredicateIsNull*>(state.Obj);
  if (!n->get_Expr()) throw core::EError(core::Format("Для условия %s не задан аргумент", {n->ClassName()}));
  check_NotRecordId(n->get_Expr(), state);
  if (!IsTechInfoFilled(n->get_Expr())) DistilateSqlObject(n->get_Expr(), state.ParamsIn, kColumnExpr, state);
  TColumnExpression* expr = n->get_Expr();
  if (!expr || !IsTechInfoFilled(expr)) {
    AddNotDistilatedObject(n, state);
    return n;
  }
  // Either source is enough to keep the predicate raw: its own flag or the standard nulls setting
  // of the connection record.
  n->set_IsRaw(n->get_IsRaw() || state.Dbc->UseStandartNulls);
  auto* field = DistilCast<TQualifiedField>(expr);
  std::string type = TypeOf(expr);
  // Translation needs a field name and a known type, so a computed expression or a field of type
  // UNKNOWN keeps the plain predicate.
  if (n->get_IsRaw() || !field || core::SameText(type, "UNKNOWN")) return n;
  std::unique_ptr<TPredicate> r = state.DBSupport().NullComparison_Translate(
      dataschema::TQualifiedName{FieldAliasPart(field), TechInfoOf(field).NativeFieldName}, type, n->get_Not());
  // The translated predicate comes with new expressions. Those without technical information get
  // the field's type before the predicate enters the tree, so that later steps find them resolved.
  std::vector<TSqlObject*> stack{r.get()};
  while (!stack.empty()) {
    TSqlObject* node = stack.back();
    stack.pop_back();
    if (auto* e = DistilCast<TColumnExpression>(node); e && !IsTechInfoFilled(e)) BuildTechInfoForExpr(e, type);
    for (TSqlObject* c : *node) stack.push_back(c);
  }
  return DoReplace(n, std::move(r));
}

// --- record identifiers in IN --------------------------------------------------------------------

namespace {

// The node is the expression of an IN over a tuple, or an item of the tuple of an IN.
bool InInPredicate(const TSqlObject* obj) {
  TSqlObject* p = obj->get_Parent();
  if (!p) return false;
  if (p->IsA(TPredicateInTuple::ClassInfo)) return true;
  // An item's parent is the tuple, so the predicate is looked for one level higher. The tuple is
  // matched by its exact class.
  return &p->GetClass() == &TTupleExpressions::ClassInfo && p->get_Parent() &&
         p->get_Parent()->IsA(TPredicateIn::ClassInfo);
}

}  // namespace

bool TRecordIdInPredicate_Distiler::IsMy(const TSqlObject* obj) const { return IsRecordId(obj) && InInPredicate(obj); }

// Replaces a record identifier inside IN by its key fields: with the keys A and B the tuple
// (T.RecId) becomes (T.A, T.B). The result is found in the tree and not in the return value, which
// is null on every path; ResolveOperand and ResolveTupleItems therefore read the operand again.
TSqlObject* TRecordIdInPredicate_Distiler::do_Distilate(const TDistilerState& state) const {
  auto* n = static_cast<TQualifiedField*>(state.Obj);
  std::string alias = FieldAliasPart(n);
  DistilContract(state.Resolver != nullptr, "Не задан разрешитель имён");
  TColumnExprTechInfo_Array fields = state.Resolver->RecordIdFields(GetParentQuery(n), alias);
  if (fields.empty()) {
    AddNotDistilatedObject(n, state);
    return nullptr;
  }
  auto makeField = [&](const TColumnExprTechInfo& fi) {
    auto f = std::make_unique<TQualifiedField>(alias, fi.NativeFieldName);
    SetTechInfo(f.get(), fi);
    return f;
  };
  // One key field fits in any position, so the restrictions below concern composite identifiers
  // only.
  if (fields.size() == 1) {
    DoReplace(n, makeField(fields.front()));
    return nullptr;
  }
  TSqlObject* parent = n->get_Parent();
  // The expression of an IN over a tuple is a single operand, with no room for several fields.
  if (parent->IsA(TPredicateInTuple::ClassInfo))
    throw core::EError(
        core::Format("В условии %s составной идентификатор записи %s недопустим.", {n->ClassName(), RecIdText(alias)}));
  // Next to other expressions the added fields would shift the positions by which a tuple is
  // matched.
  if (parent->get_ItemCount() > 1)
    throw core::EError(
        core::Format("В условии %s кроме составного идентификатора записи %s в кортеже не должно быть "
                     "других выражений",
                     {n->ClassName(), RecIdText(alias)}));
  std::vector<std::unique_ptr<TSqlObject>> replacement;
  for (const TColumnExprTechInfo& fi : fields) replacement.push_back(makeField(fi));
  parent->do_Replace(n, std::move(replacement));
  return nullptr;
}

bool TValueRecIdInPredicate_Distiler::IsMy(const TSqlObject* obj) const {
  return obj && obj->IsA(TValueRecId::ClassInfo) && InInPredicate(obj);
}

// The counterpart for identifier values: a value made of 7 and 9 turns the tuple item into the two
// constants 7 and 9. An identifier without values becomes a null constant.
TSqlObject* TValueRecIdInPredicate_Distiler::do_Distilate(const TDistilerState& state) const {
  auto* n = static_cast<TValueRecId*>(state.Obj);
  const dataschema::TRecIdValueWrapper& recId = n->get_RecId();
  auto makeValue = [](const core::Variant& v) {
    // The type comes from the value itself, as no key field is at hand here; a value with no
    // matching type is marked "UNKNOWN".
    std::string type = dataschema::FieldTypeIdFromVariant(v);
    return std::make_unique<TValueConst>(v, type.empty() ? std::string("UNKNOWN") : type);
  };
  if (recId.Count() <= 1) {
    DoReplace(n, makeValue(recId.Count() == 1 ? recId.Value(0) : core::Variant::Null()));
    return nullptr;
  }
  TSqlObject* parent = n->get_Parent();
  if (parent->IsA(TPredicateInTuple::ClassInfo))
    throw core::EError(
        core::Format("В условии %s значение составного идентификатора записи недопустимо.", {n->ClassName()}));
  if (parent->get_ItemCount() > 1)
    throw core::EError(core::Format(
        "В условии %s кроме значения составного идентификатора записи в кортеже не должно быть других выражений",
        {n->ClassName()}));
  std::vector<std::unique_ptr<TSqlObject>> replacement;
  // The constants are built before the node is replaced, since recId may refer to data that the
  // node holds.
  for (const core::Variant& v : recId.Values()) replacement.push_back(makeValue(v));
  parent->do_Replace(n, std::move(replacement));
  return nullptr;
}

// --- full text and code comparisons --------------------------------------------------------------

bool TPredicateFullTextSearch_Distiler::IsMy(const TSqlObject* obj) const {
  return obj && &obj->GetClass() == &TPredicateFullTextSearch::ClassInfo;
}

// The database support class builds an ordinary predicate for the engine found in the schema. That
// predicate takes the node's place and is then distilled like one written by hand.
TSqlObject* TPredicateFullTextSearch_Distiler::do_Distilate(const TDistilerState& state) const {
  auto* n = static_cast<TPredicateFullTextSearch*>(state.Obj);
  if (auto* rf = DistilCast<TQualifiedRField>(n->get_Left()); rf && &rf->GetClass() == &TQualifiedRField::ClassInfo)
    rf->set_Alias(FieldAliasPart(rf));
  // Without a schema the engine is None, and the support class is still asked for an expression.
  dataschema::TFullTextEngine engine =
      state.Dbc->SchemaSpec ? dataschema::GetFullTextEngine(*state.Dbc->SchemaSpec) : dataschema::TFullTextEngine::None;
  // Stays null when there is no root query or it has no parameters, and is passed on like that.
  TQueryParams* params = nullptr;
  if (state.RootQuery) state.RootQuery->TryGetParams(params);
  std::unique_ptr<TSqlObject> r = state.DBSupport().CreateFTSExpression(engine, n, params);
  DistilContract(r != nullptr, "Результат полнотекстового поиска не задан");
  // Only these kinds are accepted, because the result is distilled as conditions below.
  if (!r->IsA(TPredicateComparison::ClassInfo) && !r->IsA(TPredicateLike::ClassInfo) && !r->IsA(TConditions::ClassInfo))
    throw core::EError("В результате дистиляции предиката полнотекстового поиска получен результат неизвестного типа.");
  BuildTreesForExpressions(r.get());
  // Put into the tree before distilling, because resolving names starts from the query that
  // encloses a node.
  TSqlObject* result = DoReplace(n, std::move(r));
  DistilConditionsAsPredicate(result, state);
  return result;
}

bool TPredicateForCodeComparisonDistiler::IsMy(const TSqlObject* obj) const {
  return obj && obj->IsA(TPredicateForCodeComparison::ClassInfo);
}

// Checks that the field and the code value suit each other, then has the database support class
// turn the predicate into simple ones. Faults in the request raise an error, while a field that
// cannot be resolved is only reported.
TSqlObject* TPredicateForCodeComparisonDistiler::do_Distilate(const TDistilerState& state) const {
  auto* n = static_cast<TPredicateForCodeComparison*>(state.Obj);
  TColumnExpression* left = n->get_Left();
  DistilContract(left != nullptr, "В кодификаторном условии не задано поле");
  if (IsRecordId(left) || IsAsterisk(left))
    throw core::EError("В кодификаторном условии нельзя использовать RecordId или \"*\"");
  if (!IsTechInfoFilled(left)) DistilateSqlObject(left, state.ParamsIn, {&TQualifiedField::ClassInfo}, state);
  auto* field = DistilCast<TQualifiedField>(n->get_Left());
  if (!field || !IsTechInfoFilled(field)) {
    AddNotDistilatedObject(n, state);
    return nullptr;
  }
  TColumnExpression* code = n->get_CodeValue();
  DistilContract(code != nullptr, "В кодификаторном условии не задано значение кода");
  std::string fieldType = TypeOf(field);
  // UNKNOWN is accepted along with CODE, so a field whose type could not be found does not stop
  // the request.
  if (!dataschema::FieldTypeIDIs(fieldType, {"UNKNOWN", "CODE"}))
    throw core::EError(core::Format("Поле %s в условии %s должно иметь тип - \"%s\", получен - \"%s\"",
                                    {QualifiedNameToString(field->get_QName()), n->ClassName(), "CODE", fieldType}));
  if (auto* value = DistilCast<TValueConst>(code)) {
    // A null constant skips both the type check and the sizing, as it has no code to adjust.
    if (!value->IsNull()) {
      if (!core::SameText(value->get_ValueType(), "CODE"))
        throw core::EError(
            core::Format("В кодификаторном условии значение для сравнения должно быть типа \"%s\", получено \"%s\".",
                         {"CODE", value->get_ValueType()}));
      // The size comes from the field, so this has to wait until the field is resolved.
      EnsureSizeForCodeValue(GetBytesForCode(field), value);
    }
  } else {
    // Anything that is not a constant must be a parameter reference; its value is not checked
    // here.
    SqlContract(code->IsA(TParamRef::ClassInfo), code->ClassName());
  }
  // The code value gets technical information before the conversion, which receives the whole
  // predicate and reads its operands from there.
  BuildTechInfoForExpr(code, "UNKNOWN");
  std::unique_ptr<TPredicate> r = state.DBSupport().CodeSupport_ConvertPredicateForCodeComparisonToSimplePredicates(n);
  return DoReplace(n, std::move(r));
}

}  // namespace stmtree
