#include "appserverbridge/wscommands.h"

#include "appserverbridge/functionutils.h"
#include "appserverbridge/javaerrors.h"
#include "appserverbridge/valuetext.h"
#include "core/format.h"

namespace apsbridge {

namespace {

constexpr int kInteger = 4, kBigint = -5, kTimestamp = 93, kFloat = 6, kVarchar = 12;
const char* const kParamsHeader = "\r\nПараметры:\r\n";
const char* const kParamsSeparator = ",\r\n";

void Head(const char* name, std::int64_t counter, core::TStream& out) {
  WriteString(name, out);
  WriteInt64(counter, out);
}

bool IsEmptyArray(const core::Variant& v) { return v.Type() == core::VarType::Array && v.AsArray().empty(); }

// rows: Null when the message ends before the value count; a row cut short stays empty.
int ReadRows(core::TStream& in, core::Variant& rows) {
  int perRow = 0;
  if (!TryReadIntFromStrm(in, perRow) || perRow < 1) {
    rows = core::Variant::Null();
    return 0;
  }
  core::VariantArray all;
  for (;;) {
    core::Variant first;
    if (!TryReadVariantFromStrm(in, first)) break;
    core::VariantArray row{first};
    core::Variant value;
    while (static_cast<int>(row.size()) < perRow && TryReadVariantFromStrm(in, value)) row.push_back(value);
    if (static_cast<int>(row.size()) < perRow) row.clear();
    all.push_back(core::Variant(std::move(row)));
  }
  const int count = static_cast<int>(all.size());
  rows = count == 0 ? core::Variant::Null() : core::Variant(std::move(all));
  return count;
}

core::VariantArray ReadOutValues(core::TStream& in) {
  core::VariantArray values;
  int count = 0;
  if (!TryReadIntFromStrm(in, count)) return values;
  for (int i = 0; i < count; ++i) values.push_back(ReadVariantFromStrm(in));
  return values;
}

// Maps a failure of a waited request the way the Java path does.
[[noreturn]] void Translate(const std::exception& e, const std::string& requestId, const std::string& sessionId,
                            const std::string& caption, const std::string& statement) {
  std::unique_ptr<mwhost::EServerDBException> replacement;
  if (TryTranslateJavaException(e, requestId, sessionId, caption, statement, true, replacement) && replacement)
    replacement->Raise();
  throw;
}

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
  try {
    return c.SendAndWaitForResponse(ctx.GetReadyForSendStream(), counter, sessionId, requestId, caption, statement,
                                    params);
  } catch (const EJavaNetworkReadTimeoutException&) {
    if (cancelOnTimeout) {
      try {
        wsCancelQuery(c, sessionId, requestId);
      } catch (...) {
      }
    }
    throw;
  }
}

}  // namespace

void WriteSqlParams(const core::Variant& params, core::TStream& out) {
  if (params.IsEmptyOrNull() || IsEmptyArray(params)) return;
  const core::VariantArray& items = params.AsArray();
  WriteInt64(static_cast<std::int64_t>(items.size()), out);
  for (const core::Variant& item : items) {
    const core::VariantArray& p = item.AsArray();
    core::Contract(p.size() >= 3, "Неверный параметр запроса");
    const int type = p[2].AsInt();
    WriteString(p[0].AsString(), out);
    const core::Variant& value = p[1];
    if (value.IsNull())
      WriteNil(out);
    else if (type == kInteger || type == kBigint || type == kTimestamp)
      WriteInt64(value.AsInt64(), out);
    else if (type == kFloat)
      WriteDouble(value.AsDouble(), out);
    else if (type == kVarchar)
      WriteString(value.AsString(), out);
    else
      WriteVariant(value, out);
    WriteInt64(type, out);
  }
}

void WriteAuth(std::int64_t counter, const std::string& user, const std::string& password, const std::string& schema,
               const std::string& options, core::TStream& out) {
  Head("Auth", counter, out);
  WriteString(user, out);
  WriteString(password, out);
  WriteString(schema, out);
  if (!options.empty()) WriteString(options, out);
}

void WriteOpenJavaDBQuery(std::int64_t counter, const std::string& sessionId, const std::string& sql,
                          const std::string& requestId, int rowsLimit, const core::Variant& params,
                          core::TStream& out) {
  core::Contract(params.Type() == core::VarType::Array, "Параметры запроса должны быть массивом");
  Head("OpenCursor", counter, out);
  WriteString(sessionId, out);
  WriteString(requestId, out);
  WriteString(sql, out);
  WriteInt64(rowsLimit, out);
  WriteSqlParams(params, out);
}

void WriteCloseCursor(std::int64_t counter, const std::string& sessionId, const std::string& cursorId,
                      core::TStream& out) {
  Head("CloseCursor", counter, out);
  WriteString(sessionId, out);
  WriteString(cursorId, out);
}

void WriteFetchCursor(std::int64_t counter, const std::string& sessionId, const std::string& cursorId,
                      const std::string& requestId, int rowCount, core::TStream& out) {
  Head("FetchCursor", counter, out);
  WriteString(sessionId, out);
  WriteString(requestId, out);
  WriteString(cursorId, out);
  WriteInt64(rowCount, out);
}

void WriteExecuteCommand(std::int64_t counter, const std::string& sessionId, const std::string& sql,
                         const std::string& requestId, const core::Variant& params, core::TStream& out) {
  Head("ExecuteCommand", counter, out);
  WriteString(sessionId, out);
  WriteString(requestId, out);
  WriteString(sql, out);
  WriteSqlParams(params, out);
}

void WriteCloseSession(std::int64_t counter, const std::string& sessionId, core::TStream& out) {
  Head("CloseSession", counter, out);
  WriteString(sessionId, out);
}

void WriteCancelQuery(std::int64_t counter, const std::string& sessionId, const std::string& requestId,
                      core::TStream& out) {
  Head("CancelQuery", counter, out);
  WriteString(sessionId, out);
  WriteString(requestId, out);
}

void WriteGetVersions(std::int64_t counter, core::TStream& out) { Head("GetVersions", counter, out); }

std::string ConnectToAppServer(TWebSocketContainer& c, const std::string& user, const std::string& password,
                               const std::string& schema) {
  const std::string caption = "Cоединение с сервером";
  return Guarded("", "", caption, "", [&] {
    auto ctx = c.BuildCommandContext(true);
    const std::int64_t counter = c.GetNextCounter();
    std::string options = R"({"json_convertor.add_quotes_for_column_alias":"false")";
    if (c.Compression()) options += R"(,"websocket.gzip_compression":"true")";
    options += "}";
    WriteAuth(counter, user, password, schema, options, ctx->GetOutputStream());
    auto reply = SendWaited(c, *ctx, counter, "", "", caption, "", core::Variant::Null(), false);
    return ReadStringFromStrm(*reply);
  });
}

std::string wsOpenJavaDBQuery(TWebSocketContainer& c, const std::string& sessionId, const std::string& sql,
                              std::string requestId, int rowsLimit, const core::Variant& params, core::Variant& rows,
                              mwhost::TJavaDBCursorDescription& description) {
  if (requestId.empty()) requestId = GetJavaRequestId();
  const std::string caption = "Выполнение и чтение результата запроса";
  const std::string statement = core::Format("limit = %d query = %s", {core::Variant(rowsLimit), core::Variant(sql)});
  return Guarded(requestId, sessionId, caption, statement + ParamsAsString(params, kParamsHeader, kParamsSeparator),
                 [&] {
                   auto ctx = c.BuildCommandContext(true);
                   const std::int64_t counter = c.GetNextCounter();
                   WriteOpenJavaDBQuery(counter, sessionId, sql, requestId, rowsLimit, params, ctx->GetOutputStream());
                   auto reply = SendWaited(c, *ctx, counter, sessionId, requestId, caption, statement, params, true);
                   description = {};
                   description.CursorId = ReadStringFromStrm(*reply);
                   const int columns = ReadIntFromStrm(*reply);
                   for (int i = 0; i < columns; ++i) {
                     mwhost::TJavaDBColumnDescription col;
                     col.ColumnName = ReadStringFromStrm(*reply);
                     col.ColumnLabel = ReadStringFromStrm(*reply);
                     col.SqlType = ReadIntFromStrm(*reply);
                     col.TypeName = ReadStringFromStrm(*reply);
                     col.Size = ReadIntFromStrm(*reply);
                     col.ExtraInt1 = ReadIntFromStrm(*reply);
                     col.ExtraInt2 = ReadIntFromStrm(*reply);
                     col.ExtraFlag = ReadBooleanFromStrm(*reply);
                     description.Columns.push_back(std::move(col));
                   }
                   const int count = ReadRows(*reply, rows);
                   if (!(rowsLimit > 0 && count == rowsLimit)) description.CursorId.clear();
                   return description.CursorId;
                 });
}

void wsFetchCursor(TWebSocketContainer& c, const std::string& sessionId, const std::string& cursorId,
                   std::string requestId, int rowCount, core::Variant& rows) {
  if (requestId.empty()) requestId = GetJavaRequestId();
  const std::string caption = "Получение данных";
  const std::string statement =
      core::Format("cursorId = %s rows = %d", {core::Variant(cursorId), core::Variant(rowCount)});
  Guarded(requestId, sessionId, caption, statement, [&] {
    auto ctx = c.BuildCommandContext(false);
    const std::int64_t counter = c.GetNextCounter();
    WriteFetchCursor(counter, sessionId, cursorId, requestId, rowCount, ctx->GetOutputStream());
    auto reply = SendWaited(c, *ctx, counter, sessionId, requestId, caption, statement, core::Variant::Null(), true);
    ReadRows(*reply, rows);
  });
}

core::VariantArray wsExecuteCommand(TWebSocketContainer& c, const std::string& sessionId, const std::string& sql,
                                    std::string requestId, const core::Variant& params, std::int64_t& rowsAffected) {
  if (requestId.empty()) requestId = GetJavaRequestId();
  const std::string caption = "Выполнение команды";
  return Guarded(requestId, sessionId, caption, sql + ParamsAsString(params, kParamsHeader, kParamsSeparator), [&] {
    auto ctx = c.BuildCommandContext(true);
    const std::int64_t counter = c.GetNextCounter();
    WriteExecuteCommand(counter, sessionId, sql, requestId, params, ctx->GetOutputStream());
    auto reply = SendWaited(c, *ctx, counter, sessionId, requestId, caption, sql, params, true);
    rowsAffected = ReadInt64FromStrm(*reply);
    return ReadOutValues(*reply);
  });
}

void wsCloseCursor(TWebSocketContainer& c, const std::string& sessionId, const std::string& cursorId) {
  Guarded("", sessionId, "Закрытие таблицы", "cursor id = " + cursorId, [&] {
    auto ctx = c.BuildCommandContext(false);
    WriteCloseCursor(c.GetNextCounter(), sessionId, cursorId, ctx->GetOutputStream());
    c.SendStream(ctx->GetReadyForSendStream());
  });
}

void wsCloseSession(TWebSocketContainer& c, const std::string& sessionId) {
  Guarded("", sessionId, "Завершение сеанса работы", "session = " + sessionId, [&] {
    auto ctx = c.BuildCommandContext(false);
    WriteCloseSession(c.GetNextCounter(), sessionId, ctx->GetOutputStream());
    c.SendStream(ctx->GetReadyForSendStream());
  });
}

void wsCancelQuery(TWebSocketContainer& c, const std::string& sessionId, const std::string& requestId) {
  Guarded("", sessionId, "Отмена выполнения запроса", "query = " + requestId, [&] {
    auto ctx = c.BuildCommandContext(false);
    WriteCancelQuery(c.GetNextCounter(), sessionId, requestId, ctx->GetOutputStream());
    c.CancelWaitResponse(requestId);
    c.SendStream(ctx->GetReadyForSendStream());
  });
}

core::VariantArray wsGetVersions(TWebSocketContainer& c) {
  const std::string caption = "Получение версии";
  return Guarded("", "", caption, "", [&] {
    auto ctx = c.BuildCommandContext(false);
    const std::int64_t counter = c.GetNextCounter();
    WriteGetVersions(counter, ctx->GetOutputStream());
    auto reply = SendWaited(c, *ctx, counter, "", "", caption, "", core::Variant::Null(), false);
    const std::string first = ReadStringFromStrm(*reply);
    return core::VariantArray{core::Variant(first), core::Variant(ReadStringFromStrm(*reply))};
  });
}

}  // namespace apsbridge
