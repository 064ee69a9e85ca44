// Helpers shared by the query-tree tests.
#pragma once

#include <string>

#include "sqlmodel/stmtree.h"

namespace stmtree_test {

// The message of the exception of type E that f raises, or "<no exception>".
template <class E, class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "<no exception>";
}

}  // namespace stmtree_test
