// TApplication: the program object of the framework. It records what ends the
// program's windows or the program itself, so tests observe them (the closing of all
// windows with its text, the forced shutdown with its connection, termination), and
// reports exceptions:
//
//   HandleException(e): the application event "EQQVLLL09" goes out first with the
//   exception (std::exception*) as payload; a handler may change the exception's text
//   or mark the event handled. An exception marked handled is not shown; any other is
//   shown through the interaction port and recorded as shown. A silent abort (EAbort)
//   is neither.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/wbase.h"

namespace ui {

class TDravoConnection;

// The silent abort: an operation the person ended, or one that has already told the
// person everything; the application neither shows nor records it.
class EAbort : public core::EWException {
 public:
  EAbort() : EAbort("Операция прервана") {}
  // The reason, for code that looks at it; it is shown no more than any silent abort.
  explicit EAbort(const std::string& reason) : core::EWException(reason) {
    SetExceptionFlag(core::kExceptionFlagNeedLog, false);
  }
  const char* ClassName() const override { return "EAbort"; }
};

// Application event: an exception is being reported; payload std::exception*.
extern const char* const evApplicationException;  // "EQQVLLL09"

class TApplication : public core::TWBaseClass {
 public:
  const char* ClassName() const override { return "TApplication"; }

  // Closes every window of the program with a message (recorded).
  void AppForceCloseWindows(const std::string& text);
  // Shuts the program down because of that connection (recorded; terminates).
  void ForceAppShutdown(TDravoConnection* connection);
  void Terminate() { terminated_ = true; }
  // The caption of the program's main window.
  std::string MainFormCaption;

  void HandleException(std::exception& e);
  // The exception in flight (call from a catch block).
  void HandleCurrentException();
  // Shows the exception without the event (a handler of "EQQVLLL09" that has changed
  // the text shows it itself).
  void ShowException(const std::exception& e);

  bool Terminated() const { return terminated_; }
  const std::vector<std::string>& ForceClosedWindows() const { return closedTexts_; }
  const std::vector<TDravoConnection*>& ShutdownConnections() const { return shutdowns_; }
  const std::vector<std::string>& ShownExceptions() const { return shown_; }
  // Forgets what was recorded (a new program run in the same process: tests).
  void Reset();

 private:
  bool terminated_ = false;
  std::vector<std::string> closedTexts_;
  std::vector<TDravoConnection*> shutdowns_;
  std::vector<std::string> shown_;
};

// The one application object (lives until the process ends).
TApplication& Application();

// The screen's mouse cursor: the hourglass while the program works without the person.
enum TCursor : int { crDefault = 0, crHourGlass = -11 };
TCursor ScreenCursor();
void SetScreenCursor(TCursor cursor);

}  // namespace ui
