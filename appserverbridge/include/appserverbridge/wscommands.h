// The application-server commands over the websocket link: the writers of every command
// (name, request counter, fields) and the operations that send them through the
// container, wait for the reply and decode it.
//
// SQL parameters are a variant array of [name, value, java.sql.Types code] triples;
// procedure parameters of [direction, type code, value]. An empty array writes nothing
// at all. Rows come back as a variant array of rows, each a variant array of values.
// Time-outs of the cursor and command operations first send "CancelQuery" for their
// request id; every failure is mapped by the bridge's Java error mapping.
#pragma once

#include <cstdint>
#include <string>

#include "appserverbridge/wscontainer.h"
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
void WriteFetchCursor(std::int64_t counter, const std::string& sessionId, const std::string& cursorId,
                      const std::string& requestId, int rowCount, core::TStream& out);
void WriteExecuteCommand(std::int64_t counter, const std::string& sessionId, const std::string& sql,
                         const std::string& requestId, const core::Variant& params, core::TStream& out);
void WriteCloseSession(std::int64_t counter, const std::string& sessionId, core::TStream& out);
void WriteCancelQuery(std::int64_t counter, const std::string& sessionId, const std::string& requestId,
                      core::TStream& out);
void WriteGetVersions(std::int64_t counter, core::TStream& out);
// The SQL parameter list: count, then name, value (by type code) and type code of each.
void WriteSqlParams(const core::Variant& params, core::TStream& out);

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
void wsCloseCursor(TWebSocketContainer& c, const std::string& sessionId, const std::string& cursorId);
void wsCloseSession(TWebSocketContainer& c, const std::string& sessionId);
void wsCancelQuery(TWebSocketContainer& c, const std::string& sessionId, const std::string& requestId);
// [FirstVersion, ServerVersion]
core::VariantArray wsGetVersions(TWebSocketContainer& c);

}  // namespace apsbridge
