/*
 * Brings a statement tree to one regular form: the parts of a node get a fixed order in its child
 * list, and nested condition groups are flattened. Normalize walks the tree from the leaves up and
 * hands each node to the first normaliser in a global list that accepts it. Each thread remembers
 * the answer by node class, and a generation counter tells it when the list has changed.
 * InitNormalizers must have filled the list beforehand, otherwise the walk changes nothing.
 */
#include "sqlmodel/exprutil_normalize.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "core/hotthreadlocal.h"
#include "sqlmodel/cases.h"
#include "tree/classslots.h"
#include "sqlmodel/clauses.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/sources.h"
#include "sqlmodel/statements.h"

namespace stmtree {

namespace {

// Owns the normalisers; the threads' tables hold plain pointers into it. It is read without a
// lock, so it must not change while any thread is normalising.
std::vector<std::unique_ptr<TSqlObjectNormalizer>> g_normalizers;
// Counts the changes of the normaliser list, so that a thread's answers by class made
// before a change are made again.
std::atomic<unsigned> g_normalizersGeneration{0};

// Like the two helpers below, does nothing for an absent child or a node without a child list, so
// callers can pass optional parts unchecked.
void SetFirst(TSqlObject* node, TSqlObject* child) {
  if (child && node->Items()) node->Items()->SetFirst(child);
}

void SetLast(TSqlObject* node, TSqlObject* child) {
  if (child && node->Items()) node->Items()->SetLast(child);
}

void SetAfter(TSqlObject* node, TSqlObject* child, TSqlObject* anchor) {
  if (child && anchor && node->Items()) node->Items()->SetAfter(child, anchor);
}

// Places the present parts in the given order at the front of the node's list.
void OrderParts(TSqlObject* node, std::initializer_list<TSqlObject*> parts) {
  // The last part placed, not the last one listed: for {a, null, c}, a goes first and c directly
  // after a.
  TSqlObject* previous = nullptr;
  for (TSqlObject* part : parts) {
    if (!part) continue;
    if (previous)
      SetAfter(node, part, previous);
    else
      SetFirst(node, part);
    previous = part;
  }
}

// Ties a normaliser to one node type. The static_cast in do_Normalize has no check of its own, so
// it may be called only for a node that IsMyNode accepts, or one of the same class.
template <class Node>
class TNormalizerOf : public TSqlObjectNormalizer {
 public:
  bool IsMyNode(const TSqlObject* node) const override { return SqlCast<Node>(node) != nullptr; }
  void do_Normalize(TSqlObject* node) const override { Apply(static_cast<Node*>(node)); }

 protected:
  virtual void Apply(Node* node) const = 0;
};

class TCursorSpecificationNormalizer : public TNormalizerOf<TCursorSpecification> {
  void Apply(TCursorSpecification* n) const override {
    OrderParts(n, {n->FindFirst<TSelect>(), n->FindFirst<TOrderBy>()});
  }
};

class TSelectNormalizer : public TNormalizerOf<TSelect> {
  void Apply(TSelect* n) const override {
    OrderParts(
        n, {n->FindFirst<TCTEsContainer>(), n->FindFirst<TSelectedColumnsContainer>(), n->FindFirst<TFromContainer>(),
            n->FindFirst<TConditions>(), n->FindFirst<TGroupBy>(), n->FindFirst<TUnionsContainer>()});
  }
};

class TDeleteNormalizer : public TNormalizerOf<TSqlQueryDelete> {
  void Apply(TSqlQueryDelete* n) const override {
    TSqlObject* returning = n->get_Returning();
    OrderParts(n, {n->FindFirst<TConditions>(), returning});
  }
};

class TUpdateNormalizer : public TNormalizerOf<TSqlQueryUpdate> {
  void Apply(TSqlQueryUpdate* n) const override {
    TSqlObject* assignments = n->get_Assignments();
    TSqlObject* returning = n->get_Returning();
    OrderParts(n, {assignments, n->FindFirst<TConditions>(), returning});
  }
};

class TInsertNormalizer : public TNormalizerOf<TSqlQueryInsert> {
  void Apply(TSqlQueryInsert* n) const override {
    TSqlObject* assignments = n->get_Assignments();
    TSqlObject* returning = n->get_Returning();
    OrderParts(n, {assignments, n->get_Select()});
    // Sent to the end rather than chained after the select, so children not named above stay in
    // front of it.
    SetLast(n, returning);
  }
};

// Flattens nested groups, pushes single negations down and removes one-child wrappers.
class TConditionsNormalizer : public TNormalizerOf<TConditions> {
  // The child groups have already been normalised when this runs, so looking one level down is
  // enough. Groups to dissolve are gathered first and emptied afterwards, which keeps the list of
  // g unchanged during the first loop.
  void Apply(TConditions* g) const override {
    std::vector<TConditions*> absorbed;
    for (TSqlObject* child : g->get_SubItems()) {
      auto* c = SqlCast<TConditions>(child);
      if (!c) continue;
      const int count = c->get_ItemCount();
      // In a AND (b AND c) the inner group dissolves, while in a AND (b OR c) it must stay. A
      // group of one item dissolves whatever its operator, which then joins nothing.
      if (!c->get_Not() && (count == 1 || c->get_BooleanOp() == g->get_BooleanOp())) {
        absorbed.push_back(c);
      } else if (c->get_Not() && count == 1) {
        // NOT (x) passes its negation to x, so NOT (NOT x) becomes x. A negated group of several
        // items stays nested, as pushing the negation inside would also mean swapping AND and OR.
        auto* only = static_cast<TPredicate*>(c->get_FirstSubItem());
        only->set_Not(!only->get_Not());
        c->set_Not(false);
        absorbed.push_back(c);
      }
    }
    for (TConditions* c : absorbed) {
      for (TSqlObject* grandChild : c->get_SubItems()) g->MoveItem(grandChild);
      // Comes after the move, so that the grandchildren stay in the tree when their old group
      // leaves it.
      TakeOut(c);
    }
    // A lone child group that could not dissolve above, for its other operator or its negation,
    // now merges into g. The operator of g joined nothing, so the child's replaces it.
    if (g->get_ItemCount() == 1) {
      if (auto* c2 = SqlCast<TConditions>(g->get_FirstSubItem())) {
        // Read before the move below empties c2.
        const int count = c2->get_ItemCount();
        for (TSqlObject* grandChild : c2->get_SubItems()) g->MoveItem(grandChild);
        g->set_BooleanOp(c2->get_BooleanOp());
        // Two negations cancel: g NOT over NOT (a OR b) gives a plain a OR b, while just one of
        // them leaves g negated.
        if (count > 1) g->set_Not(g->get_Not() != c2->get_Not());
        TakeOut(c2);
      }
    }
    // The operator has no effect on a single item, so a fixed one makes equivalent groups look
    // alike.
    if (g->get_ItemCount() == 1) g->set_BooleanOp(boAnd);
  }
};

class TComparisonNormalizer : public TNormalizerOf<TPredicateComparison> {
  void Apply(TPredicateComparison* n) const override { OrderParts(n, {n->get_Left(), n->get_Right()}); }
};

// Only the two ends are fixed: the table expression opens the list and the join closes it, with
// anything else between them.
class TFromItemNormalizer : public TNormalizerOf<TFromClauseItem> {
  void Apply(TFromClauseItem* n) const override {
    SetFirst(n, n->FindFirst<TTableExpression>());
    SetLast(n, n->get_Join());
  }
};

class TCaseNormalizer : public TNormalizerOf<TCase> {
  void Apply(TCase* n) const override {
    if (auto* simple = SqlCast<TCaseSimple>(n)) {
      SetFirst(n, simple->get_Case());
      // The branches are ordered from here, as the list has no normaliser for the WHEN/THEN items
      // themselves.
      for (TCaseSimpleWhenThen* item : simple->GetEnumerator()) OrderParts(item, {item->get_When(), item->get_Then()});
    } else if (auto* search = SqlCast<TCaseSearch>(n)) {
      for (TCaseSearchWhenThen* item : search->GetEnumerator()) OrderParts(item, {item->get_When(), item->get_Then()});
    } else {
      // A TCase of neither kind is refused, since the order of its parts is not known here.
      core::Contract(false, n->ClassName());
    }
    SetLast(n, n->get_Else());
  }
};

class TBetweenNormalizer : public TNormalizerOf<TPredicateBetween> {
  void Apply(TPredicateBetween* n) const override { OrderParts(n, {n->get_Expr(), n->get_Left(), n->get_Right()}); }
};

class TPredicateTextSearchNormalizer : public TNormalizerOf<TPredicateTextSearch> {
  void Apply(TPredicateTextSearch* n) const override { OrderParts(n, {n->get_Left(), n->get_Right()}); }
};

class TPredicateInTupleNormalizer : public TNormalizerOf<TPredicateInTuple> {
  void Apply(TPredicateInTuple* n) const override { OrderParts(n, {n->get_Expr(), n->FindFirst<TTupleExpressions>()}); }
};

class TPredicateInQueryNormalizer : public TNormalizerOf<TPredicateInQuery> {
  void Apply(TPredicateInQuery* n) const override {
    TSelect* select = n->get_Select();
    // Checked before anything is moved; unlike the optional parts elsewhere, the subquery must be
    // present.
    SqlContract(select != nullptr, "TPredicateInQuery: нет подзапроса SELECT");
    OrderParts(n, {n->FindFirst<TTupleExpressions>(), select});
  }
};

// One normalisation of a tree. The normaliser of a node depends on its class only, so
// it is looked up once per class and thread.
class TNormalizePass {
 public:
  TNormalizePass() : byClass_(ThreadTable()) {}
  // Children come before their parent, which the flattening of condition groups relies on.
  void Node(TSqlObject* node) {
    // A child's normalisation reorders only that child's own list, so the walk goes over
    // the live list; the count is read again in case a normaliser changes it.
    if (const TItemsContainer* items = node->Items())
      for (size_t i = 0; i < items->List().size(); ++i) Node(items->List()[i].get());
    // Must follow the loop, because a normaliser may take out children of this node. The node
    // itself stays, so its parent's loop can go on.
    if (const TSqlObjectNormalizer* normalizer = For(node)) normalizer->do_Normalize(node);
  }

 private:
  // Valid for the normaliser list of its generation.
  struct TTable {
    // Equal to the counter's own start, which is harmless because a new table holds no answers
    // yet.
    unsigned Generation = 0;
    TClassSlots<const TSqlObjectNormalizer*> Slots;
  };
  static TTable& ThreadTable() {
    NAX_HOT_THREAD_LOCAL TTable table;
    // Relaxed order suffices to notice a change but does not publish the list itself, so the list
    // has to be ready before other threads start normalising.
    const unsigned generation = g_normalizersGeneration.load(std::memory_order_relaxed);
    if (table.Generation != generation) {
      table.Slots.Clear();
      table.Generation = generation;
    }
    return table;
  }

  const TSqlObjectNormalizer* For(const TSqlObject* node) {
    const TSqlClassInfo* cls = &node->GetClass();
    auto& slot = byClass_.Slots.SlotOf(*cls);
    // A slot counts only when it holds this very class; otherwise it is filled anew below. A null
    // Answer is valid too and spares classes without a normaliser a repeated search.
    if (slot.Class == cls) return slot.Answer;
    const TSqlObjectNormalizer* found = nullptr;
    for (const auto& normalizer : g_normalizers)
      if (normalizer->IsMyNode(node)) {
        // The first match wins, so a normaliser for a derived type would have to be registered
        // before one for its base.
        found = normalizer.get();
        break;
      }
    slot = {cls, found};
    return found;
  }

  TTable& byClass_;
};

}  // namespace

void InitNormalizers() {
  // A repeated call keeps the existing normalisers and leaves the generation alone, so remembered
  // answers stay valid.
  if (!g_normalizers.empty()) return;
  g_normalizers.push_back(std::make_unique<TCursorSpecificationNormalizer>());
  g_normalizers.push_back(std::make_unique<TSelectNormalizer>());
  g_normalizers.push_back(std::make_unique<TDeleteNormalizer>());
  g_normalizers.push_back(std::make_unique<TUpdateNormalizer>());
  g_normalizers.push_back(std::make_unique<TInsertNormalizer>());
  g_normalizers.push_back(std::make_unique<TConditionsNormalizer>());
  g_normalizers.push_back(std::make_unique<TComparisonNormalizer>());
  g_normalizers.push_back(std::make_unique<TFromItemNormalizer>());
  g_normalizers.push_back(std::make_unique<TCaseNormalizer>());
  g_normalizers.push_back(std::make_unique<TBetweenNormalizer>());
  g_normalizers.push_back(std::make_unique<TPredicateTextSearchNormalizer>());
  g_normalizers.push_back(std::make_unique<TPredicateInTupleNormalizer>());
  g_normalizers.push_back(std::make_unique<TPredicateInQueryNormalizer>());
  // Also drops the null answers a thread may have remembered while the list was empty.
  ++g_normalizersGeneration;
}

void FinalNormalizers() {
  g_normalizers.clear();
  // The remembered pointers now lead to freed normalisers; the new generation makes each thread
  // clear them before its next pass.
  ++g_normalizersGeneration;
}

// Works in place and accepts null. The root is handled last and is never replaced, so the caller's
// pointer stays good.
void Normalize(TSqlObject* node) {
  if (node) TNormalizePass().Node(node);
}

}  // namespace stmtree
