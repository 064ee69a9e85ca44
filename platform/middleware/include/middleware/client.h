// Middleware clients: the simple client bound to a transport and the pooled simple
// client that borrows a connection of a pool for each call.
//
// Besides its identity, state id and request attributes, a client carries two values
// the application-server bridge uses: the session text (the Java session id of the
// caller) and the request-id value (a Variant, Empty until someone assigns it); both
// travel with every request. `Request` sends the call, copies the answer's result
// attributes and state id into the client and returns the result; failures are
// `EkbmMWException` (see transport.h). A client is used by one thread at a time.
//
//   TkbmMWPooledSimpleClient client(&pool);
//   client.SetSessionText(sessionId);
//   core::Variant answer = client.Request("JavaService", "1.0", "ping", {});
#pragma once

#include <cstdint>
#include <string>

#include "core/variant.h"
#include "middleware/attributes.h"
#include "middleware/identity.h"
#include "middleware/service.h"

namespace mw {

class TkbmMWClientConnectionPool;
class TkbmMWLocalClientTransport;

class TkbmMWCustomSimpleClient {
 public:
  virtual ~TkbmMWCustomSimpleClient() = default;

  const std::string& SessionText() const { return sessionText_; }
  void SetSessionText(std::string text) { sessionText_ = std::move(text); }
  const core::Variant& RequestIdValue() const { return requestId_; }
  void SetRequestIdValue(core::Variant value) { requestId_ = std::move(value); }
  std::int32_t StateID() const { return stateID_; }
  void SetStateID(std::int32_t id) { stateID_ = id; }

  TkbmMWClientIdentity& Identity() { return identity_; }
  TkbmMWAttributes& RequestAttributes() { return requestAttributes_; }
  // The attributes of the last answer (none after a request that raised).
  const TkbmMWAttributes& ResultAttributes() const { return resultAttributes_; }

  core::Variant Request(const std::string& service, const std::string& version, const std::string& function,
                        const core::VariantArray& args);

 protected:
  virtual TkbmMWResponse DoRequest(const TkbmMWRequest& request) = 0;

 private:
  std::string sessionText_;
  core::Variant requestId_;
  std::int32_t stateID_ = kNoStateID;
  TkbmMWClientIdentity identity_;
  TkbmMWAttributes requestAttributes_;
  TkbmMWAttributes resultAttributes_;
};

// A client bound to a transport by its owner (nullptr: unbound; a call then refuses
// with kMWErrNoTransport). The transport is not owned.
class TkbmMWSimpleClient : public TkbmMWCustomSimpleClient {
 public:
  explicit TkbmMWSimpleClient(TkbmMWLocalClientTransport* transport = nullptr) : transport_(transport) {}
  TkbmMWLocalClientTransport* Transport() const { return transport_; }
  void SetTransport(TkbmMWLocalClientTransport* transport) { transport_ = transport; }

 protected:
  TkbmMWResponse DoRequest(const TkbmMWRequest& request) override;

 private:
  TkbmMWLocalClientTransport* transport_;
};

// A client that takes a connection of its pool for each call and gives it back after
// (also when the call fails). The pool is not owned.
class TkbmMWPooledSimpleClient : public TkbmMWCustomSimpleClient {
 public:
  explicit TkbmMWPooledSimpleClient(TkbmMWClientConnectionPool* pool = nullptr) : pool_(pool) {}
  TkbmMWClientConnectionPool* ConnectionPool() const { return pool_; }
  void SetConnectionPool(TkbmMWClientConnectionPool* pool) { pool_ = pool; }

 protected:
  TkbmMWResponse DoRequest(const TkbmMWRequest& request) override;

 private:
  TkbmMWClientConnectionPool* pool_;
};

}  // namespace mw
