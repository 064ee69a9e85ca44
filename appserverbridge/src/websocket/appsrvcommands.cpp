// The command writers: name, request counter, then the command's fields in wire order.
#include "appserverbridge/wscommands.h"
#include "core/datetime.h"
#include "core/exceptions.h"
#include "websocket/wslogtext.h"

namespace apsbridge {

namespace {

// The codes agree with java.sql.Types. WriteSqlParams picks the wire form of a value by them.
constexpr int kSqlInteger = 4, kSqlBigint = -5, kSqlTimestamp = 93, kSqlFloat = 6, kSqlVarchar = 12;

void WriteHead(const char* name, std::int64_t counter, core::TStream& out) {
  WriteString(name, out);
  WriteInt64(counter, out);
}

}  // namespace

// Each item is [name, value, type], and the type goes out last although it decides how the value
// is written. One parameter ["id", 7, 4] gives the count 1, then "id", 7 and 4. Without parameters
// nothing is written, not even a zero count, so the command ends with the field before.
void WriteSqlParams(const core::Variant& params, core::TStream& out) {
  if (websocket::ParamsEmpty(params)) return;
  const core::VariantArray& items = params.AsArray();
  WriteInt64(static_cast<std::int64_t>(items.size()), out);
  for (const core::Variant& item : items) {
    const core::VariantArray& p = item.AsArray();
    // Guards the three indexed reads below; elements beyond the third are ignored.
    core::Contract(p.size() >= 3, "Неверный параметр запроса");
    const int type = p[2].AsInt();
    WriteString(p[0].AsString(), out);
    const core::Variant& value = p[1];
    // Null is tested before the type, so a null of any type becomes nil and its type code still
    // follows.
    if (value.IsNull())
      WriteNil(out);
    else if (type == kSqlInteger || type == kSqlBigint || type == kSqlTimestamp)
      WriteInt64(value.AsInt64(), out);
    else if (type == kSqlFloat)
      WriteDouble(value.AsDouble(), out);
    else if (type == kSqlVarchar)
      WriteString(value.AsString(), out);
    else
      WriteVariant(value, out);
    WriteInt64(type, out);
  }
}

// Unlike SQL parameters, these start with two integers and carry no type code to choose a form by:
// WriteVariant works from the value itself. A single [1, 0, "x"] is written as the count 1, then
// 1, 0 and "x".
void WriteProcedureParams(const core::Variant& params, core::TStream& out) {
  if (websocket::ParamsEmpty(params)) return;
  const core::VariantArray& items = params.AsArray();
  WriteInt64(static_cast<std::int64_t>(items.size()), out);
  for (const core::Variant& item : items) {
    const core::VariantArray& p = item.AsArray();
    core::Contract(p.size() >= 3, "Неверный параметр процедуры");
    WriteInt64(p[0].AsInt64(), out);
    WriteInt64(p[1].AsInt64(), out);
    WriteVariant(p[2], out);
  }
}

void WriteAuth(std::int64_t counter, const std::string& user, const std::string& password, const std::string& schema,
               const std::string& options, core::TStream& out) {
  WriteHead("Auth", counter, out);
  WriteString(user, out);
  WriteString(password, out);
  WriteString(schema, out);
  // Empty options are left out entirely rather than sent as an empty string, so the message then
  // ends with the schema.
  if (!options.empty()) WriteString(options, out);
}

void WriteOpenJavaDBQuery(std::int64_t counter, const std::string& sessionId, const std::string& sql,
                          const std::string& requestId, int rowsLimit, const core::Variant& params,
                          core::TStream& out) {
  // Checked before the head is written, so a refused call leaves the stream untouched. Null is
  // refused too; WriteExecuteCommand makes no such check.
  core::Contract(params.Type() == core::VarType::Array, "Параметры запроса должны быть массивом");
  WriteHead("OpenCursor", counter, out);
  WriteString(sessionId, out);
  // The request id precedes the SQL text on the wire although it comes later in the argument list.
  // The fields are positional, so this order must not be adapted to the signature.
  WriteString(requestId, out);
  WriteString(sql, out);
  WriteInt64(rowsLimit, out);
  WriteSqlParams(params, out);
}

void WriteCloseCursor(std::int64_t counter, const std::string& sessionId, const std::string& cursorId,
                      core::TStream& out) {
  WriteHead("CloseCursor", counter, out);
  WriteString(sessionId, out);
  WriteString(cursorId, out);
}

// The parameters go through WriteProcedureParams, so they need its integer-led layout, not the
// named one used for queries.
void WriteCallProcedure(std::int64_t counter, const std::string& sessionId, const std::string& procedureText,
                        const std::string& requestId, const core::Variant& params, core::TStream& out) {
  WriteHead("CallProcedure", counter, out);
  WriteString(sessionId, out);
  WriteString(requestId, out);
  WriteString(procedureText, out);
  WriteProcedureParams(params, out);
}

// Both ids are strings, and the signature names the cursor first while the wire carries the
// request id first; swapping them would compile without complaint.
void WriteFetchCursor(std::int64_t counter, const std::string& sessionId, const std::string& cursorId,
                      const std::string& requestId, int rowCount, core::TStream& out) {
  WriteHead("FetchCursor", counter, out);
  WriteString(sessionId, out);
  WriteString(requestId, out);
  WriteString(cursorId, out);
  WriteInt64(rowCount, out);
}

// Has the layout of "OpenCursor" without the row limit, so the parameters come straight after the
// SQL text.
void WriteExecuteCommand(std::int64_t counter, const std::string& sessionId, const std::string& sql,
                         const std::string& requestId, const core::Variant& params, core::TStream& out) {
  WriteHead("ExecuteCommand", counter, out);
  WriteString(sessionId, out);
  WriteString(requestId, out);
  WriteString(sql, out);
  WriteSqlParams(params, out);
}

void WriteCloseSession(std::int64_t counter, const std::string& sessionId, core::TStream& out) {
  WriteHead("CloseSession", counter, out);
  WriteString(sessionId, out);
}

// Two identifiers travel here: the counter in the head numbers this command, while requestId is a
// field of its own after the session.
void WriteCancelQuery(std::int64_t counter, const std::string& sessionId, const std::string& requestId,
                      core::TStream& out) {
  WriteHead("CancelQuery", counter, out);
  WriteString(sessionId, out);
  WriteString(requestId, out);
}

void WriteChangeLogLevel(std::int64_t counter, const std::string& level, core::TStream& out) {
  WriteHead("ChangeLogLevel", counter, out);
  WriteString(level, out);
}

// The head alone is the complete command, as in the other writers that take just a counter and a
// stream.
void WriteGetServerTime(std::int64_t counter, core::TStream& out) { WriteHead("GetServerTime", counter, out); }

void WriteNotifyShutdown(std::int64_t counter, const std::string& message, core::TDateTime start,
                         const std::string& identity1, const std::string& identity2, core::TStream& out) {
  WriteHead("NotifyShutdown", counter, out);
  WriteString(message, out);
  // The start time is sent as formatted text, unlike timestamp parameters, which go out as
  // integers.
  WriteString(core::FormatStorageDateTime(start), out);
  WriteString(identity1, out);
  WriteString(identity2, out);
}

void WriteUnlockClients(std::int64_t counter, core::TStream& out) { WriteHead("UnlockClients", counter, out); }

void WriteGetClientsCount(std::int64_t counter, core::TStream& out) { WriteHead("GetClientsCount", counter, out); }

void WriteGetJobsCount(std::int64_t counter, core::TStream& out) { WriteHead("GetJobsCount", counter, out); }

void WriteConvertToSql(std::int64_t counter, const std::string& text, core::TStream& out) {
  WriteHead("ConvertToSql", counter, out);
  WriteString(text, out);
}

void WriteGetVersions(std::int64_t counter, core::TStream& out) { WriteHead("GetVersions", counter, out); }

// Session first, then request id, the same order as in the cursor commands.
void WriteGetSchedulerState(std::int64_t counter, const std::string& sessionId, const std::string& requestId,
                            core::TStream& out) {
  WriteHead("GetSchedulerState", counter, out);
  WriteString(sessionId, out);
  WriteString(requestId, out);
}

void WriteCheckClientUpdates(std::int64_t counter, const std::string& sessionId, const std::string& text1,
                             const std::string& text2, core::TStream& out) {
  WriteHead("CheckClientUpdates", counter, out);
  WriteString(sessionId, out);
  WriteString(text1, out);
  WriteString(text2, out);
}

}  // namespace apsbridge
