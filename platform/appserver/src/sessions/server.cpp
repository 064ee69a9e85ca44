/*
 * Carries out the server's named functions for many client sessions. A request enters through
 * Process, which finds the function in a table, ends idle sessions, finds the caller's session
 * and, for functions marked InTurn, waits for that session's earlier requests before it runs the
 * handler. Statement handlers translate a JSON query tree, check its tables against the access
 * rules and run it on the session's own database connection. Mutex guards the maps of sessions,
 * cursors and requests and is not held while a statement runs, so a cancel or a shutdown can reach
 * it.
 */
#include "appserver/server.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "appserver/bkgtickets.h"
#include "appserver/callargs.h"
#include "appserver/exprpolicy.h"
#include "appserver/javaerrors.h"
#include "appserver/javatime.h"
#include "appserver/writerules.h"
#include "core/casefold.h"
#include "core/clock.h"
#include "core/format.h"
#include "dataschema/schemastore.h"
#include "engine/requestbounds.h"
#include "sessions/loginguard.h"
#include "sqlite/sqlite_engine.h"

namespace appserver {

namespace {

// Table access rules of the whole process, kept in the order they were added. The name serves to
// replace or remove a rule.
struct TProcessRules {
  std::mutex Mutex;
  std::vector<std::pair<std::string, TProcessTableAccessRule>> Rules;
};

TProcessRules& ProcessRules() {
  static TProcessRules rules;
  return rules;
}

std::vector<TProcessTableAccessRule> ProcessTableAccessRules() {
  TProcessRules& r = ProcessRules();
  std::lock_guard<std::mutex> lock(r.Mutex);
  // The rules are copied so that the caller runs them without this lock: a rule gets database
  // access and may be slow, or may itself add or remove rules.
  std::vector<TProcessTableAccessRule> rules;
  for (const auto& entry : r.Rules) rules.push_back(entry.second);
  return rules;
}

// The provider is read once per login, so replacing it affects later sessions while open ones keep
// what they were given.
struct TRowRestrictionSlot {
  std::mutex Mutex;
  TRowRestrictionProvider Provider;
};

TRowRestrictionSlot& RowRestrictionSlot() {
  static TRowRestrictionSlot slot;
  return slot;
}

TRowRestrictionProvider RowRestrictionProvider() {
  TRowRestrictionSlot& slot = RowRestrictionSlot();
  std::lock_guard<std::mutex> lock(slot.Mutex);
  return slot.Provider;
}

constexpr int kSessionIdBytes = 16;  // 128 random bits
constexpr const char* kFixControlStatement = "alter session set \"_fix_control\"='399198:off'";

// A session's requests take turns in arrival order.
class TTurns {
 public:
  // Hands out 0, 1, 2 and so on. A number taken must be followed by one Wait and one Done; a
  // number left out would make the later ones wait forever.
  std::uint64_t Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return next_++;
  }
  void Wait(std::uint64_t ticket) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return serving_ == ticket; });
  }
  void Done() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++serving_;
    }
    // The waiters wait for different numbers. Waking just one could pick the wrong one, and the
    // one whose turn it is would sleep on.
    cv_.notify_all();
  }
  bool Idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Equal counters mean that no request is running or queued. Expiry asks this before it ends a
    // session.
    return serving_ == next_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::uint64_t next_ = 0, serving_ = 0;
};

// Shared by the map and the requests that use it: after a close or an expiry removes it from the
// map, a running request keeps it alive. Members are destroyed in reverse order, so the database
// session outlives the restrictions and write rules that were made with it.
struct TSession {
  std::string Id;
  TSessionInfo Info;
  std::unique_ptr<IEngineSession> Db;
  // What the row-restriction provider made at login; null: nothing is restricted.
  std::shared_ptr<const ISessionRowRestrictions> Restrictions;
  // What the write-rule providers made at login.
  TSessionWriteRules WriteRules;
  std::atomic<std::uint64_t> LastUseTick{0};
  // Whether its last request left a write transaction open (it holds the write lock).
  std::atomic<bool> Writing{false};
  // Set by the read-only transaction statement until the next commit or rollback statement
  // (execute-command): every data change and procedure is refused meanwhile.
  std::atomic<bool> ReadOnly{false};
  // The front's connections that carry it, and whether one ever did (the server's mutex).
  int Links = 0;
  bool Linked = false;
  TTurns Turns;
};
using TSessionPtr = std::shared_ptr<TSession>;

// An open query result kept between fetches. SessionId is set before the entry is published and
// does not change, so it is read without the cursor's Mutex, which covers Cursor. Cursor becomes
// null once the rows are read to the end, a fetch fails or the cursor is closed.
struct TCursor {
  std::string SessionId;
  std::mutex Mutex;
  std::unique_ptr<IEngineCursor> Cursor;
};
using TCursorPtr = std::shared_ptr<TCursor>;

// A request that may be cancelled: queued or running.
struct TRunning {
  std::string SessionId;
  // Atomic because the engine reads it while another thread may set it.
  std::atomic<bool> Cancel{false};
  std::function<void()> Interrupt;  // set while the engine works for it; guarded by the server's mutex
};
using TRunningPtr = std::shared_ptr<TRunning>;

// What a function gets.
struct TCall {
  std::vector<core::Variant> Args;  // the function's own arguments
  TSessionPtr Session;              // set for functions that need one
  TCallOrigin Origin = TCallOrigin::Client;
  TRunningPtr Running;
  std::string RequestId;
  const TEngineRowVisitor* Visitor = nullptr;  // "cursor-fetch": the rows go here, not into the answer
  const std::function<bool()>* CancelledBefore = nullptr;  // "cursor-fetch": see FetchCursorRows
};

// An absent argument or one of another type raises, while Null reads as an empty text.
std::string ArgText(const TCall& call, size_t i, const std::string& func) {
  if (i >= call.Args.size()) RaiseJava(ServiceErrorText(core::Format("Неверные аргументы функции %s", {func})));
  const core::Variant& v = call.Args[i];
  if (v.IsEmptyOrNull()) return "";
  if (v.Type() != core::VarType::String)
    RaiseJava(ServiceErrorText(core::Format("Неверные аргументы функции %s", {func})));
  return v.AsString();
}

// Unlike ArgText, Null is refused as well.
long long ArgInt(const TCall& call, size_t i, const std::string& func) {
  if (i >= call.Args.size() || call.Args[i].Type() != core::VarType::Int)
    RaiseJava(ServiceErrorText(core::Format("Неверные аргументы функции %s", {func})));
  return call.Args[i].AsInt64();
}

// Both bounds are inclusive. Handlers call this first, because some of them then index Args
// directly.
void RequireArgCount(const TCall& call, size_t low, size_t high, const std::string& func) {
  if (call.Args.size() < low || call.Args.size() > high)
    RaiseJava(ServiceErrorText(core::Format("Неверные аргументы функции %s", {func})));
}

// The client's input parameters: Null, or an array of [name, value, java.sql.Types code].
std::vector<TClientParam> ReadClientParams(const core::Variant& v) {
  std::vector<TClientParam> params;
  if (v.IsEmptyOrNull()) return params;
  const char* bad = "Неверный список параметров запроса";
  if (v.Type() != core::VarType::Array) RaiseJava(ServiceErrorText(bad));
  for (const core::Variant& item : v.AsArray()) {
    if (item.Type() != core::VarType::Array || item.AsArray().size() != 3) RaiseJava(ServiceErrorText(bad));
    const auto& triple = item.AsArray();
    if (triple[0].Type() != core::VarType::String || triple[2].Type() != core::VarType::Int)
      RaiseJava(ServiceErrorText(bad));
    // Name and type code are checked, but the value is taken with whatever type it has.
    TClientParam p{triple[0].AsString(), triple[1], static_cast<int>(triple[2].AsInt64())};
    if (!IsValidParameterName(p.Name))
      RaiseJava(ServiceErrorText(core::Format("Недопустимое имя параметра \"%s\"", {p.Name})));
    params.push_back(std::move(p));
  }
  return params;
}

// Procedure parameters: Null, or an array of [direction, java.sql.Types code, value].
std::vector<TProcParam> ReadProcParams(const core::Variant& v) {
  std::vector<TProcParam> params;
  if (v.IsEmptyOrNull()) return params;
  const char* bad = "Неверный список параметров процедуры";
  if (v.Type() != core::VarType::Array) RaiseJava(ServiceErrorText(bad));
  for (const core::Variant& item : v.AsArray()) {
    if (item.Type() != core::VarType::Array || item.AsArray().size() != 3) RaiseJava(ServiceErrorText(bad));
    const auto& triple = item.AsArray();
    if (triple[0].Type() != core::VarType::Int || triple[1].Type() != core::VarType::Int)
      RaiseJava(ServiceErrorText(bad));
    long long direction = triple[0].AsInt64();
    // Checked before the cast below, which would turn any number into a direction.
    if (direction < 1 || direction > 3) RaiseJava(ServiceErrorText(bad));
    params.push_back({static_cast<TProcParamDirection>(direction), static_cast<int>(triple[1].AsInt64()), triple[2]});
  }
  return params;
}

bool LooksLikeJson(const std::string& text) {
  // Looks only at the first character that is not blank: "  {" passes and "select" does not.
  // Whether the tree is well formed is left to the translator.
  size_t p = text.find_first_not_of(" \t\r\n");
  return p != std::string::npos && text[p] == '{';
}

}  // namespace

// The server's state and its handlers. The outer class forwards to it and takes its Mutex directly
// for short look-ups.
struct TAppServer::TImpl {
  using THandler = core::Variant (TImpl::*)(TCall&);
  // A NoSession function ignores the session id sent with it. An OptionalSession one checks the id
  // only when one is given, and the call then counts as a use of the session. NeedsSession raises
  // when the session is not open.
  enum TSessionUse { NoSession, OptionalSession, NeedsSession };
  // An InTurn function must also be NeedsSession, because the turns belong to the session and
  // Process uses them without a null check.
  enum TOrder { Anytime, InTurn };
  struct TFunction {
    THandler Handler;
    TSessionUse Session;
    TOrder Order;
  };

  // Members are constructed in this order, which the constructor needs: Db is created from the
  // normalised Settings, and Guard takes references to Db and Hasher.
  TAppServerSettings Settings;
  std::unique_ptr<IEngine> Db;
  TPasswordHasher Hasher;
  TLoginGuard Guard;
  TRequestBounds Bounds;
  std::atomic<bool> ShuttingDown{false};
  TProcedureRegistry Procedures;
  std::map<std::string, TFunction> Functions;

  std::mutex Mutex;  // sessions, cursors, running requests, rules, log callback
  std::map<std::string, TSessionPtr> Sessions;
  std::map<std::string, TCursorPtr> Cursors;
  // Keyed by the client's request id and holding only requests that can be cancelled by it;
  // InFlight also has those without an id.
  std::map<std::string, TRunningPtr> Running;
  std::set<TRunningPtr> InFlight;  // every request in the server, for the shutdown's cancel
  std::vector<TTableAccessRule> Rules;
  TJavaLogCallback LogCallback;
  int LogThreshold = kLogWarning;  // lines of this level and worse go to the callback
  std::atomic<long long> Served{0}, Failed{0};

  // Apart from Mutex, because it is held through a database read that would otherwise block every
  // request.
  std::mutex AnnouncementMutex;
  TAnnouncement Announcement;
  std::uint64_t AnnouncementReadTick = 0;
  bool AnnouncementRead = false;

  explicit TImpl(TAppServerSettings settings)
      : Settings(Normalized(std::move(settings))),
        Db(CreateEngine(Settings.DriverId, Settings.Engine)),
        Hasher(Settings.Passwords),
        Guard(*Db, Hasher, {Settings.MaxLoginFailures, Settings.LockoutSeconds, Settings.MaxUnknownLogins}),
        Bounds({Settings.MaxRequestsPerSession, Settings.MaxRequestsPerAccount}) {
    RegisterChangeOwnPassword(Procedures, Guard);
    RegisterSessionLevel(Procedures);
    RegisterTableRestricted(Procedures);
    RegisterIssueBkgTicket(Procedures, Settings.Engine.Schema);
    // The table is filled here and not changed afterwards, so Process reads it without a lock.
    Functions = {
        {"get-versions", {&TImpl::GetVersions, NoSession, Anytime}},
        {"auth-with-options", {&TImpl::Auth, NoSession, Anytime}},
        {"close", {&TImpl::Close, NeedsSession, InTurn}},
        {"execute-query", {&TImpl::ExecuteQuery, NeedsSession, InTurn}},
        {"execute-command", {&TImpl::ExecuteCommand, NeedsSession, InTurn}},
        {"execute-plsql", {&TImpl::ExecutePlSql, NeedsSession, InTurn}},
        {"call-procedure", {&TImpl::CallProcedure, NeedsSession, InTurn}},
        {"execute-sql-with-params", {&TImpl::OpenQuery, NeedsSession, InTurn}},
        {"cursor-fetch", {&TImpl::CursorFetch, NeedsSession, Anytime}},
        {"cursor-description", {&TImpl::CursorDescription, NeedsSession, Anytime}},
        {"cursor-close", {&TImpl::CursorClose, NeedsSession, Anytime}},
        {"commit", {&TImpl::Commit, NeedsSession, InTurn}},
        {"rollback", {&TImpl::Rollback, NeedsSession, InTurn}},
        {"cancel-request", {&TImpl::CancelRequest, NeedsSession, Anytime}},
        {"ping", {&TImpl::ShutdownStatus, OptionalSession, Anytime}},
        {"check-shutdown", {&TImpl::ShutdownStatus, OptionalSession, Anytime}},
        {"check-client-updates", {&TImpl::CheckClientUpdates, NeedsSession, Anytime}},
        {"notify-shutdown", {&TImpl::NotifyShutdown, NoSession, Anytime}},
        {"get-client-count", {&TImpl::ClientCount, NoSession, Anytime}},
        {"get-job-count", {&TImpl::JobCount, NoSession, Anytime}},
        {"unlock-clients", {&TImpl::UnlockClients, NoSession, Anytime}},
        {"set-callback-logging", {&TImpl::SetCallbackLogging, NoSession, Anytime}},
        {"convert-to-sql", {&TImpl::ConvertToSql, NoSession, Anytime}},
        {"get-server-time", {&TImpl::ServerTime, NoSession, Anytime}},
        {"get-config-parameter", {&TImpl::ConfigParameter, NoSession, Anytime}},
        {"get-statistics", {&TImpl::Statistics, NoSession, Anytime}},
    };
  }

  // SQLite has one write lock per database, which this process's writers take in turn; on
  // PostgreSQL writers lock rows and run side by side.
  bool WritersTakeTurns() const { return Db->DriverId() == kSqliteEngineId; }

  // Static because it runs in the first initialiser, before any member exists.
  static TAppServerSettings Normalized(TAppServerSettings s) {
    s.Engine.Schema = core::UpperCase(s.Engine.Schema);
    return s;
  }

  ~TImpl() {
    std::lock_guard<std::mutex> lock(Mutex);
    // Cursors go first, as they were opened on the connections that the sessions own.
    Cursors.clear();
    Sessions.clear();
  }

  // Log lines never hold passwords, parameter values or identity texts.
  void Log(int level, const std::string& text) {
    // The callback is copied and called outside Mutex, so a slow one blocks nobody and it may call
    // the server again. For the same reason Log must not be called with Mutex held: the mutex is
    // not recursive.
    TJavaLogCallback callback;
    {
      std::lock_guard<std::mutex> lock(Mutex);
      if (level < LogThreshold || !LogCallback) return;
      callback = LogCallback;
    }
    callback(level, text);
  }

  // ---- dispatch ----

  core::Variant Process(const std::string& funcName, const core::Variant& args,
                        TCallOrigin origin = TCallOrigin::Client, const TEngineRowVisitor* visitor = nullptr,
                        const std::function<bool()>* cancelledBefore = nullptr) {
    auto fn = Functions.find(funcName);
    if (fn == Functions.end()) RaiseJava(UnknownMethodText(funcName));
    // The array begins with the session id and the request id; the function's own arguments follow
    // from kCallFirstFunctionArg and are numbered from 0 in call.Args.
    if (args.Type() != core::VarType::Array || args.AsArray().size() < kCallFirstFunctionArg)
      RaiseJava(ServiceErrorText(core::Format("Неверные аргументы функции %s", {funcName})));
    const auto& all = args.AsArray();
    for (int i : {kCallSessionArg, kCallRequestArg})
      if (!all[i].IsEmptyOrNull() && all[i].Type() != core::VarType::String)
        RaiseJava(ServiceErrorText(core::Format("Неверные аргументы функции %s", {funcName})));
    const std::string sessionId = all[kCallSessionArg].AsString();
    TCall call;
    call.Origin = origin;
    call.RequestId = all[kCallRequestArg].AsString();
    call.Visitor = visitor;
    call.CancelledBefore = cancelledBefore;
    call.Args.assign(all.begin() + kCallFirstFunctionArg, all.end());
    const TFunction& f = fn->second;

    if (ShuttingDown) RaiseJava(ServiceErrorText("Сервер завершает работу"));
    // Expiry is driven by requests: any client's call ends every session past its limit. It runs
    // before the look-up below, so a caller whose own session has just expired is refused.
    ExpireIdleSessions();
    if (f.Session == NeedsSession || (f.Session == OptionalSession && !sessionId.empty())) {
      call.Session = FindSession(sessionId);
      call.Session->LastUseTick = core::TickCount64();
    }
    // Statements count against the bounds; closing and the answers that wait for nothing do not.
    TRequestBounds::TTicket ticket;
    // Entered before the wait for a turn, so queued requests count as well as the running one.
    if (call.Session && ((f.Order == InTurn && funcName != "close") || funcName == "cursor-fetch"))
      ticket = Bounds.Enter(call.Session->Id, call.Session->Info.Login);
    call.Running = std::make_shared<TRunning>();
    call.Running->SessionId = sessionId;
    // "cursor-fetch" is not InTurn and therefore not registered here; CursorFetch enters itself in
    // Running.
    const bool cancellable = !call.RequestId.empty() && call.Session && f.Order == InTurn;
    {
      std::lock_guard<std::mutex> lock(Mutex);
      if (cancellable) Running[call.RequestId] = call.Running;
      InFlight.insert(call.Running);
      // A shutdown that began meanwhile did not see this request.
      if (ShuttingDown) call.Running->Cancel = true;
    }
    struct TUnregister {
      TImpl* self;
      const TCall& call;
      bool on;
      // Runs on every way out, exceptions included, so no finished request stays listed.
      ~TUnregister() {
        std::lock_guard<std::mutex> lock(self->Mutex);
        self->InFlight.erase(call.Running);
        if (!on) return;
        auto it = self->Running.find(call.RequestId);
        // A later request may have come with the same id and replaced the entry. Comparing the
        // pointers leaves that one in place.
        if (it != self->Running.end() && it->second == call.Running) self->Running.erase(it);
      }
    } unregister{this, call, cancellable};

    const std::uint64_t started = core::TickCount64();
    try {
      core::Variant result;
      if (f.Order == InTurn) {
        TTurns& turns = call.Session->Turns;
        std::uint64_t ticket = turns.Take();
        turns.Wait(ticket);
        // The turn must be passed on even when the handler throws, or the session's later requests
        // would never run.
        struct TDone {
          TTurns& t;
          ~TDone() { t.Done(); }
        } done{turns};
        // A request cancelled while it was queued ends here without reaching the engine, and its
        // turn still passes on.
        if (call.Running->Cancel) RaiseJava(CancelledText());
        // A request queued behind "close" finds its session gone.
        FindSession(sessionId);
        // Declared after done and so destroyed before it: Writing is up to date before the next
        // request gets its turn. Where writers do not take turns, the flag stays false.
        struct TNoteWriting {
          TSession& s;
          bool on;
          ~TNoteWriting() {
            if (on) s.Writing = s.Db->InWriteTransaction();
          }
        } noteWriting{*call.Session, WritersTakeTurns()};
        result = (this->*f.Handler)(call);
      } else {
        result = (this->*f.Handler)(call);
      }
      ++Served;
      Log(kLogDebug, core::Format("%s: %s мс", {funcName, std::to_string(core::TickCount64() - started)}));
      return result;
    } catch (const EJavaSideError& e) {
      // Refusals raised before the try block, such as an unknown function or a closed session, are
      // not counted in Failed.
      ++Failed;
      Log(kLogWarning, core::Format("%s: %s", {funcName, std::string(e.what())}));
      throw;
    } catch (const std::exception& e) {
      ++Failed;
      Log(kLogError, core::Format("%s: %s", {funcName, std::string(e.what())}));
      // Other exceptions are turned into a service error, so the client sees one family of errors
      // whatever failed inside.
      RaiseJava(ServiceErrorText(e.what()));
    }
  }

  // Raises for an empty id as for an unknown one. The returned pointer keeps the session alive for
  // the caller even if it is closed meanwhile.
  TSessionPtr FindSession(const std::string& id) {
    std::lock_guard<std::mutex> lock(Mutex);
    auto it = Sessions.find(id);
    if (id.empty() || it == Sessions.end()) RaiseJava(ConnectionClosedText(id));
    return it->second;
  }

  // Sessions idle longer than the setting end (their transaction rolled back).
  void ExpireIdleSessions() {
    std::vector<TSessionPtr> expired;
    const std::uint64_t now = core::TickCount64();
    const std::uint64_t idleLimit = static_cast<std::uint64_t>(Settings.SessionIdleSeconds) * 1000;
    const std::uint64_t unlinkedLimit = static_cast<std::uint64_t>(Settings.UnlinkedSessionIdleSeconds) * 1000;
    {
      std::lock_guard<std::mutex> lock(Mutex);
      for (auto it = Sessions.begin(); it != Sessions.end();) {
        TSession& s = *it->second;
        // The shorter limit applies only to a session that had a connection and lost its last one.
        // With limits of 3600 and 60 seconds, such a session ends after 60, and one that was never
        // linked after 3600.
        const std::uint64_t limit = s.Linked && s.Links == 0 ? std::min(idleLimit, unlinkedLimit) : idleLimit;
        // Another thread may have used the session after now was read: not idle then.
        const std::uint64_t lastUse = s.LastUseTick;
        // The first comparison also protects the unsigned subtraction: a use one tick after now
        // would give a huge difference. A session with a queued or running turn is kept, however
        // long the request takes.
        if (now > lastUse && now - lastUse >= limit && s.Turns.Idle()) {
          expired.push_back(it->second);
          DropCursorsLocked(s.Id);
          it = Sessions.erase(it);
        } else {
          ++it;
        }
      }
    }
    // The sessions' transactions roll back here, outside the server's lock.
    if (!expired.empty())
      Log(kLogInfo, core::Format("Сеансов завершено по времени простоя: %s", {std::to_string(expired.size())}));
    expired.clear();
  }

  // The caller must hold Mutex. A fetch in progress has its own pointer to the cursor, so removing
  // the entry does not take the cursor away from it.
  void DropCursorsLocked(const std::string& sessionId) {
    for (auto it = Cursors.begin(); it != Cursors.end();)
      it = it->second->SessionId == sessionId ? Cursors.erase(it) : std::next(it);
  }

  // While the engine works for a request, a cancel may interrupt it.
  template <class F>
  auto WhileInterruptible(TCall& call, std::function<void()> interrupt, F&& work) {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      // The flag is tested and the callback set under one lock. A cancel that came earlier is seen
      // here, and one that comes later finds the callback, so none falls between.
      if (call.Running->Cancel) RaiseJava(CancelledText());
      call.Running->Interrupt = std::move(interrupt);
    }
    struct TClear {
      TImpl* self;
      TCall& call;
      // The callback refers to a connection or cursor that may soon be gone. It is removed under
      // Mutex, the lock under which cancels call it, so none can be using it at that moment.
      ~TClear() {
        std::lock_guard<std::mutex> lock(self->Mutex);
        call.Running->Interrupt = nullptr;
      }
    } clear{this, call};
    return work();
  }

  // ---- trees ----

  TEngineStatement Translate(const std::string& text, const std::vector<TClientParam>& params,
                             const TSession* session = nullptr, TCallOrigin origin = TCallOrigin::Client) {
    TSqlTranslator translator = FindSqlTranslator(Db->DriverId());
    if (!translator)
      RaiseJava(ServiceErrorText(
          core::Format("Нет перевода деревьев запросов для базы данных вида \"%s\"", {Db->DriverId()})));
    try {
      TTranslationContext context;
      // Without a session, as for "convert-to-sql" and procedure trees, the context carries
      // neither restrictions nor write rules.
      if (session) {
        context.Restrictions = session->Restrictions.get();
        context.WriteRules = &session->WriteRules;
      }
      context.NarrowDataChanges = origin == TCallOrigin::Client;
      return translator(text, params, Db->Dictionary(), context);
    } catch (const EJavaSideError&) {
      // Already in the client's form; the catch below would put a second exception name in front
      // of it.
      throw;
    } catch (const std::exception& e) {
      RaiseJava(ServiceErrorText(core::Format("Дерево запроса отклонено: %s", {std::string(e.what())})));
    }
  }

  dataschema::ITableSpecPtr FindDictionaryTable(const std::string& name) {
    dataschema::ITableSpecPtr spec;
    if (Db->Dictionary().TryGetTableSpec(name, spec)) return spec;
    // The dictionary's own look-up comes first; the native names are searched only when it fails.
    for (const dataschema::ITableSpecPtr& t : Db->Dictionary().Tables())
      if (core::SameTextLatin(t->NativeName(), name)) return t;
    return nullptr;
  }

  // Every table must be of the dictionary, and every rule must allow the access.
  void CheckTables(const TSession& session, const TEngineStatement& statement) {
    std::vector<std::pair<dataschema::ITableSpecPtr, TTableAccess>> tables;
    // All tables are resolved before any rule runs, so an unknown table is reported as not found
    // whatever the rules would say.
    for (const TTableUse& use : statement.Tables) {
      // DUAL may be read without being in the dictionary; any other access to it goes through the
      // look-up.
      if (core::SameTextLatin(use.Table, "DUAL") && use.Access == TTableAccess::Read) continue;
      dataschema::ITableSpecPtr spec = FindDictionaryTable(use.Table);
      // A stand-in (an archive) is read only, under its dictionary table's rules.
      if (!spec && use.Access == TTableAccess::Read)
        spec = ResolveStandInTable(use.Table, Db->Dictionary(), Db.get(), session.Db.get());
      if (!spec) RaiseJava(SqlErrorText(kOraTableNotFound));
      tables.emplace_back(spec, use.Access);
    }
    std::vector<TTableAccessRule> rules;
    {
      std::lock_guard<std::mutex> lock(Mutex);
      // Copied so that the rules run without the server's lock.
      rules = Rules;
    }
    // Every rule has to agree on every table: two tables and three rules make up to six calls, and
    // the first refusal ends the statement.
    for (const auto& [spec, access] : tables)
      for (const TTableAccessRule& rule : rules)
        if (!rule(session.Info, *spec, access)) RaiseJava(SqlErrorText(kOraInsufficientPrivileges));
    const std::vector<TProcessTableAccessRule> processRules = ProcessTableAccessRules();
    // These rules also receive the engine and the session's connection, so they can decide by what
    // the database holds.
    for (const auto& [spec, access] : tables)
      for (const TProcessTableAccessRule& rule : processRules)
        if (!rule(TTableAccessRequest{session.Info, *spec, access, *Db, *session.Db}))
          RaiseJava(SqlErrorText(kOraInsufficientPrivileges));
  }

  TEngineStatement CheckedStatement(TCall& call, const std::string& text, const core::Variant& params,
                                    TStatementKind kind) {
    // Plain SQL text is turned away here. Session commands and procedure names have been handled
    // by the callers before this point.
    if (!LooksLikeJson(text))
      RaiseJava(
          ServiceErrorText("Сервер выполняет только деревья запросов, зарегистрированные процедуры и команды сеанса"));
    TEngineStatement statement = Translate(text, ReadClientParams(params), call.Session.get(), call.Origin);
    // Keeps a data change out of the query functions. They do not test for a read-only
    // transaction, so this check is what holds it up there.
    if (statement.Kind != kind)
      RaiseJava(ServiceErrorText(kind == TStatementKind::Query ? "Дерево запроса не является выборкой"
                                                               : "Дерево запроса не является изменением данных"));
    CheckTables(*call.Session, statement);
    return statement;
  }

  // ---- functions ----

  core::Variant GetVersions(TCall&) {
    return core::Variant(
        std::vector<core::Variant>{Settings.FirstVersion, Settings.ServerVersion + " (" + Db->DriverId() + ")"});
  }

  TAnnouncement CurrentAnnouncement() {
    std::lock_guard<std::mutex> lock(AnnouncementMutex);
    const std::uint64_t now = core::TickCount64();
    // The announcement is read from the database at most once per AnnouncementPollMs; logins and
    // pings in between get the copy. AnnouncementRead marks the first read, as a tick of 0 could
    // be a real time. The lock is held through the read, so parallel callers wait for one result.
    if (!AnnouncementRead || now - AnnouncementReadTick >= static_cast<std::uint64_t>(Settings.AnnouncementPollMs)) {
      Announcement = Db->ReadAnnouncement();
      AnnouncementReadTick = now;
      AnnouncementRead = true;
    }
    return Announcement;
  }

  core::Variant Auth(TCall& call) {
    // A fourth argument is accepted but not read.
    RequireArgCount(call, 3, 4, "auth-with-options");
    const std::string login = ArgText(call, 0, "auth-with-options");
    const std::string password = ArgText(call, 1, "auth-with-options");
    const std::string schema = ArgText(call, 2, "auth-with-options");
    TAnnouncement announcement = CurrentAnnouncement();
    const core::TDateTime now = core::NowUtc();
    // Announced work and a wrong schema are refused before the password is looked at, so neither
    // counts as a failed attempt.
    if (announcement.Active && now >= announcement.StartUtc) RaiseJava(ServiceDisabledText());
    if (!core::SameText(schema, Settings.Engine.Schema))
      RaiseJava(AuthFailureText(core::Format("Схема %s недоступна.", {schema})));
    // An empty login with a password of ticket form means a background executor. An empty login
    // with anything else goes to the guard and is refused there.
    if (login.empty() && LooksLikeBkgTicket(password)) return BkgTicketLogin(password);
    std::optional<TAccountRecord> account;
    try {
      account = Guard.CheckLogin(login, password);
    } catch (const EJavaSideError&) {
      // One line for all the causes, without the login name.
      Log(kLogWarning, "Отказ во входе: неверное имя пользователя или пароль, или вход временно запрещён");
      throw;
    }
    // The schema is taken from the settings, in their upper-case form, not in the client's
    // spelling.
    return NewSession({account->Login, account->Level, Settings.Engine.Schema});
  }

  // The session of a login that passed: its own database connection and row restrictions.
  core::Variant NewSession(const TSessionInfo& info) {
    // The session is built completely before it enters the map. If any step raises, nobody has
    // seen it and its connection ends with it.
    auto session = std::make_shared<TSession>();
    session->Id = RandomHex(kSessionIdBytes);
    session->Info = info;
    session->Db = Db->OpenSession();
    // Without a provider Restrictions stays null, which means unrestricted.
    if (TRowRestrictionProvider provider = RowRestrictionProvider()) {
      // Restrictions that cannot be loaded refuse the login: a session never runs unrestricted.
      try {
        session->Restrictions = provider(session->Info, *Db, *session->Db);
      } catch (const std::exception& e) {
        Log(kLogError, std::string("Отказ во входе: ограничения доступа к записям не загружены: ") + e.what());
        RaiseJava(ServiceErrorText(e.what()));
      }
    }
    // Likewise the write rules: a session never writes unguarded.
    try {
      session->WriteRules = MakeSessionWriteRules(session->Info, *Db, *session->Db);
    } catch (const std::exception& e) {
      Log(kLogError, std::string("Отказ во входе: правила изменения записей не загружены: ") + e.what());
      RaiseJava(ServiceErrorText(e.what()));
    }
    session->LastUseTick = core::TickCount64();
    {
      std::lock_guard<std::mutex> lock(Mutex);
      // Counting and inserting happen under one lock, so two parallel logins cannot both take the
      // last place. Names are compared in upper case: "anna" and "ANNA" share one limit.
      const std::string account = core::UpperCase(session->Info.Login);
      int ofAccount = 0;
      for (const auto& [id, s] : Sessions) ofAccount += core::UpperCase(s->Info.Login) == account;
      // The new session is not in the map yet, so with a limit of 3 the login is refused when 3
      // are already open.
      if (static_cast<int>(Sessions.size()) >= Settings.MaxSessions)
        RaiseJava(ServiceErrorText(core::Format("Открыто сеансов больше допустимого: не более %s",
                                                {std::to_string(Settings.MaxSessions)})));
      if (ofAccount >= Settings.MaxSessionsPerAccount)
        RaiseJava(ServiceErrorText(core::Format("Открыто сеансов учётной записи больше допустимого: не более %s",
                                                {std::to_string(Settings.MaxSessionsPerAccount)})));
      Sessions[session->Id] = session;
    }
    Log(kLogInfo, "Открыт сеанс");
    return core::Variant(session->Id);
  }

  // A background executor's login: its ticket, once, opens a session of the identity the
  // ticket is bound to.
  core::Variant BkgTicketLogin(const std::string& ticket) {
    // Tickets bypass the login guard: a wrong one is counted in no lock-out.
    std::optional<TBkgTicketRecord> bound = RedeemBkgTicket(*Db, ticket, Settings.Engine.Schema);
    if (!bound) {
      Log(kLogWarning, "Отказ во входе: билет фонового исполнителя неверен, использован или просрочен");
      // The client gets the same text for a wrong, used or expired ticket.
      RaiseJava(AuthFailureText(kBadLogin));
    }
    // Login, level and schema come from the stored record; the executor supplies nothing but the
    // ticket.
    return NewSession({bound->Login, bound->Level, bound->Schema});
  }

  core::Variant Close(TCall& call) {
    std::lock_guard<std::mutex> lock(Mutex);
    // Close runs in turn, so the session's earlier statements are finished. The call still holds
    // the session, which is why the rollback does not happen under this lock.
    DropCursorsLocked(call.Session->Id);
    Sessions.erase(call.Session->Id);
    return core::Variant::Null();  // the session's transaction is rolled back when its last user lets go
  }

  core::Variant OpenQuery(TCall& call) {
    RequireArgCount(call, 3, 3, "execute-sql-with-params");
    const std::string text = ArgText(call, 0, "execute-sql-with-params");
    const long long limit = ArgInt(call, 1, "execute-sql-with-params");
    TEngineStatement statement = CheckedStatement(call, text, call.Args[2], TStatementKind::Query);
    IEngineSession& db = *call.Session->Db;
    // Opening and fetching are two interruptible steps because a cancel has a different target in
    // each: first the connection, then the cursor.
    std::unique_ptr<IEngineCursor> cursor = WhileInterruptible(
        call, [&db] { db.Interrupt(); }, [&] { return db.OpenCursor(statement, call.Running->Cancel); });
    IEngineCursor* raw = cursor.get();
    bool finished = false;
    std::vector<core::Variant> rows = WhileInterruptible(
        call, [raw] { raw->Interrupt(); },
        [&] { return raw->Fetch(limit > 0 ? static_cast<int>(limit) : 0, finished, call.Running->Cancel); });
    std::string cursorId;
    std::vector<core::Variant> columns;
    // The columns are read now, because the cursor may be moved away below.
    for (const TColumnDescription& c : cursor->Columns()) columns.push_back(c.ToVariant());
    // Only a full page keeps the cursor. With a limit of 100, 40 rows end the query and the cursor
    // id stays empty. Exactly 100 keep it even if no more exist; the next fetch then comes back
    // short and drops it.
    if (limit > 0 && static_cast<long long>(rows.size()) == limit) {
      cursorId = RandomHex(kSessionIdBytes);
      auto entry = std::make_shared<TCursor>();
      entry->SessionId = call.Session->Id;
      entry->Cursor = std::move(cursor);
      std::lock_guard<std::mutex> lock(Mutex);
      Cursors[cursorId] = entry;
    }
    std::vector<core::Variant> description{cursorId, core::Variant(std::move(columns))};
    // The answer is [[cursor id, columns], rows], with Null in place of an empty row list.
    return core::Variant(std::vector<core::Variant>{
        core::Variant(std::move(description)), rows.empty() ? core::Variant::Null() : core::Variant(std::move(rows))});
  }

  TCursorPtr FindCursor(TCall& call, const std::string& id) {
    std::lock_guard<std::mutex> lock(Mutex);
    auto it = Cursors.find(id);
    // A cursor of another session gets the same answer as one that does not exist.
    if (it == Cursors.end() || it->second->SessionId != call.Session->Id)
      RaiseJava(ServiceErrorText(core::Format("Курсор %s не найден", {id})));
    return it->second;
  }

  core::Variant CursorFetch(TCall& call) {
    RequireArgCount(call, 2, 2, "cursor-fetch");
    const std::string id = ArgText(call, 0, "cursor-fetch");
    const long long count = ArgInt(call, 1, "cursor-fetch");
    TCursorPtr cursor = FindCursor(call, id);
    if (!call.RequestId.empty()) {
      std::lock_guard<std::mutex> lock(Mutex);
      // Entered here rather than in Process, since fetches do not take turns.
      Running[call.RequestId] = call.Running;
    }
    // From here a cancel by the id finds the request; one the caller took in before is
    // asked for now, so that it is met by one or the other.
    if (call.CancelledBefore && *call.CancelledBefore && (*call.CancelledBefore)()) call.Running->Cancel = true;
    struct TUnregister {
      TImpl* self;
      TCall& call;
      ~TUnregister() {
        std::lock_guard<std::mutex> lock(self->Mutex);
        auto it = self->Running.find(call.RequestId);
        if (it != self->Running.end() && it->second == call.Running) self->Running.erase(it);
      }
    } unregister{this, call};
    // Fetches from one cursor run one after another. Mutex is taken below while this lock is held,
    // so nobody may wait for a cursor's lock while holding Mutex; CursorClose releases Mutex
    // before it tries.
    std::lock_guard<std::mutex> cursorLock(cursor->Mutex);
    // Another fetch reached the end, or the cursor was closed, while this one waited. The answer
    // is that of a fetch without rows.
    if (!cursor->Cursor) return call.Visitor ? core::Variant(0) : core::Variant::Null();
    bool finished = false;
    IEngineCursor* raw = cursor->Cursor.get();
    const int limit = count > 0 ? static_cast<int>(count) : 0;
    std::vector<core::Variant> rows;
    std::size_t got = 0;
    try {
      WhileInterruptible(call, [raw] { raw->Interrupt(); }, [&] {
        if (call.Visitor) {
          // With a visitor the rows go straight to it and only their number is kept.
          got = raw->Visit(limit, finished, call.Running->Cancel, *call.Visitor);
        } else {
          rows = raw->Fetch(limit, finished, call.Running->Cancel);
          got = rows.size();
        }
      });
    } catch (...) {
      // A failed fetch ends the cursor, so a later call with its id is told that it is not found.
      // The exception goes on unchanged.
      DropCursor(id);
      cursor->Cursor.reset();
      throw;
    }
    // The same rule as at opening: a short page, or a request for all rows, means that nothing is
    // left to fetch.
    if (count <= 0 || static_cast<long long>(got) < count) {
      DropCursor(id);
      cursor->Cursor.reset();
    }
    if (call.Visitor) return core::Variant(got);
    return rows.empty() ? core::Variant::Null() : core::Variant(std::move(rows));
  }

  void DropCursor(const std::string& id) {
    std::lock_guard<std::mutex> lock(Mutex);
    Cursors.erase(id);
  }

  core::Variant CursorDescription(TCall& call) {
    RequireArgCount(call, 1, 1, "cursor-description");
    const std::string id = ArgText(call, 0, "cursor-description");
    TCursorPtr cursor = FindCursor(call, id);
    // Waits for a fetch in progress. A cursor that ended meanwhile gives an empty column list.
    std::lock_guard<std::mutex> cursorLock(cursor->Mutex);
    std::vector<core::Variant> columns;
    if (cursor->Cursor)
      for (const TColumnDescription& c : cursor->Cursor->Columns()) columns.push_back(c.ToVariant());
    return core::Variant(std::vector<core::Variant>{id, core::Variant(std::move(columns))});
  }

  core::Variant CursorClose(TCall& call) {
    RequireArgCount(call, 1, 1, "cursor-close");
    const std::string id = ArgText(call, 0, "cursor-close");
    TCursorPtr cursor;
    {
      std::lock_guard<std::mutex> lock(Mutex);
      auto it = Cursors.find(id);
      // Closing an unknown cursor is not an error, since a fetch that reached the end has already
      // dropped it.
      if (it == Cursors.end() || it->second->SessionId != call.Session->Id) return core::Variant::Null();
      cursor = it->second;
      Cursors.erase(it);
    }
    // A fetch that reads from it still holds it: the cursor goes when that fetch lets go,
    // and closing never waits for it.
    std::unique_lock<std::mutex> cursorLock(cursor->Mutex, std::try_to_lock);
    if (cursorLock) cursor->Cursor.reset();
    return core::Variant::Null();
  }

  void BeginShutdown() {
    // The flag is set before the list is walked. A request that registers after the walk sees the
    // flag in Process, and one that registered before is in the list, so every request is
    // cancelled by one or the other.
    ShuttingDown = true;
    std::lock_guard<std::mutex> lock(Mutex);
    for (const TRunningPtr& r : InFlight) {
      r->Cancel = true;
      // Called under Mutex, so the request cannot clear the callback and release its target
      // meanwhile.
      if (r->Interrupt) r->Interrupt();
    }
  }

  core::Variant ExecuteCommand(TCall& call) {
    RequireArgCount(call, 2, 3, "execute-command");
    const std::string text = ArgText(call, 0, "execute-command");
    const core::Variant outParams = call.Args.size() > 2 ? call.Args[2] : core::Variant::Null();
    // The commands are compared exactly: "COMMIT" is none of them and is refused further down, as
    // it is not a tree.
    if (text == "commit" || text == "rollback" || text == kReadOnlyTransactionStatement) {
      if (!ReadClientParams(call.Args[1]).empty())
        RaiseJava(ServiceErrorText("Команда сеанса выполняется без параметров"));
      if (text == kReadOnlyTransactionStatement) {
        // The read-only state is a flag of the session; nothing is sent to the database here.
        call.Session->ReadOnly = true;
        return core::Variant(std::vector<core::Variant>{0});
      }
      call.Session->ReadOnly = false;
      text == "commit" ? call.Session->Db->Commit() : call.Session->Db->Rollback();
      return core::Variant(std::vector<core::Variant>{0});
    }
    // Answered as done, with nothing executed, so a client that sends it can go on.
    if (text == kFixControlStatement) return core::Variant(std::vector<core::Variant>{0});
    // Stands after the session commands, so that a read-only transaction can still be ended.
    RefuseInReadOnly(call);
    TEngineStatement statement = CheckedStatement(call, text, call.Args[1], TStatementKind::DataChange);
    IEngineSession& db = *call.Session->Db;
    TExecuteResult done = WhileInterruptible(
        call, [&db] { db.Interrupt(); }, [&] { return ExecuteGuarded(db, statement, call.Running->Cancel); });
    // [the out parameters' values in the order of their descriptions..., rows affected]
    std::vector<core::Variant> result;
    if (outParams.Type() == core::VarType::Array)
      for (const core::Variant& description : outParams.AsArray())
        result.push_back(OutValue(statement, done, description));
    // The row count is always the last element: with two out parameters it is the third.
    result.emplace_back(done.RowsAffected);
    return core::Variant(std::move(result));
  }

  // The value RETURNING ... INTO gave the out parameter of a description [name, java.sql.Types
  // code]; Null for a parameter no INTO names, and when no row changed.
  static core::Variant OutValue(const TEngineStatement& statement, const TExecuteResult& done,
                                const core::Variant& description) {
    if (description.Type() != core::VarType::Array || description.AsArray().empty() ||
        description.AsArray()[0].Type() != core::VarType::String)
      return core::Variant::Null();
    const std::string name = description.AsArray()[0].AsString();
    // Bounded by both lists, because Returned may be shorter than Into.
    for (size_t i = 0; i < statement.Into.size() && i < done.Returned.size(); ++i)
      if (core::SameTextLatin(statement.Into[i].Name, name)) return done.Returned[i];
    return core::Variant::Null();
  }

  core::Variant ExecuteQuery(TCall& call) {
    RequireArgCount(call, 2, 2, "execute-query");
    const std::string text = ArgText(call, 0, "execute-query");
    // The tree passes the same checks as a query opened with a cursor.
    TEngineStatement statement = CheckedStatement(call, text, call.Args[1], TStatementKind::Query);
    IEngineSession& db = *call.Session->Db;
    std::unique_ptr<IEngineCursor> cursor = WhileInterruptible(
        call, [&db] { db.Interrupt(); }, [&] { return db.OpenCursor(statement, call.Running->Cancel); });
    bool finished = false;
    std::vector<core::Variant> rows = cursor->Fetch(1, finished, call.Running->Cancel);
    // No row and a row without columns both answer with an empty text. Otherwise only the first
    // column of the first row is returned, as text.
    if (rows.empty() || rows[0].AsArray().empty()) return core::Variant("");
    return core::Variant(rows[0].AsArray()[0].AsString());
  }

  static void RefuseInReadOnly(const TCall& call) {
    if (call.Session && call.Session->ReadOnly) RaiseJava(kOraReadOnlyTransaction);
  }

  std::vector<core::Variant> RunProcedure(TCall& call, const std::string& name, const std::vector<TProcParam>& params) {
    // Refuses every procedure, even one that only reads, because nothing in the registry tells
    // which ones write.
    RefuseInReadOnly(call);
    // The server's own registry is asked first, so its procedure wins over one of the same name
    // registered for the whole process.
    TProcedure procedure = Procedures.Find(name);
    if (!procedure) procedure = FindProcessProcedure(name);
    if (!procedure) RaiseJava(ServiceErrorText(core::Format("Процедура %s не зарегистрирована", {name})));
    // The identity is the session's. The procedure also gets the engine and the session's own
    // connection, through which its work can join the session's transaction.
    TProcedureCall pc{call.Session->Info.Login, call.Session->Info.Level, *Db, params,
                      call.Session->Restrictions.get(), call.Session->Db.get()};
    return procedure(pc);
  }

  core::Variant CallProcedure(TCall& call) {
    RequireArgCount(call, 2, 2, "call-procedure");
    std::string name = ArgText(call, 0, "call-procedure");
    std::vector<TProcParam> params = ReadProcParams(call.Args[1]);
    if (LooksLikeJson(name)) {
      // The tree is translated only to learn the procedure's name; the parameters are those of the
      // second argument.
      TEngineStatement statement = Translate(name, {});
      if (statement.Kind != TStatementKind::Procedure)
        RaiseJava(ServiceErrorText("Дерево запроса не является вызовом процедуры"));
      name = statement.Procedure;
    }
    return core::Variant(RunProcedure(call, name, params));
  }

  core::Variant ExecutePlSql(TCall& call) {
    RequireArgCount(call, 2, 3, "execute-plsql");
    // The text is taken as the name of a registered procedure; no PL/SQL block is run.
    const std::string name = ArgText(call, 0, "execute-plsql");
    std::vector<TProcParam> params;
    for (const TClientParam& p : ReadClientParams(call.Args[1]))
      params.push_back({TProcParamDirection::Input, p.SqlType, p.Value});
    return core::Variant(RunProcedure(call, name, params));
  }

  // The bridge's own commit after each statement outside a transaction: a read-only
  // transaction outlives it and ends only by the client's commit or rollback statement.
  core::Variant Commit(TCall& call) {
    call.Session->Db->Commit();
    return core::Variant::Null();
  }

  core::Variant Rollback(TCall& call) {
    call.Session->Db->Rollback();
    return core::Variant::Null();
  }

  core::Variant CancelRequest(TCall& call) {
    RequireArgCount(call, 1, 1, "cancel-request");
    const std::string id = ArgText(call, 0, "cancel-request");
    std::lock_guard<std::mutex> lock(Mutex);
    auto it = Running.find(id);
    // An id that is unknown, already finished or of another session is passed over silently: a
    // cancel may well arrive after its request has ended.
    if (it == Running.end() || it->second->SessionId != call.Session->Id) return core::Variant::Null();
    // The flag comes before the interrupt. A queued request has no callback yet and meets the flag
    // when its turn comes; a running one is interrupted at once.
    it->second->Cancel = true;
    if (it->second->Interrupt) it->second->Interrupt();
    return core::Variant::Null();
  }

  core::Variant ShutdownStatus(TCall&) {
    TAnnouncement a = CurrentAnnouncement();
    // The start time is given only while an announcement is active.
    return core::Variant(std::vector<core::Variant>{
        a.Active, a.Message, a.Active ? core::Variant::FromDateTime(a.StartUtc) : core::Variant::Null()});
  }

  core::Variant CheckClientUpdates(TCall& call) {
    RequireArgCount(call, 2, 2, "check-client-updates");
    const std::string version = ArgText(call, 0, "check-client-updates");
    bool required = false;
    // With no minimum version set, no client is asked to update.
    if (!Settings.MinClientVersion.empty()) {
      try {
        required = dataschema::CompareSchemaVersions(version, Settings.MinClientVersion) < 0;
      } catch (const core::EConvertError&) {
        required = true;  // a version that is not a dotted number is not known to be new enough
      }
    }
    return core::Variant(std::vector<core::Variant>{required, required, Settings.MinClientVersion, "", ""});
  }

  core::Variant NotifyShutdown(TCall& call) {
    RequireArgCount(call, 2, 4, "notify-shutdown");
    const std::string message = ArgText(call, 0, "notify-shutdown");
    const core::Variant& time = call.Args[1];
    // Stays inactive when the time is Null or zero, which withdraws the current announcement.
    TAnnouncement a;
    if (time.Type() == core::VarType::DateTime || time.Type() == core::VarType::Double) {
      a.StartUtc = time.AsDateTime();
      a.Active = a.StartUtc != 0;
    } else if (!time.IsEmptyOrNull()) {
      RaiseJava(ServiceErrorText("Неверные аргументы функции notify-shutdown"));
    }
    a.Message = a.Active ? message : "";
    // The database is written first, so a failed write leaves the cached copy as it was. Updating
    // the copy afterwards makes this server act on the change at once instead of at its next poll.
    Db->WriteAnnouncement(a);
    {
      std::lock_guard<std::mutex> lock(AnnouncementMutex);
      Announcement = a;
      AnnouncementReadTick = core::TickCount64();
      AnnouncementRead = true;
    }
    Log(kLogInfo, a.Active ? "Объявлены регламентные работы" : "Объявление о регламентных работах снято");
    return core::Variant::Null();
  }

  core::Variant ClientCount(TCall&) {
    std::lock_guard<std::mutex> lock(Mutex);
    return core::Variant(static_cast<long long>(Sessions.size()));
  }

  core::Variant JobCount(TCall&) {
    std::lock_guard<std::mutex> lock(Mutex);
    // Counts the requests registered under an id; those without one are left out.
    return core::Variant(static_cast<long long>(Running.size()));
  }

  core::Variant UnlockClients(TCall&) {
    Db->UnlockAllAccounts();
    Log(kLogInfo, "Блокировки учётных записей сняты");
    return core::Variant::Null();
  }

  // The argument is the framework's level code (6 trace ... 2 error): lines of that level
  // and worse go to the log callback.
  core::Variant SetCallbackLogging(TCall& call) {
    RequireArgCount(call, 1, 1, "set-callback-logging");
    const long long code = ArgInt(call, 0, "set-callback-logging");
    if (code < 2 || code > 6) RaiseJava(ServiceErrorText("Неизвестный уровень протоколирования"));
    std::lock_guard<std::mutex> lock(Mutex);
    // Turns the framework's scale round, so that worse is higher: trace 6 becomes 1 and error 2
    // becomes 5. Log then passes lines at or above the threshold.
    LogThreshold = 7 - static_cast<int>(code);
    return core::Variant::Null();
  }

  core::Variant ConvertToSql(TCall& call) {
    RequireArgCount(call, 1, 1, "convert-to-sql");
    const std::string text = ArgText(call, 0, "convert-to-sql");
    if (!LooksLikeJson(text)) RaiseJava(ServiceErrorText("Ожидается дерево запроса в форме JSON"));
    // Translated without a session, so the text shows no row restrictions or write rules. Nothing
    // is executed and no table access is checked.
    return core::Variant(Translate(text, {}).Sql);
  }

  core::Variant ServerTime(TCall&) {
    // The offset is in hours and may be a fraction: 330 minutes give 5.5.
    const double hours = core::LocalUtcOffsetMinutes() / 60.0;
    return core::Variant(std::vector<core::Variant>{
        core::Variant(static_cast<long long>(DateTimeToJavaMillis(core::Now()))), core::Variant(hours)});
  }

  core::Variant ConfigParameter(TCall& call) {
    RequireArgCount(call, 1, 1, "get-config-parameter");
    const std::string name = ArgText(call, 0, "get-config-parameter");
    // Only the names listed here can be asked for; any other setting is answered as unknown.
    const std::map<std::string, std::string> values = {
        {"engine", Db->DriverId()},
        {"schema", Settings.Engine.Schema},
        {"statement.time_limit_ms", std::to_string(Settings.Engine.StatementTimeLimitMs)},
        {"database.busy_timeout_ms", std::to_string(Settings.Engine.BusyTimeoutMs)},
        {"session.idle_seconds", std::to_string(Settings.SessionIdleSeconds)},
        {"login.max_failures", std::to_string(Settings.MaxLoginFailures)},
        {"login.lockout_seconds", std::to_string(Settings.LockoutSeconds)},
        {"client.min_version", Settings.MinClientVersion},
    };
    auto it = values.find(name);
    if (it == values.end()) RaiseJava(ServiceErrorText(core::Format("Неизвестный параметр настройки %s", {name})));
    return core::Variant(it->second);
  }

  core::Variant Statistics(TCall&) {
    // One lock covers the three sizes, so they belong to the same moment. The two counters are
    // atomics and change without it.
    std::lock_guard<std::mutex> lock(Mutex);
    auto pair = [](const char* name, long long value) {
      return core::Variant(std::vector<core::Variant>{name, value});
    };
    return core::Variant(std::vector<core::Variant>{pair("sessions", static_cast<long long>(Sessions.size())),
                                                    pair("cursors", static_cast<long long>(Cursors.size())),
                                                    pair("requests.running", static_cast<long long>(Running.size())),
                                                    pair("requests.served", Served.load()),
                                                    pair("requests.failed", Failed.load())});
  }
};

// The initialiser of reports_ reads impl_, so impl_ has to stay declared before it in the class.
TAppServer::TAppServer(TAppServerSettings settings)
    : impl_(std::make_unique<TImpl>(std::move(settings))),
      reports_(std::make_unique<TReportService>(*this, impl_->Settings.Reports)) {}
TAppServer::~TAppServer() = default;

core::Variant TAppServer::ProcessRequest(const std::string& funcName, const core::Variant& args) {
  // Report functions are passed to the report service first; the function table does not know
  // them.
  if (TReportService::IsReportFunction(funcName)) return reports_->ProcessRequest(funcName, args);
  return impl_->Process(funcName, args);
}

core::Variant TAppServer::ProcessRequestFrom(TCallOrigin origin, const std::string& funcName,
                                             const core::Variant& args) {
  if (TReportService::IsReportFunction(funcName)) return reports_->ProcessRequest(funcName, args);
  return impl_->Process(funcName, args, origin);
}

std::size_t TAppServer::FetchCursorRows(const core::Variant& args, const TEngineRowVisitor& visit,
                                        const std::function<bool()>& cancelledBefore) {
  // With a visitor CursorFetch answers with the number of rows visited instead of the rows. The
  // two pointers are used only during this call.
  return static_cast<std::size_t>(
      impl_->Process("cursor-fetch", args, TCallOrigin::Client, &visit, &cancelledBefore).AsInt64());
}

void TAppServer::SetLogCallback(TJavaLogCallback callback) {
  std::lock_guard<std::mutex> lock(impl_->Mutex);
  // Log copies the callback under the same lock, so a call that has already begun may still go to
  // the previous one.
  impl_->LogCallback = std::move(callback);
}

void SetRowRestrictionProvider(TRowRestrictionProvider provider) {
  TRowRestrictionSlot& slot = RowRestrictionSlot();
  std::lock_guard<std::mutex> lock(slot.Mutex);
  // An empty provider leaves later sessions unrestricted.
  slot.Provider = std::move(provider);
}

void AddProcessTableAccessRule(const std::string& name, TProcessTableAccessRule rule) {
  // An empty rule means removal, which keeps empty functions out of the list that CheckTables
  // calls.
  if (!rule) return RemoveProcessTableAccessRule(name);
  TProcessRules& r = ProcessRules();
  std::lock_guard<std::mutex> lock(r.Mutex);
  for (auto& [n, existing] : r.Rules)
    if (n == name) {
      // A rule of a known name is replaced in its place, so the order of evaluation stays.
      existing = std::move(rule);
      return;
    }
  r.Rules.emplace_back(name, std::move(rule));
}

void RemoveProcessTableAccessRule(const std::string& name) {
  TProcessRules& r = ProcessRules();
  std::lock_guard<std::mutex> lock(r.Mutex);
  std::erase_if(r.Rules, [&](const auto& entry) { return entry.first == name; });
}

void TAppServer::AddTableAccessRule(TTableAccessRule rule) {
  std::lock_guard<std::mutex> lock(impl_->Mutex);
  // The rule applies from the next statement on, in open sessions as well.
  impl_->Rules.push_back(std::move(rule));
}

TProcedureRegistry& TAppServer::Procedures() { return impl_->Procedures; }
IEngine& TAppServer::Engine() { return *impl_->Db; }
const TAppServerSettings& TAppServer::Settings() const { return impl_->Settings; }
TReportService& TAppServer::Reports() { return *reports_; }

TAnnouncement TAppServer::CurrentAnnouncement() { return impl_->CurrentAnnouncement(); }

std::optional<TSessionInfo> TAppServer::FindSessionInfo(const std::string& sessionId) {
  // Looking up a session does not renew its last use, in contrast to UseSession, so asking about
  // it does not keep it open.
  impl_->ExpireIdleSessions();
  std::lock_guard<std::mutex> lock(impl_->Mutex);
  auto it = impl_->Sessions.find(sessionId);
  if (sessionId.empty() || it == impl_->Sessions.end()) return std::nullopt;
  return it->second->Info;
}

bool TAppServer::UseSession(const std::string& sessionId) {
  impl_->ExpireIdleSessions();
  std::lock_guard<std::mutex> lock(impl_->Mutex);
  auto it = impl_->Sessions.find(sessionId);
  if (sessionId.empty() || it == impl_->Sessions.end()) return false;
  // Counts as activity and restarts the idle time, as a request would.
  it->second->LastUseTick = core::TickCount64();
  return true;
}

bool TAppServer::HasCursor(const std::string& sessionId, const std::string& cursorId) {
  std::lock_guard<std::mutex> lock(impl_->Mutex);
  auto it = impl_->Cursors.find(cursorId);
  // A cursor of another session is reported as absent.
  return it != impl_->Cursors.end() && it->second->SessionId == sessionId;
}

bool TAppServer::EndSession(const std::string& sessionId) {
  TSessionPtr ended;  // its transaction rolls back when released, outside the lock
  {
    std::lock_guard<std::mutex> lock(impl_->Mutex);
    auto it = impl_->Sessions.find(sessionId);
    if (it == impl_->Sessions.end()) return false;
    // Unlike "close", this does not wait for a turn. A running request finishes on its own pointer
    // to the session, and the queued ones find it gone when their turn comes.
    ended = it->second;
    impl_->DropCursorsLocked(sessionId);
    impl_->Sessions.erase(it);
  }
  return true;
}

namespace {

// The hash comes as a function, so that the checks run before the costly computation.
void InsertAccountWithHash(IEngine& engine, const std::string& login, const std::string& password, int level,
                           const std::function<std::string()>& hash) {
  if (login.empty()) throw core::EError("Не задано имя учётной записи");
  if (password.empty()) throw core::EError("Пустой пароль не допускается");
  TAccountRecord account;
  account.Login = login;
  account.Level = level;
  account.PasswordHash = hash();
  engine.InsertAccount(account);
}

}  // namespace

void AddAccount(IEngine& engine, const std::string& login, const std::string& password, int level,
                const TPasswordHashSettings& hashing) {
  // A hasher made for one hash: its limit on parallel work is not shared with a running server.
  InsertAccountWithHash(engine, login, password, level, [&] { return TPasswordHasher(hashing).Hash(password); });
}

void AddAccount(IEngine& engine, const std::string& login, const std::string& password, int level,
                int pbkdf2Iterations) {
  // Stores the PBKDF2 format, which the first successful login then replaces with Argon2id.
  InsertAccountWithHash(engine, login, password, level,
                        [&] { return HashPasswordPbkdf2(password, pbkdf2Iterations); });
}

void TAppServer::BeginShutdown() { impl_->BeginShutdown(); }

void TAppServer::LinkSession(const std::string& sessionId) {
  std::lock_guard<std::mutex> lock(impl_->Mutex);
  auto it = impl_->Sessions.find(sessionId);
  if (it == impl_->Sessions.end()) return;
  // Several connections may carry one session, hence a count. Linked is never reset, which lets
  // expiry tell a lost connection from one that never existed.
  ++it->second->Links;
  it->second->Linked = true;
}

void TAppServer::UnlinkSession(const std::string& sessionId) {
  std::lock_guard<std::mutex> lock(impl_->Mutex);
  auto it = impl_->Sessions.find(sessionId);
  // An extra unlink is ignored, so the count cannot fall below zero.
  if (it == impl_->Sessions.end() || it->second->Links == 0) return;
  // The shorter expiry counts from the loss of the last connection.
  if (--it->second->Links == 0) it->second->LastUseTick = core::TickCount64();
}

bool TAppServer::WritersTakeTurns() const { return impl_->WritersTakeTurns(); }

bool TAppServer::SessionWrites(const std::string& sessionId) {
  std::lock_guard<std::mutex> lock(impl_->Mutex);
  auto it = impl_->Sessions.find(sessionId);
  // Tells the state after the session's last finished turn. It can be true only where writers take
  // turns.
  return it != impl_->Sessions.end() && it->second->Writing;
}
// The hasher that the login guard uses, so work done through it shares the same limit on parallel
// computations.
TPasswordHasher& TAppServer::Passwords() { return impl_->Hasher; }

}  // namespace appserver
