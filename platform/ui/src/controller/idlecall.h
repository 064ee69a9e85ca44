// Deferred calls: IdleCallMethod runs a method once at the next idle moment (the core
// idle pump) and frees itself. The call waits while the connection of the component it
// serves (a dataset's or the connection itself) performs an asynchronous request, and is
// dropped when that component closes first. The target is held by a safe reference
// whatever its class: a TWBaseClass through its liveness token, any other object only
// when shared (std::shared_ptr); a target that is gone is skipped.
//
//   ui::IdleCallMethod(dataSet, this, &TMyHandler::Refresh);
#pragma once

#include <functional>
#include <memory>
#include <type_traits>

#include "core/idle.h"
#include "core/wbase.h"

namespace ui {

class tIdleCallMethod : public core::tIdleClient {
 public:
  // alive: the target's liveness; shared: alive watches the target's own shared
  // ownership (held for the length of the call). Use IdleCallMethod.
  tIdleCallMethod(core::TWBaseClass* component, std::weak_ptr<void> alive, bool shared, std::function<void()> method);
  const char* ClassName() const override { return "tIdleCallMethod"; }
  // Calls the method unless its target is gone, then frees the call.
  void DoIdle() override;

 private:
  std::weak_ptr<void> alive_;
  bool shared_;
  std::function<void()> method_;
};

template <class T>
tIdleCallMethod* IdleCallMethod(core::TWBaseClass* component, T* target, void (T::*method)()) {
  static_assert(std::is_base_of_v<core::TWBaseClass, T>,
                "a deferred call holds its target safely: pass a TWBaseClass or a std::shared_ptr");
  return new tIdleCallMethod(component, target->AliveToken(), false, [target, method] { (target->*method)(); });
}

template <class T>
tIdleCallMethod* IdleCallMethod(core::TWBaseClass* component, const std::shared_ptr<T>& target, void (T::*method)()) {
  T* raw = target.get();
  return new tIdleCallMethod(component, std::weak_ptr<void>(std::static_pointer_cast<void>(target)), true,
                             [raw, method] { (raw->*method)(); });
}

}  // namespace ui
