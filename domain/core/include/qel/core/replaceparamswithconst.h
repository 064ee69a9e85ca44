// Turns a query into one without parameters: every parameter node of its body becomes a
// constant node of the parameter's value and type (a parameter reference takes the value
// of the declared parameter of that name), and the parameter list is freed. Constants are
// written by the dialect's writer as escaped literals, never spliced in as text.
#pragma once

namespace stmtree {
class TSqlQuery;
}

namespace qel {

// A reference to a parameter the query does not declare, and a parameter node of another
// kind, raise the contract error.
void ReplaceParamsWithConst(stmtree::TSqlQuery& query);

}  // namespace qel
