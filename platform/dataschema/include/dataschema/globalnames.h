// The global name space: objects published under a name for the time a piece of work
// needs them, so that components loaded meanwhile can refer to them by that name (the
// object descriptions of a connection name their schema "DBC").
//
//   dataschema::AddGlobalName("DBC", schemaSpec);          // an IDBSchemaSpecPtr
//   auto description = dataschema::FindGlobalName<dataschema::IDBSchemaSpecPtr>("DBC");
//   dataschema::RemoveGlobalName("DBC");
//
// One name space per process, safe to use from any thread. Names are compared without
// regard to case. The value is held as given (a shared pointer keeps its object alive
// while published; publish a core::TSafeRef for an object that must not be kept).
#pragma once

#include <any>
#include <optional>
#include <string>

#include "core/exceptions.h"

namespace dataschema {

// A name given twice, or an empty name: nothing is published.
class EGlobalNameError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EGlobalNameError"; }
};

// Raises EGlobalNameError "Имя \"%s\" уже есть в глобальном пространстве имён" when the
// name is taken, "Пустое имя в глобальном пространстве имён" for an empty name.
void AddGlobalName(const std::string& name, std::any object);
// False when the name is not published.
bool RemoveGlobalName(const std::string& name);
bool GlobalNameExists(const std::string& name);
// A copy of the published value; nothing when the name is absent.
std::optional<std::any> FindGlobalNameValue(const std::string& name);

// The published value as T; nothing when the name is absent or holds another type.
template <class T>
std::optional<T> FindGlobalName(const std::string& name) {
  std::optional<std::any> value = FindGlobalNameValue(name);
  if (!value) return std::nullopt;
  if (const T* typed = std::any_cast<T>(&*value)) return *typed;
  return std::nullopt;
}

}  // namespace dataschema
