/*
 * Builds the error texts that clients receive in the form of Java exception messages, and throws
 * them. One group puts a Java class name before the detail, under the shared package prefix or a
 * full name of its own. The Oracle group returns the bare ORA message, which SqlErrorText can
 * wrap. The builders only return text; RaiseJava does the throwing.
 */
#include "appserver/javaerrors.h"

namespace appserver {

namespace {
std::string Prefixed(const char* suffix) { return std::string(kJavaPackagePrefix) + suffix; }
}  // namespace

std::string ServiceDisabledText() { return Prefixed(".service.ServiceException: Service is disabled."); }
std::string CancelledText() { return Prefixed(".kbmmw.CancelRequestException: Request was cancelled"); }
std::string AuthFailureText(const std::string& message) { return Prefixed(".auth.AuthException: ") + message; }
// Whoever presents a session id can use the session, so the text shows at most its first 8 bytes.
// A 32-character id becomes 8 characters and an ellipsis; a shorter one, the empty one included,
// stands whole.
std::string ConnectionClosedText(const std::string& sessionId) {
  return Prefixed(".service.ServiceException: Connection ") +
         (sessionId.size() <= 8 ? sessionId : sessionId.substr(0, 8) + "…") + " is not open.";
}
std::string SqlTimeoutText(const std::string& message) { return "java.sql.SQLTimeoutException: " + message; }
std::string UnknownMethodText(const std::string& name) {
  return "com.caucho.hessian.server.HessianServiceException: The service has no method named: " + name;
}
std::string SqlErrorText(const std::string& message) { return "java.sql.SQLException: " + message; }
std::string ServiceErrorText(const std::string& message) { return Prefixed(".service.ServiceException: ") + message; }

std::string ConnectionRefusedText(const std::string& detail) {
  // An empty detail leaves the message without a trailing colon.
  return "java.net.ConnectException: Connection refused" + (detail.empty() ? std::string() : ": " + detail);
}

std::string OraUniqueViolated(const std::string& schema, const std::string& index) {
  return "ORA-00001: unique constraint (" + schema + "." + index + ") violated";
}
std::string OraCheckViolated(const std::string& schema, const std::string& name) {
  return "ORA-02290: check constraint (" + schema + "." + name + ") violated";
}
std::string OraCannotInsertNull(const std::string& schema, const std::string& table, const std::string& column) {
  return "ORA-01400: cannot insert NULL into (\"" + schema + "\".\"" + table + "\".\"" + column + "\")";
}
std::string OraParentKeyNotFound(const std::string& schema, const std::string& name) {
  return "ORA-02291: integrity constraint (" + schema + "." + name + ") violated - parent key not found";
}
std::string OraChildRecordFound(const std::string& schema, const std::string& name) {
  return "ORA-02292: integrity constraint (" + schema + "." + name + ") violated - child record found";
}

std::string OraValueTooLarge() { return "ORA-12899: value too large for column"; }

// The dispatcher lets this exception type through unchanged and wraps others as service errors, so
// a text raised here reaches the client as built.
void RaiseJava(const std::string& text) { throw EJavaSideError(text); }

}  // namespace appserver
