// The application log: a settable line sink (stderr by default) and exception logging.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "core/exceptions.h"

namespace core {

using LogSink = std::function<void(const std::string& line)>;

// Replaces the sink; an empty function restores the default (stderr). Returns the old one.
LogSink SetLogSink(LogSink sink);

// Writes one line to the application log (thread-safe).
void LogPrintLn(const std::string& line);

// Writes "<ClassName>: <message>" and the exception's context lines, after running the
// extended-logging hook; marks an EWException with kExceptionFlagLogged.
void LogException(const std::exception& e);
// Logs the exception when exception logging is on, the exception carries
// kExceptionFlagNeedLog (exceptions not derived from EWException always do) and it has
// not been logged yet.
void LogExceptionIfNeed(const std::exception& e);

// The extended-logging hook, run by LogException before the text is written (it may add
// context lines to the exception). A unit that installs its own keeps the previous one
// and calls it; the initial hook is DefaultExceptionLogHook, which does nothing.
using TExceptionLogHook = void (*)(const std::exception& e);
void DefaultExceptionLogHook(const std::exception& e);
TExceptionLogHook SetExceptionLogHook(TExceptionLogHook hook);  // returns the previous one
TExceptionLogHook GetExceptionLogHook();

// Switch exception logging off and on; nested calls are counted.
void DisableExceptionLog();
void EnableExceptionLog();
bool IsExceptionLog();

// Flags of any exception: only EWException carries them (others: no-op / false).
void SetExceptionFlag(const std::exception& e, int flag, bool on = true);
bool GetExceptionFlag(const std::exception& e, int flag);

// Sets the exception's need-log flag to flag, logs it when flag is true (see
// LogExceptionIfNeed) and returns it for raising:  throw ELog(EError("..."), true);
template <class E>
E ELog(E e, bool flag = true) {
  SetExceptionFlag(e, kExceptionFlagNeedLog, flag);
  if (flag) LogExceptionIfNeed(e);
  return e;
}

}  // namespace core
