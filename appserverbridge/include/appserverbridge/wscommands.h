// The application-server commands over the websocket link: the writers of every command
// (name, request counter, fields) and the operations that send them through the
// container, wait for the reply and decode it.
//
// SQL parameters are a variant array of [name, value, java.sql.Types code] triples;
// procedure parameters of [direction, type code, value]. An empty array writes nothing
// at all. Rows come back as a variant array of rows, each a variant array of values.
// Time-outs of the cursor, command and procedure operations first send "CancelQuery"
// for their request id; failures of the session, cursor, command and procedure
// operations are mapped by the bridge's Java error mapping, the management operations
// raise what the container raises. "Auth", "OpenCursor", "ExecuteCommand" and
// "ConvertToSql" go compressed when the container compresses.
//
// The operations log (when the container's logging is on) with session ids cut to their
// first 8 characters and "…", and secret parameter values (appserver::IsSecretName)
// shown as "***", also in the statement texts of their errors.
#pragma once

#include <cstdint>
#include <string>

#include "appserverbridge/wscontainer.h"
#include "core/datetime.h"
#include "core/variant.h"
#include "mwhost/records.h"

namespace apsbridge {

// Command writers (each writes the command name and the counter first).
void WriteAuth(std::int64_t counter, const std::string& user, const std::string& password, const std::string& schema,
               const std::string& options, core::TStream& out);
void WriteOpenJavaDBQuery(std::int64_t counter, const std::string& sessionId, const std::string& sql,
                          const std::string& requestId, int rowsLimit, const core::Variant& params, core::TStream& out);
void WriteCloseCursor(std::int64_t counter, const std::string& sessionId, const std::string& cursorId,
                      core::TStream& out);
void WriteCallProcedure(std::int64_t counter, const std::string& sessionId, const std::string& procedureText,
                        const std::string& requestId, const core::Variant& params, core::TStream& out);
void WriteFetchCursor(std::int64_t counter, const std::string& sessionId, const std::string& cursorId,
                      const std::string& requestId, int rowCount, core::TStream& out);
void WriteExecuteCommand(std::int64_t counter, const std::string& sessionId, const std::string& sql,
                         const std::string& requestId, const core::Variant& params, core::TStream& out);
void WriteCloseSession(std::int64_t counter, const std::string& sessionId, core::TStream& out);
void WriteCancelQuery(std::int64_t counter, const std::string& sessionId, const std::string& requestId,
                      core::TStream& out);
void WriteChangeLogLevel(std::int64_t counter, const std::string& level, core::TStream& out);
void WriteGetServerTime(std::int64_t counter, core::TStream& out);
// The start goes as the text "yyyy-mm-dd hh:nn:ss" of the date-time as given.
void WriteNotifyShutdown(std::int64_t counter, const std::string& message, core::TDateTime start,
                         const std::string& identity1, const std::string& identity2, core::TStream& out);
void WriteUnlockClients(std::int64_t counter, core::TStream& out);
void WriteGetClientsCount(std::int64_t counter, core::TStream& out);
void WriteGetJobsCount(std::int64_t counter, core::TStream& out);
void WriteConvertToSql(std::int64_t counter, const std::string& text, core::TStream& out);
void WriteGetVersions(std::int64_t counter, core::TStream& out);
void WriteGetSchedulerState(std::int64_t counter, const std::string& sessionId, const std::string& requestId,
                            core::TStream& out);
void WriteCheckClientUpdates(std::int64_t counter, const std::string& sessionId, const std::string& text1,
                             const std::string& text2, core::TStream& out);
// The SQL parameter list: count, then name, value (by type code) and type code of each.
void WriteSqlParams(const core::Variant& params, core::TStream& out);
// The procedure parameter list: count, then direction, type code and value of each.
void WriteProcedureParams(const core::Variant& params, core::TStream& out);

std::string ConnectToAppServer(TWebSocketContainer& c, const std::string& user, const std::string& password,
                               const std::string& schema);
// The cursor id while rows may remain (rows limit above 0 and reached), else "".
std::string wsOpenJavaDBQuery(TWebSocketContainer& c, const std::string& sessionId, const std::string& sql,
                              std::string requestId, int rowsLimit, const core::Variant& params, core::Variant& rows,
                              mwhost::TJavaDBCursorDescription& description);
void wsFetchCursor(TWebSocketContainer& c, const std::string& sessionId, const std::string& cursorId,
                   std::string requestId, int rowCount, core::Variant& rows);
core::VariantArray wsExecuteCommand(TWebSocketContainer& c, const std::string& sessionId, const std::string& sql,
                                    std::string requestId, const core::Variant& params, std::int64_t& rowsAffected);
// The values of the output parameters.
core::VariantArray wsCallProcedure(TWebSocketContainer& c, const std::string& sessionId,
                                   const std::string& procedureText, std::string requestId,
                                   const core::Variant& params);
void wsCloseCursor(TWebSocketContainer& c, const std::string& sessionId, const std::string& cursorId);
void wsCloseSession(TWebSocketContainer& c, const std::string& sessionId);
void wsCancelQuery(TWebSocketContainer& c, const std::string& sessionId, const std::string& requestId);

// Management operations. `args` are the arguments of a middleware function call;
// operations that need some fail the contract on another count.
void wsChangeLogLevel(TWebSocketContainer& c, const std::string& level);
// [integer, double] as the server sends them.
core::VariantArray wsGetServerTime(TWebSocketContainer& c);
// args: message, start date-time, identity text 1, identity text 2.
void wsNotifyShutdown(TWebSocketContainer& c, const core::VariantArray& args);
void wsUnlockClients(TWebSocketContainer& c, const core::VariantArray& args = {});
int wsGetClientsCount(TWebSocketContainer& c, const core::VariantArray& args = {});
int wsGetJobsCount(TWebSocketContainer& c, const core::VariantArray& args = {});
// args: the text to convert.
std::string wsConvertToSql(TWebSocketContainer& c, const core::VariantArray& args);
// [FirstVersion, ServerVersion]
core::VariantArray wsGetVersions(TWebSocketContainer& c, const core::VariantArray& args = {});
// 0 when the scheduler runs, 1 when not, 2 when the server does not say.
int wsGetSchedulerState(TWebSocketContainer& c, const std::string& sessionId, std::string requestId,
                        const core::VariantArray& args = {});
// args: two texts. [UpdateRequired, UpdatesExist, Text1, Text2, Text3]
core::VariantArray wsCheckClientUpdates(TWebSocketContainer& c, const std::string& sessionId,
                                        const core::VariantArray& args);

}  // namespace apsbridge
