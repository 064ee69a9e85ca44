// The websocket front of the application server: a Beast server (ws, or wss with a PEM
// certificate and key) that answers the link's commands with the server's functions.
//
//   appserver::TWebSocketFront front(server, settings);   // listening once constructed
//   std::cout << front.Port() << std::endl;
//   ...
//   front.Stop();                                          // also done by the destructor
//
// One reader per connection hands each message on by its name (frontrouting.h): what waits
// for nothing ("CancelQuery", "GetServerTime", refusals) is answered on the network thread,
// "CloseCursor" and "CloseSession" on a small control pool, "Auth" on the hashing pool, the
// rest on the task pool; so a "CancelQuery" overtakes a running "OpenCursor" even when every
// worker is busy. Replies go out in the order they are ready. A connection's work messages
// beyond MaxUnansweredPerConnection not yet answered, and its "Auth" messages beyond
// MaxPendingAuthPerConnection, are refused with "Error" at once while the reader reads on.
// Before a connection has authenticated a gzip body is inflated only up to
// PreAuthInflatedBytes. A message over the
// size cap closes its connection (1009), as does a message whose name and counter cannot
// be read (1007); other connections are served on. Sessions do not belong to connections:
// a session survives the loss of its connection until it is closed or expires.
// Maintenance announced through any server process on the database is pushed as
// "NotifyShutdown" to every connection (the announcement is polled), and to a connection
// that authenticates while it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "appserver/server.h"
#include "core/exceptions.h"
#include "core/variant.h"

namespace appserver {

// The front cannot start (address, port, certificate or key).
class EWebSocketFrontError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EWebSocketFrontError"; }
};

struct TWebSocketFrontSettings {
  std::string ListenAddress = "127.0.0.1";
  std::uint16_t Port = 0;  // 0: any free port
  std::string Path = "/ws";
  // Both set: wss only.
  std::string TlsCertFile;
  std::string TlsKeyFile;
  std::size_t MaxMessageBytes = 64u << 20;    // a received message, as it travels
  std::size_t MaxInflatedBytes = 256u << 20;  // a gzip body once inflated
  std::size_t PreAuthInflatedBytes = 16u << 10;  // the same before the connection has authenticated
  // A cursor's reply (its rows' values) past this is refused with "Error" and the cursor closed.
  std::size_t MaxReplyBytes = 64u << 20;
  // Above the server's MaxRequestsPerAccount, so one account never holds every worker.
  int Workers = 24;  // the task pool
  int ControlWorkers = 2;
  int AuthWorkers = 4;    // the hashing pool; the hasher bounds how many hash at once
  int WriterWorkers = 2;  // SQLite: the work of the session holding the write lock
  int ChangeWorkers = 8;  // SQLite: "ExecuteCommand", which may wait for its turn at the lock
  int MaxUnansweredPerConnection = 32;
  // Connections beyond these are closed as soon as accepted (below the usual limit of
  // 1,024 descriptors, which the database and sessions share).
  int MaxConnections = 768;
  int MaxConnectionsPerAddress = 128;
  // A failed accept (no descriptor left) is tried again after this long; it is logged at
  // most once per AcceptErrorLogMs, with the count of those not logged.
  int AcceptRetryMs = 100;
  int AcceptErrorLogMs = 5000;
  int MaxPendingAuthPerConnection = 2;
  int AnnouncementPollMs = 1000;
  // Log lines in the levels of server.h; never a password or a whole session id.
  std::function<void(int level, const std::string& text)> Log;
  // "ChangeLogLevel" from a level-0 session: "OFF" ... "TRACE".
  std::function<void(const std::string& level)> ChangeLogLevel;
};

class TWebSocketFront {
 public:
  // Listens at once; raises EWebSocketFrontError when it cannot.
  TWebSocketFront(TAppServer& server, TWebSocketFrontSettings settings);
  ~TWebSocketFront();
  TWebSocketFront(const TWebSocketFront&) = delete;
  TWebSocketFront& operator=(const TWebSocketFront&) = delete;

  std::uint16_t Port() const;
  // Closes every connection (1001) and stops; the server's sessions stay.
  void Stop();

  // A "Notify..." push with its values to every connection.
  void Push(const std::string& name, const core::VariantArray& values);
  // The next reply goes out only after this many milliseconds (tests).
  void DelayNextReply(int milliseconds);
  // Drops every connection without a close frame, as a lost network would (tests).
  void DropConnections();
  std::size_t ConnectionCount() const;
  // Accepts started so far, failed ones included (tests of the accept back-off).
  long long AcceptAttempts() const;
  // The messages that follow replies (report chunks): made so far, and handed to a
  // connection but not yet written, those of a closed connection staying counted (tests
  // of the flow control).
  struct TFollowingCounts {
    long long Made = 0;
    int InFlight = 0;
  };
  TFollowingCounts FollowingCounts() const;

  struct TImpl;  // defined beside the sources

 private:
  std::shared_ptr<TImpl> impl_;
};

}  // namespace appserver
