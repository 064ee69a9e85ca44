// Exceptions of the query tree.
#pragma once

#include <string>

#include "core/exceptions.h"

namespace stmtree {

class TSqlObject;

class EStmtree : public core::EWException {
 public:
  using core::EWException::EWException;
  const char* ClassName() const override { return "EStmtree"; }
};

// A node was offered a child of a class it does not accept.
class EStmtree_InvalidClassOfChild : public EStmtree {
 public:
  EStmtree_InvalidClassOfChild(const std::string& parentClass, const std::string& childClass);
  const char* ClassName() const override { return "EStmtree_InvalidClassOfChild"; }
};

enum TExceptType {
  etSetValueNotImplemented,
  etGetValueNotImplemented,
  etSetValueTypeNotImplemented,
  etGetValueTypeNotImplemented
};

// A value access on a node class that does not hold a value.
class EStmtree_Value : public EStmtree {
 public:
  EStmtree_Value(TExceptType kind, const TSqlObject* object);
  const char* ClassName() const override { return "EStmtree_Value"; }
  TExceptType Kind() const { return kind_; }

 private:
  TExceptType kind_;
};

enum TValuesSupportExceptionType { vsetArrayNotBytes, vsetArrayNotCode };

// A value that cannot be normalised for its value type.
class EValuesSupport : public core::EWException {
 public:
  EValuesSupport(TValuesSupportExceptionType kind, const std::string& className);
  const char* ClassName() const override { return "EValuesSupport"; }
  TValuesSupportExceptionType Kind() const { return kind_; }

 private:
  TValuesSupportExceptionType kind_;
};

}  // namespace stmtree
