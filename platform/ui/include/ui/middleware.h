// IMiddlewareConnection: the server-function calls of a connection that reaches its
// database through the middleware. Answering this interface id is the test for a
// middleware connection; both connection kinds answer it (the client connection, and the
// server-side connection, whose hooks then find its trigger registry).
#pragma once

#include <cstdint>
#include <string>

#include "core/variant.h"

namespace ui {

// Status of an asynchronous server function.
enum TAsyncFuncStatus : std::uint8_t { afsRunning = 0, afsFinished = 1 };

class IMiddlewareConnection {
 public:
  static constexpr const char* kIID = "{D6B68CC1-198C-46DC-9E6B-C2F34615AF85}";
  virtual ~IMiddlewareConnection() = default;
  // Synchronous call; counts as a running request while it lasts.
  virtual core::Variant RequestService(const std::string& funcName, const core::VariantArray& args) = 0;
  // Starts the function asynchronously; the answer is its request id.
  virtual std::string StartServiceFunc(const std::string& funcName, const core::VariantArray& args) = 0;
  // Runs the function asynchronously and waits for its result (cancellable meanwhile).
  virtual core::Variant StartAndWaitAsyncServiceFunc(const std::string& funcName, const core::VariantArray& args) = 0;
  // Value := Null; afsFinished fills Value with the result; other statuses are the
  // server's, passed back unchanged; a failed function raises the server's error.
  virtual std::uint8_t CheckCompleteServiceFunc(const std::string& asyncId, core::Variant& value) = 0;
  virtual void CancelServiceFunc(const std::string& asyncId) = 0;
  virtual void CancelAsyncRequest() = 0;
  virtual bool IsPerformingAsyncRequest() const = 0;
};

// The application log's line that the server announced maintenance: its message and the
// time it starts.
void LogPrintMaintenanceStarted(const std::string& message, double startTime);

}  // namespace ui
