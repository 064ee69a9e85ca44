// CASE expressions: simple (operand compared with WHEN values) and searched (WHEN
// predicates); items are taken in child order, then the ELSE.
#pragma once

#include <memory>

#include "sqlmodel/columns.h"

namespace stmtree {

class TPredicate;

// Base of both CASE forms. It owns what they share, the ELSE and the walk over the items; the
// operand and the WHEN parts belong to the derived classes.
class TCase : public TColumnExpression {
  STMTREE_CLASS()
 public:
  class TCaseWhenThen;
  using TWhenThenEnumerator = TSqlObjectTypedEnumerator<TCaseWhenThen>;

  TColumnExpression* get_Else() const;  // Id "CASE_ELSE"
  void set_Else(std::unique_ptr<TColumnExpression>&& expr);
  // Not virtual: the derived classes hide it with their own item type. Through a TCase pointer the
  // items come as TCaseWhenThen, without get_When.
  TWhenThenEnumerator GetEnumerator() const { return TWhenThenEnumerator(this); }

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
};

// Holds THEN alone, because WHEN is an expression in one form and a predicate in the other.
class TCase::TCaseWhenThen : public TSqlObject {
  STMTREE_CLASS()
 public:
  TColumnExpression* get_Then() const;  // Id "THEN"
  void set_Then(std::unique_ptr<TColumnExpression>&& expr);

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
};

class TCaseSimple : public TCase {
  STMTREE_CLASS()
 public:
  class TCaseSimpleWhenThen;
  using TWhenThenEnumerator = TSqlObjectTypedEnumerator<TCaseSimpleWhenThen>;

  // The operand and the ELSE are both column expressions, so the Id, not the class, tells them
  // apart.
  TColumnExpression* get_Case() const;  // Id "CASE"
  void set_Case(std::unique_ptr<TColumnExpression>&& expr);
  TWhenThenEnumerator GetEnumerator() const { return TWhenThenEnumerator(this); }

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
};

// WHEN and THEN are both column expressions here, so the child class check is inherited unchanged.
class TCaseSimple::TCaseSimpleWhenThen : public TCase::TCaseWhenThen {
  STMTREE_CLASS()
 public:
  TColumnExpression* get_When() const;  // Id "WHEN"
  void set_When(std::unique_ptr<TColumnExpression>&& expr);
};

class TCaseSearch : public TCase {
  STMTREE_CLASS()
 public:
  class TCaseSearchWhenThen;
  using TWhenThenEnumerator = TSqlObjectTypedEnumerator<TCaseSearchWhenThen>;

  TWhenThenEnumerator GetEnumerator() const { return TWhenThenEnumerator(this); }

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
};

class TCaseSearch::TCaseSearchWhenThen : public TCase::TCaseWhenThen {
  STMTREE_CLASS()
 public:
  TPredicate* get_When() const;  // Id "WHEN"
  void set_When(std::unique_ptr<TPredicate>&& predicate);

 protected:
  // Overridden because WHEN is a TPredicate here, unlike in the simple form.
  void DoValidateClassOfChild(const TSqlObject* child) const override;
};

using TCaseWhenThen = TCase::TCaseWhenThen;
using TCaseSimpleWhenThen = TCaseSimple::TCaseSimpleWhenThen;
using TCaseSearchWhenThen = TCaseSearch::TCaseSearchWhenThen;

}  // namespace stmtree
