// Start-up of the expression and parameter utilities: the library's Initialize() calls
// InitExprUtils (standard parameter comparators, the normalisers) and its Finalize()
// calls FinalExprUtils. Both may be called more than once.
#pragma once

namespace stmtree {

void InitExprUtils();
void FinalExprUtils();

}  // namespace stmtree
