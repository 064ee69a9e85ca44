// TkbmMWClientConnectionPool: the transport connections that pooled clients borrow
// for each call.
//
// The pool makes its connections from a transport template (set before use, owned
// by the pool), so every connection has the template's settings (the read time-out).
// A connection goes back to the pool after the call and serves the next one. A pool
// that is not active refuses with `kMWErrPoolInactive`; with `MaxConnections` above
// 0, a call beyond that many connections in use refuses with `kMWErrTooManyConnections`
// (-1, the default: no limit).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "middleware/transport.h"

namespace mw {

class TkbmMWClientConnectionPool {
 public:
  TkbmMWClientConnectionPool() = default;
  TkbmMWClientConnectionPool(const TkbmMWClientConnectionPool&) = delete;
  TkbmMWClientConnectionPool& operator=(const TkbmMWClientConnectionPool&) = delete;

  void SetTransportTemplate(std::unique_ptr<TkbmMWLocalClientTransport> transport);
  TkbmMWLocalClientTransport* TransportTemplate() const { return template_.get(); }

  bool Active() const;
  void SetActive(bool active);  // switching inactive drops the idle connections
  int MaxConnections() const { return maxConnections_; }
  void SetMaxConnections(int count) { maxConnections_ = count; }

  std::unique_ptr<TkbmMWLocalClientTransport> AcquireConnection();
  void ReleaseConnection(std::unique_ptr<TkbmMWLocalClientTransport> connection);
  int InUseCount() const;

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<TkbmMWLocalClientTransport> template_;
  std::vector<std::unique_ptr<TkbmMWLocalClientTransport>> idle_;
  bool active_ = false;
  int maxConnections_ = -1;
  int inUse_ = 0;
};

}  // namespace mw
