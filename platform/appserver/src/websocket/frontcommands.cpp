/*
 * Turns one received message into a call on the application server and its answer into one reply
 * message. `Run` opens the body, reads name and counter, looks the name up in the `Commands`
 * table, reads the fields, checks access, makes the call and writes the values in the order
 * clients decode them. Fetches take a path of their own through `AnswerFetch`, which may use rows
 * read ahead, wait for them, or stream rows from the engine. What a connection has proved is kept
 * in `TConnectionAccess` under one mutex, since its commands may run at the same time. Failures
 * after the counter has been read become an "Error" reply through `FailedReply`.
 */
#include "websocket/frontcommands.h"

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "appserver/callargs.h"
#include "appserver/javaerrors.h"
#include "appserver/procedures.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "websocket/frontcodec.h"
#include "websocket/frontreports.h"

namespace appserver::wsfront {

// ---- connection state ----

bool TConnectionAccess::SessionSeen(const std::string& sessionId) {
  std::lock_guard lock(mutex_);
  // Set even when the id is already known, so callers must have checked that the session is live
  // before coming here.
  authenticated_ = true;
  // The insert tells new from known in one step under the lock: the first call for an id returns
  // true and a second returns false, so of two commands running at once only one goes on to link
  // the session.
  return sessions_.insert(sessionId).second;
}

void TConnectionAccess::SessionClosed(const std::string& sessionId) {
  std::lock_guard lock(mutex_);
  // Only the set shrinks: `authenticated_` and the list of sessions made by "Auth" stay as they
  // are. The same id seen later counts as new again.
  sessions_.erase(sessionId);
}

bool TConnectionAccess::SessionAuthenticated(const std::string& sessionId) {
  std::lock_guard lock(mutex_);
  authenticated_ = true;
  authenticatedSessions_.push_back(sessionId);
  return sessions_.insert(sessionId).second;
}

std::vector<std::string> TConnectionAccess::AuthenticatedSessions() {
  std::lock_guard lock(mutex_);
  return authenticatedSessions_;
}

bool TConnectionAccess::Authenticated() {
  std::lock_guard lock(mutex_);
  return authenticated_;
}

std::set<std::string> TConnectionAccess::Sessions() {
  // A copy, so that the caller can walk it without the lock while other commands add or remove
  // sessions.
  std::lock_guard lock(mutex_);
  return sessions_;
}

void TConnectionAccess::SetGzipPushes(bool on) {
  std::lock_guard lock(mutex_);
  gzipPushes_ = on;
}

bool TConnectionAccess::GzipPushes() {
  std::lock_guard lock(mutex_);
  return gzipPushes_;
}

namespace {

// What `Run` asks of the connection before the call: Open nothing, Authenticated the connection's
// flag, Session a session id as the first field, Management a known session of level 0.
enum class TAccess { Open, Authenticated, Session, Management };

struct TCommandRule {
  TAccess Access;
  // When false, neither a result nor a refusal nor an error is sent; failures are only logged.
  bool Replies;
};

// The single table of known commands, built once on first use. The transparent comparator lets the
// static checks look up a `string_view` without making a string. A new command needs a row here as
// well as its branches in `Run`.
const std::map<std::string, TCommandRule, std::less<>>& Commands() {
  static const std::map<std::string, TCommandRule, std::less<>> commands = {
      {"Auth", {TAccess::Open, true}},
      {"OpenCursor", {TAccess::Session, true}},
      {"FetchCursor", {TAccess::Session, true}},
      {"ExecuteCommand", {TAccess::Session, true}},
      {"CallProcedure", {TAccess::Session, true}},
      {"CloseCursor", {TAccess::Session, false}},
      {"CloseSession", {TAccess::Session, false}},
      {"CancelQuery", {TAccess::Session, false}},
      {"GetSchedulerState", {TAccess::Session, true}},
      {"CheckClientUpdates", {TAccess::Session, true}},
      {"GetVersions", {TAccess::Authenticated, true}},
      {"GetServerTime", {TAccess::Authenticated, true}},
      {"ConvertToSql", {TAccess::Authenticated, true}},
      {"ChangeLogLevel", {TAccess::Management, false}},
      {"NotifyShutdown", {TAccess::Management, false}},
      {"UnlockClients", {TAccess::Management, false}},
      {"GetClientsCount", {TAccess::Management, true}},
      {"GetJobsCount", {TAccess::Management, true}},
      // The session of the two report commands without one is found at the call.
      {"RunReport", {TAccess::Authenticated, true}},
      {"GetReportResult", {TAccess::Authenticated, true}},
      {"CancelReport", {TAccess::Authenticated, false}},
  };
  return commands;
}

// "YYYY-MM-DD hh:nn:ss".
core::TDateTime ParseDateTimeText(const std::string& text) {
  try {
    return core::ParseStorageDateTime(text);
  } catch (const std::exception&) {
    // Rethrown as a bad message so that `FailedReply` reports it as the sender's malformed input
    // and logs it as a warning, not as a server error.
    throw EFrontBadMessage("Неверный формат даты и времени: " + text);
  }
}

// The SQL parameter list: absent, or a count and [name, value, type] per parameter.
core::Variant ReadSqlParams(TFrontReader& in) {
  // An absent list gives Null while a count of 0 gives an empty array, and callers can tell the
  // two apart.
  if (in.AtEnd()) return core::Variant::Null();
  const std::int64_t count = in.ReadInt();
  if (count < 0) throw EFrontBadMessage("Неверное число параметров");
  core::VariantArray params;
  // The count is the sender's word, so nothing is reserved from it: the array grows only with
  // values that were really read.
  for (std::int64_t i = 0; i < count; ++i) {
    std::string name = in.ReadString();
    core::Variant value = in.ReadValue();
    const std::int64_t type = in.ReadInt();
    params.push_back(core::Variant(core::VariantArray{core::Variant(std::move(name)), value, core::Variant(type)}));
  }
  return core::Variant(std::move(params));
}

// The procedure parameter list: absent, or a count and [direction, type, value] each.
core::Variant ReadProcParams(TFrontReader& in) {
  // Works as `ReadSqlParams` does, but each triple starts with two integers and ends with the
  // value; the two layouts are not interchangeable.
  if (in.AtEnd()) return core::Variant::Null();
  const std::int64_t count = in.ReadInt();
  if (count < 0) throw EFrontBadMessage("Неверное число параметров");
  core::VariantArray params;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t direction = in.ReadInt();
    const std::int64_t type = in.ReadInt();
    core::Variant value = in.ReadValue();
    params.push_back(core::Variant(core::VariantArray{core::Variant(direction), core::Variant(type), value}));
  }
  return core::Variant(std::move(params));
}

// Rows: nothing when there are none, else the values per row and the rows' values.
void WriteRows(const core::Variant& rows, TFrontWriter& out) {
  if (rows.Type() != core::VarType::Array || rows.AsArray().empty()) return;
  const core::VariantArray& all = rows.AsArray();
  // The width is written once, from the first row, so every row must have as many values. Rows [1,
  // "a"] and [2, "b"] go out as 2, 1, "a", 2, "b".
  out.Int(static_cast<std::int64_t>(all.front().AsArray().size()));
  for (const core::Variant& row : all)
    for (const core::Variant& value : row.AsArray()) out.Value(value);
}

// Out values: nothing when there are none, else the count and the values.
void WriteOutValues(const core::VariantArray& values, std::size_t count, TFrontWriter& out) {
  // The count is passed apart from the array because "ExecuteCommand" keeps its last element out
  // of the list.
  if (count == 0) return;
  out.Int(static_cast<std::int64_t>(count));
  for (std::size_t i = 0; i < count; ++i) out.Value(values[i]);
}

void WriteCursorDescription(const core::Variant& description, TFrontWriter& out) {
  // Positional: element 0 is the cursor id and element 1 the columns. `at` raises on a shorter
  // array, which `Run` turns into an "Error" reply.
  const core::VariantArray& d = description.AsArray();
  out.String(d.at(0).AsString());
  const core::VariantArray& columns = d.at(1).AsArray();
  out.Int(static_cast<std::int64_t>(columns.size()));
  for (const core::Variant& column : columns) {
    const core::VariantArray& c = column.AsArray();
    // Eight fields per column, in the fixed order string, string, integer, string, three integers,
    // bool. Clients decode by position, so the order and the kinds must stay.
    out.String(c.at(0).AsString()).String(c.at(1).AsString()).Int(c.at(2).AsInt64()).String(c.at(3).AsString());
    out.Int(c.at(4).AsInt64()).Int(c.at(5).AsInt64()).Int(c.at(6).AsInt64()).Bool(c.at(7).AsBool());
  }
}

bool AsksForGzip(const std::string& options) {
  try {
    const nlohmann::json j = nlohmann::json::parse(options);
    // Only the JSON string "true" counts. A JSON boolean true makes `value` raise a type error,
    // which the handler below turns into false, as it does for text that is not JSON.
    return j.is_object() && j.value("websocket.gzip_compression", "") == "true";
  } catch (const std::exception&) {
    return false;
  }
}

// A log line never holds a whole session id (the server's texts may name it).
std::string MaskedForLog(std::string text, const std::string& sessionId) {
  // Also keeps an empty id out of the loop below: it would match at every position and the text
  // would grow without end.
  if (sessionId.size() <= 8) return text;
  const std::string shown = SessionIdForLog(sessionId);
  // The search resumes after the inserted text, so the replacement itself is never scanned again
  // and the loop ends.
  for (std::size_t at = text.find(sessionId); at != std::string::npos; at = text.find(sessionId, at + shown.size()))
    text.replace(at, sessionId.size(), shown);
  return text;
}

std::string RefusedText(const std::string& name) {
  return "java.lang.SecurityException: Команда " + name + " недоступна на этом соединении";
}

std::string ReplyTooBigText(std::size_t cap) {
  return ServiceErrorText("Ответ превышает допустимый размер (" + std::to_string(cap) +
                          " байт), курсор закрыт");
}

}  // namespace

TFrontCommands::TFrontCommands(TAppServer& server, std::size_t maxInflated, TFrontLog log,
                               std::function<void(const std::string&)> changeLogLevel, std::size_t preAuthInflated,
                               std::size_t maxReply)
    : server_(server),
      maxInflated_(maxInflated),
      preAuthInflated_(preAuthInflated),
      maxReply_(maxReply),
      log_(std::move(log)),
      changeLogLevel_(std::move(changeLogLevel)) {}

bool TFrontCommands::Replies(std::string_view name) {
  auto found = Commands().find(name);
  // The default for an unknown name is the opposite of the one in `CarriesSession` and
  // `AllowedBeforeAuth`, where an unknown name gives false.
  return found == Commands().end() || found->second.Replies;  // an unknown command gets its "Error"
}

bool TFrontCommands::CarriesSession(std::string_view name) {
  auto found = Commands().find(name);
  return found != Commands().end() && found->second.Access == TAccess::Session;
}

bool TFrontCommands::AllowedBeforeAuth(std::string_view name) {
  auto found = Commands().find(name);
  // Session commands pass here because the id they carry is looked up later in `Run`; the report
  // commands do not, being listed as Authenticated.
  return found != Commands().end() && (found->second.Access == TAccess::Open || found->second.Access == TAccess::Session);
}

std::string TFrontCommands::FailedReply(const std::string& name, std::int64_t counter, bool compressed,
                                        const std::string& sessionId, std::exception_ptr error) {
  auto log = [&](int level, const std::string& text) {
    if (log_) log_(level, text);
  };
  std::string text;
  // Rethrowing lets one place sort the errors for both `Run` and `AnswerFetch`. The narrower types
  // must stay before `std::exception`, or their own texts and log levels would be lost.
  try {
    std::rethrow_exception(error);
  } catch (const EJavaSideError& e) {
    log(kLogWarning, MaskedForLog(name + ": " + e.what(), sessionId));
    // Sent as it stands, while the other two branches wrap their text with `ServiceErrorText`.
    text = e.what();
  } catch (const EFrontBadMessage& e) {
    log(kLogWarning, name + ": " + e.what());
    text = ServiceErrorText(std::string("Неверное сообщение: ") + e.what());
  } catch (const std::exception& e) {
    log(kLogError, MaskedForLog(name + ": " + e.what(), sessionId));
    text = ServiceErrorText(e.what());
  }
  return TFrontWriter().String("Error").Int(counter).String(text).Finish(compressed);
}

std::optional<std::string> TFrontCommands::AnswerFetch(const TCursorFetch& fetch, std::int64_t counter,
                                                       bool compressed, TCursorReadAhead* readAhead, bool resumed,
                                                       std::function<void()>& afterWritten) {
  // Everything is caught here because a resumed fetch runs from the read-ahead's callback, outside
  // the `try` in `Run`.
  try {
    TFrontWriter out;
    out.String("FetchCursor").Int(counter);
    TCursorReadAhead::TTake take;
    if (readAhead) {
      // The callback runs this method again with `resumed` true and sends the reply itself. It
      // copies the fetch, counter and prefix choice, since the first call has returned by then,
      // but holds `this` and `readAhead` as plain pointers, so both must outlive the wait.
      take = readAhead->Take(fetch, out, resumed, [this, fetch, counter, compressed, readAhead] {
        std::function<void()> then;
        if (std::optional<std::string> reply = AnswerFetch(fetch, counter, compressed, readAhead, true, then))
          readAhead->Send(std::move(*reply), std::move(then));
      });
      // The partly written `out` is dropped; the resumed call starts a new one with the same name
      // and counter.
      if (take.Kind == TCursorReadAhead::TTakeKind::Waiting) return std::nullopt;
    }
    if (take.Kind == TCursorReadAhead::TTakeKind::NotHeld || take.ReadRest) {
      // Each row goes into the reply as the engine reads it: no batch of row values is held.
      const std::int64_t rest = fetch.Count > 0 ? fetch.Count - static_cast<std::int64_t>(take.Rows) : fetch.Count;
      // The row width stands once, before the first row. When rows were taken ahead it is already
      // in `out`, so it must not be written again.
      bool first = take.Rows == 0;
      // A cancel that came before the engine registered the fetch: kept by the read-ahead
      // or taken in by it on the way here.
      const std::function<bool()> cancelledBefore = [&] {
        return take.Cancelled || (readAhead && readAhead->TakeCancel(fetch.SessionId, fetch.RequestId));
      };
      const std::size_t got = server_.FetchCursorRows(
          MakeCallArgs(fetch.SessionId, fetch.RequestId, {fetch.CursorId, rest}),
          [&](const core::VariantArray& row) {
            if (first) out.Int(static_cast<std::int64_t>(row.size()));
            first = false;
            for (const core::Variant& value : row) out.Value(value);
            // Raised within the fetch, which closes the cursor.
            if (out.Body().size() > maxReply_) RaiseJava(ReplyTooBigText(maxReply_));
          },
          cancelledBefore);
      // A full batch suggests that more rows follow. With 60 asked for, 60 read allows reading
      // ahead, while 59 means the cursor ran out.
      take.MayReadAhead = fetch.Count > 0 && static_cast<std::int64_t>(got) == rest;
    }
    // The batch is reserved now, but its reading is left to `afterWritten`, which runs once this
    // reply is on the socket. If `Reserve` gives nothing, no reading ahead follows.
    if (readAhead && take.MayReadAhead)
      if (std::optional<std::uint64_t> reservation = readAhead->Reserve(fetch))
        afterWritten = [readAhead, r = *reservation] { readAhead->Read(r); };
    return out.Finish(compressed);
  } catch (...) {
    return FailedReply("FetchCursor", counter, compressed, fetch.SessionId, std::current_exception());
  }
}

bool TFrontCommands::AnswersFromReadAhead(std::string_view message, TCursorReadAhead& readAhead) {
  // A gzip message is turned down without being inflated, so this check stays cheap for its
  // caller.
  if (!message.starts_with("mpc")) return false;
  try {
    TFrontReader in(message.substr(3));
    if (in.ReadString() != "FetchCursor") return false;
    in.ReadInt();  // the counter
    TCursorFetch fetch;
    // The fields are read in the order `Run` reads them for "FetchCursor"; a change to one must be
    // made in both.
    fetch.SessionId = in.ReadString();
    fetch.RequestId = in.ReadString();
    fetch.CursorId = in.ReadString();
    fetch.Count = in.ReadInt();
    return readAhead.HoldsWhole(fetch);
  } catch (const EFrontBadMessage&) {
    return false;  // the pool's run answers it
  }
}

TCommandOutcome TFrontCommands::Run(std::string_view message, TConnectionAccess& access,
                                    TCursorReadAhead* readAhead) {
  TCommandOutcome outcome;
  // The cap is chosen before the message is read, so the "Auth" message itself still falls under
  // the smaller one, by default 16 << 10 = 16384 bytes.
  std::optional<TFrontBody> body = OpenFrontBody(message, access.Authenticated() ? maxInflated_ : preAuthInflated_);
  if (!body) {
    outcome.Ignored = true;
    return outcome;
  }
  // The reader only views `body->Bytes`, so `body` must live as long as `in`.
  TFrontReader in(body->Bytes);
  // Name and counter are read outside the `try` below: without them no reply can be addressed, so
  // the error goes to the caller.
  const std::string name = in.ReadString();
  const std::int64_t counter = in.ReadInt();
  const bool compressed = body->Compressed;
  auto fail = [&](const std::string& text) {
    outcome.Reply = TFrontWriter().String("Error").Int(counter).String(text).Finish(compressed);
  };
  auto log = [&](int level, const std::string& text) {
    if (log_) log_(level, text);
  };

  auto found = Commands().find(name);
  if (found == Commands().end()) {
    log(kLogWarning, "Неизвестная команда " + name);
    fail("java.lang.IllegalArgumentException: Unknown function called: " + name);
    return outcome;
  }
  const TCommandRule& rule = found->second;

  // Declared outside the `try` because the handler needs it to mask the id in the log.
  std::string sessionId;
  try {
    // ---- fields ----
    std::string requestId;
    core::VariantArray args;  // the server function's own arguments
    std::string function;
    std::string login, options, levelText;
    // Session commands share their leading fields: the session id, then a request id except for
    // the three commands named below. The fields are read before access is checked, so a malformed
    // message is reported as such even when access would be refused.
    switch (rule.Access) {
      case TAccess::Session:
        sessionId = in.ReadString();
        if (name != "CloseSession" && name != "CloseCursor" && name != "CheckClientUpdates")
          requestId = in.ReadString();
        break;
      default: break;
    }
    if (name == "Auth") {
      login = in.ReadString();
      std::string password = in.ReadString();
      std::string schema = in.ReadString();
      if (!in.AtEnd()) options = in.ReadString();
      function = "auth-with-options";
      args = {login, std::move(password), std::move(schema), options};
    } else if (name == "OpenCursor") {
      std::string sql = in.ReadString();
      const std::int64_t limit = in.ReadInt();
      core::Variant params = ReadSqlParams(in);
      function = "execute-sql-with-params";
      // An absent list is passed as an empty array here, whereas "ExecuteCommand" passes the Null
      // on.
      args = {std::move(sql), limit, params.IsNull() ? core::Variant(core::VariantArray{}) : params};
    } else if (name == "FetchCursor") {
      std::string cursorId = in.ReadString();
      function = "cursor-fetch";
      // Elements of a braced list are evaluated from left to right, so reads placed inside one,
      // here and below, keep the order of the message.
      args = {std::move(cursorId), in.ReadInt()};
    } else if (name == "ExecuteCommand") {
      std::string sql = in.ReadString();
      function = "execute-command";
      args = {std::move(sql), ReadSqlParams(in), core::Variant::Null()};
    } else if (name == "CallProcedure") {
      std::string text = in.ReadString();
      function = "call-procedure";
      args = {std::move(text), ReadProcParams(in)};
    } else if (name == "CloseCursor") {
      function = "cursor-close";
      args = {in.ReadString()};
    } else if (name == "CloseSession") {
      function = "close";
    } else if (name == "CancelQuery") {
      function = "cancel-request";
      // The request id names the request to cancel and also goes into the call's common arguments.
      args = {requestId};
    } else if (name == "CheckClientUpdates") {
      std::string first = in.ReadString();
      function = "check-client-updates";
      args = {std::move(first), in.ReadString()};
    } else if (name == "GetVersions") {
      function = "get-versions";
    } else if (name == "GetServerTime") {
      function = "get-server-time";
    } else if (name == "ConvertToSql") {
      function = "convert-to-sql";
      args = {in.ReadString()};
    } else if (name == "ChangeLogLevel") {
      levelText = in.ReadString();
    } else if (name == "NotifyShutdown") {
      std::string text = in.ReadString();
      const std::string start = in.ReadString();
      std::string identity1 = in.ReadString(), identity2 = in.ReadString();
      // The start travels as the sender's wall-clock time; the server keeps UTC.
      core::Variant time = start.empty() ? core::Variant::Null()
                                         : core::Variant::FromDateTime(core::LocalToUtc(ParseDateTimeText(start)));
      function = "notify-shutdown";
      args = {std::move(text), time, std::move(identity1), std::move(identity2)};
    } else if (name == "UnlockClients") {
      function = "unlock-clients";
    } else if (name == "GetClientsCount") {
      function = "get-client-count";
    } else if (name == "GetJobsCount") {
      function = "get-job-count";
    }

    // ---- access ----
    bool allowed = true;
    if (rule.Access == TAccess::Session) {
      // The order matters: `SessionSeen` marks the connection as authenticated, so it may run only
      // once the server knows the session. An unknown id is not refused here; the command goes on
      // and the call itself decides.
      if (server_.FindSessionInfo(sessionId) && access.SessionSeen(sessionId)) server_.LinkSession(sessionId);
    } else if (rule.Access == TAccess::Authenticated) {
      allowed = access.Authenticated();
    } else if (rule.Access == TAccess::Management) {
      allowed = false;
      // One live session of level 0 among those seen on this connection is enough. The level is
      // asked of the server each time, so a session it no longer knows gives no access.
      for (const std::string& id : access.Sessions()) {
        std::optional<TSessionInfo> info = server_.FindSessionInfo(id);
        if (info && info->Level == 0) allowed = true;
      }
    }
    if (!allowed) {
      log(kLogWarning, "Команда " + name + " отклонена: нет доступа");
      if (rule.Replies) fail(RefusedText(name));
      return outcome;
    }

    log(kLogDebug, name + (compressed ? " mpg" : " mpc") + (requestId.empty() ? "" : " [" + requestId + "]"));
    // Their fields are still unread at this point: `in` stands right after the counter and
    // `RunReportCommand` takes over from there. This must stay after the access check.
    if (IsReportCommand(name)) {
      RunReportCommand(server_, name, counter, compressed, in, access, outcome);
      return outcome;
    }

    // ---- the call ----
    if (name == "ChangeLogLevel") {
      if (changeLogLevel_) changeLogLevel_(levelText);
      return outcome;
    }
    if (name == "GetSchedulerState") {
      // No scheduler runs here: the reply carries no state.
      if (!server_.FindSessionInfo(sessionId)) RaiseJava(ConnectionClosedText(sessionId));
      // Name and counter only, so the client's wait for this counter ends.
      outcome.Reply = TFrontWriter().String(name).Int(counter).Finish(compressed);
      return outcome;
    }
    TFrontWriter out;
    out.String(name).Int(counter);
    core::Variant result;
    if (name == "FetchCursor") {
      const TCursorFetch fetch{sessionId, requestId, args[0].AsString(), args[1].AsInt64()};
      // Stays empty when the fetch waits for its batch; the reply then goes out through
      // `readAhead`.
      outcome.Reply = AnswerFetch(fetch, counter, compressed, readAhead, false, outcome.AfterWritten);
      return outcome;
    }
    // The read-ahead hears of a close or a cancel before the engine does, so it can deal with its
    // own rows and waiting fetches first.
    if (readAhead) {
      if (name == "CloseCursor")
        readAhead->CursorClosed(sessionId, args[0].AsString());
      else if (name == "CloseSession")
        readAhead->SessionClosed(sessionId);
      else if (name == "CancelQuery")
        readAhead->CancelWaiting(sessionId, requestId);  // before the engine's cancel: see cancelledBefore
    }
    result = server_.ProcessRequest(function, MakeCallArgs(sessionId, requestId, args));

    // ---- the reply ----
    if (name == "Auth") {
      const std::string id = result.AsString();
      // Recorded before the reply is made, so by the time the client learns its session id the
      // connection already counts as authenticated.
      if (access.SessionAuthenticated(id)) server_.LinkSession(id);
      access.SetGzipPushes(AsksForGzip(options));
      outcome.AnnounceHere = server_.CurrentAnnouncement().Active;
      out.String(id);
      log(kLogInfo, "Вход " + login + ", сеанс " + SessionIdForLog(id));
    } else if (name == "OpenCursor") {
      const core::VariantArray& r = result.AsArray();
      WriteCursorDescription(r.at(0), out);
      WriteRows(r.at(1), out);
      // The first rows come together with the cursor, so the size is checked only after they are
      // written. The cursor is then closed by hand, since the client gets an error and never
      // learns its id; an empty id means there is nothing to close.
      if (out.Body().size() > maxReply_) {
        const std::string cursorId = r.at(0).AsArray().at(0).AsString();
        if (!cursorId.empty())
          server_.ProcessRequest("cursor-close", MakeCallArgs(sessionId, "", {core::Variant(cursorId)}));
        RaiseJava(ReplyTooBigText(maxReply_));
      }
    } else if (name == "ExecuteCommand") {
      const core::VariantArray& r = result.AsArray();
      // The last element goes first and the others follow as out values: a result of [7, 42, 3] is
      // written as 3, then the count 2, then 7 and 42. An empty result is written as a single 0.
      out.Int(r.empty() ? 0 : r.back().AsInt64());
      WriteOutValues(r, r.empty() ? 0 : r.size() - 1, out);
    } else if (name == "CallProcedure") {
      const core::VariantArray empty;
      // A result that is not an array means no out values, and the reply then holds only name and
      // counter.
      const core::VariantArray& r = result.Type() == core::VarType::Array ? result.AsArray() : empty;
      WriteOutValues(r, r.size(), out);
    } else if (name == "CheckClientUpdates") {
      const core::VariantArray& r = result.AsArray();
      out.Bool(r.at(0).AsBool()).Bool(r.at(1).AsBool());
      // Elements 2, 3 and 4 are strings and follow the two bools.
      for (int i = 2; i < 5; ++i) out.String(r.at(i).AsString());
    } else if (name == "GetVersions") {
      out.String(result.AsArray().at(0).AsString()).String(result.AsArray().at(1).AsString());
    } else if (name == "GetServerTime") {
      out.Int(result.AsArray().at(0).AsInt64()).Double(result.AsArray().at(1).AsDouble());
    } else if (name == "ConvertToSql") {
      out.String(result.AsString());
    } else if (name == "GetClientsCount" || name == "GetJobsCount") {
      out.Int(result.AsInt64());
    } else if (name == "CloseSession") {
      // Reached only when the close succeeded; after a failed one the connection keeps the
      // session.
      access.SessionClosed(sessionId);
    } else if (name == "NotifyShutdown") {
      outcome.AnnouncementChanged = true;
    }
    if (rule.Replies) outcome.Reply = out.Finish(compressed);
  } catch (const std::exception&) {
    // Called even for commands without a reply, because it also writes the log line; the text is
    // then dropped.
    std::string reply = FailedReply(name, counter, compressed, sessionId, std::current_exception());
    if (rule.Replies) outcome.Reply = std::move(reply);
  }
  return outcome;
}

std::string ShutdownPush(const TAnnouncement& announcement, bool compressed) {
  // A push has no counter after its name, unlike a reply, as no request waits for it.
  return TFrontWriter()
      .String("NotifyShutdown")
      .String(announcement.Message)
      .String(core::FormatStorageDateTime(announcement.StartUtc))
      .Finish(compressed);
}

std::string NotifyPush(const std::string& name, const core::VariantArray& values, bool compressed) {
  TFrontWriter out;
  out.String(name);
  // Values are written without a count, so the receiver has to know how many belong to the name.
  // An array or object among them fails in `Value`.
  for (const core::Variant& v : values) out.Value(v);
  return out.Finish(compressed);
}

}  // namespace appserver::wsfront
