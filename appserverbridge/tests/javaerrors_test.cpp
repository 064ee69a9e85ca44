/*
 * Checks how Java-side error texts and coded middleware errors become typed server exceptions with
 * a class, code, message, statement and log flag. The fixed texts and small helpers at the top
 * give the expected messages, and table-driven tests run inputs through the translation functions.
 * The fixture initializes the bridge and sets the global jar name before a test, then finalizes
 * the bridge after it. The later tests follow an exception into the log, where the replaced
 * original and the wrapped SQL statement can be found.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "appserverbridge/consts.h"
#include "appserverbridge/init.h"
#include "core/log.h"
#include "servercalls/javaerrors.h"
#include "test_support.h"

using namespace apsbridge;

namespace {

// One text is expected for three classes: the SQL, network read and network connect time-outs.
// Those cases can be told apart by class and code alone.
const std::string kT = SJavaTimeoutMessage;
const std::string kM = SJavaServiceIsShutdown;
const std::string kR = SJavaConnectionRefused;
const std::string kCancel = mwhost::SCancelRequestMessage;
// The closed-session message ends with the session id, so it matches only when the translation is
// called with "S-1", as RulesInOrder does.
const std::string kC = std::string(SJavaClosedSessionMessage) + "<SessionID: S-1>";

// The fallback message for text no rule matches. The operation name and R-1 are fixed here, so a
// test comparing with F() has to pass those same two values.
std::string F(const std::string& error) {
  return "Ошибка при обращении к серверу приложений:\r\nОперация: Выполнение запроса.\r\nID запроса: R-1\r\n"
         "Ошибка:\r\n" +
         error;
}

// The jar name inside this text is the one SetUp puts into GLOBAL_ServiceJarFileName; the two
// literals have to change together.
std::string U() {
  return "Не удалось подключиться к серверу приложений,\r\nпоскольку компонент nax-service.jar устарел\r\n"
         "и нуждается в обновлении.\r\nОбратитесь к администратору.";
}

class JavaErrors : public ::testing::Test {
 protected:
  // The jar name is global state that the expected text in U() depends on, so it is set again for
  // every test, after Initialize.
  void SetUp() override {
    Initialize();
    GLOBAL_ServiceJarFileName = "nax-service.jar";
  }
  void TearDown() override { Finalize(); }
};

}  // namespace

TEST_F(JavaErrors, RulesInOrder) {
  struct Case {
    std::string text, cls;
    int code;
    std::string message;
    bool logged;
  };
  // Used alone and again with an "Unknown function called" line appended. Both must give 33619956,
  // which shows that the Oracle match is made before the unknown-function match (33619957).
  const std::string ora = "java.sql.SQLException: ORA-00942: table or view does not exist";
  // A known Oracle number gets a readable line in front and loses the "java.sql.SQLException: "
  // prefix. ORA-20001 in the table below loses the prefix too but gets no extra line.
  const std::string oraMessage = "Таблица или представление не существует.\r\nORA-00942: table or view does not exist";
  const Case cases[] = {
      {"java.sql.SQLException: Connection 12 is not open.", "EServerConnectionIsClosed", 33619966, kC, true},
      // rule 1 is tested first, also when the text names an SQL time-out
      {"Connection x is not open. java.sql.SQLTimeoutException", "EServerConnectionIsClosed", 33619966, kC, true},
      {"ru.nax.appserver.service.ServiceException: Service is disabled.", "EJavaDBServiceIsShutdown", 33619965, kM,
       false},
      {"java.net.ConnectException: Connection refused (x)", "EServerDBException", 33619958, kR, true},
      {"ru.nax.appserver.kbmmw.CancelRequestException: Request was cancelled", "EServerCancelRequestException",
       33619964, kCancel, false},
      {"ru.nax.appserver.service.impl.context.operation.CancelOperationException: stop",
       "EServerCancelRequestException", 33619964, kCancel, false},
      {"java.sql.SQLTimeoutException: too long", "EJavaSQLTimeoutException", 33619961, kT, true},
      {"java.net.SocketTimeoutException: Read timed out", "EJavaNetworkReadTimeoutException", 33619959, kT, true},
      {"java.net.SocketTimeoutException: connect timed out", "EJavaNetworkConnectTimeoutException", 33619960, kT, true},
      {"java.lang.UnsupportedOperationException: com.caucho.hessian.io.BasicDeserializer x",
       "EUnknownFunctionException", 33619957, U(), true},
      {"ru.nax.appserver.auth.AuthException: Неверное имя или пароль", "EServerDBException", 33619955,
       "ru.nax.appserver.auth.AuthException: Неверное имя или пароль", true},
      {ora, "EServerDBException", 33619956, oraMessage, true},
      // a known Oracle error wins over rule 10
      {ora + "\njava.lang.IllegalArgumentException: Unknown function called: f", "EServerDBException", 33619956,
       oraMessage, true},
      {"java.sql.SQLException: ORA-20001: своя ошибка", "EServerDBException", 33619956, "ORA-20001: своя ошибка", true},
      {"java.lang.IllegalArgumentException: Unknown function called: f", "EUnknownFunctionException", 33619957, U(),
       true},
      {"com.caucho.hessian.server.HessianServiceException: The service has no method named: f",
       "EServerUnknownFunctionException", 33619954,
       F("com.caucho.hessian.server.HessianServiceException: The service has no method named: f"), true},
      {"java.lang.NullPointerException", "EServerDBException", 33755136, F("java.lang.NullPointerException"), true},
      // "contains" is case-sensitive; another package prefix is no rule's
      {"java.sql.sqltimeoutexception", "EServerDBException", 33755136, F("java.sql.sqltimeoutexception"), true},
      {"org.other.auth.AuthException: x", "EServerDBException", 33755136, F("org.other.auth.AuthException: x"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The ids and operation name match those built into kC and F(), so a message comparison also
    // proves that these arguments reach the text.
    auto e = CreateJavaException(c.text, "R-1", "S-1", "Выполнение запроса", "SELECT 1 FROM DUAL");
    EXPECT_STREQ(e->ClassName(), c.cls.c_str());
    EXPECT_EQ(e->ErrorCode(), c.code);
    EXPECT_EQ(e->what(), c.message);
    EXPECT_EQ(e->StatementText(), "SELECT 1 FROM DUAL");
    // The flag is false for the shutdown and cancel rows and true for the others, so an ordinary
    // stop or cancel does not fill the log.
    EXPECT_EQ(e->GetExceptionFlag(core::kExceptionFlagNeedLog), c.logged);
  }
}

TEST_F(JavaErrors, GeneralMessageWithoutRequestIdHasNoIdLine) {
  EXPECT_EQ(JavaGeneralErrorMessage("Закрытие таблицы", "", "boom"),
            "Ошибка при обращении к серверу приложений:\r\nОперация: Закрытие таблицы.\r\nОшибка:\r\nboom");
  // The factory without arguments has to agree with the "Read timed out" row of RulesInOrder in
  // class, code and text.
  auto e = CreateReadTimeoutException();
  EXPECT_STREQ(e->ClassName(), "EJavaNetworkReadTimeoutException");
  EXPECT_EQ(e->ErrorCode(), 33619959);
  EXPECT_EQ(e->what(), kT);
}

TEST_F(JavaErrors, CodedMiddlewareExceptionsAreCopiedByCode) {
  struct Case {
    int code;
    std::string message, cls;
    int newCode;
    std::string newMessage;
  };
  // A negative code is accepted as its absolute value: -33619961 gives 33619961. A listed code
  // keeps its message "m", while 33619959 and 33619962 fall through to the text rules, where "m"
  // matches nothing and becomes 33755136 with the general message.
  const Case cases[] = {
      {-33619961, "m", "EJavaSQLTimeoutException", 33619961, "m"},
      {33619954, "m", "EServerUnknownFunctionException", 33619954, "m"},
      {33619955, "m", "EServerDBException", 33619955, "m"},
      {33619957, "m", "EUnknownFunctionException", 33619957, "m"},
      {33619960, "m", "EJavaNetworkConnectTimeoutException", 33619960, "m"},
      {-33619964, "m", "EServerCancelRequestException", 33619964, "m"},
      {33619965, "m", "EJavaDBServiceIsShutdown", 33619965, "m"},
      {33619966, "m", "EServerConnectionIsClosed", 33619966, "m"},
      {33755136, "m", "EServerDBException", 33755136, "m"},
      // not in the list: mapped by the text
      {33619959, "m", "EServerDBException", 33755136, F("m")},
      {33619962, "m", "EServerDBException", 33755136, F("m")},
      {mw::kMWErrReadTimeout, mw::kReadTimeoutText, "EJavaNetworkReadTimeoutException", 33619959, kT},
      {mw::kMWErrServerException, "java.sql.SQLTimeoutException: x", "EJavaSQLTimeoutException", 33619961, kT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    mw::EkbmMWException e(c.code, c.message);
    auto t = TryTranslateJavaException(e, "R-1", "S-1", "Выполнение запроса", "");
    EXPECT_STREQ(t->ClassName(), c.cls.c_str());
    EXPECT_EQ(t->ErrorCode(), c.newCode);
    EXPECT_EQ(t->what(), c.newMessage);
  }
  // A cancel recognized by its code must stay out of the log just like one recognized by its text.
  mw::EkbmMWException cancel(33619964, "m");
  EXPECT_FALSE(TryTranslateJavaException(cancel, "", "", "", "")->GetExceptionFlag(core::kExceptionFlagNeedLog));
  // An exception that is not a middleware one carries no code, so its what() text alone decides
  // the result.
  std::runtime_error plain("java.net.ConnectException: Connection refused");
  EXPECT_EQ(TryTranslateJavaException(plain, "", "", "", "")->ErrorCode(), 33619958);
}

TEST_F(JavaErrors, ServerExceptionStaysAndReplacementIsMarkedAndLogged) {
  mwhost::EServerConnectionIsClosed closed(33619966, "closed", "SELECT 2");
  std::unique_ptr<mwhost::EServerDBException> newE;
  // False means the caller keeps its original exception. newE is filled all the same, with the
  // exception's own statement "SELECT 2" and not the "other" passed in.
  EXPECT_FALSE(TryTranslateJavaException(closed, "R", "S", "op", "other", true, newE));
  EXPECT_STREQ(newE->ClassName(), "EServerConnectionIsClosed");
  EXPECT_EQ(newE->StatementText(), "SELECT 2");
  EXPECT_FALSE(closed.GetExceptionFlag(kExceptionFlagReplaced));

  apsbridge_test::LogCapture log;
  mw::EkbmMWException failure(mw::kMWErrServerException, "java.lang.IllegalStateException: исходный текст");
  // True means newE replaces the original. The original is then marked, so later code can tell
  // that it was superseded.
  EXPECT_TRUE(TryTranslateJavaException(failure, "R", "S", "op", "", true, newE));
  EXPECT_TRUE(failure.GetExceptionFlag(kExceptionFlagReplaced));
  EXPECT_NE(log.Text().find("исходный текст"), std::string::npos);  // the server's own text stays in the log

  // A cancel is not logged, so neither is the exception it replaced.
  mw::EkbmMWException cancelled(mw::kMWErrServerException,
                                "ru.nax.appserver.kbmmw.CancelRequestException: Request was cancelled by Q");
  // The same capture still holds the earlier entry, so the check looks for words found only in
  // this cancel's text.
  EXPECT_TRUE(TryTranslateJavaException(cancelled, "R", "S", "op", "", true, newE));
  EXPECT_EQ(log.Text().find("cancelled by Q"), std::string::npos);
}

TEST_F(JavaErrors, LoggedServerExceptionGetsItsStatementWrapped) {
  apsbridge_test::LogCapture log;
  // The run of 80 letters is longer than a line and has no space to break at, so it is cut into 74
  // and 6. That is why 74 in a row are found below and 75 are not.
  const std::string statement = "SELECT " + std::string(80, 'A') + " FROM T WHERE x = 1 AND y = 2 AND z = 3";
  auto e = CreateJavaException("java.lang.NullPointerException", "", "", "op", statement);
  core::LogException(*e);
  const std::string text = log.Text();
  EXPECT_NE(text.find("Исключение произошло при выполнении:"), std::string::npos);
  EXPECT_NE(text.find(std::string(74, 'A')), std::string::npos);
  EXPECT_EQ(text.find(std::string(75, 'A')), std::string::npos);  // cut at 74 characters
  // With width 7 the break falls on the space after "bbb", and the line break replaces that space.
  // A word without spaces is cut hard, 3 + 3 + 2 letters for width 3, and a line break already in
  // the text is kept.
  EXPECT_EQ(WrapStatementText("aaa bbb ccc", 7), "aaa bbb\r\nccc");
  EXPECT_EQ(WrapStatementText("abcdefgh", 3), "abc\r\ndef\r\ngh");
  EXPECT_EQ(WrapStatementText("a\r\nb", 74), "a\r\nb");

  // Without a statement, or not to be logged: no context line.
  auto cancel = CreateJavaException("ru.nax.appserver.kbmmw.CancelRequestException: Request was cancelled", "", "",
                                    "op", "SELECT 9");
  core::LogException(*cancel);
  // The statement "SELECT 9" was passed in, yet the context stays empty because the cancel is not
  // marked for logging.
  EXPECT_EQ(cancel->Context(), "");
}
