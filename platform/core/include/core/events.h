// The event bus: application events (by id) and object events (by object and id).
//
// Chain rules: the handler installed last runs first; PassEvent runs the rest of the
// chain and then the default procedure before the calling handler goes on; setting
// Handled stops the chain and the default procedure does not run; a handler removed
// during a dispatch is skipped. Dispatch works on a snapshot, so events may be sent
// from any thread. Object events go to the object's own handlers only; application
// events are sent with a null object. When an object with handlers is destroyed it
// sends "9XPB7LCKW" (evObjectDestroying) and then its handler list is dropped.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "core/wbase.h"

namespace core {

struct TComEvent;
namespace detail {
struct DispatchState;
}

using TEventFunction = std::function<void(TComEvent&)>;
// A plain procedure taking the data pointer it was wrapped with and the event record.
using TEventProcedure = void (*)(void* data, TComEvent& event);

// A handler with an identity: copies of one handler compare equal, so the value given
// to Install can be given to Remove. Handlers made from the same procedure and data
// (ProcToEventHandler) or the same object and method (EventMethod) also compare equal.
class TEventHandler {
 public:
  TEventHandler() = default;
  explicit TEventHandler(TEventFunction fn);  // a fresh identity
  TEventHandler(TEventFunction fn, const void* object, std::string code, std::weak_ptr<void> alive = {},
                bool watchAlive = false);

  void operator()(TComEvent& event) const;
  bool IsAssigned() const { return static_cast<bool>(fn_); }
  bool IsAlive() const { return !watchAlive_ || !alive_.expired(); }
  bool operator==(const TEventHandler& other) const { return object_ == other.object_ && code_ == other.code_; }

 private:
  std::shared_ptr<const TEventFunction> fn_;
  const void* object_ = nullptr;
  std::string code_;
  std::weak_ptr<void> alive_;
  bool watchAlive_ = false;
};

TEventHandler ProcToEventHandler(TEventProcedure proc, void* data = nullptr);

// Handler calling obj->method(event). When T derives from TWBaseClass the handler is
// skipped once obj is gone.
template <class T>
TEventHandler EventMethod(T* obj, void (T::*method)(TComEvent&)) {
  std::string code(sizeof(method), '\0');
  std::memcpy(code.data(), &method, sizeof(method));
  TEventFunction fn = [obj, method](TComEvent& e) { (obj->*method)(e); };
  if constexpr (std::is_base_of_v<TWBaseClass, T>)
    return TEventHandler(std::move(fn), obj, std::move(code), obj->AliveToken(), true);
  else
    return TEventHandler(std::move(fn), obj, std::move(code));
}

// The record a handler receives.
struct TComEvent {
  std::string Id;                      // event id
  void* Data = nullptr;                // the sender's payload (usually a pointer to a struct)
  bool Handled = false;                // set by a handler that answers; stops the chain
  TWBaseClass* EventObject = nullptr;  // the object the event was sent to (null: application)

  template <class P>
  P* DataAs() const {
    return static_cast<P*>(Data);
  }

  detail::DispatchState* dispatch_ = nullptr;  // chain position; used by PassEvent
};

// One list of handler chains keyed by event id; thread-safe.
class TEventList {
 public:
  TEventList();
  ~TEventList();
  TEventList(const TEventList&) = delete;
  TEventList& operator=(const TEventList&) = delete;

  void Install(const std::string& id, const TEventHandler& handler);
  // Removes the most recently installed equal handler; false when none.
  bool Remove(const std::string& id, const TEventHandler& handler);
  bool HasHandlers(const std::string& id) const;
  size_t Count(const std::string& id) const;
  void Clear();
  // Runs the chain of id; returns Handled.
  bool Send(TComEvent& event, const TEventFunction& defaultProc = {}) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

TEventList& AppEventList();

void InstallAppEventHandler(const std::string& id, const TEventHandler& handler);
void RemoveAppEventHandler(const std::string& id, const TEventHandler& handler);
void SetupAppEventHandler(const std::string& id, const TEventHandler& handler, bool install);

void InstallEventHandler(TWBaseClass* object, const std::string& id, const TEventHandler& handler);
void RemoveEventHandler(TWBaseClass* object, const std::string& id, const TEventHandler& handler);
void SetupEventHandler(TWBaseClass* object, const std::string& id, const TEventHandler& handler, bool install);
bool HasEventHandlers(TWBaseClass* object, const std::string& id);

// Sends id to object's handlers (object == nullptr: application handlers) with data as
// payload; returns whether a handler set Handled. SendEventEx runs defaultProc at the end
// of the chain unless a handler set Handled.
bool SendEvent(TWBaseClass* object, const std::string& id, void* data = nullptr);
bool SendEventEx(TWBaseClass* object, const std::string& id, void* data, const TEventFunction& defaultProc);
// Runs the rest of the chain (and the default procedure) now, from inside a handler.
void PassEvent(TComEvent& event);

namespace detail {
// Forgets every handler installed on object (called once it has sent "9XPB7LCKW").
void DropObjectHandlers(TWBaseClass* object);
}  // namespace detail

}  // namespace core
