// The failure texts the application server reports, "<Java exception class>: <message>",
// shaped so that the bridge's error mapping recognises each kind: the service's package
// prefix, the maintenance, cancel, authentication and closed-session texts, SQL time-out
// and the Oracle messages of database errors (ORA-nnnnn). Both fronts raise them as
// EJavaSideError.
#pragma once

#include <string>

#include "appserver/javacaller.h"

namespace appserver {

// The Java package prefix of the server's own exception classes. The bridge's mapping
// reads the same constant.
inline constexpr const char* kJavaPackagePrefix = "ru.nax.appserver";

// Rule texts (each a whole "<class>: <message>").
std::string ServiceDisabledText();                               // maintenance has started
std::string CancelledText();                                     // the request was cancelled
std::string AuthFailureText(const std::string& message);         // login refused
std::string ConnectionClosedText(const std::string& sessionId);  // unknown or expired session
std::string SqlTimeoutText(const std::string& message);          // statement time limit
std::string UnknownMethodText(const std::string& name);          // no such server function
std::string SqlErrorText(const std::string& message);            // java.sql.SQLException
std::string ServiceErrorText(const std::string& message);        // any other failure
// The database cannot be reached (the server stopped or the connection lost).
std::string ConnectionRefusedText(const std::string& detail);

// The Oracle messages of the engine's errors.
inline constexpr const char* kOraTableNotFound = "ORA-00942: table or view does not exist";
inline constexpr const char* kOraInsufficientPrivileges = "ORA-01031: insufficient privileges";
// RETURNING ... INTO of a data change that returned more than one row.
inline constexpr const char* kOraTooManyRows = "ORA-01422: exact fetch returns more than requested number of rows";
inline constexpr const char* kOraReadOnlyTransaction =
    "ORA-01456: may not perform insert/delete/update operation inside a READ ONLY transaction";
inline constexpr const char* kOraResourceBusy =
    "ORA-00054: resource busy and acquire with NOWAIT specified or timeout expired";
std::string OraUniqueViolated(const std::string& schema, const std::string& index);
std::string OraCheckViolated(const std::string& schema, const std::string& name);
std::string OraCannotInsertNull(const std::string& schema, const std::string& table, const std::string& column);
std::string OraParentKeyNotFound(const std::string& schema, const std::string& name);
std::string OraChildRecordFound(const std::string& schema, const std::string& name);
// A text longer than its column allows (the head of Oracle's message).
std::string OraValueTooLarge();

[[noreturn]] void RaiseJava(const std::string& text);

}  // namespace appserver
