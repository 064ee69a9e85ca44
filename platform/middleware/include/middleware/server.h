// TkbmMWServer: the middleware server. It holds the registered service definitions
// (by name and version) and the thread pool on which transports run requests.
//
// `ServeRequest` answers one request on the calling thread: it finds the definition
// (names compared after ASCII upper-casing; an empty requested version takes the
// first definition of the name), takes an instance, runs its `ProcessRequest` and
// gives the instance back. An unknown service, or a server that is not active,
// raises `EkbmMWException` (`kMWErrServiceNotFound`, `kMWErrServerInactive`).
// `SetActive(false)` waits for the running requests (on the thread pool and on callers'
// threads alike), then destroys the service instances; the server owns its definitions.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "middleware/service.h"
#include "middleware/threadpool.h"

namespace mw {

class TkbmMWServer {
 public:
  // maxThreads bounds the workers of the thread pool that runs transported requests.
  explicit TkbmMWServer(std::size_t maxThreads = 32);
  ~TkbmMWServer();
  TkbmMWServer(const TkbmMWServer&) = delete;
  TkbmMWServer& operator=(const TkbmMWServer&) = delete;

  // Adds a definition; a second one of the same name and version is a contract failure.
  // The Boolean argument of the platform's registration is kept for its callers and not
  // used by the in-process server.
  TkbmMWServiceDefinition& RegisterService(std::unique_ptr<TkbmMWServiceDefinition> definition,
                                           bool unusedFlag = false);
  // The definition of name and version (empty version: the first of the name), or nullptr.
  TkbmMWServiceDefinition* FindService(const std::string& name, const std::string& version) const;

  bool Active() const;
  void SetActive(bool active);

  TkbmMWResponse ServeRequest(const TkbmMWRequest& request);
  TkbmMWThreadPool& ThreadPool();

 private:
  TkbmMWServiceDefinition* FindServiceLocked(const std::string& name, const std::string& version) const;
  // Runs the request on an instance of the definition.
  static TkbmMWResponse Serve(TkbmMWServiceDefinition& definition, const TkbmMWRequest& request);
  void EndRequest();  // a request counted in running_ ended

  std::size_t maxThreads_;
  mutable std::mutex mutex_;
  std::condition_variable served_;  // signalled when the last running request ends
  std::size_t running_ = 0;         // requests inside ServeRequest
  bool active_ = false;
  std::vector<std::unique_ptr<TkbmMWServiceDefinition>> definitions_;
  std::unique_ptr<TkbmMWThreadPool> pool_;
};

}  // namespace mw
