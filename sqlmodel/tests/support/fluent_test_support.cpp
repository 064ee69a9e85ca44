/*
 * Turns a predicate or column tree into one line of text by testing the node's class and recursing
 * into comparison operands and group members. A node of a class without its own branch shows only
 * its class name, so its children do not appear in the text.
 */
#include "support/fluent_test_support.h"

namespace fluent_test {

using namespace stmtree;

std::string Render(const TSqlObject* node) {
  if (!node) return "<null>";
  std::string text;
  if (auto* f = dynamic_cast<const TQualifiedField*>(node)) {
    text = f->get_Alias() + "." + f->get_FieldName();
  } else if (auto* p = dynamic_cast<const TParameter*>(node)) {
    text = ":" + p->get_ParameterName();
  } else if (auto* v = dynamic_cast<const TValueConst*>(node)) {
    text = v->get_ValueAsString();
  } else if (auto* c = dynamic_cast<const TConditions*>(node)) {
    text = c->get_BooleanOp() == boAnd ? "AND(" : "OR(";
    bool first = true;
    for (TPredicate* member : c->GetEnumerator()) {
      if (!first) text += ",";
      first = false;
      text += Render(member);
    }
    text += ")";
  } else if (auto* cmp = dynamic_cast<const TPredicateComparison*>(node)) {
    text = Render(cmp->get_Left()) + ComparisonToString[cmp->get_Comparison()] + Render(cmp->get_Right());
  } else {
    text = node->ClassName();
  }
  // Added last, so the mark covers a whole group, as in !AND(...).
  if (auto* pred = dynamic_cast<const TPredicate*>(node); pred && pred->get_Not()) text = "!" + text;
  return text;
}

}  // namespace fluent_test
