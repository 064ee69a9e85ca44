/*
 * Builds the message texts of the SQL model's exceptions. A helper picks a format by error kind,
 * the constructor fills in the class name, and the kind is kept so that handlers can branch on it
 * without parsing text.
 */
#include "sqlmodel/exceptions.h"

#include "core/format.h"
#include "core/variant.h"
#include "sqlmodel/sqlobject.h"

namespace stmtree {

namespace {

const char* ValueMessage(TExceptType kind) {
  switch (kind) {
    case etSetValueNotImplemented: return "Установка значения для %s не реализована";
    case etGetValueNotImplemented: return "Получение значения для %s не реализовано";
    case etSetValueTypeNotImplemented: return "Установка типа значения для %s не реализована";
    case etGetValueTypeNotImplemented: return "Получение типа значения для %s не реализовано";
  }
  // Reached for a value outside the listed kinds; the message is then just the class name, and the
  // format still takes one argument.
  return "%s";
}

const char* ValuesSupportMessage(TValuesSupportExceptionType kind) {
  switch (kind) {
    case vsetArrayNotBytes: return "%s: Небайтовые массивы сейчас не поддержаны";
    case vsetArrayNotCode: return "%s: Из байтовых массивов поддержаны только коды кодификатора";
  }
  return "%s";
}

}  // namespace

// The order of arguments matters: the parent class fills the first placeholder and the refused
// child the second.
EStmtree_InvalidClassOfChild::EStmtree_InvalidClassOfChild(const std::string& parentClass,
                                                           const std::string& childClass)
    : EStmtree(core::Format("В объект \"%s\" не могут включаться подчинённые \"%s\"", {parentClass, childClass})) {}

// A null object is allowed and leaves the name in the message empty.
EStmtree_Value::EStmtree_Value(TExceptType kind, const TSqlObject* object)
    : EStmtree(core::Format(ValueMessage(kind), {object ? object->ClassName() : std::string()})), kind_(kind) {}

EValuesSupport::EValuesSupport(TValuesSupportExceptionType kind, const std::string& className)
    : core::EWException(core::Format(ValuesSupportMessage(kind), {className})), kind_(kind) {}

}  // namespace stmtree
