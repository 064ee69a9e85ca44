// The websocket front's commands: one received message mapped onto the application
// server's functions and answered in the shapes the link's clients decode.
//
// A request body is the command name, the request counter and the command's fields; a
// reply is the name (or "Error"), the counter and the values; it takes the request's
// prefix. Commands without a session are answered only on a connection that has carried a
// successful "Auth" or a command bearing a live session id; the management commands only
// when such a session has access level 0. A refused or failed command that has a reply
// gets "Error" with the text; one without a reply (CloseCursor, CloseSession, CancelQuery,
// ChangeLogLevel, NotifyShutdown, UnlockClients, CancelReport) gets nothing and is logged.
// The report commands are frontreports.h.
//
// A message without a readable name and counter cannot be answered: Run raises
// EFrontBadMessage and the connection is closed by the caller.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/server.h"
#include "websocket/frontreadahead.h"

namespace appserver::wsfront {

// What one connection has shown; shared by the commands of the connection that run at
// the same time.
class TConnectionAccess {
 public:
  // Both true when the session is new to the connection.
  bool SessionSeen(const std::string& sessionId);
  void SessionClosed(const std::string& sessionId);
  // A session made by "Auth" here; AuthenticatedSessions lists them in that order.
  bool SessionAuthenticated(const std::string& sessionId);
  std::vector<std::string> AuthenticatedSessions();
  bool Authenticated();
  std::set<std::string> Sessions();
  void SetGzipPushes(bool on);
  bool GzipPushes();

 private:
  std::mutex mutex_;
  bool authenticated_ = false;
  bool gzipPushes_ = false;
  std::set<std::string> sessions_;
  std::vector<std::string> authenticatedSessions_;
};

// The next message of a reply that follows its first (a report result's chunks); nullopt
// after the last.
using TNextMessage = std::function<std::optional<std::string>()>;

struct TCommandOutcome {
  std::optional<std::string> Reply;  // the whole message to send
  bool Ignored = false;              // a message of another prefix
  bool AnnounceHere = false;         // maintenance stands and this connection just authenticated
  bool AnnouncementChanged = false;  // "NotifyShutdown" ran
  // The messages that follow Reply. The front asks for the next one only when the previous
  // one has been written, so a slow reader holds back the result instead of having it
  // queued whole in memory.
  TNextMessage Follow;
  // Runs on the task pool once Reply is on the socket (the reading of the next batch ahead).
  std::function<void()> AfterWritten;
};

using TFrontLog = std::function<void(int level, const std::string& text)>;

class TFrontCommands {
 public:
  // preAuthInflated: the cap of a gzip body before the connection has authenticated (an
  // "Auth" body is small), checked while inflating, as maxInflated is after.
  TFrontCommands(TAppServer& server, std::size_t maxInflated, TFrontLog log,
                 std::function<void(const std::string& level)> changeLogLevel,
                 std::size_t preAuthInflated = 16u << 10, std::size_t maxReply = 64u << 20);

  // readAhead: the connection's, when its fetches read the next batch ahead. A fetch that
  // waits for that batch gets no Reply here: it is sent through readAhead once ready.
  TCommandOutcome Run(std::string_view message, TConnectionAccess& access, TCursorReadAhead* readAhead = nullptr);

  // Whether a known command has a reply.
  static bool Replies(std::string_view name);
  // Whether the command may come before the connection has authenticated: "Auth", and the
  // commands that carry a session id (a client resuming its session on a new connection).
  static bool AllowedBeforeAuth(std::string_view name);
  // Whether the command's first field is a session id.
  static bool CarriesSession(std::string_view name);
  // Whether the message is an uncompressed "FetchCursor" whose whole count readAhead holds:
  // it too may be answered on the network thread.
  static bool AnswersFromReadAhead(std::string_view message, TCursorReadAhead& readAhead);

 private:
  // The reply to a fetch, or nullopt while it waits for the batch read ahead.
  std::optional<std::string> AnswerFetch(const TCursorFetch& fetch, std::int64_t counter, bool compressed,
                                         TCursorReadAhead* readAhead, bool resumed,
                                         std::function<void()>& afterWritten);
  // Logs what a command met and answers the "Error" reply that carries it.
  std::string FailedReply(const std::string& name, std::int64_t counter, bool compressed,
                          const std::string& sessionId, std::exception_ptr error);

  TAppServer& server_;
  std::size_t maxInflated_;
  std::size_t preAuthInflated_;
  std::size_t maxReply_;  // a cursor's reply past it is refused and the cursor closed
  TFrontLog log_;
  std::function<void(const std::string&)> changeLogLevel_;
};

// The "NotifyShutdown" push of an announcement: the message and the start as UTC text
// "YYYY-MM-DD hh:nn:ss".
std::string ShutdownPush(const TAnnouncement& announcement, bool compressed);
// A "Notify..." push with its values.
std::string NotifyPush(const std::string& name, const core::VariantArray& values, bool compressed);

}  // namespace appserver::wsfront
