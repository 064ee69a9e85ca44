#include "core/wbase.h"

#include <map>
#include <mutex>

#include "core/blockcache.h"
#include "core/events.h"
#include "core/exceptions.h"

namespace core {

const char* const evObjectDestroying = "9XPB7LCKW";

struct TWBaseClass::AttrStore {
  struct Entry {
    Variant value;
    TWBaseClass* object = nullptr;
    bool owned = false;
  };
  std::map<std::string, Entry> items;
};

namespace {

void FreeEntryObject(TWBaseClass* object, bool owned) {
  if (owned) delete object;
}

}  // namespace

namespace {

// Serialises the first creation of liveness tokens; taken only while an object has none.
std::mutex& TokenCreationMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

TWBaseClass::TWBaseClass() = default;

std::weak_ptr<void> TWBaseClass::AliveToken() const {
  std::uint8_t state = tokenState_.load(std::memory_order_acquire);
  if (state == kTokenNone) {
    std::lock_guard<std::mutex> lock(TokenCreationMutex());
    state = tokenState_.load(std::memory_order_acquire);
    if (state == kTokenNone) {
      // A distillation asks for dozens of tokens per request and drops them with its
      // nodes: their small blocks come from the thread's block cache.
      std::shared_ptr<void> token = std::allocate_shared<char>(TCachedBlockAllocator<char>(), 0);
      alive_ = token;
      std::uint8_t expected = kTokenNone;
      // Destruction may have begun meanwhile: then the new token is dropped unseen.
      if (!tokenState_.compare_exchange_strong(expected, kTokenMade, std::memory_order_acq_rel)) {
        alive_.reset();
        return {};
      }
      return token;
    }
  }
  if (state == kTokenExpired) return {};
  return alive_;
}

TWBaseClass::~TWBaseClass() {
  NotifyDestroying();
  if (attrs_) {
    // Detach first so that an owned object's destructor never sees a half-cleared store.
    auto store = std::move(attrs_);
    for (auto& [id, entry] : store->items) FreeEntryObject(entry.object, entry.owned);
  }
}

void TWBaseClass::NotifyDestroying() {
  if (destroyingSent_) return;
  destroyingSent_ = true;
  if (CarriesHandlers()) {
    SendEvent(this, evObjectDestroying, nullptr);
    detail::DropObjectHandlers(this);
  }
  ExpireAliveToken();
}

void TWBaseClass::ExpireAliveToken() {
  std::uint8_t expected = kTokenNone;
  if (tokenState_.compare_exchange_strong(expected, kTokenExpired, std::memory_order_acq_rel)) return;
  // A token was made and published: it expires now. (A token still being made when the
  // state turned to expired is dropped by its maker.)
  if (expected == kTokenMade) {
    tokenState_.store(kTokenExpired, std::memory_order_release);
    alive_.reset();
  }
}

void TWBaseClass::AddAttr(const std::string& id, const Variant& value) { set_Attr(id, value); }

void TWBaseClass::set_Attr(const std::string& id, const Variant& value) {
  Contract(!id.empty(), "Пустой идентификатор атрибута");
  if (!attrs_) attrs_ = std::make_unique<AttrStore>();
  auto& entry = attrs_->items[id];
  TWBaseClass* old = entry.object;
  const bool owned = entry.owned;
  entry.value = value;
  entry.object = nullptr;
  entry.owned = false;
  FreeEntryObject(old, owned);
}

void TWBaseClass::set_Attr(const std::string& id, TWBaseClass* object, bool owned) {
  Contract(!id.empty(), "Пустой идентификатор атрибута");
  Contract(object != this, "Объект не может быть собственным атрибутом");
  if (!attrs_) attrs_ = std::make_unique<AttrStore>();
  auto& entry = attrs_->items[id];
  TWBaseClass* old = entry.object;
  const bool oldOwned = entry.owned && old != object;
  entry.value = Variant();
  entry.object = object;
  entry.owned = owned && object != nullptr;
  FreeEntryObject(old, oldOwned);
}

Variant TWBaseClass::get_Attr(const std::string& id) const {
  if (!attrs_) return Variant::Null();
  auto it = attrs_->items.find(id);
  if (it == attrs_->items.end()) return Variant::Null();
  if (it->second.object) return Variant::FromObject(it->second.object);
  return it->second.value;
}

TWBaseClass* TWBaseClass::get_AttrObject(const std::string& id) const {
  if (!attrs_) return nullptr;
  auto it = attrs_->items.find(id);
  return it == attrs_->items.end() ? nullptr : it->second.object;
}

bool TWBaseClass::HasAttr(const std::string& id) const { return attrs_ && attrs_->items.count(id) > 0; }

std::vector<std::string> TWBaseClass::AttrIds() const {
  std::vector<std::string> ids;
  if (attrs_)
    for (const auto& [id, entry] : attrs_->items) ids.push_back(id);
  return ids;
}

void TWBaseClass::DeleteAttr(const std::string& id) {
  if (!attrs_) return;
  auto it = attrs_->items.find(id);
  if (it == attrs_->items.end()) return;
  TWBaseClass* object = it->second.object;
  const bool owned = it->second.owned;
  attrs_->items.erase(it);
  FreeEntryObject(object, owned);
}

TWBaseClass* TWBaseClass::ExtractAttrObject(const std::string& id) {
  if (!attrs_) return nullptr;
  auto it = attrs_->items.find(id);
  if (it == attrs_->items.end()) return nullptr;
  TWBaseClass* object = it->second.object;
  attrs_->items.erase(it);
  return object;
}

int TInterfacedWBaseClass::Release() {
  const int left = --refCount_;
  if (left == 0) delete this;
  return left;
}

void CloseSelf(TWBaseClass* helper, TWBaseClass* owner) {
  Contract(helper != nullptr && owner != nullptr && helper != owner, "CloseSelf: неверный объект или владелец");
  // The owner's hook frees the helper; the helper's own hook removes the owner's hook
  // when the helper goes first. Both watch liveness so neither touches a freed object.
  std::weak_ptr<void> helperAlive = helper->AliveToken();
  std::weak_ptr<void> ownerAlive = owner->AliveToken();
  TEventHandler ownerHook(
      [helper, helperAlive](TComEvent& e) {
        PassEvent(e);
        if (!helperAlive.expired()) delete helper;
      },
      helper, "CloseSelf.owner");
  InstallEventHandler(owner, evObjectDestroying, ownerHook);
  TEventHandler helperHook(
      [owner, ownerAlive, ownerHook](TComEvent& e) {
        PassEvent(e);
        if (!ownerAlive.expired()) RemoveEventHandler(owner, evObjectDestroying, ownerHook);
      },
      owner, "CloseSelf.helper");
  InstallEventHandler(helper, evObjectDestroying, helperHook);
}

}  // namespace core
