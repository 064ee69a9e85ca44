/*
 * Delivers named events to chains of handlers, kept in one application-wide list and in a list for
 * each object that has had handlers installed. Send copies the chain, newest handler first, hangs
 * a DispatchState on the event and lets RunChain call the handlers until one sets Handled, or else
 * the default procedure at the end. A handler may call PassEvent to run the rest of the chain at
 * once and then act on the result. The list mutex is not held while handlers run, so they may
 * install, remove or send.
 */
#include "core/events.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/eventretry.h"
#include "core/exceptions.h"

namespace core {

namespace detail {

// Shared between a chain and the snapshots taken from it, so an entry removed during a dispatch
// stays in memory and its removed flag still reaches that dispatch.
struct HandlerEntry {
  explicit HandlerEntry(TEventHandler h) : handler(std::move(h)) {}
  TEventHandler handler;
  std::atomic<bool> removed{false};
};

using Chain = std::vector<std::shared_ptr<HandlerEntry>>;

// Progress of one Send, living on its stack; nested RunChain calls for the same dispatch advance
// the same pos.
struct DispatchState {
  Chain snapshot;  // in running order: last installed first
  size_t pos = 0;
  const TEventFunction* defaultProc = nullptr;
  bool defaultDone = false;
  bool retryDefaultAfterFailure = false;
};

}  // namespace detail

namespace {

void RunChain(TComEvent& event) {
  detail::DispatchState* st = event.dispatch_;
  while (!event.Handled && st->pos < st->snapshot.size()) {
    // pos moves before the call, so a PassEvent inside the handler starts with the next one. With
    // A then B installed the snapshot is B, A; if B passes the event on, A and, unless A handles
    // it, the default run inside B and are not run again when B returns.
    const auto& entry = st->snapshot[st->pos++];
    if (entry->removed.load(std::memory_order_acquire) || !entry->handler.IsAlive()) continue;
    entry->handler(event);
  }
  if (!event.Handled && !st->defaultDone) {
    // Marked before the call, so a PassEvent from inside the default procedure cannot start it
    // again.
    st->defaultDone = true;
    if (st->defaultProc && *st->defaultProc) {
      try {
        (*st->defaultProc)(event);
      } catch (...) {
        // Opens the default for another run: a handler that caught the exception from PassEvent
        // can pass again, or return with the event unhandled and let the outer RunChain make the
        // call.
        if (st->retryDefaultAfterFailure) st->defaultDone = false;
        throw;
      }
    }
  }
}

// Restores the record's chain position when a dispatch ends (also by an exception).
class DispatchScope {
 public:
  // The previous pointer is saved because an event may be sent again from within its own dispatch.
  DispatchScope(TComEvent& event, detail::DispatchState& state) : event_(event), saved_(event.dispatch_) {
    event_.dispatch_ = &state;
  }
  ~DispatchScope() { event_.dispatch_ = saved_; }

 private:
  TComEvent& event_;
  detail::DispatchState* saved_;
};

// Keyed by address, so an object's entry has to be dropped before another object can live at that
// address.
struct ObjectRegistry {
  std::mutex mutex;
  std::unordered_map<const TWBaseClass*, std::shared_ptr<TEventList>> lists;
};

// Never destroyed: objects may send their destroy event during static destruction.
ObjectRegistry& Objects() {
  static ObjectRegistry* registry = new ObjectRegistry;
  return *registry;
}

// Hands out a shared_ptr, so the list can be used after the registry lock is released, even if
// DropObjectHandlers runs meanwhile.
std::shared_ptr<TEventList> FindObjectList(const TWBaseClass* object, bool create) {
  ObjectRegistry& reg = Objects();
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto it = reg.lists.find(object);
  if (it != reg.lists.end()) return it->second;
  if (!create) return nullptr;
  auto list = std::make_shared<TEventList>();
  reg.lists.emplace(object, list);
  return list;
}

}  // namespace

// --- TEventHandler ---

TEventHandler::TEventHandler(TEventFunction fn) : fn_(std::make_shared<const TEventFunction>(std::move(fn))) {
  // With no object given, the address of the stored function serves as one; it differs between
  // handlers built separately and alive together.
  object_ = fn_.get();
}

TEventHandler::TEventHandler(TEventFunction fn, const void* object, std::string code, std::weak_ptr<void> alive,
                             bool watchAlive)
    : fn_(std::make_shared<const TEventFunction>(std::move(fn))),
      object_(object),
      code_(std::move(code)),
      alive_(std::move(alive)),
      watchAlive_(watchAlive) {}

void TEventHandler::operator()(TComEvent& event) const {
  if (fn_ && *fn_ && IsAlive()) (*fn_)(event);
}

TEventHandler ProcToEventHandler(TEventProcedure proc, void* data) {
  Contract(proc != nullptr, "ProcToEventHandler: пустая процедура");
  std::string code(sizeof(proc), '\0');
  std::memcpy(code.data(), &proc, sizeof(proc));
  return TEventHandler([proc, data](TComEvent& e) { proc(data, e); }, data, "proc:" + code);
}

// --- TEventList ---

struct TEventList::Impl {
  mutable std::mutex mutex;
  std::unordered_map<std::string, detail::Chain> chains;  // in installation order
};

TEventList::TEventList() : impl_(std::make_unique<Impl>()) {}
TEventList::~TEventList() = default;

void TEventList::Install(const std::string& id, const TEventHandler& handler) {
  Contract(!id.empty(), "Пустой идентификатор события");
  Contract(handler.IsAssigned(), "Пустой обработчик события");
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Duplicates are not checked: a handler installed twice runs twice and needs two Remove calls.
  impl_->chains[id].push_back(std::make_shared<detail::HandlerEntry>(handler));
}

bool TEventList::Remove(const std::string& id, const TEventHandler& handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto it = impl_->chains.find(id);
  if (it == impl_->chains.end()) return false;
  auto& chain = it->second;
  // Searches from the newest end, so of equal handlers the last installed goes first.
  for (size_t i = chain.size(); i-- > 0;) {
    if (chain[i]->handler == handler) {
      chain[i]->removed.store(true, std::memory_order_release);
      chain.erase(chain.begin() + static_cast<long>(i));
      if (chain.empty()) impl_->chains.erase(it);
      return true;
    }
  }
  return false;
}

bool TEventList::HasHandlers(const std::string& id) const { return Count(id) > 0; }

size_t TEventList::Count(const std::string& id) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto it = impl_->chains.find(id);
  return it == impl_->chains.end() ? 0 : it->second.size();
}

void TEventList::Clear() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  for (auto& [id, chain] : impl_->chains)
    for (auto& entry : chain) entry->removed.store(true, std::memory_order_release);
  impl_->chains.clear();
}

namespace {
// Set by SendRetryingDefault for the one Send it makes on this thread.
thread_local bool t_retryDefault = false;
}  // namespace

bool SendRetryingDefault(const TEventList& list, TComEvent& event, const TEventFunction& defaultProc) {
  t_retryDefault = true;
  return list.Send(event, defaultProc);
}

bool TEventList::Send(TComEvent& event, const TEventFunction& defaultProc) const {
  detail::DispatchState state;
  // Reads and clears the mark left by SendRetryingDefault before a handler runs, so sends made by
  // handlers do not inherit the retry.
  state.retryDefaultAfterFailure = std::exchange(t_retryDefault, false);
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->chains.find(event.Id);
    // The reversed copy is taken under the lock and run without it; handlers installed after this
    // point wait for the next Send.
    if (it != impl_->chains.end()) state.snapshot.assign(it->second.rbegin(), it->second.rend());
  }
  state.defaultProc = &defaultProc;
  DispatchScope scope(event, state);
  RunChain(event);
  return event.Handled;
}

// --- application and object events ---

TEventList& AppEventList() {
  static TEventList* list = new TEventList;  // never destroyed, like the object registry
  return *list;
}

void InstallAppEventHandler(const std::string& id, const TEventHandler& handler) {
  AppEventList().Install(id, handler);
}

void RemoveAppEventHandler(const std::string& id, const TEventHandler& handler) { AppEventList().Remove(id, handler); }

void SetupAppEventHandler(const std::string& id, const TEventHandler& handler, bool install) {
  if (install)
    InstallAppEventHandler(id, handler);
  else
    RemoveAppEventHandler(id, handler);
}

void InstallEventHandler(TWBaseClass* object, const std::string& id, const TEventHandler& handler) {
  if (!object) {
    InstallAppEventHandler(id, handler);
    return;
  }
  FindObjectList(object, true)->Install(id, handler);
  object->MarkCarriesHandlers();
}

void RemoveEventHandler(TWBaseClass* object, const std::string& id, const TEventHandler& handler) {
  if (!object) {
    RemoveAppEventHandler(id, handler);
    return;
  }
  if (auto list = FindObjectList(object, false)) list->Remove(id, handler);
}

void SetupEventHandler(TWBaseClass* object, const std::string& id, const TEventHandler& handler, bool install) {
  if (install)
    InstallEventHandler(object, id, handler);
  else
    RemoveEventHandler(object, id, handler);
}

bool HasEventHandlers(TWBaseClass* object, const std::string& id) {
  if (!object) return AppEventList().HasHandlers(id);
  auto list = FindObjectList(object, false);
  return list && list->HasHandlers(id);
}

bool SendEventEx(TWBaseClass* object, const std::string& id, void* data, const TEventFunction& defaultProc) {
  TComEvent event;
  event.Id = id;
  event.Data = data;
  event.EventObject = object;
  if (!object) return AppEventList().Send(event, defaultProc);
  if (auto list = FindObjectList(object, false)) return list->Send(event, defaultProc);
  // An object with no list still gets its default procedure, called directly without a
  // DispatchState.
  if (defaultProc) defaultProc(event);
  return event.Handled;
}

bool SendEvent(TWBaseClass* object, const std::string& id, void* data) { return SendEventEx(object, id, data, {}); }

void PassEvent(TComEvent& event) {
  if (event.dispatch_) RunChain(event);
}

namespace detail {

void DropObjectHandlers(TWBaseClass* object) {
  std::shared_ptr<TEventList> list;
  {
    ObjectRegistry& reg = Objects();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.lists.find(object);
    if (it == reg.lists.end()) return;
    // The list is unhooked under the registry lock and cleared after it, so the registry and list
    // mutexes are not held together.
    list = std::move(it->second);
    reg.lists.erase(it);
  }
  list->Clear();  // a dispatch still running on a snapshot skips the dropped handlers
}

}  // namespace detail

}  // namespace core
