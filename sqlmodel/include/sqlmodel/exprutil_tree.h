// Expression trees: an expression whose text holds nested function tags becomes a tree
// in which every function tag is an expression node of its own, every qualified-name
// tag a column node and every argument place or parameter reference a child.
#pragma once

#include <memory>

namespace stmtree {

class TSqlObject;
class TExpression;
class TColumnExpression;

// A new tree built from a copy of the expression; the expression is left unchanged.
std::unique_ptr<TColumnExpression> ExpressionAsTree(const TExpression* expression);
// Replaces in place every expression node below root by its tree (root must not be an
// expression node).
void BuildTreesForExpressions(TSqlObject* root);

}  // namespace stmtree
