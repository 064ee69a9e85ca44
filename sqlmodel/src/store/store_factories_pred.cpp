// Factories of predicates.
#include "sqlmodel/predicates.h"
#include "store/store_factories.h"
#include "store/store_internal.h"

namespace stmtree {

using dataschema::TComponentClass;
using store::ConcreteClass;
using store::NodeAs;

// Common level of the predicate descriptors. It is built with a null third argument instead of
// through ConcreteClass and is given no instance class here, so it serves as a parent for the
// factories below. The lambda runs once, on the first call, and asks for the parent descriptor on
// the way, so the result does not depend on the order of static initialisation across source
// files.
const TComponentClass& TPredicateFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TPredicateFactory", &TSqlObjectFactory::StaticClass(), nullptr);
    // The quoted strings are the property names and stand apart from the member names: renaming
    // Not or Hint in C++ leaves them unchanged.
    c.AddBoolean("Not", &TPredicateFactory::Not);
    c.AddString("Hint", &TPredicateFactory::Hint);
    return c;
  }();
  return cls;
}

// Copies node state into the factory; DoBuildInstance is the mirror of it. A property has to
// appear in StaticClass, here and in DoBuildInstance, or it gets lost on the way from the node to
// the stored form and back. The base call fills Id.
void TPredicateFactory::DoBuildFactory(const TSqlObject& node) {
  TSqlObjectFactory::DoBuildFactory(node);
  const auto& p = NodeAs<TPredicate>(node);
  Not = p.get_Not();
  Hint = p.get_Hint();
}

void TPredicateFactory::DoBuildInstance(TSqlObject& node) const {
  TSqlObjectFactory::DoBuildInstance(node);
  // The node must be a TPredicate descendant. CreateInstance meets this by making the node from
  // the factory's own instance class.
  auto& p = NodeAs<TPredicate>(node);
  p.set_Not(Not);
  p.set_Hint(Hint);
}

const TComponentClass& TConditionsFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c = ConcreteClass<TConditionsFactory>("TConditionsFactory", TPredicateFactory::StaticClass());
    // The operator is registered together with an id table, so a new operator needs an entry in
    // kBooleanOpIds as well as in the enum.
    c.AddEnum("BooleanOp", &TConditionsFactory::BooleanOp, store::kBooleanOpIds);
    return c;
  }();
  return cls;
}
// Pairs the factory with the node class it recreates. It must be the class that NodeAs expects in
// the two methods below, because CreateInstance makes such a node and hands it to DoBuildInstance.
STORE_DEFINE_INSTANCE_CLASS(TConditionsFactory, TConditions)

void TConditionsFactory::DoBuildFactory(const TSqlObject& node) {
  TPredicateFactory::DoBuildFactory(node);
  BooleanOp = NodeAs<TConditions>(node).get_BooleanOp();
}

void TConditionsFactory::DoBuildInstance(TSqlObject& node) const {
  // The chain of calls sets Id, then Not and Hint, then BooleanOp. A negated OR group thus gets
  // Not = true from the predicate level and its operator from this one; conditions held as
  // sub-items are inserted afterwards.
  TPredicateFactory::DoBuildInstance(node);
  NodeAs<TConditions>(node).set_BooleanOp(BooleanOp);
}

// BETWEEN adds no property of its own. The arguments name the factory, its parent and the node
// class; what the node holds as sub-items travels through BuildFrom.
STORE_DEFINE_SIMPLE(TPredicateBetweenFactory, TPredicateComparison_CommonFactory, TPredicateBetween)

const TComponentClass& TPredicateComparisonFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c = ConcreteClass<TPredicateComparisonFactory>("TPredicateComparisonFactory",
                                                                   TPredicateComparison_CommonFactory::StaticClass());
    c.AddEnum("Comparison", &TPredicateComparisonFactory::Comparison, store::kComparisonIds);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TPredicateComparisonFactory, TPredicateComparison)

void TPredicateComparisonFactory::DoBuildFactory(const TSqlObject& node) {
  TPredicateComparison_CommonFactory::DoBuildFactory(node);
  Comparison = NodeAs<TPredicateComparison>(node).get_Comparison();
}

void TPredicateComparisonFactory::DoBuildInstance(TSqlObject& node) const {
  TPredicateComparison_CommonFactory::DoBuildInstance(node);
  NodeAs<TPredicateComparison>(node).set_Comparison(Comparison);
}

STORE_DEFINE_SIMPLE(TPredicateExistsFactory, TPredicateFactory, TPredicateExists)

const TComponentClass& TPredicateForCodeComparisonFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c = ConcreteClass<TPredicateForCodeComparisonFactory>(
        "TPredicateForCodeComparisonFactory", TPredicateComparison_CommonFactory::StaticClass());
    // Same property name as in TPredicateComparisonFactory but with another id table. The two
    // factories are siblings, so the names do not meet in one class, and the tables must not be
    // swapped.
    c.AddEnum("Comparison", &TPredicateForCodeComparisonFactory::Comparison, store::kCodeComparisonIds);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TPredicateForCodeComparisonFactory, TPredicateForCodeComparison)

void TPredicateForCodeComparisonFactory::DoBuildFactory(const TSqlObject& node) {
  TPredicateComparison_CommonFactory::DoBuildFactory(node);
  Comparison = NodeAs<TPredicateForCodeComparison>(node).get_Comparison();
}

void TPredicateForCodeComparisonFactory::DoBuildInstance(TSqlObject& node) const {
  TPredicateComparison_CommonFactory::DoBuildInstance(node);
  NodeAs<TPredicateForCodeComparison>(node).set_Comparison(Comparison);
}

const TComponentClass& TPredicateFullTextSearchFactory::StaticClass() {
  static const TComponentClass cls = [] {
    // The full-text, LIKE and regular-expression factories share this parent, so a property common
    // to them belongs there, and what is added here is peculiar to one.
    TComponentClass c = ConcreteClass<TPredicateFullTextSearchFactory>("TPredicateFullTextSearchFactory",
                                                                       TPredicateTextSearchFactory::StaticClass());
    c.AddBoolean("SortByResult", &TPredicateFullTextSearchFactory::SortByResult);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TPredicateFullTextSearchFactory, TPredicateFullTextSearch)

void TPredicateFullTextSearchFactory::DoBuildFactory(const TSqlObject& node) {
  TPredicateTextSearchFactory::DoBuildFactory(node);
  SortByResult = NodeAs<TPredicateFullTextSearch>(node).get_SortByResult();
}

void TPredicateFullTextSearchFactory::DoBuildInstance(TSqlObject& node) const {
  TPredicateTextSearchFactory::DoBuildInstance(node);
  NodeAs<TPredicateFullTextSearch>(node).set_SortByResult(SortByResult);
}

// Both IN forms take their stored properties from TPredicateInFactory. They still need two
// factories, because a factory creates nodes of a single class.
STORE_DEFINE_SIMPLE(TPredicateInQueryFactory, TPredicateInFactory, TPredicateInQuery)
STORE_DEFINE_SIMPLE(TPredicateInTupleFactory, TPredicateInFactory, TPredicateInTuple)

const TComponentClass& TPredicateIsNullFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c =
        ConcreteClass<TPredicateIsNullFactory>("TPredicateIsNullFactory", TPredicateFactory::StaticClass());
    c.AddBoolean("IsRaw", &TPredicateIsNullFactory::IsRaw);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TPredicateIsNullFactory, TPredicateIsNull)

void TPredicateIsNullFactory::DoBuildFactory(const TSqlObject& node) {
  TPredicateFactory::DoBuildFactory(node);
  IsRaw = NodeAs<TPredicateIsNull>(node).get_IsRaw();
}

void TPredicateIsNullFactory::DoBuildInstance(TSqlObject& node) const {
  // Negation comes back in this call, so a negated null test is the same class with Not = true and
  // needs no factory of its own.
  TPredicateFactory::DoBuildInstance(node);
  NodeAs<TPredicateIsNull>(node).set_IsRaw(IsRaw);
}

const TComponentClass& TPredicateLikeFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c =
        ConcreteClass<TPredicateLikeFactory>("TPredicateLikeFactory", TPredicateTextSearchFactory::StaticClass());
    c.AddString("Escape", &TPredicateLikeFactory::Escape);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TPredicateLikeFactory, TPredicateLike)

void TPredicateLikeFactory::DoBuildFactory(const TSqlObject& node) {
  TPredicateTextSearchFactory::DoBuildFactory(node);
  Escape = NodeAs<TPredicateLike>(node).get_Escape();
}

void TPredicateLikeFactory::DoBuildInstance(TSqlObject& node) const {
  TPredicateTextSearchFactory::DoBuildInstance(node);
  // An empty Escape is handed to the setter like any other text.
  NodeAs<TPredicateLike>(node).set_Escape(Escape);
}

const TComponentClass& TPredicate_RegExpMatchFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c = ConcreteClass<TPredicate_RegExpMatchFactory>("TPredicate_RegExpMatchFactory",
                                                                     TPredicateTextSearchFactory::StaticClass());
    // Three separate booleans, so any of the eight combinations can be stored, for example
    // CaseSensitive = true with the other two false.
    c.AddBoolean("CaseSensitive", &TPredicate_RegExpMatchFactory::CaseSensitive);
    c.AddBoolean("PointAsCRLF", &TPredicate_RegExpMatchFactory::PointAsCRLF);
    c.AddBoolean("MultiLine", &TPredicate_RegExpMatchFactory::MultiLine);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TPredicate_RegExpMatchFactory, TPredicate_RegExpMatch)

void TPredicate_RegExpMatchFactory::DoBuildFactory(const TSqlObject& node) {
  TPredicateTextSearchFactory::DoBuildFactory(node);
  // The reference is borrowed for this call; the flags are copied, so they stay valid in the
  // factory after the node is gone.
  const auto& p = NodeAs<TPredicate_RegExpMatch>(node);
  CaseSensitive = p.get_CaseSensitive();
  PointAsCRLF = p.get_PointAsCRLF();
  MultiLine = p.get_MultiLine();
}

void TPredicate_RegExpMatchFactory::DoBuildInstance(TSqlObject& node) const {
  TPredicateTextSearchFactory::DoBuildInstance(node);
  auto& p = NodeAs<TPredicate_RegExpMatch>(node);
  p.set_CaseSensitive(CaseSensitive);
  p.set_PointAsCRLF(PointAsCRLF);
  p.set_MultiLine(MultiLine);
}

}  // namespace stmtree
