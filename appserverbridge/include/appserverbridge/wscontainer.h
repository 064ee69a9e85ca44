// The websocket link's container: the object the rest of the system holds to talk to the
// application server over one websocket connection.
//
// It keeps the connection settings, opens the connection on the first send and again
// after a loss (a waited request retries every 2 s for up to 60 s, then a
// "ReOpenConnection" server command is queued), numbers the requests, matches each reply
// to its waiter by request counter, and turns server pushes into server-command items
// (at most 1000; the oldest 250 are dropped) and a shutdown announcement. Requests wait
// for their reply at most the response wait time-out per message (0: no limit; otherwise
// at least 1000 ms). The link runs over TCP ("ws") or TLS ("wss", SetSecure), directly or
// through an HTTP CONNECT proxy (SetProxy; the proxy password is never logged).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appserverbridge/wsmsgpack.h"
#include "core/datetime.h"
#include "core/variant.h"

namespace apsbridge {

namespace websocket {
class TDravoWebSocketClientConnection;
}

// A server push ("Notify..." other than "NotifyShutdown", or "ReOpenConnection") and its
// values.
struct TServerCommandItem {
  std::string Name;
  core::VariantArray Values;
};

// The last shutdown announcement pushed by the server; ShutdownTime in local time.
struct TShutdownAnnouncement {
  bool ShutdownAnnounced = false;
  core::TDateTime ShutdownTime = 0;
  std::string ShutdownMessage;
};

class TResponseWaiter;

// Default cap of an inflated report result (bytes).
constexpr std::int64_t kDefaultMaxReportResultSize = 2LL * 1024 * 1024 * 1024;

// Receives each reply of a multi-reply exchange; true when the exchange is complete.
using TReplyFilter = std::function<bool(std::unique_ptr<core::TStream> reply)>;

class TWebSocketContainer {
 public:
  TWebSocketContainer(std::string host, std::string port, std::string path, std::string extension,
                      std::uint32_t bufferSize, std::int32_t responseWaitTimeoutMs, bool compression);
  ~TWebSocketContainer();
  TWebSocketContainer(const TWebSocketContainer&) = delete;
  TWebSocketContainer& operator=(const TWebSocketContainer&) = delete;

  void SetProxy(const std::string& host, const std::string& port, const std::string& user, const std::string& password);
  void SetLogLevel(const std::string& level);
  int LogLevel() const { return logLevel_; }
  // True when lines of the level (3 warn ... 6 trace) are written.
  bool IsLogging(int level) const { return loggingOn_ && logLevel_ >= level; }
  void LogWarn(const std::string& text) const { Log(3, text); }
  void LogInfo(const std::string& text) const { Log(4, text); }
  void LogDebug(const std::string& text) const { Log(5, text); }
  void LogTrace(const std::string& text) const { Log(6, text); }
  // Cap of a received (inflated) message.
  void SetMaxMessageSize(std::int64_t bytes) { maxMessageSize_ = bytes; }
  // "wss": TLS with the server's certificate checked against the system's trusted
  // authorities and, when caFile is not empty, the PEM certificates of that file, and
  // its name checked against the host. Takes effect at the next open.
  void SetSecure(bool secure, const std::string& caFile = "");

  bool Compression() const { return compression_; }
  // The response wait time-out in ms (0: no limit); a change applies to later waits.
  std::int32_t ResponseWaitTimeout() const { return responseWaitTimeout_; }
  void SetResponseWaitTimeout(std::int32_t milliseconds) { responseWaitTimeout_ = milliseconds; }
  // The folder whose configuration file the settings were read from ("" when they were
  // not): the one a changed response wait time-out is written back to.
  void SetConfigFolder(const std::string& folder);
  std::string ConfigFolder() const;
  // Cap of a report result once inflated (bytes).
  void SetMaxReportResultSize(std::int64_t bytes) { maxReportResultSize_ = bytes; }
  std::int64_t MaxReportResultSize() const { return maxReportResultSize_; }
  std::int64_t GetNextCounter() { return ++counter_; }
  std::unique_ptr<TWebSocketCommandContext> BuildCommandContext(bool compressionAllowed) const;

  // Sends one ready message, connecting first when needed.
  void SendStream(core::TMemoryStream& message, TResponseWaiter* waiter = nullptr);
  // Sends and waits for the reply (owned by the caller, positioned after the counter);
  // with a filter every reply goes to it and the result is null. Failures raise the
  // exceptions of the bridge's Java error mapping built from the error text, the
  // request id, the session id, the caption and the statement text with the parameters.
  std::unique_ptr<core::TStream> SendAndWaitForResponse(core::TMemoryStream& message, std::int64_t counter,
                                                        const std::string& sessionId, const std::string& requestId,
                                                        const std::string& caption, const std::string& statementText,
                                                        const core::Variant& params, TReplyFilter filter = nullptr);
  void CancelWaitResponse(const std::string& key);
  void StopWaiters(const std::string& reason);

  std::vector<TServerCommandItem> GetServerCommandList();
  void add_ServerCommand(const std::string& name, core::TStream* values);
  TShutdownAnnouncement GetShutdown() const;

  // Hooks of the connection (its thread).
  void OnConnectionOpen();
  void OnConnectionClose(int code, const std::string& reason, bool closedByPeer);
  void OnConnectionDestroy(const std::string& reason);
  void OnReceiveData(core::Bytes& message);

 private:
  void Log(int level, const std::string& text) const;
  void OpenConnection();                                                          // under connMutex_
  void WaitForOpen(std::unique_lock<std::mutex>& lock, TResponseWaiter* waiter);  // releases lock while waiting

  std::string host_, port_, path_, extension_;
  std::uint32_t bufferSize_;
  std::atomic<std::int32_t> responseWaitTimeout_;
  bool compression_;
  std::atomic<std::int64_t> maxReportResultSize_{kDefaultMaxReportResultSize};
  mutable std::mutex configMutex_;
  std::string configFolder_;
  std::int64_t maxMessageSize_ = kDefaultMaxInflatedSize;
  std::string proxyHost_, proxyPort_, proxyUser_, proxyPassword_;
  bool secure_ = false;
  std::string caFile_;
  std::string logLevelText_;
  int logLevel_ = 0;
  bool loggingOn_ = false;

  std::atomic<std::int64_t> counter_{0};

  mutable std::mutex connMutex_;
  std::condition_variable openedCv_;  // with connMutex_
  bool opened_ = false;               // the opened event
  bool connecting_ = false;
  bool wasConnected_ = false;
  std::atomic<bool> closedByPeer_{false};
  std::atomic<bool> alive_{true};
  // The close hook runs on the connection's thread, which a sender holding connMutex_
  // may be waiting for: the last error has a lock of its own.
  mutable std::mutex errorMutex_;
  std::string lastError_;
  std::string LastError() const;
  void SetLastError(const std::string& text);
  std::shared_ptr<websocket::TDravoWebSocketClientConnection> connection_;
  std::vector<std::shared_ptr<websocket::TDravoWebSocketClientConnection>> retired_;

  std::mutex waitersMutex_;
  std::map<std::string, TResponseWaiter*> waiters_;

  std::mutex commandsMutex_;
  std::vector<TServerCommandItem> commands_;

  mutable std::mutex shutdownMutex_;
  TShutdownAnnouncement shutdown_;
};

}  // namespace apsbridge
