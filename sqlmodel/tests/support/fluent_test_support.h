// Helpers of the fluent builder tests.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sqlmodel/fluent.h"
#include "sqlmodel/stmtree.h"

namespace fluent_test {

// "<class>: <message>" of the exception that f raises, or "<no exception>".
inline std::string FailureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const core::EWException& e) {
    return std::string(e.ClassName()) + ": " + e.what();
  } catch (const std::exception& e) {
    return std::string("std: ") + e.what();
  }
  return "<no exception>";
}

template <class T>
std::unique_ptr<T> BuildNode(const stmtree::ISqlObjectPtr& builder) {
  std::unique_ptr<stmtree::TSqlObject> node = builder->Build();
  T* typed = dynamic_cast<T*>(node.get());
  if (!typed) return nullptr;
  node.release();
  return std::unique_ptr<T>(typed);
}

// A compact text of a predicate or column tree: fields as alias.name, comparisons as
// left op right, groups as AND(...)/OR(...), NOT as "!".
std::string Render(const stmtree::TSqlObject* node);

}  // namespace fluent_test
