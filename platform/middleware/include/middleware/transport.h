// The in-process transport: a server transport bound to a server, and client
// transports bound to the server transport.
//
// A client transport's `Request` answers the request. The read time-out
// (`SetReadTimeoutMs`, 0 = wait without limit, the default) is the transport's setting.
// Without one the request runs on the caller's thread. With one it is handed to the
// server's thread pool: when the answer does not come in time the client gets
// `EkbmMWException` with `kMWErrReadTimeout` and the message `kReadTimeoutText`, while
// the request goes on running on the server until it ends (or the server side cancels
// it); its late answer is dropped. A failure raised by
// the service reaches the client as a plain `EkbmMWException`: the same code for a
// coded exception, `kMWErrServerException` for any other, the message unchanged.
//
//   TkbmMWLocalServerTransport serverTransport(server);
//   TkbmMWLocalClientTransport transport(serverTransport);
//   transport.SetReadTimeoutMs(30000);
//   TkbmMWResponse answer = transport.Request(request);
#pragma once

#include <memory>

#include "middleware/server.h"
#include "middleware/service.h"

namespace mw {

class TkbmMWLocalServerTransport {
 public:
  explicit TkbmMWLocalServerTransport(TkbmMWServer& server) : server_(server) {}
  TkbmMWServer& Server() const { return server_; }

 private:
  TkbmMWServer& server_;
};

class TkbmMWLocalClientTransport {
 public:
  explicit TkbmMWLocalClientTransport(TkbmMWLocalServerTransport& serverTransport)
      : serverTransport_(&serverTransport) {}

  int ReadTimeoutMs() const { return readTimeoutMs_; }
  void SetReadTimeoutMs(int milliseconds) { readTimeoutMs_ = milliseconds < 0 ? 0 : milliseconds; }

  // A transport with the same server transport and settings (a pool's template).
  std::unique_ptr<TkbmMWLocalClientTransport> Clone() const {
    return std::make_unique<TkbmMWLocalClientTransport>(*this);
  }

  TkbmMWResponse Request(const TkbmMWRequest& request);

 private:
  TkbmMWLocalServerTransport* serverTransport_;
  int readTimeoutMs_ = 0;
};

}  // namespace mw
