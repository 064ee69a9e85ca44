/*
 * Offers the application server's operations as plain functions: session, queries, cursors,
 * transactions and maintenance. A wrapper packs its arguments into an array, names the server
 * function and a caption for error messages, and unpacks the Variant that comes back. Requests go
 * out through RequestJavaServer, reached by Call, by CallWithStatement, which adds the statement
 * and cancels after a read time-out, or directly for a cursor fetch. Failures are translated
 * there, so the wrappers need no handling of their own. The client carries the state between
 * calls: ConnectToJavaServer fills its session text, DisconnectJavaServer clears it, and the
 * request id marks the running request.
 */
#include "appserverbridge/javafunctions.h"

#include "appserverbridge/consts.h"
#include "servercalls/functionutils.h"
#include "service/exceptionlogoff.h"
#include "servercalls/javaerrors.h"
#include "servercalls/valuetext.h"
#include "core/log.h"
#include "ui/treeorigin.h"

namespace apsbridge {

namespace {

using core::Variant;
using core::VariantArray;
using mw::TkbmMWCustomSimpleClient;

// The options every login sends: column aliases are written without quotes.
const char* const kLoginOptions = "{\"json_convertor.add_quotes_for_column_alias\":\"false\"}";

// For requests without a statement: error reports get no SQL or parameters, and a read time-out is
// raised without a cancel request.
Variant Call(TkbmMWCustomSimpleClient& client, const std::string& func, const std::string& caption,
             const VariantArray& args = {}) {
  return RequestJavaServer(client, func, caption, args, Variant::Null(), false, {});
}

// params serves the error report alone; what the server receives must also stand in args. That is
// why the callers below pass their parameters twice.
Variant CallWithStatement(TkbmMWCustomSimpleClient& client, const std::string& func, const std::string& caption,
                          const VariantArray& args, const Variant& params, const std::string& statement) {
  return RequestJavaServer(client, func, caption, args, params, true, statement);
}

// An answer read as an array; Null (and Empty) give the empty array.
VariantArray AsArrayOrEmpty(const Variant& value) {
  if (value.IsEmptyOrNull()) return {};
  return value.AsArray();
}

// Index of the last element, so the count is one more: three elements give 2. An empty array and a
// value that is no array both give -1, hence a count of 0.
int HighBound(const Variant& value) {
  if (value.Type() != core::VarType::Array) return -1;
  return static_cast<int>(value.AsArray().size()) - 1;
}

// Reads a position the server may have left out: past the end it yields a shared Null instead of
// failing. The result is a reference, either into items or to that Null, so items must outlive its
// use.
const Variant& Element(const VariantArray& items, std::size_t index) {
  static const Variant kNull = Variant::Null();
  return index < items.size() ? items[index] : kNull;
}

}  // namespace

Variant RequestJavaServer(TkbmMWCustomSimpleClient& client, const std::string& funcName, const std::string& caption,
                          const VariantArray& args, const Variant& params, bool cancelOnReadTimeout,
                          const std::string& statementText) {
  // Declared first so that it lives through the catch blocks too, until the function returns or
  // raises.
  TExceptionLogOff logOff;
  // An id the caller has already set is kept; a new one is made only when there is none. The local
  // copy below is needed because the cancel branch changes the client's value before it passes the
  // old id on.
  if (client.RequestIdValue().IsEmpty()) client.SetRequestIdValue(Variant(GetJavaRequestId()));
  const std::string requestId = client.RequestIdValue().AsString();
  // A pooled client keeps its attributes from one call to the next: each call says anew
  // whether the server's rules make it.
  if (ui::CurrentTreeOrigin() == ui::TTreeOrigin::ServerRules)
    client.RequestAttributes().Set(kAttrServerRules, Variant(true));
  else
    client.RequestAttributes().Remove(kAttrServerRules);
  try {
    return client.Request(kJavaServiceName, kJavaServiceVersion, funcName, args);
  } catch (const mwhost::EServerDBException&) {
    // Already one of the bridge's exceptions, so it passes with its class, code and message
    // untouched and triggers no cancel.
    throw;
  } catch (const std::exception& e) {
    // A service that does not know the function refuses it before any server work; the
    // caller gets that refusal as it is, not a server error naming the function.
    const auto* coded = dynamic_cast<const mw::EkbmMWException*>(&e);
    if (coded && coded->ErrorCode() == mw::kMWErrUnknownFunction) throw;
    // The parameters are appended to the statement text, which travels in the exception, and do
    // not become part of the arguments for the message. The caption serves as the operation name
    // in the general message.
    std::unique_ptr<mwhost::EServerDBException> replacement =
        TryTranslateJavaException(e, requestId, client.SessionText(), caption,
                                  statementText + ParamsAsString(params, "\r\nПараметры:\r\n", ",\r\n"));
    // A read time-out means that the answer did not come in time, while the server may still be
    // working on the query. A failure to connect has another class and leaves nothing to cancel
    // here.
    if (cancelOnReadTimeout && dynamic_cast<EJavaNetworkReadTimeoutException*>(replacement.get())) {
      // The cancel call runs through this same function on the same client, so the timed-out
      // request's id is taken off the client first and travels as an argument instead.
      client.SetRequestIdValue(Variant(std::string()));
      try {
        // This goes through Call, which switches cancelOnReadTimeout off; a time-out of the cancel
        // itself therefore cannot start another one.
        CancelJavaDBQuery(client, requestId);
      } catch (const std::exception& cancelFailure) {
        // A failed cancel is logged and dropped, so that the caller still gets the original
        // time-out.
        core::LogException(cancelFailure);
      }
      // Back to Empty, so that the next request on this client makes a fresh id at the top of this
      // function.
      client.SetRequestIdValue(Variant());
    }
    // Raise throws a copy of the object's own class, so callers can catch the specific type
    // although the pointer is to the base; replacement itself is freed on the way out.
    replacement->Raise();
  }
  return {};  // not reached: every failure above raises
}

TJavaServiceVersions GetJavaServiceVersions(TkbmMWCustomSimpleClient& client) {
  const Variant result = Call(client, "get-versions", "Получение версии");
  TJavaServiceVersions versions;
  // With no answer both versions keep their default values.
  if (result.IsEmptyOrNull()) return versions;
  const VariantArray& items = result.AsArray();
  versions.FirstVersion = Element(items, 0).AsString();
  versions.ServerVersion = Element(items, 1).AsString();
  return versions;
}

void ConnectToJavaServer(TkbmMWCustomSimpleClient& client, const std::string& login, const std::string& password,
                         const std::string& schema) {
  // The caption's first letter is a Latin C, as the users know the message.
  const Variant result = Call(client, "auth-with-options", "Cоединение с сервером",
                              {Variant(ConvStrToAppServer(login)), Variant(ConvStrToAppServer(password)),
                               Variant(schema), Variant(kLoginOptions)});
  // Without an answer the client's session text stays as it was.
  if (result.IsEmptyOrNull()) return;
  // The session text is either the first element of an array or the whole answer; further elements
  // of the array are not read.
  if (result.Type() == core::VarType::Array)
    client.SetSessionText(Element(result.AsArray(), 0).AsString());
  else
    client.SetSessionText(result.AsString());
}

void DisconnectJavaServer(TkbmMWCustomSimpleClient& client) {
  Call(client, "close", "Завершение сеанса работы", {Variant(client.SessionText())});
  // Reached only when the close request succeeded; if it raises, the client keeps its session
  // text.
  client.SetSessionText({});
}

std::string ExecuteJavaDBQuery(TkbmMWCustomSimpleClient& client, const std::string& sql, const Variant& params) {
  // The SQL goes out twice: converted as an argument for the server, and as given for the error
  // report.
  return CallWithStatement(client, "execute-query", "Выполнение запроса", {Variant(ConvStrToAppServer(sql)), params},
                           params, sql)
      .AsString();
}

VariantArray ExecuteJavaDBCommand(TkbmMWCustomSimpleClient& client, const std::string& sql, const Variant& params,
                                  const Variant& outParams, int& rowsAffected) {
  // Set before the request, so the caller reads 0 when the request raises or the answer is empty.
  rowsAffected = 0;
  VariantArray values =
      AsArrayOrEmpty(CallWithStatement(client, "execute-command", "Выполнение команды",
                                       {Variant(ConvStrToAppServer(sql)), params, outParams}, params, sql));
  if (!values.empty() && (outParams.IsNull() || HighBound(outParams) < static_cast<int>(values.size())))
    rowsAffected = values.back().AsInt();
  // The answer goes back whole, including the last element from which the row count is read.
  return values;
}

VariantArray ExecuteJavaDBCommand(TkbmMWCustomSimpleClient& client, const std::string& sql, const Variant& params,
                                  const Variant& outParams) {
  int rowsAffected = 0;
  return ExecuteJavaDBCommand(client, sql, params, outParams, rowsAffected);
}

VariantArray ExecuteJavaPlSqlBlock(TkbmMWCustomSimpleClient& client, const std::string& text, const Variant& params,
                                   const Variant& outParams) {
  return AsArrayOrEmpty(CallWithStatement(client, "execute-plsql", "Выполнение блока PL/SQL",
                                          {Variant(ConvStrToAppServer(text)), params, outParams}, params, text));
}

VariantArray ExecuteJavaCallProcedure(TkbmMWCustomSimpleClient& client, const std::string& text,
                                      const Variant& params) {
  return AsArrayOrEmpty(CallWithStatement(client, "call-procedure", "Выполнение хранимой процедуры",
                                          {Variant(ConvStrToAppServer(text)), params}, params, text));
}

std::string OpenJavaDBQuery(TkbmMWCustomSimpleClient& client, const std::string& sql, int rowsLimit,
                            const Variant& params, Variant& rows, mwhost::TJavaDBCursorDescription& description) {
  const Variant result = CallWithStatement(client, "execute-sql-with-params", "Выполнение и чтение результата запроса",
                                           {Variant(ConvStrToAppServer(sql)), Variant(rowsLimit), params}, params, sql);
  const VariantArray items = AsArrayOrEmpty(result);
  // The answer holds the cursor description first and the rows second. A missing description gives
  // a default one with no columns.
  description = ReadCursorDescription(Element(items, 0));
  if (!Element(items, 1).IsNull()) rows = Element(items, 1);
  // A full portion means that more rows may follow, so the cursor id is returned for further
  // fetches. With a limit of 100, 100 rows have HighBound 99 and return the id, while 99 rows
  // return an empty string. Without a positive limit the result is also empty.
  if (rowsLimit > 0 && !rows.IsEmptyOrNull() && HighBound(rows) + 1 >= rowsLimit) return description.CursorId;
  return {};
}

bool FetchJavaDBCursor(TkbmMWCustomSimpleClient& client, const std::string& cursorId, int count, Variant& rows) {
  // Called directly because neither helper fits: a fetch has no statement to report, yet should be
  // cancelled on the server after a read time-out.
  rows = RequestJavaServer(client, "cursor-fetch", "Получение данных", {Variant(cursorId), Variant(count)},
                           Variant::Null(), true, {});
  // A Null answer gives false; an array without rows still gives true.
  return !rows.IsNull();
}

mwhost::TJavaDBCursorDescription GetCursorDescription(TkbmMWCustomSimpleClient& client, const std::string& cursorId) {
  return ReadCursorDescription(Call(client, "cursor-description", "Получение описания данных", {Variant(cursorId)}));
}

void CloseJavaDBCursor(TkbmMWCustomSimpleClient& client, const std::string& cursorId) {
  Call(client, "cursor-close", "Закрытие таблицы", {Variant(cursorId)});
}

void JavaDBCommit(TkbmMWCustomSimpleClient& client) { Call(client, "commit", "Завершение транзакции"); }

void JavaDBRollback(TkbmMWCustomSimpleClient& client) { Call(client, "rollback", "Откат транзакции"); }

// requestId names the request to stop, not this call. RequestJavaServer uses this function after a
// read time-out, so it must stay on Call: with cancelling switched on, repeated time-outs would
// nest cancel requests.
void CancelJavaDBQuery(TkbmMWCustomSimpleClient& client, const std::string& requestId) {
  Call(client, "cancel-request", "Отмена выполнения запроса", {Variant(requestId)});
}

void PingJavaServer(TkbmMWCustomSimpleClient& client, mwhost::TDBServiceShutdownStatus& status) {
  // The status is replaced as a whole once the answer has been read; if the request raises, the
  // caller's old status remains.
  status = ReadShutdownStatus(Call(client, "ping", "Подтверждение активности клиентского приложения"));
}

void CheckJavaServerShutdown(TkbmMWCustomSimpleClient& client, mwhost::TDBServiceShutdownStatus& status) {
  status = ReadShutdownStatus(Call(client, "check-shutdown", "Проверка начала регламентных работ"));
}

void CheckClientUpdates(TkbmMWCustomSimpleClient& client, const std::string& versionText, const std::string& login,
                        mwhost::TCheckClientUpdatesResults& results) {
  const VariantArray items =
      AsArrayOrEmpty(Call(client, "check-client-updates", "Проверка наличия обновлений",
                          {Variant(ConvStrToAppServer(versionText)), Variant(ConvStrToAppServer(login))}));
  // A flag that is Null or left out counts as false, so an empty answer reports no updates.
  // results is first touched after the request, and keeps its old contents when that raises.
  results.UpdateRequired = Element(items, 0).IsNull() ? false : Element(items, 0).AsBool();
  results.UpdatesExist = Element(items, 1).IsNull() ? false : Element(items, 1).AsBool();
  results.Text1 = ConvStrFromAppServer(Element(items, 2).AsString());
  results.Text2 = ConvStrFromAppServer(Element(items, 3).AsString());
  results.Text3 = ConvStrFromAppServer(Element(items, 4).AsString());
}

void NotifyJavaServerShutdown(TkbmMWCustomSimpleClient& client, const std::string& message, core::TDateTime time,
                              const std::string& identity1, const std::string& identity2) {
  // The time is given in local time and leaves as UTC while the transformation is on: 03:00 in a
  // zone three hours ahead is sent as 00:00. ReadShutdownStatus converts the other way.
  Call(client, "notify-shutdown", "Оповещение о начале регламентных работ",
       {Variant(ConvStrToAppServer(message)), Variant::FromDateTime(ConvDateTimeToAppServer(time)),
        Variant(ConvStrToAppServer(identity1)), Variant(ConvStrToAppServer(identity2))});
}

int GetJavaClientCount(TkbmMWCustomSimpleClient& client, const std::string& identity1, const std::string& identity2) {
  return Call(client, "get-client-count", "Получение кол-ва активных пользователей",
              {Variant(ConvStrToAppServer(identity1)), Variant(ConvStrToAppServer(identity2))})
      .AsInt();
}

int GetJavaJobCount(TkbmMWCustomSimpleClient& client, const std::string& identity1, const std::string& identity2) {
  return Call(client, "get-job-count", "Получение кол-ва выполняющихся заданий",
              {Variant(ConvStrToAppServer(identity1)), Variant(ConvStrToAppServer(identity2))})
      .AsInt();
}

void UnlockJavaClients(TkbmMWCustomSimpleClient& client, const std::string& identity1, const std::string& identity2) {
  Call(client, "unlock-clients", "Разблокировка пользователей",
       {Variant(ConvStrToAppServer(identity1)), Variant(ConvStrToAppServer(identity2))});
}

// The arguments go out exactly as given; unlike in the neighbouring wrappers, texts and date-times
// are not converted here.
int GetSchedulerState(TkbmMWCustomSimpleClient& client, const VariantArray& args) {
  return Call(client, "get-scheduler-state", "Получение состояния планировщика", args).AsInt();
}

// Reads a pair of cursor id and column list, where each column is itself an array with fixed
// positions. Both OpenJavaDBQuery and GetCursorDescription depend on this layout. A Null value
// gives a default description.
mwhost::TJavaDBCursorDescription ReadCursorDescription(const Variant& value) {
  mwhost::TJavaDBCursorDescription description;
  if (value.IsEmptyOrNull()) return description;
  const VariantArray& items = value.AsArray();
  description.CursorId = Element(items, 0).AsString();
  // The list is a temporary copy that lives until the loop ends, so the references taken from its
  // columns inside the body stay valid.
  for (const Variant& column : AsArrayOrEmpty(Element(items, 1))) {
    const VariantArray& f = column.AsArray();
    mwhost::TJavaDBColumnDescription c;
    c.ColumnName = ConvStrFromAppServer(Element(f, 0).AsString());
    c.ColumnLabel = ConvStrFromAppServer(Element(f, 1).AsString());
    c.SqlType = Element(f, 2).AsInt();
    c.TypeName = Element(f, 3).AsString();
    c.Size = Element(f, 4).AsInt();
    // The last three positions are optional: for a column of five elements Element yields Null
    // here, and the fields become 0, 0 and false.
    c.ExtraInt1 = Element(f, 5).IsNull() ? 0 : Element(f, 5).AsInt();
    c.ExtraInt2 = Element(f, 6).IsNull() ? 0 : Element(f, 6).AsInt();
    c.ExtraFlag = Element(f, 7).IsNull() ? false : Element(f, 7).AsBool();
    description.Columns.push_back(std::move(c));
  }
  return description;
}

mwhost::TDBServiceShutdownStatus ReadShutdownStatus(const Variant& value) {
  mwhost::TDBServiceShutdownStatus status;
  // Anything but an array, Null included, gives the default status. Within an array, a missing
  // message or time likewise leaves that field at its default.
  if (value.Type() != core::VarType::Array) return status;
  const VariantArray& items = value.AsArray();
  status.Active = Element(items, 0).IsNull() ? false : Element(items, 0).AsBool();
  if (!Element(items, 1).IsNull()) status.Message = ConvStrFromAppServer(Element(items, 1).AsString());
  // The server's time is taken as UTC and becomes local time while the transformation is on.
  if (!Element(items, 2).IsNull()) status.Time = ConvDateTimeFromAppServer(Element(items, 2).AsDateTime());
  return status;
}

}  // namespace apsbridge
