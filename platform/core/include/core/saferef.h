// TSafeRef: a reference to a TWBaseClass-derived object that reads as null once the
// object is destroyed.
#pragma once

#include <memory>

#include "core/wbase.h"

namespace core {

template <class T>
class TSafeRef {
 public:
  TSafeRef() = default;
  TSafeRef(T* obj) { Assign(obj); }  // NOLINT: implicit like a pointer

  void Assign(T* obj) {
    ptr_ = obj;
    alive_ = obj ? static_cast<const TWBaseClass*>(obj)->AliveToken() : std::weak_ptr<void>();
  }
  TSafeRef& operator=(T* obj) {
    Assign(obj);
    return *this;
  }
  void Clear() { Assign(nullptr); }

  T* Get() const { return (ptr_ && !alive_.expired()) ? ptr_ : nullptr; }
  T* operator->() const { return Get(); }
  explicit operator bool() const { return Get() != nullptr; }

 private:
  T* ptr_ = nullptr;
  std::weak_ptr<void> alive_;
};

template <class T>
void AssignObjRef(TSafeRef<T>& ref, T* obj) {
  ref.Assign(obj);
}

}  // namespace core
