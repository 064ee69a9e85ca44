// The coded exception of the middleware platform and the platform's own codes.
//
// Every failure that crosses the middleware reaches the client as an
// `EkbmMWException` carrying a numeric code and a message: the in-process
// transport turns whatever a service raised into a plain `EkbmMWException` with
// the same code (a coded exception) or `kMWErrServerException` (any other), the
// way a transport that marshals the failure would. Subclasses (the server
// exceptions of platform/mwhost, the bridge's Java exceptions) override `Clone`
// and `Raise`, so code that holds an exception by its base class can copy it and
// raise it with its own class.
//
// The platform's codes are small numbers; the application server's codes
// (0x200FFF2 and up) belong to the bridge and never come from here.
#pragma once

#include <memory>
#include <string>

#include "core/exceptions.h"

namespace mw {

constexpr int kMWErrServerException = 1000;     // a service raised an uncoded exception
constexpr int kMWErrServiceNotFound = 1001;     // no service of that name and version
constexpr int kMWErrUnknownFunction = 1002;     // the service has no such function
constexpr int kMWErrServerInactive = 1003;      // the server is not active
constexpr int kMWErrPoolInactive = 1004;        // the client connection pool is not active
constexpr int kMWErrNoTransport = 1005;         // a client without transport or pool
constexpr int kMWErrReadTimeout = 1006;         // the transport's read time-out
constexpr int kMWErrTooManyConnections = 1007;  // the pool's connection limit is reached

// The text of a read time-out: the one the Java side's socket gives, so the bridge's
// error mapping treats an in-process time-out as the network read time-out it stands for.
extern const char* const kReadTimeoutText;  // "java.net.SocketTimeoutException: Read timed out"

class EkbmMWException : public core::EWException {
 public:
  EkbmMWException(int errorCode, const std::string& message) : core::EWException(message), errorCode_(errorCode) {}
  const char* ClassName() const override { return "EkbmMWException"; }
  int ErrorCode() const { return errorCode_; }

  virtual std::unique_ptr<EkbmMWException> Clone() const { return std::make_unique<EkbmMWException>(*this); }
  [[noreturn]] virtual void Raise() const { throw *this; }

 private:
  int errorCode_;
};

}  // namespace mw
