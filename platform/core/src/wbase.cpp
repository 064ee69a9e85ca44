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

// The block holds itself while its object lives, so that the liveness token is a weak
// reference to the block: one allocation serves the token and the attributes alike. The
// token expires when the object lets go of the block.
struct TWBaseClass::Extras {
  std::shared_ptr<Extras> self;
  std::unique_ptr<AttrStore> attrs;

  // Small and made by the dozen per request: from the thread's block cache.
  static Extras* Make(std::unique_ptr<AttrStore> attrs) {
    auto block = std::allocate_shared<Extras>(TCachedBlockAllocator<Extras>());
    Extras* extras = block.get();
    extras->attrs = std::move(attrs);
    extras->self = std::move(block);
    return extras;
  }
  // Lets go of the block: it is freed, and every token taken from it reads as expired.
  static void Release(Extras* extras) { std::shared_ptr<Extras> last = std::move(extras->self); }
};

// Made by whichever thread asks first (a liveness token may be asked for on any thread):
// the block is published by a compare-and-swap, and a loser drops its own.
TWBaseClass::Extras& TWBaseClass::EnsureExtras() const {
  if (Extras* extras = FindExtras()) return *extras;
  Extras* made = Extras::Make(nullptr);
  Extras* expected = nullptr;
  if (extras_.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return *made;
  Extras::Release(made);
  return *expected;
}

TWBaseClass::AttrStore* TWBaseClass::FindAttrs() const {
  Extras* extras = FindExtras();
  return extras ? extras->attrs.get() : nullptr;
}

TWBaseClass::AttrStore& TWBaseClass::EnsureAttrs() {
  Extras& extras = EnsureExtras();
  if (!extras.attrs) extras.attrs = std::make_unique<AttrStore>();
  return *extras.attrs;
}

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
      // nodes: the extras block that backs them comes from the thread's block cache.
      Extras& extras = EnsureExtras();
      std::uint8_t expected = kTokenNone;
      // Destruction may have begun meanwhile: then no token is handed out.
      if (!tokenState_.compare_exchange_strong(expected, kTokenMade, std::memory_order_acq_rel)) return {};
      return extras.self;
    }
  }
  if (state == kTokenExpired) return {};
  return FindExtras()->self;
}

TWBaseClass::~TWBaseClass() {
  NotifyDestroying();
  // Most objects never had extras: a plain load tells, without a locked exchange.
  if (!FindExtras()) return;
  Extras* extras = extras_.exchange(nullptr, std::memory_order_acq_rel);
  // Detach first so that an owned object's destructor never sees a half-cleared store.
  std::unique_ptr<AttrStore> store = std::move(extras->attrs);
  Extras::Release(extras);
  if (!store) return;
  for (auto& [id, entry] : store->items) FreeEntryObject(entry.object, entry.owned);
  // An owned object's destructor may have set an attribute on this object meanwhile.
  if (Extras* late = extras_.exchange(nullptr, std::memory_order_acq_rel)) Extras::Release(late);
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
  // A token was made and published: it expires now. (A token asked for while the state
  // turned to expired is never handed out.)
  if (expected == kTokenMade) {
    tokenState_.store(kTokenExpired, std::memory_order_release);
    // The tokens expire with the block; attributes the object still has move to a new
    // block, which no token watches.
    Extras* extras = FindExtras();
    std::unique_ptr<AttrStore> attrs = std::move(extras->attrs);
    extras_.store(attrs ? Extras::Make(std::move(attrs)) : nullptr, std::memory_order_release);
    Extras::Release(extras);
  }
}

void TWBaseClass::AddAttr(const std::string& id, const Variant& value) { set_Attr(id, value); }

void TWBaseClass::set_Attr(const std::string& id, const Variant& value) {
  Contract(!id.empty(), "Пустой идентификатор атрибута");
  auto& entry = EnsureAttrs().items[id];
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
  auto& entry = EnsureAttrs().items[id];
  TWBaseClass* old = entry.object;
  const bool oldOwned = entry.owned && old != object;
  entry.value = Variant();
  entry.object = object;
  entry.owned = owned && object != nullptr;
  FreeEntryObject(old, oldOwned);
}

Variant TWBaseClass::get_Attr(const std::string& id) const {
  const AttrStore* attrs = FindAttrs();
  if (!attrs) return Variant::Null();
  auto it = attrs->items.find(id);
  if (it == attrs->items.end()) return Variant::Null();
  if (it->second.object) return Variant::FromObject(it->second.object);
  return it->second.value;
}

TWBaseClass* TWBaseClass::get_AttrObject(const std::string& id) const {
  const AttrStore* attrs = FindAttrs();
  if (!attrs) return nullptr;
  auto it = attrs->items.find(id);
  return it == attrs->items.end() ? nullptr : it->second.object;
}

bool TWBaseClass::HasAttr(const std::string& id) const {
  const AttrStore* attrs = FindAttrs();
  return attrs && attrs->items.count(id) > 0;
}

std::vector<std::string> TWBaseClass::AttrIds() const {
  std::vector<std::string> ids;
  if (const AttrStore* attrs = FindAttrs())
    for (const auto& [id, entry] : attrs->items) ids.push_back(id);
  return ids;
}

void TWBaseClass::DeleteAttr(const std::string& id) {
  AttrStore* attrs = FindAttrs();
  if (!attrs) return;
  auto it = attrs->items.find(id);
  if (it == attrs->items.end()) return;
  TWBaseClass* object = it->second.object;
  const bool owned = it->second.owned;
  attrs->items.erase(it);
  FreeEntryObject(object, owned);
}

TWBaseClass* TWBaseClass::ExtractAttrObject(const std::string& id) {
  AttrStore* attrs = FindAttrs();
  if (!attrs) return nullptr;
  auto it = attrs->items.find(id);
  if (it == attrs->items.end()) return nullptr;
  TWBaseClass* object = it->second.object;
  attrs->items.erase(it);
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
