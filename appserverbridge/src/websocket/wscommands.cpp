// The operations: build the command, send it through the container, wait for and decode
// the reply, log, and map failures.
#include "appserverbridge/wscommands.h"

#include "appserver/procedures.h"
#include "core/exceptions.h"
#include "servercalls/functionutils.h"
#include "servercalls/javaerrors.h"
#include "servercalls/valuetext.h"
#include "websocket/wslogtext.h"
#include "websocket/wsreplies.h"

namespace apsbridge {

using appserver::SessionIdForLog;
using websocket::ParamsEmpty;

namespace {

// Put between the statement and its parameters in the text that goes with a failure.
const char* const kParamsHeader = "\r\nПараметры:\r\n";
const char* const kParamsSeparator = ",\r\n";

std::string Text(const core::Variant& value) { return VariantToStr(value, false); }

// Maps a failure of a session, cursor, command or procedure operation the way the Java
// path does.
[[noreturn]] void Translate(const std::exception& e, const std::string& requestId, const std::string& sessionId,
                            const std::string& caption, const std::string& statement) {
  // Must run inside a catch handler: when no replacement is produced, the bare throw below
  // rethrows the exception being handled, with its original type intact.
  std::unique_ptr<mwhost::EServerDBException> replacement;
  if (TryTranslateJavaException(e, requestId, sessionId, caption, statement, true, replacement) && replacement)
    replacement->Raise();
  throw;
}

// Runs f and passes a std::exception from it to Translate; anything thrown that is not a
// std::exception goes through unchanged. The caption and statement are built by the caller before
// f starts, so their cost, including the formatting of parameters, is paid on success too. No
// return is needed after the catch because Translate never returns.
template <typename F>
auto Guarded(const std::string& requestId, const std::string& sessionId, const std::string& caption,
             const std::string& statement, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    Translate(e, requestId, sessionId, caption, statement);
  }
}

// Sends and waits; on a read time-out first cancels the request on the server.
std::unique_ptr<core::TStream> SendWaited(TWebSocketContainer& c, TWebSocketCommandContext& ctx, std::int64_t counter,
                                          const std::string& sessionId, const std::string& requestId,
                                          const std::string& caption, const std::string& statement,
                                          const core::Variant& params, bool cancelOnTimeout) {
  // The command must already be written into ctx, and counter must be the number written with it,
  // as the callers here do.
  try {
    return c.SendAndWaitForResponse(ctx.GetReadyForSendStream(), counter, sessionId, requestId, caption, statement,
                                    params);
  } catch (const EJavaNetworkReadTimeoutException&) {
    // The cancel goes out through wsCancelQuery, which sends without waiting for a reply, so it
    // cannot come back here with a second time-out.
    if (cancelOnTimeout) {
      try {
        wsCancelQuery(c, sessionId, requestId);
      } catch (...) {  // the time-out is what the caller learns
      }
    }
    // The inner handler has ended by now, so this rethrows the read time-out, not a failure of the
    // cancel.
    throw;
  }
}

// A management command without fields that waits for its reply.
template <typename Decode>
auto ManagementRequest(TWebSocketContainer& c, const std::string& caption, void (*write)(std::int64_t, core::TStream&),
                       Decode decode) {
  // There is no Guarded here, so failures reach the caller untranslated. The session and request
  // ids are empty and a time-out sends no cancel, as there is no request id to name. The decoder
  // runs while the reply is still alive, so it must return values and not references into the
  // stream.
  auto ctx = c.BuildCommandContext(false);
  const std::int64_t counter = c.GetNextCounter();
  write(counter, ctx->GetOutputStream());
  auto reply = SendWaited(c, *ctx, counter, "", "", caption, "", core::Variant::Null(), false);
  return decode(*reply);
}

}  // namespace

// Opens a session and returns its id, which the session-bound operations below take as sessionId.
// The ids given to Guarded are empty because neither a session nor a request exists yet.
std::string ConnectToAppServer(TWebSocketContainer& c, const std::string& user, const std::string& password,
                               const std::string& schema) {
  const std::string caption = "Cоединение с сервером";
  return Guarded("", "", caption, "", [&] {
    auto ctx = c.BuildCommandContext(true);
    const std::int64_t counter = c.GetNextCounter();
    // The JSON object is put together by hand: the first part leaves the brace open, the
    // compression option brings its own leading comma, and the brace is closed last. With
    // compression on, the object has two members, both with string values; without it, just the
    // first.
    std::string options = R"({"json_convertor.add_quotes_for_column_alias":"false")";
    if (c.Compression()) options += R"(,"websocket.gzip_compression":"true")";
    options += "}";
    WriteAuth(counter, user, password, schema, options, ctx->GetOutputStream());
    if (c.IsLogging(5)) c.LogDebug("Auth. username = " + user + " schema = " + schema);
    auto reply = SendWaited(c, *ctx, counter, "", "", caption, "", core::Variant::Null(), false);
    std::string session = ReadStringFromStrm(*reply);
    if (c.IsLogging(5)) c.LogDebug("Auth end. session = " + SessionIdForLog(session));
    return session;
  });
}

// Starts a query and reads its first block of rows. The returned string is the cursor id for
// wsFetchCursor, or empty when there is nothing to continue from; description.CursorId holds the
// same value.
std::string wsOpenJavaDBQuery(TWebSocketContainer& c, const std::string& sessionId, const std::string& sql,
                              std::string requestId, int rowsLimit, const core::Variant& params, core::Variant& rows,
                              mwhost::TJavaDBCursorDescription& description) {
  // Must come first: the same id goes into the command, the log, the failure text and the cancel
  // after a time-out. The parameter is taken by value so that it can be filled in here.
  if (requestId.empty()) requestId = GetJavaRequestId();
  const std::string caption = "Выполнение и чтение результата запроса";
  // This text, without the parameters, goes to SendWaited, which gets them separately; for Guarded
  // they are appended as text.
  const std::string statement = "limit = " + std::to_string(rowsLimit) + " query = " + sql;
  return Guarded(
      requestId, sessionId, caption, statement + ParamsAsString(params, kParamsHeader, kParamsSeparator), [&] {
        auto ctx = c.BuildCommandContext(true);
        const std::int64_t counter = c.GetNextCounter();
        WriteOpenJavaDBQuery(counter, sessionId, sql, requestId, rowsLimit, params, ctx->GetOutputStream());
        if (c.IsLogging(5)) {
          c.LogDebug("Open cursor. [" + requestId + "] rows limit = " + std::to_string(rowsLimit) + " query = " + sql);
          if (!ParamsEmpty(params))
            c.LogDebug("Open cursor. [" + requestId + "] parameters: " + Text(websocket::ShownSqlParams(params)));
        }
        auto reply = SendWaited(c, *ctx, counter, sessionId, requestId, caption, statement, params, true);
        // The reply is read front to back: the description block comes before the rows, so these
        // two reads cannot be swapped.
        description = websocket::ReadCursorDescriptionBlock(*reply);
        const int count = websocket::ReadRowsBlock(*reply, rows);
        // The cursor id is kept only when a positive limit was filled exactly. With a limit of
        // 100, 100 rows keep it and 40 rows clear it; a limit of 0 clears it whatever the count. A
        // result of exactly 100 rows also keeps the id, so the next fetch may find no rows.
        if (!(rowsLimit > 0 && count == rowsLimit)) description.CursorId.clear();
        if (c.IsLogging(5)) {
          std::string line = "Open cursor end. [" + requestId + "]";
          if (!description.CursorId.empty()) line += " cursor id = " + description.CursorId;
          if (count > 0) line += " fetched " + std::to_string(count) + " rows";
          c.LogDebug(line);
        }
        return description.CursorId;
      });
}

// Reads a further block of rows from a cursor that wsOpenJavaDBQuery left open. The number of rows
// received goes just to the log, so the caller has to judge from rows itself whether the data has
// run out.
void wsFetchCursor(TWebSocketContainer& c, const std::string& sessionId, const std::string& cursorId,
                   std::string requestId, int rowCount, core::Variant& rows) {
  if (requestId.empty()) requestId = GetJavaRequestId();
  const std::string caption = "Получение данных";
  const std::string statement = "cursorId = " + cursorId + " rows = " + std::to_string(rowCount);
  Guarded(requestId, sessionId, caption, statement, [&] {
    auto ctx = c.BuildCommandContext(false);
    const std::int64_t counter = c.GetNextCounter();
    WriteFetchCursor(counter, sessionId, cursorId, requestId, rowCount, ctx->GetOutputStream());
    if (c.IsLogging(5)) c.LogDebug("Fetch cursor. [" + requestId + "] " + statement);
    // The last argument makes a read time-out cancel this request on the server, which needs the
    // request id filled in above.
    auto reply = SendWaited(c, *ctx, counter, sessionId, requestId, caption, statement, core::Variant::Null(), true);
    const int count = websocket::ReadRowsBlock(*reply, rows);
    if (c.IsLogging(5))
      c.LogDebug("Fetch cursor end. [" + requestId + "] cursorId = " + cursorId + " fetched " + std::to_string(count) +
                 " rows");
  });
}

// Runs a command and returns its out values, with the affected row count given back through
// rowsAffected.
core::VariantArray wsExecuteCommand(TWebSocketContainer& c, const std::string& sessionId, const std::string& sql,
                                    std::string requestId, const core::Variant& params, std::int64_t& rowsAffected) {
  if (requestId.empty()) requestId = GetJavaRequestId();
  const std::string caption = "Выполнение команды";
  return Guarded(requestId, sessionId, caption, sql + ParamsAsString(params, kParamsHeader, kParamsSeparator), [&] {
    auto ctx = c.BuildCommandContext(true);
    const std::int64_t counter = c.GetNextCounter();
    WriteExecuteCommand(counter, sessionId, sql, requestId, params, ctx->GetOutputStream());
    c.LogDebug("Execute command. [" + requestId + "] " + sql);
    // The parameter text is built only at level 6 and when there are parameters, so lower levels
    // do not pay for the formatting.
    if (c.IsLogging(6) && !ParamsEmpty(params))
      c.LogTrace("Execute command. [" + requestId + "] parameters: " + Text(websocket::ShownSqlParams(params)));
    auto reply = SendWaited(c, *ctx, counter, sessionId, requestId, caption, sql, params, true);
    // The count stands before the out values in the reply, so it must be read first. If reading
    // the out values then fails, rowsAffected has already been changed.
    rowsAffected = ReadInt64FromStrm(*reply);
    core::VariantArray out = websocket::ReadOutValuesBlock(*reply);
    if (c.IsLogging(5)) {
      std::string line = "Execute command end. [" + requestId + "]";
      if (rowsAffected != 0) line += " " + std::to_string(rowsAffected) + " affected rows";
      c.LogDebug(line);
      if (!out.empty()) c.LogDebug("Execute command end. [" + requestId + "] out parameters: " + Text(out));
    }
    return out;
  });
}

// Calls a stored procedure and returns its out values. Two forms of the parameters are in play:
// params goes into the command itself, while shown, made by ShownProcedureParams, goes to the log,
// the failure text and SendWaited. Keep them apart when changing this: sending shown would change
// the call, and logging params would bypass the hiding.
core::VariantArray wsCallProcedure(TWebSocketContainer& c, const std::string& sessionId,
                                   const std::string& procedureText, std::string requestId,
                                   const core::Variant& params) {
  if (requestId.empty()) requestId = GetJavaRequestId();
  const std::string caption = "Выполнение хранимой процедуры";
  // Decided once from the procedure's text and used below for the out values; the input parameters
  // get their display form from ShownProcedureParams.
  const bool secret = appserver::IsSecretName(procedureText);
  const core::Variant shown = websocket::ShownProcedureParams(procedureText, params);
  return Guarded(requestId, sessionId, caption, procedureText + ParamsAsString(shown, kParamsHeader, kParamsSeparator),
                 [&] {
                   auto ctx = c.BuildCommandContext(false);
                   const std::int64_t counter = c.GetNextCounter();
                   WriteCallProcedure(counter, sessionId, procedureText, requestId, params, ctx->GetOutputStream());
                   c.LogDebug("Call procedure. [" + requestId + "] " + procedureText);
                   // Parameters that are not an array, such as Null, give no trace lines. Each
                   // item gets its own line, numbered from 0.
                   if (c.IsLogging(6) && shown.Type() == core::VarType::Array) {
                     const core::VariantArray& items = shown.AsArray();
                     for (std::size_t i = 0; i < items.size(); ++i)
                       c.LogTrace("Call procedure parameters. [" + requestId + "] parameter " + std::to_string(i) +
                                  ": " + Text(items[i]));
                   }
                   auto reply = SendWaited(c, *ctx, counter, sessionId, requestId, caption, procedureText, shown, true);
                   core::VariantArray out = websocket::ReadOutValuesBlock(*reply);
                   c.LogDebug("Call procedure end. [" + requestId + "]");
                   // For a secret procedure each out value is replaced in the trace by the
                   // hidden-value text; the caller still receives the real values.
                   if (c.IsLogging(6))
                     for (std::size_t i = 0; i < out.size(); ++i)
                       c.LogTrace("Call procedure out parameters. [" + requestId + "] parameter " + std::to_string(i) +
                                  ": " + (secret ? std::string(appserver::kHiddenSecretValue) : Text(out[i])));
                   return out;
                 });
}

// Returns once the command is handed to SendStream, without waiting for a reply. Guarded therefore
// covers building and sending, and an error the server meets while closing the cursor is not
// reported from here.
void wsCloseCursor(TWebSocketContainer& c, const std::string& sessionId, const std::string& cursorId) {
  Guarded("", sessionId, "Закрытие таблицы", "cursor id = " + cursorId, [&] {
    auto ctx = c.BuildCommandContext(false);
    WriteCloseCursor(c.GetNextCounter(), sessionId, cursorId, ctx->GetOutputStream());
    c.LogDebug("Close cursor. cursor id = " + cursorId);
    c.SendStream(ctx->GetReadyForSendStream());
  });
}

void wsCloseSession(TWebSocketContainer& c, const std::string& sessionId) {
  // The log and the statement text use this form of the id, while the command carries the real
  // one.
  const std::string shown = SessionIdForLog(sessionId);
  Guarded("", sessionId, "Завершение сеанса работы", "session = " + shown, [&] {
    auto ctx = c.BuildCommandContext(false);
    WriteCloseSession(c.GetNextCounter(), sessionId, ctx->GetOutputStream());
    c.LogDebug("Close session. session = " + shown);
    c.SendStream(ctx->GetReadyForSendStream());
  });
}

// Asks the server to stop the request with this id and ends the local wait for it. It is called by
// SendWaited after a read time-out as well as directly, and does not wait for a reply.
void wsCancelQuery(TWebSocketContainer& c, const std::string& sessionId, const std::string& requestId) {
  Guarded("", sessionId, "Отмена выполнения запроса", "query = " + requestId, [&] {
    c.LogDebug("Cancel query. query = " + requestId);
    auto ctx = c.BuildCommandContext(false);
    WriteCancelQuery(c.GetNextCounter(), sessionId, requestId, ctx->GetOutputStream());
    // Done before the send, so a failing send cannot skip it. If building the command fails,
    // though, the wait is left as it was.
    c.CancelWaitResponse(requestId);
    c.SendStream(ctx->GetReadyForSendStream());
  });
}

// Sends without waiting and without Guarded, so a failure to send reaches the caller as it was
// thrown.
void wsChangeLogLevel(TWebSocketContainer& c, const std::string& level) {
  auto ctx = c.BuildCommandContext(false);
  WriteChangeLogLevel(c.GetNextCounter(), level, ctx->GetOutputStream());
  c.SendStream(ctx->GetReadyForSendStream());
}

core::VariantArray wsGetServerTime(TWebSocketContainer& c) {
  // The writer takes just the counter and the output stream, which is the shape ManagementRequest
  // requires; commands with further fields build their context themselves.
  return ManagementRequest(c, "Получение серверного времени", WriteGetServerTime, websocket::ReadServerTimeReply);
}

void wsNotifyShutdown(TWebSocketContainer& c, const core::VariantArray& args) {
  // Checked before anything is built, because the arguments are then taken by index: a string, a
  // date and time, and two more strings, in that order.
  core::Contract(args.size() == 4, "Неверное число аргументов");
  auto ctx = c.BuildCommandContext(false);
  WriteNotifyShutdown(c.GetNextCounter(), args[0].AsString(), args[1].AsDateTime(), args[2].AsString(),
                      args[3].AsString(), ctx->GetOutputStream());
  c.SendStream(ctx->GetReadyForSendStream());
}

void wsUnlockClients(TWebSocketContainer& c, const core::VariantArray&) {
  auto ctx = c.BuildCommandContext(false);
  WriteUnlockClients(c.GetNextCounter(), ctx->GetOutputStream());
  c.SendStream(ctx->GetReadyForSendStream());
}

int wsGetClientsCount(TWebSocketContainer& c, const core::VariantArray&) {
  // The reply is a single integer, which ReadIntFromStrm narrows to 32 bits; a value of another
  // type raises EWebSocketDataError.
  return ManagementRequest(c, "Получение кол-ва активных пользователей", WriteGetClientsCount,
                           [](core::TStream& in) { return ReadIntFromStrm(in); });
}

int wsGetJobsCount(TWebSocketContainer& c, const core::VariantArray&) {
  return ManagementRequest(c, "Получение кол-ва выполняющихся заданий", WriteGetJobsCount,
                           [](core::TStream& in) { return ReadIntFromStrm(in); });
}

// Carries a text argument, so it cannot go through ManagementRequest, but it follows the same
// steps: take a counter, write, wait, decode. The reply must be a MessagePack string.
std::string wsConvertToSql(TWebSocketContainer& c, const core::VariantArray& args) {
  core::Contract(args.size() == 1, "Неверное число аргументов");
  auto ctx = c.BuildCommandContext(true);
  const std::int64_t counter = c.GetNextCounter();
  WriteConvertToSql(counter, args[0].AsString(), ctx->GetOutputStream());
  auto reply = SendWaited(c, *ctx, counter, "", "", "Convert to sql", "", core::Variant::Null(), false);
  return ReadStringFromStrm(*reply);
}

core::VariantArray wsGetVersions(TWebSocketContainer& c, const core::VariantArray&) {
  return ManagementRequest(c, "Получение версии", WriteGetVersions, websocket::ReadVersionsReply);
}

int wsGetSchedulerState(TWebSocketContainer& c, const std::string& sessionId, std::string requestId,
                        const core::VariantArray&) {
  // An id is made even though a time-out sends no cancel here, since the command and the wait both
  // carry it.
  if (requestId.empty()) requestId = GetJavaRequestId();
  auto ctx = c.BuildCommandContext(false);
  const std::int64_t counter = c.GetNextCounter();
  WriteGetSchedulerState(counter, sessionId, requestId, ctx->GetOutputStream());
  auto reply = SendWaited(c, *ctx, counter, sessionId, requestId, "Получение состояния планировщика", "",
                          core::Variant::Null(), false);
  return websocket::ReadSchedulerStateReply(*reply);
}

// Needs a session but has no request id, so an empty one is passed to the wait and cancelling on a
// time-out is turned off. The two arguments must both be strings and are written in the order
// given.
core::VariantArray wsCheckClientUpdates(TWebSocketContainer& c, const std::string& sessionId,
                                        const core::VariantArray& args) {
  core::Contract(args.size() == 2, "Неверное число аргументов");
  auto ctx = c.BuildCommandContext(false);
  const std::int64_t counter = c.GetNextCounter();
  WriteCheckClientUpdates(counter, sessionId, args[0].AsString(), args[1].AsString(), ctx->GetOutputStream());
  auto reply =
      SendWaited(c, *ctx, counter, sessionId, "", "Проверка наличия обновлений", "", core::Variant::Null(), false);
  return websocket::ReadCheckClientUpdatesReply(*reply);
}

}  // namespace apsbridge
