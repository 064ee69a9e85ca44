// Java function calls: `RequestJavaServer`, the one call through which the bridge asks
// the "JavaService" for a function of the application server, and the typed wrappers,
// one per function, which fix its argument layout, its caption for messages and how
// its result is read.
//
// Every wrapper takes a middleware client bound to the bridge's pool (or a plain client
// bound to a transport) that carries the caller's session id where a session exists.
// Failures reach the caller only as the exceptions of javaerrors.h, named by the
// caption, with the statement and parameter texts attached for the log (secret
// parameter values hidden). A call made with cancel-on-read-time-out whose answer does
// not come within the transport's read time-out sends "cancel-request" for it before
// the time-out exception is raised.
//
//   mw::TkbmMWPooledSimpleClient client(&pool);
//   client.SetSessionText(sessionId);
//   core::Variant rows;
//   mwhost::TJavaDBCursorDescription description;
//   std::string cursor = OpenJavaDBQuery(client, json, 100, params, rows, description);
#pragma once

#include <cstdint>
#include <string>

#include "core/variant.h"
#include "middleware/client.h"
#include "mwhost/records.h"

namespace apsbridge {

struct TJavaServiceVersions {
  std::string FirstVersion;
  std::string ServerVersion;
};

// Steps: exception logging off for the call; the client's request-id value filled with
// a new id when unassigned; FuncName of "JavaService" 1.0 called with Args. A failure
// other than an EServerDBException is replaced by TryTranslateJavaException (request
// id, session text, Caption, StatementText + ParamsAsString(Params)). When
// cancelOnReadTimeout and the replacement is the read time-out, "cancel-request" is
// sent for the request (the client's request-id value is the empty text meanwhile, so
// the cancel does not go out under the id it cancels; a failure of the cancel is
// logged and dropped), and the client's request-id value is left unassigned, so the
// client's next call gets a new id.
core::Variant RequestJavaServer(mw::TkbmMWCustomSimpleClient& client, const std::string& funcName,
                                const std::string& caption, const core::VariantArray& args, const core::Variant& params,
                                bool cancelOnReadTimeout, const std::string& statementText);

TJavaServiceVersions GetJavaServiceVersions(mw::TkbmMWCustomSimpleClient& client);
// The session id becomes the client's session text (a Null answer leaves it unchanged).
void ConnectToJavaServer(mw::TkbmMWCustomSimpleClient& client, const std::string& login, const std::string& password,
                         const std::string& schema);
void DisconnectJavaServer(mw::TkbmMWCustomSimpleClient& client);
std::string ExecuteJavaDBQuery(mw::TkbmMWCustomSimpleClient& client, const std::string& sql,
                               const core::Variant& params);
// rowsAffected := the last element when the answer is not empty and outParams is Null or
// has fewer elements than the answer.
core::VariantArray ExecuteJavaDBCommand(mw::TkbmMWCustomSimpleClient& client, const std::string& sql,
                                        const core::Variant& params, const core::Variant& outParams, int& rowsAffected);
core::VariantArray ExecuteJavaDBCommand(mw::TkbmMWCustomSimpleClient& client, const std::string& sql,
                                        const core::Variant& params, const core::Variant& outParams);
core::VariantArray ExecuteJavaPlSqlBlock(mw::TkbmMWCustomSimpleClient& client, const std::string& text,
                                         const core::Variant& params, const core::Variant& outParams);
core::VariantArray ExecuteJavaCallProcedure(mw::TkbmMWCustomSimpleClient& client, const std::string& text,
                                            const core::Variant& params);
// The cursor id, or empty when the first batch held the whole result (rowsLimit 0, or
// fewer rows than rowsLimit). rows := the first batch when the answer has one.
std::string OpenJavaDBQuery(mw::TkbmMWCustomSimpleClient& client, const std::string& sql, int rowsLimit,
                            const core::Variant& params, core::Variant& rows,
                            mwhost::TJavaDBCursorDescription& description);
bool FetchJavaDBCursor(mw::TkbmMWCustomSimpleClient& client, const std::string& cursorId, int count,
                       core::Variant& rows);
mwhost::TJavaDBCursorDescription GetCursorDescription(mw::TkbmMWCustomSimpleClient& client,
                                                      const std::string& cursorId);
void CloseJavaDBCursor(mw::TkbmMWCustomSimpleClient& client, const std::string& cursorId);
void JavaDBCommit(mw::TkbmMWCustomSimpleClient& client);
void JavaDBRollback(mw::TkbmMWCustomSimpleClient& client);
void CancelJavaDBQuery(mw::TkbmMWCustomSimpleClient& client, const std::string& requestId);
void PingJavaServer(mw::TkbmMWCustomSimpleClient& client, mwhost::TDBServiceShutdownStatus& status);
void CheckJavaServerShutdown(mw::TkbmMWCustomSimpleClient& client, mwhost::TDBServiceShutdownStatus& status);
void CheckClientUpdates(mw::TkbmMWCustomSimpleClient& client, const std::string& versionText, const std::string& login,
                        mwhost::TCheckClientUpdatesResults& results);
void NotifyJavaServerShutdown(mw::TkbmMWCustomSimpleClient& client, const std::string& message, core::TDateTime time,
                              const std::string& identity1, const std::string& identity2);
int GetJavaClientCount(mw::TkbmMWCustomSimpleClient& client, const std::string& identity1,
                       const std::string& identity2);
int GetJavaJobCount(mw::TkbmMWCustomSimpleClient& client, const std::string& identity1, const std::string& identity2);
void UnlockJavaClients(mw::TkbmMWCustomSimpleClient& client, const std::string& identity1,
                       const std::string& identity2);
int GetSchedulerState(mw::TkbmMWCustomSimpleClient& client, const core::VariantArray& args);

// Readers of the server's answers (a cursor description [cursor id, columns]; a
// shutdown status [active, message, time]).
mwhost::TJavaDBCursorDescription ReadCursorDescription(const core::Variant& value);
mwhost::TDBServiceShutdownStatus ReadShutdownStatus(const core::Variant& value);

}  // namespace apsbridge
