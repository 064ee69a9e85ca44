/*
 * Keeps the registered service definitions and routes each request to an instance of the matching
 * one. ServeRequest finds the definition and counts the request as running, Serve borrows an
 * instance and calls it, and EndRequest lowers the count. Deactivation relies on that count: it
 * refuses new requests first, then waits for the running ones, and only then destroys the
 * instances. The definitions stay registered, so the server can be activated again.
 */
#include "middleware/server.h"

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "middleware/exceptions.h"

namespace mw {

TkbmMWServer::TkbmMWServer(std::size_t maxThreads) : maxThreads_(maxThreads) {}

TkbmMWServer::~TkbmMWServer() {
  SetActive(false);
  definitions_.clear();
}

// The pair of name and version must be unique: names compare through SameTextLatin, versions
// exactly. The returned reference stays valid when the vector grows, because the vector holds
// pointers.
TkbmMWServiceDefinition& TkbmMWServer::RegisterService(std::unique_ptr<TkbmMWServiceDefinition> definition, bool) {
  core::Contract(definition != nullptr);
  std::lock_guard lock(mutex_);
  for (const auto& d : definitions_)
    core::ContractFmt(!(core::SameTextLatin(d->ServiceName(), definition->ServiceName()) &&
                        d->ServiceVersion() == definition->ServiceVersion()),
                      "Сервис \"%s\" версии \"%s\" уже зарегистрирован",
                      {definition->ServiceName(), definition->ServiceVersion()});
  definitions_.push_back(std::move(definition));
  return *definitions_.back();
}

TkbmMWServiceDefinition* TkbmMWServer::FindService(const std::string& name, const std::string& version) const {
  std::lock_guard lock(mutex_);
  return FindServiceLocked(name, version);
}

// The caller holds mutex_. An empty version matches whichever version was registered first: with
// "1.0" and then "2.0" registered, "" gives "1.0".
TkbmMWServiceDefinition* TkbmMWServer::FindServiceLocked(const std::string& name, const std::string& version) const {
  for (const auto& d : definitions_)
    if (core::SameTextLatin(d->ServiceName(), name) && (version.empty() || d->ServiceVersion() == version))
      return d.get();
  return nullptr;
}

bool TkbmMWServer::Active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

void TkbmMWServer::SetActive(bool active) {
  std::unique_ptr<TkbmMWThreadPool> stopped;
  {
    std::lock_guard lock(mutex_);
    if (active == active_) return;
    active_ = active;
    if (active) {
      // With a minimum of zero no thread exists until a task is submitted, so requests served on
      // their callers' threads cost no worker.
      pool_ = std::make_unique<TkbmMWThreadPool>(0, maxThreads_);
      return;
    }
    // The pool is moved out so that Shutdown can join its workers without mutex_ held; their
    // requests need that mutex in ServeRequest and EndRequest and would otherwise deadlock.
    stopped = std::move(pool_);
  }
  // Let the running requests end before their services go.
  if (stopped) stopped->Shutdown();
  std::unique_lock lock(mutex_);
  // Joining the workers does not cover requests running on callers' own threads; the count does.
  served_.wait(lock, [this] { return running_ == 0; });
  for (const auto& d : definitions_) d->DestroyInstances();
}

TkbmMWThreadPool& TkbmMWServer::ThreadPool() {
  std::lock_guard lock(mutex_);
  if (!active_ || !pool_) throw EkbmMWException(kMWErrServerInactive, "Сервер промежуточного слоя не активен.");
  return *pool_;
}

void TkbmMWServer::EndRequest() {
  std::lock_guard lock(mutex_);
  if (--running_ == 0) served_.notify_all();
}

TkbmMWResponse TkbmMWServer::Serve(TkbmMWServiceDefinition& definition, const TkbmMWRequest& request) {
  std::unique_ptr<TkbmMWService> service = definition.Acquire();
  TkbmMWRequestContext context(request);
  TkbmMWResponse response;
  try {
    response.Result = service->ProcessRequest(context, request.FunctionName, request.Args);
  } catch (...) {
    // The instance goes back after a failure too, since DestroyInstances reaches only idle ones.
    definition.Release(std::move(service));
    throw;
  }
  definition.Release(std::move(service));
  response.Attributes = std::move(context.ResultAttributes());
  response.StateID = context.StateID();
  return response;
}

TkbmMWResponse TkbmMWServer::ServeRequest(const TkbmMWRequest& request) {
  TkbmMWServiceDefinition* definition = nullptr;
  bool active = false;
  {
    std::lock_guard lock(mutex_);
    active = active_;
    if (active) definition = FindServiceLocked(request.ServiceName, request.ServiceVersion);
    // Counted under the same lock that read active_, so deactivation either sees this request or
    // makes it fail.
    if (definition != nullptr) ++running_;
  }
  if (!active) throw EkbmMWException(kMWErrServerInactive, "Сервер промежуточного слоя не активен.");
  if (definition == nullptr)
    throw EkbmMWException(kMWErrServiceNotFound, core::Format("Сервис \"%s\" версии \"%s\" не найден.",
                                                              {request.ServiceName, request.ServiceVersion}));
  // Deactivation waits for this request however it ends.
  try {
    TkbmMWResponse response = Serve(*definition, request);
    EndRequest();
    return response;
  } catch (...) {
    EndRequest();
    throw;
  }
}

}  // namespace mw
