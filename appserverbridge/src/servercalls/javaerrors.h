// Java error mapping: how a failure of the application server, reported as text
// ("<Java exception class>: <message>"), becomes one of the bridge's coded
// exceptions with a readable Russian message.
//
// `CreateJavaException` applies the rules in order (the first that matches wins);
// `TryTranslateJavaException` keeps an `EServerDBException` as it is, copies a
// middleware exception that already carries one of the codes below into the class of
// its code, and maps everything else by its text. Translations return the exception;
// they never raise. Messages carry the operation and request id; the statement text
// travels in the exception (`StatementText`), for the log only.
//
//   auto e = apsbridge::TryTranslateJavaException(failure, requestId, sessionId,
//                                                  "Выполнение запроса", statement);
//   e->Raise();
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "mwhost/errors.h"

namespace apsbridge {

// Error codes (absolute values) that reach the client.
constexpr int kJavaErrServerUnknownFunction = 0x200FFF2;
constexpr int kJavaErrAuth = 0x200FFF3;
constexpr int kJavaErrOracle = 0x200FFF4;
constexpr int kJavaErrUnknownFunction = 0x200FFF5;
constexpr int kJavaErrConnectionRefused = 0x200FFF6;
constexpr int kJavaErrNetworkReadTimeout = 0x200FFF7;
constexpr int kJavaErrNetworkConnectTimeout = 0x200FFF8;
constexpr int kJavaErrSqlTimeout = 0x200FFF9;
constexpr int kJavaErrTooManyFields = 0x200FFFA;
constexpr int kJavaErrCancelRequest = 0x200FFFC;
constexpr int kJavaErrServiceIsShutdown = 0x200FFFD;
constexpr int kJavaErrConnectionIsClosed = 0x200FFFE;
constexpr int kJavaErrOther = 0x2031000;

// Exception flag set on an exception that a translation replaced.
constexpr int kExceptionFlagReplaced = 1;

// The Java package prefix of the application server's exception classes (P of the
// rules). It is the server's: the engine writes its texts with the same prefix.
extern const char* const kJavaPackagePrefix;  // "ru.nax.appserver"

// Messages.
extern const char* const SJavaTimeoutMessage;        // T
extern const char* const SJavaOutdatedComponent;     // U, before "$FILE$" is replaced
extern const char* const SJavaClosedSessionMessage;  // C, before "<SessionID: ...>"
extern const char* const SJavaServiceIsShutdown;     // M
extern const char* const SJavaConnectionRefused;     // R

// F: the general message.
std::string JavaGeneralErrorMessage(const std::string& operation, const std::string& requestId,
                                    const std::string& errorText);
// U with "$FILE$" (any letter case) replaced by GLOBAL_ServiceJarFileName.
std::string JavaOutdatedComponentMessage();

#define NAX_JAVA_EXCEPTION(Name)                                                                          \
  class Name : public mwhost::EServerDBException {                                                        \
   public:                                                                                                \
    using mwhost::EServerDBException::EServerDBException;                                                 \
    const char* ClassName() const override { return #Name; }                                              \
    std::unique_ptr<mw::EkbmMWException> Clone() const override { return std::make_unique<Name>(*this); } \
    [[noreturn]] void Raise() const override { throw *this; }                                             \
  };

NAX_JAVA_EXCEPTION(EJavaDBServiceIsShutdown)
NAX_JAVA_EXCEPTION(EJavaSQLTimeoutException)
NAX_JAVA_EXCEPTION(EJavaNetworkConnectTimeoutException)
NAX_JAVA_EXCEPTION(EJavaNetworkReadTimeoutException)
NAX_JAVA_EXCEPTION(EUnknownFunctionException)
NAX_JAVA_EXCEPTION(EServerUnknownFunctionException)

#undef NAX_JAVA_EXCEPTION

std::unique_ptr<mwhost::EServerDBException> CreateJavaException(const std::string& errorText,
                                                                const std::string& requestId,
                                                                const std::string& sessionId,
                                                                const std::string& operation,
                                                                const std::string& statementText);

// A copy of E when it already is an EServerDBException; else the code-based copy for a
// middleware exception whose code is in the code list; else CreateJavaException of E's
// message.
std::unique_ptr<mwhost::EServerDBException> TryTranslateJavaException(const std::exception& e,
                                                                      const std::string& requestId,
                                                                      const std::string& sessionId,
                                                                      const std::string& operation,
                                                                      const std::string& statementText);
// newE := the form above; returns true when newE replaces E (E was no EServerDBException).
// Then flag kExceptionFlagReplaced of E := markReplaced and, when newE is to be logged,
// E is written to the log (the server's own text stays in the log).
bool TryTranslateJavaException(const std::exception& e, const std::string& requestId, const std::string& sessionId,
                               const std::string& operation, const std::string& statementText, bool markReplaced,
                               std::unique_ptr<mwhost::EServerDBException>& newE);

// EJavaNetworkReadTimeoutException with code 0x200FFF7 and message T.
std::unique_ptr<mwhost::EServerDBException> CreateReadTimeoutException();

}  // namespace apsbridge
