// Small tree builders for the writer and dialect tests (node constructors only).
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "sqlmodel/stmtree.h"

namespace writer_test {

using namespace stmtree;

// Pass an empty alias for a bare column name, as InsertSelectTree does for its target columns.
inline std::unique_ptr<TQualifiedField> Fld(const std::string& alias, const std::string& name) {
  return std::make_unique<TQualifiedField>(alias, name);
}
// Refers to a parameter by name only; the tree must declare it separately, as CyrillicMatchTree
// does.
inline std::unique_ptr<TParamRef> Par(const std::string& name) { return std::make_unique<TParamRef>(name); }
inline std::unique_ptr<TValueConst> Const(const core::Variant& v, const std::string& type) {
  return std::make_unique<TValueConst>(v, type);
}
inline std::unique_ptr<TExpression> Sql(const std::string& text) { return std::make_unique<TExpression>(text, true); }
// The child becomes the expression's item, so the text should be a template with a place for one
// operand.
inline std::unique_ptr<TExpression> Sql(const std::string& text, std::unique_ptr<TColumnExpression> child) {
  auto e = Sql(text);
  e->InsertItem(std::move(child));
  return e;
}

// Takes over both operands; l is the left side, which matters for operators such as coLess.
inline std::unique_ptr<TPredicateComparison> Cmp(std::unique_ptr<TColumnExpression> l, TComparisonOperation op,
                                                 std::unique_ptr<TColumnExpression> r) {
  auto p = std::make_unique<TPredicateComparison>(op);
  p->set_Left(std::move(l));
  p->set_Right(std::move(r));
  return p;
}

// The first two predicates are required and are added unchecked; a null third one is skipped.
// Members keep argument order.
inline std::unique_ptr<TConditions> Group(TBooleanOp op, std::unique_ptr<TPredicate> a, std::unique_ptr<TPredicate> b,
                                          std::unique_ptr<TPredicate> c = nullptr) {
  auto g = std::make_unique<TConditions>(op);
  g->AddCondition(std::move(a));
  g->AddCondition(std::move(b));
  if (c) g->AddCondition(std::move(c));
  return g;
}

// SELECT over one table with the given alias.
inline std::unique_ptr<TSelect> SelectFrom(const std::string& table, const std::string& alias) {
  auto s = std::make_unique<TSelect>();
  s->NewFrom()->AddTable(table, alias, nullptr);
  return s;
}

// Returns the same select, still owned by the caller, so that calls can be nested or chained.
inline TSelect* AddColumn(TSelect* s, std::unique_ptr<TColumnExpression> e, const std::string& alias = "") {
  s->NewColumns()->AddColumn(std::move(e), alias);
  return s;
}

// Adds the predicate as a member of the WHERE group, so even a lone condition sits inside a group.
inline TSelect* Where(TSelect* s, std::unique_ptr<TPredicate> p) {
  s->NewWhere()->AddCondition(std::move(p));
  return s;
}

// The predicate becomes the ON condition as it is; combine several with Group first.
inline std::unique_ptr<TJoin> JoinOn(TJoinType type, std::unique_ptr<TPredicate> on) {
  auto j = std::make_unique<TJoin>(type);
  j->set_JoinOn(std::move(on));
  return j;
}

// Wraps a finished select, which moves into the cursor and is then reached through it.
inline std::unique_ptr<TCursorSpecification> Cursor(std::unique_ptr<TSelect> s) {
  auto c = std::make_unique<TCursorSpecification>();
  c->SetSelect(std::move(s));
  return c;
}

// --- fixture trees written by both dialects (tables PERSON and PERSON_COPY) --------------

// Names matching :n without regard to case.
inline std::unique_ptr<TSelect> CyrillicMatchTree(const std::string& upperTemplate) {
  // The caller supplies the dialect's own upper-case template. It is applied to the column and to
  // the parameter alike, so a value in any case can match.
  auto s = SelectFrom("PERSON", "p");
  AddColumn(s.get(), Fld("p", "NAME"));
  Where(s.get(), Cmp(Sql(upperTemplate, Fld("p", "NAME")), coEqual, Sql(upperTemplate, Par("n"))));
  // The name n must equal the one given to Par above.
  s->NewParams()->AddQueryParam("n", core::Variant("ИВАНОВ"), "STRING", ptInput);
  return s;
}

// The apostrophe inside the value has to be doubled in SQL text, so the literal is written as
// 'O''Brien'.
inline std::unique_ptr<TSelect> QuoteLiteralTree() {
  auto s = SelectFrom("PERSON", "p");
  AddColumn(s.get(), Fld("p", "NAME"));
  Where(s.get(), Cmp(Fld("p", "NAME"), coEqual, Const(core::Variant("O'Brien"), "STRING")));
  return s;
}

// All ids MINUS id 2.
inline std::unique_ptr<TSelect> MinusTree() {
  auto all = SelectFrom("PERSON", "p");
  AddColumn(all.get(), Fld("p", "ID"));
  auto two = SelectFrom("PERSON", "q");
  AddColumn(two.get(), Fld("q", "ID"));
  Where(two.get(), Cmp(Fld("q", "ID"), coEqual, Const(core::Variant(2), "INTEGER")));
  // MINUS depends on the order: the select that owns the union list is the left side. With ids 1,
  // 2 and 3 the result is 1 and 3.
  all->NewUnions()->Add(std::move(two), utMinus);
  return all;
}

// id 1 UNION ALL (all ids UNION ALL all ids).
inline std::unique_ptr<TSelect> NestedUnionTree() {
  auto outer = SelectFrom("PERSON", "a");
  AddColumn(outer.get(), Fld("a", "ID"));
  Where(outer.get(), Cmp(Fld("a", "ID"), coEqual, Const(core::Variant(1), "INTEGER")));
  auto nested = SelectFrom("PERSON", "b");
  AddColumn(nested.get(), Fld("b", "ID"));
  auto inner = SelectFrom("PERSON", "c");
  AddColumn(inner.get(), Fld("c", "ID"));
  // The inner select is attached to nested, not to outer, so the tree holds a union inside a union
  // instead of a flat list. With ids 1 to 3 the result has 1 + 3 + 3 = 7 rows, as UNION ALL keeps
  // duplicates.
  nested->NewUnions()->Add(std::move(inner), utUnionAll);
  outer->NewUnions()->Add(std::move(nested), utUnionAll);
  return outer;
}

inline std::unique_ptr<TSqlQueryInsert> InsertSelectTree() {
  auto ins = std::make_unique<TSqlQueryInsert>();
  ins->set_Table("PERSON_COPY");
  for (const char* f : {"ID", "NAME"}) {
    auto a = std::make_unique<TDMLFieldAssignment>();
    // Only the field is set; the value expression stays empty because the values come from the
    // select.
    a->set_Field(Fld("", f));
    ins->get_Assignments()->InsertItem(std::move(a));
  }
  // The source columns follow the order of the target fields, ID and then NAME, since INSERT ...
  // SELECT pairs them by position.
  auto src = SelectFrom("PERSON", "p");
  AddColumn(src.get(), Fld("p", "ID"));
  AddColumn(src.get(), Fld("p", "NAME"));
  ins->set_Select(std::move(src));
  return ins;
}

}  // namespace writer_test
