/*
 * Turns a failure of the application server into a coded exception with a message for the user.
 * CreateJavaException looks for known fragments in the error text, and the first match fixes
 * class, code and message. TryTranslateJavaException goes by the exception's type and code before
 * its text: an EServerDBException is cloned, a middleware exception with a listed code goes
 * through CopyByCode, and the rest is mapped by text. The overload with newE also flags and logs
 * the exception that was replaced. The translated exception is handed to the caller, who owns it
 * and decides when to raise it.
 */
#include "servercalls/javaerrors.h"

#include <cstdlib>

#include "appserver/javaerrors.h"
#include "appserver/procedures.h"
#include "appserverbridge/consts.h"
#include "servercalls/oraerrortranslate.h"
#include "core/casefold.h"
#include "core/format.h"
#include "core/variant.h"
#include "core/log.h"
#include "core/regex.h"

namespace apsbridge {

// One prefix for both sides: the server raises its exceptions under it.
const char* const kJavaPackagePrefix = appserver::kJavaPackagePrefix;

// Shared by the SQL, connect and read time-outs; class and code tell them apart.
const char* const SJavaTimeoutMessage =
    "Истек период максимального времени выполнения запроса.\r\n"
    "Обратитесь к региональному администратору,\r\n"
    "либо измените критерии поиска данных (запрос)";
const char* const SJavaOutdatedComponent =
    "Не удалось подключиться к серверу приложений,\r\n"
    "поскольку компонент $FILE$ устарел\r\n"
    "и нуждается в обновлении.\r\n"
    "Обратитесь к администратору.";
const char* const SJavaClosedSessionMessage =
    "Сеанс работы был прекращён сервером. \r\n"
    "Для продолжения работы, потребуется заново ввести логин и пароль.";
const char* const SJavaServiceIsShutdown =
    "Идет выполнение регламентных работ. Повторите подключение через несколько минут.";
const char* const SJavaConnectionRefused = "Не удалось подключиться к базе данных Oracle, проверьте соединение.";

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string P(const char* suffix) { return std::string(kJavaPackagePrefix) + suffix; }

// An exception of class E with its code and message; flag 0 cleared for the two kinds
// that are no failures to log (a cancel the user asked for, a maintenance refusal).
template <class E>
std::unique_ptr<mwhost::EServerDBException> Make(int code, const std::string& message,
                                                 const std::string& statement = {}, bool log = true) {
  // E must take code, message and statement; the NAX_JAVA_EXCEPTION classes inherit that
  // constructor from their base.
  auto e = std::make_unique<E>(code, message, statement);
  if (!log) e->SetExceptionFlag(core::kExceptionFlagNeedLog, false);
  return e;
}

// Replaces every occurrence of what, compared without regard to the case of Latin
// letters (which keeps byte offsets), by by.
std::string ReplaceTextIgnoringCase(const std::string& text, const std::string& what, const std::string& by) {
  // The search runs on upper-cased copies while the pieces are cut from the original text, so the
  // positions must agree: folding that changed the number of bytes would shift at and from.
  const std::string upperText = core::UpperCaseLatin(text);
  const std::string upperWhat = core::UpperCaseLatin(what);
  std::string out;
  std::size_t from = 0;
  // An empty what ends the loop at once and returns text unchanged; otherwise find would match at
  // the same place for ever. The search goes on behind each match, so text inserted from by is not
  // searched again.
  for (std::size_t at = upperText.find(upperWhat); !what.empty() && at != std::string::npos;
       at = upperText.find(upperWhat, from)) {
    out += text.substr(from, at - from) + by;
    from = at + what.size();
  }
  return out + text.substr(from);
}

}  // namespace

std::string JavaGeneralErrorMessage(const std::string& operation, const std::string& requestId,
                                    const std::string& errorText) {
  // Without a request id the whole line goes, its line break included, and the error text follows
  // directly after the operation.
  const std::string requestLine = requestId.empty() ? std::string() : core::Format("ID запроса: %s\r\n", {requestId});
  return core::Format("Ошибка при обращении к серверу приложений:\r\nОперация: %s.\r\n%sОшибка:\r\n%s",
                      {operation, requestLine, errorText});
}

std::string JavaOutdatedComponentMessage() {
  return ReplaceTextIgnoringCase(SJavaOutdatedComponent, "$FILE$", GLOBAL_ServiceJarFileName);
}

std::unique_ptr<mwhost::EServerDBException> CreateReadTimeoutException() {
  return Make<EJavaNetworkReadTimeoutException>(kJavaErrNetworkReadTimeout, SJavaTimeoutMessage);
}

std::unique_ptr<mwhost::EServerDBException> CreateJavaException(const std::string& errorText,
                                                                const std::string& requestId,
                                                                const std::string& sessionId,
                                                                const std::string& operation,
                                                                const std::string& statementText) {
  std::unique_ptr<mwhost::EServerDBException> e;
  std::string oraMessage;
  // The order of the tests matters, since one text can hold several fragments. A closed connection
  // wins over the later rules, for instance when the same text also names
  // java.sql.SQLTimeoutException.
  if (core::RegexSearch(".*?Connection.*? is not open.", errorText)) {
    e = Make<mwhost::EServerConnectionIsClosed>(
        kJavaErrConnectionIsClosed, std::string(SJavaClosedSessionMessage) +
                                        core::Format("<SessionID: %s>", {appserver::SessionIdForLog(sessionId)}));
  } else if (Contains(errorText, P(".service.ServiceException: Service is disabled."))) {
    // The last argument clears the need-log flag, which the newE overload reads to leave the
    // original failure out of the log.
    e = Make<EJavaDBServiceIsShutdown>(kJavaErrServiceIsShutdown, SJavaServiceIsShutdown, {}, false);
  } else if (Contains(errorText, "java.net.ConnectException: Connection refused")) {
    e = Make<mwhost::EServerDBException>(kJavaErrConnectionRefused, SJavaConnectionRefused);
  } else if (Contains(errorText, P(".kbmmw.CancelRequestException: Request was cancelled")) ||
             Contains(errorText, P(".service.impl.context.operation.CancelOperationException"))) {
    e = Make<mwhost::EServerCancelRequestException>(kJavaErrCancelRequest, mwhost::SCancelRequestMessage, {}, false);
  } else if (Contains(errorText, "java.sql.SQLTimeoutException")) {
    e = Make<EJavaSQLTimeoutException>(kJavaErrSqlTimeout, SJavaTimeoutMessage);
  } else if (Contains(errorText, "java.net.SocketTimeoutException")) {
    // The read time-out has its own class because RequestJavaServer may cancel the running query
    // when it meets that class; other socket time-outs count as failures to connect.
    if (Contains(errorText, "java.net.SocketTimeoutException: Read timed out"))
      e = CreateReadTimeoutException();
    else
      e = Make<EJavaNetworkConnectTimeoutException>(kJavaErrNetworkConnectTimeout, SJavaTimeoutMessage);
  } else if (Contains(errorText, "java.lang.UnsupportedOperationException: com.caucho.hessian.io.BasicDeserializer")) {
    e = Make<EUnknownFunctionException>(kJavaErrUnknownFunction, JavaOutdatedComponentMessage());
  } else if (Contains(errorText, P(".auth.AuthException"))) {
    // The text is passed on as it came, without operation or request id. Standing before the
    // Oracle test, this rule also takes an authentication failure whose text quotes an Oracle
    // error.
    e = Make<mwhost::EServerDBException>(kJavaErrAuth, errorText);
  } else if (TryTranslateOraErrorMessage(errorText, oraMessage)) {
    e = Make<mwhost::EServerDBException>(kJavaErrOracle, oraMessage);
  } else if (Contains(errorText, "java.lang.IllegalArgumentException: Unknown function called:")) {
    e = Make<EUnknownFunctionException>(kJavaErrUnknownFunction, JavaOutdatedComponentMessage());
  } else if (Contains(errorText, "HessianServiceException: The service has no method named:")) {
    // Unlike the unknown-function rules above, this one does not blame an outdated component: it
    // has its own class and shows the server's text inside the general message.
    e = Make<EServerUnknownFunctionException>(kJavaErrServerUnknownFunction,
                                              JavaGeneralErrorMessage(operation, requestId, errorText));
  } else {
    e = Make<mwhost::EServerDBException>(kJavaErrOther, JavaGeneralErrorMessage(operation, requestId, errorText));
  }
  // Set once here because the branches call Make without a statement; the text then travels with
  // the exception whichever rule matched.
  e->SetStatementText(statementText);
  return e;
}

namespace {

// The code-based copy: a middleware exception that already carries one of the codes.
std::unique_ptr<mwhost::EServerDBException> CopyByCode(int code, const std::string& message) {
  // Expects the absolute value of the code and takes the message as it stands. A code outside the
  // list gives null, on which TryTranslateJavaException falls back to the text rules.
  switch (code) {
    case kJavaErrServerUnknownFunction: return Make<EServerUnknownFunctionException>(code, message);
    case kJavaErrAuth:
    case kJavaErrOracle:
    case kJavaErrConnectionRefused:
    case kJavaErrOther: return Make<mwhost::EServerDBException>(code, message);
    case kJavaErrUnknownFunction: return Make<EUnknownFunctionException>(code, message);
    case kJavaErrNetworkConnectTimeout: return Make<EJavaNetworkConnectTimeoutException>(code, message);
    case kJavaErrSqlTimeout: return Make<EJavaSQLTimeoutException>(code, message);
    case kJavaErrCancelRequest: return Make<mwhost::EServerCancelRequestException>(code, message, {}, false);
    case kJavaErrServiceIsShutdown: return Make<EJavaDBServiceIsShutdown>(code, message, {}, false);
    case kJavaErrConnectionIsClosed: return Make<mwhost::EServerConnectionIsClosed>(code, message);
    default: return nullptr;  // the read time-out and too-many-fields codes are mapped by text
  }
}

}  // namespace

std::unique_ptr<mwhost::EServerDBException> TryTranslateJavaException(const std::exception& e,
                                                                      const std::string& requestId,
                                                                      const std::string& sessionId,
                                                                      const std::string& operation,
                                                                      const std::string& statementText) {
  if (const auto* server = dynamic_cast<const mwhost::EServerDBException*>(&e)) {
    // Clone returns the copy as the middleware base type, so the pointer is cast back down and
    // ownership moves over through release. The cast relies on Clone keeping the object's own
    // class; a descendant whose Clone built some other middleware type would break it.
    std::unique_ptr<mw::EkbmMWException> copy = server->Clone();
    return std::unique_ptr<mwhost::EServerDBException>(static_cast<mwhost::EServerDBException*>(copy.release()));
  }
  // The code may come with either sign: -0x200FFF3 and 0x200FFF3 both select kJavaErrAuth, and the
  // copy carries the positive value.
  if (const auto* coded = dynamic_cast<const mw::EkbmMWException*>(&e))
    if (auto copy = CopyByCode(std::abs(coded->ErrorCode()), coded->what())) return copy;
  return CreateJavaException(e.what(), requestId, sessionId, operation, statementText);
}

bool TryTranslateJavaException(const std::exception& e, const std::string& requestId, const std::string& sessionId,
                               const std::string& operation, const std::string& statementText, bool markReplaced,
                               std::unique_ptr<mwhost::EServerDBException>& newE) {
  // newE is filled in both cases. A result of false means that it is a copy of E, and E is then
  // neither flagged nor logged here.
  newE = TryTranslateJavaException(e, requestId, sessionId, operation, statementText);
  if (dynamic_cast<const mwhost::EServerDBException*>(&e) != nullptr) return false;
  core::SetExceptionFlag(e, kExceptionFlagReplaced, markReplaced);
  // newE decides and E is written: for a cancelled request or a maintenance refusal the flag is
  // cleared, so the original leaves no log entry here.
  if (newE->GetExceptionFlag(core::kExceptionFlagNeedLog)) core::LogExceptionIfNeed(e);
  return true;
}

}  // namespace apsbridge
