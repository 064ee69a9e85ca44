/*
 * Sets up the parameter comparators, then the normalisers, and takes them down in reverse order.
 */
#include "exprutil/exprutil_init.h"

#include "sqlmodel/exprutil_normalize.h"
#include "sqlmodel/exprutil_paramcompare.h"

namespace stmtree {

void InitExprUtils() {
  RegisterStandartParamComparators();
  InitNormalizers();
}

void FinalExprUtils() {
  FinalNormalizers();
  ClearQueryParamComparators();
}

}  // namespace stmtree
