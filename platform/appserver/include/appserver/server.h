// The application server: the named server functions over one database engine, with
// sessions, cursors and running requests of this process. It is the in-process front
// (an IJavaCaller, called with the argument arrays of callargs.h) and the core the
// websocket front calls. It is the trust boundary:
// - identity, access level and schema come only from the session made at login (salted
//   password hashes, lock-out after a number of failures counted under a lock of the login,
//   unknown logins counted and answered alike, maintenance refusal);
// - it runs only JSON query trees (through the translator registered for the engine),
//   registered procedures and blocks, and the session statements "commit", "rollback",
//   "set transaction read only" (until the next "commit" or "rollback" statement every data
//   change and procedure is refused with ORA-01456; the "commit" and "rollback" functions,
//   which the bridge calls after each statement outside a transaction, leave it) and the no-op
//   `alter session set "_fix_control"='399198:off'`; other text is refused;
// - every table a tree names must be a dictionary table (or a WITH item of the tree),
//   else ORA-00942; then the chain of table-access rules decides (any refusal refuses,
//   ORA-01031): the server's own, then those of the process; without rules every
//   dictionary table may be used;
// - a session's requests run one at a time in arrival order; fetches from cursors and
//   cancels do not wait; cancels and cursors act only within the caller's session;
// - a session and an account have at most MaxRequestsPerSession and MaxRequestsPerAccount
//   statements in the server (queued or running); one more is refused at once;
// - BeginShutdown cancels every request and refuses new ones.
// Functions that need no session (the caller owns the database file): "get-versions",
// "auth-with-options", "notify-shutdown", "unlock-clients", "get-client-count",
// "get-job-count", "get-statistics", "get-config-parameter", "get-server-time",
// "convert-to-sql", "set-callback-logging"; "ping" and "check-shutdown" touch the session
// when one is given.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "appserver/engine.h"
#include "appserver/javacaller.h"
#include "appserver/passwords.h"
#include "appserver/procedures.h"
#include "appserver/reports.h"

namespace appserver {

// The session statement that opens a read-only transaction.
inline constexpr const char* kReadOnlyTransactionStatement = "set transaction read only";

struct TAppServerSettings {
  std::string DriverId = "sqlite";
  TEngineSettings Engine;
  int MaxLoginFailures = 3;
  int LockoutSeconds = 15 * 60;
  // Unknown logins whose failures are counted at once; the oldest is forgotten first.
  std::size_t MaxUnknownLogins = 10000;
  int SessionIdleSeconds = 30 * 60;
  // A session whose every connection is gone expires after this, unless it is resumed.
  int UnlinkedSessionIdleSeconds = 5 * 60;
  // Open sessions of one account and in all; a login past either is refused.
  int MaxSessionsPerAccount = 64;
  int MaxSessions = 512;
  // No lower than the project's own client sends at once (its asynchronous bound of ten).
  int MaxRequestsPerSession = 10;
  int MaxRequestsPerAccount = 16;
  TPasswordHashSettings Passwords;
  std::string FirstVersion = "0.2.0";
  std::string ServerVersion = "0.2.0";
  // The lowest program version allowed to work; empty: no check.
  std::string MinClientVersion;
  // How often the maintenance announcement is read again from the database.
  int AnnouncementPollMs = 10000;
  TReportSettings Reports;
};

struct TSessionInfo {
  std::string Login;
  int Level = 0;
  std::string Schema;
};

// One link of the table-access chain: false refuses the access.
using TTableAccessRule =
    std::function<bool(const TSessionInfo& session, const dataschema::ITableSpec& table, TTableAccess access)>;

// What a rule of the process gets: the access, and the session's own database connection
// to read what it decides by (a read inside the session's write transaction sees its
// changes).
struct TTableAccessRequest {
  const TSessionInfo& Session;
  const dataschema::ITableSpec& Table;
  TTableAccess Access;
  IEngine& Engine;
  IEngineSession& Db;
};
// A rule every server of the process applies after its own (a library adds its rules at
// start-up); false refuses the access, as a server's own rule does.
using TProcessTableAccessRule = std::function<bool(const TTableAccessRequest& request)>;
// A name added again replaces its rule; an empty rule removes the name.
void AddProcessTableAccessRule(const std::string& name, TProcessTableAccessRule rule);
void RemoveProcessTableAccessRule(const std::string& name);

// The row restrictions of a session: the provider a library sets is called at every login,
// after the password was checked, with the session's identity and its own database
// connection; what it answers narrows every tree the session runs (sqltranslation.h). A
// provider that raises fails the login, which then leaves no session. Empty: no restrictions.
using TRowRestrictionProvider = std::function<std::shared_ptr<const ISessionRowRestrictions>(
    const TSessionInfo& session, IEngine& engine, IEngineSession& db)>;
void SetRowRestrictionProvider(TRowRestrictionProvider provider);

// Log levels of the log callback (the Java side's numbering).
inline constexpr int kLogTrace = 1;
inline constexpr int kLogDebug = 2;
inline constexpr int kLogInfo = 3;
inline constexpr int kLogWarning = 4;
inline constexpr int kLogError = 5;

class TAppServer : public IJavaCaller {
 public:
  // Opens the engine of settings.DriverId; raises EEngineDatabaseRefused for a database
  // it cannot serve.
  explicit TAppServer(TAppServerSettings settings);
  ~TAppServer() override;

  core::Variant ProcessRequest(const std::string& funcName, const core::Variant& args) override;
  // The rules' requests run their UPDATE and DELETE trees without the session's narrowing.
  core::Variant ProcessRequestFrom(TCallOrigin origin, const std::string& funcName,
                                   const core::Variant& args) override;
  void SetLogCallback(TJavaLogCallback callback) override;
  // "cursor-fetch" with its arguments, for the server's own report runs: the same checks
  // of the session and the cursor, and a cancel reaches it alike, but each row goes to
  // visit as it is read (valid only during the visit) instead of into an answer. The
  // number of rows visited; fewer than asked closed the cursor.
  // cancelledBefore, when set, is asked once the request can be cancelled by its id: true
  // ends the fetch as a cancel would (a cancel its caller took in before that moment, and
  // which the engine could not have seen, is not lost).
  std::size_t FetchCursorRows(const core::Variant& args, const TEngineRowVisitor& visit,
                              const std::function<bool()>& cancelledBefore = nullptr);

  void AddTableAccessRule(TTableAccessRule rule);
  TProcedureRegistry& Procedures();
  IEngine& Engine();
  const TAppServerSettings& Settings() const;
  // Report runs; the in-process route reaches them through ProcessRequest.
  TReportService& Reports();

  // For the websocket front. The maintenance announcement as this server knows it, read
  // again from the database (where another server process may have written it) at most
  // every AnnouncementPollMs.
  TAnnouncement CurrentAnnouncement();
  // The identity of a live session (idle ones expire first); nullopt for an unknown one.
  std::optional<TSessionInfo> FindSessionInfo(const std::string& sessionId);
  // For the websocket front's fetches answered from rows it read ahead: the session is used
  // as a fetch uses it (its idle time starts again); false when it is gone.
  bool UseSession(const std::string& sessionId);
  // Whether the session has the cursor open.
  bool HasCursor(const std::string& sessionId, const std::string& cursorId);
  // Ends a session as its idle expiry would (its transaction rolled back); false when
  // there is none.
  bool EndSession(const std::string& sessionId);
  // Cancels every request (running statements are interrupted) and refuses new ones: the
  // start of a shutdown.
  void BeginShutdown();
  TPasswordHasher& Passwords();
  // Whether the session's last request left its write transaction open: its next requests
  // (the commit) must not queue behind writers that wait for the lock it holds.
  // (SQLite only: there one session holds the write lock at a time.)
  bool SessionWrites(const std::string& sessionId);
  // Whether the database's writers wait for one another's commit (SQLite).
  bool WritersTakeTurns() const;
  // A connection of the websocket front carries the session (Link) or is gone (Unlink); a
  // session once linked and now on no connection expires after UnlinkedSessionIdleSeconds.
  void LinkSession(const std::string& sessionId);
  void UnlinkSession(const std::string& sessionId);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
  std::unique_ptr<TReportService> reports_;  // freed first: its runs call the server
};

// Creates an account (what nax_dbinit --add-account calls): the password is stored only
// as its hash of the default scheme. Refuses (core::EError) an empty login, an empty
// password and a login that exists.
void AddAccount(IEngine& engine, const std::string& login, const std::string& password, int level,
                const TPasswordHashSettings& hashing = {});
// The same with a hash of the older scheme, as accounts made before the default one hold
// it (it is replaced at the first login); cheap with few iterations, for tests.
void AddAccount(IEngine& engine, const std::string& login, const std::string& password, int level,
                int pbkdf2Iterations);

}  // namespace appserver
