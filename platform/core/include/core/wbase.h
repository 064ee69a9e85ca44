// TWBaseClass: base of framework objects with named attributes, a liveness token
// for safe weak references, and the destroy event "9XPB7LCKW".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/variant.h"

namespace core {

// Sent to an object's own handlers when the object is being destroyed.
extern const char* const evObjectDestroying;  // "9XPB7LCKW"

class TWBaseClass {
 public:
  TWBaseClass();
  virtual ~TWBaseClass();
  TWBaseClass(const TWBaseClass&) = delete;
  TWBaseClass& operator=(const TWBaseClass&) = delete;

  virtual const char* ClassName() const { return "TWBaseClass"; }

  // Named attributes, keyed by short ids (8-9 characters by convention; ids are exact).
  // A value attribute holds a Variant; an object attribute holds an object, freed with
  // this object (or on replace/delete) when owned.
  void AddAttr(const std::string& id, const Variant& value);  // adds or replaces
  void set_Attr(const std::string& id, const Variant& value);
  void set_Attr(const std::string& id, TWBaseClass* object, bool owned);
  Variant get_Attr(const std::string& id) const;             // Null when absent; object -> handle
  TWBaseClass* get_AttrObject(const std::string& id) const;  // nullptr when absent or a value
  bool HasAttr(const std::string& id) const;
  std::vector<std::string> AttrIds() const;               // every attribute's id, in id order
  void DeleteAttr(const std::string& id);                 // frees an owned object
  TWBaseClass* ExtractAttrObject(const std::string& id);  // removes without freeing

  // Liveness token: expires when destruction starts. ObjectHandle and TSafeRef watch it.
  // Made on first request, so objects nobody watches never allocate one; asked for once
  // destruction has started, it reads as expired.
  std::weak_ptr<void> AliveToken() const;

  // True once a handler has been installed on this object (see events.h).
  bool CarriesHandlers() const { return carriesHandlers_.load(std::memory_order_acquire); }
  void MarkCarriesHandlers() { carriesHandlers_.store(true, std::memory_order_release); }

 protected:
  // Sends "9XPB7LCKW" to this object's handlers and expires its liveness token, once.
  // A derived class may call it first in its destructor so that handlers still see the
  // whole object; otherwise ~TWBaseClass calls it.
  void NotifyDestroying();

 private:
  void ExpireAliveToken();

  struct AttrStore;
  // The liveness token and the attributes: most objects never need either (a request's
  // tree nodes by the hundred), so they share one block, made when one is first asked for.
  struct Extras;
  Extras* FindExtras() const { return extras_.load(std::memory_order_acquire); }
  Extras& EnsureExtras() const;
  AttrStore* FindAttrs() const;
  AttrStore& EnsureAttrs();

  enum : std::uint8_t { kTokenNone, kTokenMade, kTokenExpired };
  // The one-byte members last and together: a derived class may place its own small
  // members in the tail that follows them.
  mutable std::atomic<Extras*> extras_{nullptr};
  mutable std::atomic<std::uint8_t> tokenState_{kTokenNone};
  std::atomic<bool> carriesHandlers_{false};
  bool destroyingSent_ = false;
};

// TWBaseClass with intrusive reference counting for interface use. An object starts
// with count 0; Release frees it when the count drops to 0. Objects that live by
// ownership (tree nodes) are simply never AddRef'ed, or are deleted by their owner.
class TInterfacedWBaseClass : public TWBaseClass {
 public:
  const char* ClassName() const override { return "TInterfacedWBaseClass"; }
  int AddRef() { return ++refCount_; }
  int Release();
  int RefCount() const { return refCount_.load(); }

 private:
  std::atomic<int> refCount_{0};
};

// A counted reference to a TInterfacedWBaseClass (AddRef on take, Release on drop).
template <class T>
class TIntfRef {
 public:
  TIntfRef() = default;
  TIntfRef(T* obj) : p_(obj) {
    if (p_) p_->AddRef();
  }  // NOLINT: implicit like a pointer
  TIntfRef(const TIntfRef& o) : TIntfRef(o.p_) {}
  TIntfRef(TIntfRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~TIntfRef() {
    if (p_) p_->Release();
  }
  TIntfRef& operator=(TIntfRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Hangs helper on owner: the helper is freed when owner sends "9XPB7LCKW". If the helper
// is freed first, its hook on the owner is removed.
void CloseSelf(TWBaseClass* helper, TWBaseClass* owner);

}  // namespace core
