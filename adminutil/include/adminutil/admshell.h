// The utility's command shell over the shell surface: it reads commands from a terminal, a
// script file or standard input, and answers the interaction port's questions from the same
// commands ("answer N"). In script mode every command is echoed ("> command") and the first
// error ends the run with exit code 2; at a terminal the error is shown and the shell goes on.
// A modal window (a card, the session curtain, a dialog) runs a nested command loop until a
// command closes it. While the shell waits for input it runs the idle pass and serves the
// automation socket.
//
//   adminutil::TAdmShell shell(form, commands, std::cout, scriptMode);
//   return shell.Run();     // 0: quit or end of input, 2: script error
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "ui/interaction.h"
#include "ui/shellsurface.h"
#include "ui/terminalinteraction.h"

namespace qel {
class TDesktop;
}

namespace ui {
class TActionComponent;
class TDataSet;
class TTableBrowserForm;
}  // namespace ui

namespace adminutil {

class TMainForm;

inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitScriptError = 2;

// Waits on a descriptor for input while running the idle pass and the automation calls.
class TPollingInputBuf : public std::streambuf {
 public:
  explicit TPollingInputBuf(int fd) : fd_(fd) {}

 protected:
  int_type underflow() override;

 private:
  int fd_;
  char buffer_[4096];
};

// Runs the idle pass and serves the socket once without waiting.
void RunIdlePass();

// Splits a command line into words; double quotes group, \" and \\ escape inside them.
// Raises ui::EShellError on unbalanced quotes.
std::vector<std::string> SplitCommandLine(const std::string& line);

class TAdmShell;

// The port of the utility: the terminal answerer for texts and the login, with the
// password read from a descriptor of its own when one is given; message boxes with a
// choice and modal windows are answered by the shell's commands.
class TAdmInteraction : public ui::TTerminalInteraction {
 public:
  TAdmInteraction(std::istream& in, std::ostream& out, int inputFd, int passwordFd);
  void AttachShell(TAdmShell* shell) { shell_ = shell; }
  int ModalLevel() const { return modalLevel_; }

  int MessageBox(const ui::TMessageBoxPrompt& prompt) override;
  bool Popup(const ui::TPopupMessage& message) override;
  bool AskLogin(ui::TLoginPrompt& prompt) override;
  int ShowModal(ui::TForm& form) override;
  void ShowError(const std::string& text) override;

  std::vector<ui::TPopupMessage>& Popups() { return popups_; }

 private:
  std::istream& in_;
  std::ostream& out_;
  int passwordFd_;
  TAdmShell* shell_ = nullptr;
  int modalLevel_ = 0;
  std::vector<ui::TPopupMessage> popups_;
};

class TAdmShell {
 public:
  TAdmShell(TMainForm& form, TAdmInteraction& port, std::istream& commands, std::ostream& out, bool scriptMode);
  ~TAdmShell();
  int Run();

  // A modal window's own loop: answers its modal result.
  int RunModal(ui::TForm& form);
  // The answer to a message box with a choice.
  int AnswerMessageBox(const ui::TMessageBoxPrompt& prompt);
  bool Failed() const { return failed_; }

 private:
  // Reads the next command (echoed in script mode); false at the end of input or after a
  // script error.
  bool NextCommand(std::string& line);
  // Runs one command of the main loop; false on quit.
  bool Execute(const std::vector<std::string>& words);
  // Commands valid everywhere; answers whether the command was one of them.
  bool ExecuteCommon(const std::vector<std::string>& words);
  void Fail(const std::string& text);
  void PrintComponents(ui::TForm& form);
  ui::TTableBrowser& CurrentBrowser();
  // "actions": the browser's pop-up items, then the actions of its pop-up menu that no item
  // runs (the request command, Shift+F9).
  void ListBrowserActions(ui::TTableBrowser& browser);
  // "do NAME": a row command, a pop-up item, or an action of the pop-up menu by its name.
  void RunBrowserCommand(ui::TTableBrowser& browser, const std::string& name);
  // "select N": the N-th record of the rows.
  void SelectRecord(ui::TDataSet& rows, const std::string& number);
  // "filter FIELD=VALUE": the first record whose field shows that value.
  void FilterRecord(ui::TDataSet& rows, const std::string& assignment);
  void PrintRows(ui::TDataSet& rows);

  TMainForm& form_;
  TAdmInteraction& port_;
  std::istream& commands_;
  std::ostream& out_;
  bool scriptMode_;
  bool failed_ = false;
  ui::TShellSurface surface_;
  ui::TTableBrowser* browser_ = nullptr;
  // The open browser's window and the desktop it lies on; both go before the browser.
  std::unique_ptr<qel::TDesktop> desktop_;
  std::unique_ptr<ui::TTableBrowserForm> browserForm_;
};

}  // namespace adminutil
