#include "middleware/transport.h"

#include <chrono>
#include <exception>
#include <future>

#include "middleware/exceptions.h"

namespace mw {

namespace {

// The answer of work(), a failure as the client receives it: a plain coded exception, as
// a transport that marshals the code and the message would deliver it.
template <class F>
TkbmMWResponse Marshalled(F&& work) {
  try {
    return work();
  } catch (const EkbmMWException& e) {
    throw EkbmMWException(e.ErrorCode(), e.what());
  } catch (const std::exception& e) {
    throw EkbmMWException(kMWErrServerException, e.what());
  } catch (...) {
    throw EkbmMWException(kMWErrServerException, "Неизвестное исключение на сервере.");
  }
}

}  // namespace

TkbmMWResponse TkbmMWLocalClientTransport::Request(const TkbmMWRequest& request) {
  TkbmMWServer& server = serverTransport_->Server();
  // Without a read time-out the client waits for the answer however long it takes, so
  // the request runs on the caller's thread: no hand-off to a worker and back.
  if (readTimeoutMs_ == 0) return Marshalled([&] { return server.ServeRequest(request); });
  // The worker owns its copy of the request and the promise: a request that outlives
  // the client's wait (a read time-out) still runs on valid data.
  auto promise = std::make_shared<std::promise<TkbmMWResponse>>();
  std::future<TkbmMWResponse> answer = promise->get_future();
  server.ThreadPool().Submit([&server, promise, call = request]() {
    try {
      promise->set_value(server.ServeRequest(call));
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  // The wait is measured on the steady clock, not the system's injectable clock: a
  // test clock that stands still must not turn a time-out into a hang.
  if (answer.wait_for(std::chrono::milliseconds(readTimeoutMs_)) != std::future_status::ready)
    throw EkbmMWException(kMWErrReadTimeout, kReadTimeoutText);
  return Marshalled([&] { return answer.get(); });
}

}  // namespace mw
