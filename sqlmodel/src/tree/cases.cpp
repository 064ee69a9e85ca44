/*
 * Defines the CASE expression nodes: a common base with the ELSE branch, a simple form that
 * compares one expression, and a search form whose branches test predicates. The parts are
 * children of the node found by a fixed id, so getters search the child list and setters swap the
 * child under the same id. Each class also states which child classes it accepts and passes the
 * rest to its base class.
 */
#include "sqlmodel/cases.h"

#include "sqlmodel/predicates.h"

namespace stmtree {

STMTREE_DEFINE_CLASS(TCase, TColumnExpression)
STMTREE_DEFINE_CLASS_NAMED(TCase::TCaseWhenThen, "TCase.TCaseWhenThen", TSqlObject)
STMTREE_DEFINE_CLASS(TCaseSimple, TCase)
STMTREE_DEFINE_CLASS_NAMED(TCaseSimple::TCaseSimpleWhenThen, "TCaseSimple.TCaseSimpleWhenThen", TCase::TCaseWhenThen)
STMTREE_DEFINE_CLASS(TCaseSearch, TCase)
STMTREE_DEFINE_CLASS_NAMED(TCaseSearch::TCaseSearchWhenThen, "TCaseSearch.TCaseSearchWhenThen", TCase::TCaseWhenThen)

TColumnExpression* TCase::get_Else() const { return ChildById<TColumnExpression>("CASE_ELSE"); }

void TCase::set_Else(std::unique_ptr<TColumnExpression>&& expr) {
  // The id must equal the one get_Else() searches for, otherwise the new child would not be found
  // again. The other setters follow the same rule.
  do_Replace(get_Else(), std::move(expr), "CASE_ELSE");
}

// Returning means the child is accepted; the base class decides about anything else. The check
// looks at the class only, not at the id.
void TCase::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TColumnExpression::ClassInfo)) return;
  TColumnExpression::DoValidateClassOfChild(child);
}

TColumnExpression* TCase::TCaseWhenThen::get_Then() const { return ChildById<TColumnExpression>("THEN"); }

void TCase::TCaseWhenThen::set_Then(std::unique_ptr<TColumnExpression>&& expr) {
  do_Replace(get_Then(), std::move(expr), "THEN");
}

void TCase::TCaseWhenThen::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TColumnExpression::ClassInfo)) return;
  TSqlObject::DoValidateClassOfChild(child);
}

TColumnExpression* TCaseSimple::get_Case() const { return ChildById<TColumnExpression>("CASE"); }

void TCaseSimple::set_Case(std::unique_ptr<TColumnExpression>&& expr) {
  do_Replace(get_Case(), std::move(expr), "CASE");
}

void TCaseSimple::DoValidateClassOfChild(const TSqlObject* child) const {
  // TCaseSimpleWhenThen itself needs no such override, since its WHEN and THEN are both column
  // expressions, which TCaseWhenThen accepts.
  if (child->IsA(TCaseSimpleWhenThen::ClassInfo)) return;
  TCase::DoValidateClassOfChild(child);
}

TColumnExpression* TCaseSimple::TCaseSimpleWhenThen::get_When() const { return ChildById<TColumnExpression>("WHEN"); }

void TCaseSimple::TCaseSimpleWhenThen::set_When(std::unique_ptr<TColumnExpression>&& expr) {
  do_Replace(get_When(), std::move(expr), "WHEN");
}

void TCaseSearch::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TCaseSearchWhenThen::ClassInfo)) return;
  TCase::DoValidateClassOfChild(child);
}

TPredicate* TCaseSearch::TCaseSearchWhenThen::get_When() const { return ChildById<TPredicate>("WHEN"); }

void TCaseSearch::TCaseSearchWhenThen::set_When(std::unique_ptr<TPredicate>&& predicate) {
  do_Replace(get_When(), std::move(predicate), "WHEN");
}

void TCaseSearch::TCaseSearchWhenThen::DoValidateClassOfChild(const TSqlObject* child) const {
  // WHEN is a predicate here, so it is admitted in addition to the column expression that the base
  // class admits for THEN.
  if (child->IsA(TPredicate::ClassInfo)) return;
  TCaseWhenThen::DoValidateClassOfChild(child);
}

}  // namespace stmtree
