// Interfaces asked for by id: an object answers the ids of the interfaces it offers, so
// code that holds a connection or a dataset learns what that object can do without
// knowing its class (a trigger registry, a middleware connection, a requery).
//
//   if (auto* registry = ui::Supports<ui::ITriggerRegistry>(connection))
//     registry->RegisterTableTrigger("SU_ADM", handler);
//
// Each interface declares its id as `static constexpr const char* kIID`. Ids compare
// exactly (upper-case GUID texts with braces). The pointer answered lives as long as the
// object that answered it.
#pragma once

#include <string_view>

namespace ui {

class IInterfaceProvider {
 public:
  virtual ~IInterfaceProvider() = default;
  // The interface of that id, or nullptr when the object does not offer it.
  virtual void* GetInterface(std::string_view iid) = 0;
};

template <class I>
I* Supports(IInterfaceProvider* object) {
  return object ? static_cast<I*>(object->GetInterface(I::kIID)) : nullptr;
}

}  // namespace ui
