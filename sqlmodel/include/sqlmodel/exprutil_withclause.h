// WITH-clause preparation: every WITH item of a tree moves up to the outermost SELECT of
// its branch, after the items its own body carried; two items of one name are refused.
#pragma once

#include "core/exceptions.h"

namespace stmtree {

class TSqlQuery;

// Two WITH items of the same name met in one collected WITH list.
class ECTECheckerException : public core::EWException {
 public:
  using core::EWException::EWException;
  const char* ClassName() const override { return "ECTECheckerException"; }
};

// Changes the tree in place; raises ECTECheckerException on duplicate names (the tree is
// then left partly rearranged). nullptr does nothing.
void PrepareWithClauses(TSqlQuery* query);

}  // namespace stmtree
