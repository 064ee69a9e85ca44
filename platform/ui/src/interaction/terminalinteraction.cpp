/*
 * Holds the user interface's dialogues as plain text on two streams, standard input and output by
 * default. Questions print their text and read lines through ReadLine, and passwords go through
 * ReadSecret, which hides what is typed. Notices are printed and wait for nothing. End of input
 * settles any question that reads: the default button for a message box, a refusal for a login or
 * password change, cancel for a form, so a closed input cannot keep a loop running.
 */
#include "ui/terminalinteraction.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "core/casefold.h"
#include "core/strutils.h"
#include "ui/dataset.h"
#include "ui/form.h"
#include "ui/progress.h"
#include "ui/shellsurface.h"

namespace ui {

namespace {

const char* KindTitle(TMsgDlgType kind) {
  switch (kind) {
    case mtWarning: return "Предупреждение";
    case mtError: return "Ошибка";
    case mtConfirmation: return "Подтверждение";
    case mtInformation: return "Информация";
    case mtCustom: break;
  }
  return "Сообщение";
}

// Switches the echo of a terminal off while alive.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (fd_ < 0 || !isatty(fd_) || tcgetattr(fd_, &saved_) != 0) {
      // A negative descriptor means there is nothing to restore. Input from a pipe or file ends up
      // here and is read as usual.
      fd_ = -1;
      return;
    }
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also drops input that has arrived but has not been read, so keys pressed before
    // the prompt do not enter the password.
    if (tcsetattr(fd_, TCSAFLUSH, &quiet) != 0) fd_ = -1;
  }
  ~EchoOff() {
    if (fd_ >= 0) tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  // A copy would restore the terminal a second time, perhaps while echo should still be off.
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  termios saved_{};
};

}  // namespace

TTerminalInteraction::TTerminalInteraction() : TTerminalInteraction(std::cin, std::cout, STDIN_FILENO) {}

// Both streams are kept by reference and must outlive this object. The descriptor serves only to
// switch the echo and should belong to the same input.
TTerminalInteraction::TTerminalInteraction(std::istream& in, std::ostream& out, int inputFd)
    : in_(in), out_(out), inputFd_(inputFd) {}

// Flushes first so that the prompt is visible before the wait. A trailing carriage return is
// removed, so lines ended by CR LF read the same; false means that nothing more could be read.
bool TTerminalInteraction::ReadLine(std::string& line) {
  out_.flush();
  if (!std::getline(in_, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool TTerminalInteraction::ReadSecret(const std::string& label, std::string& secret) {
  out_ << label << ": ";
  bool ok;
  {
    // The inner block ends the echo guard right after the read, also on an exception.
    EchoOff quiet(inputFd_);
    ok = ReadLine(secret);
  }
  // The Enter key was not echoed, so the line is ended here.
  out_ << '\n';
  return ok;
}

int TTerminalInteraction::MessageBox(const TMessageBoxPrompt& prompt) {
  out_ << "[" << (prompt.Caption.empty() ? KindTitle(prompt.Kind) : prompt.Caption) << "] " << prompt.Text << '\n';
  // With one button or none there is nothing to choose, so no input is read; without buttons the
  // result is mrOk.
  if (prompt.Buttons.size() <= 1) return prompt.Buttons.empty() ? mrOk : prompt.Buttons.front();
  for (;;) {
    for (std::size_t i = 0; i < prompt.Buttons.size(); ++i) {
      out_ << "  " << i + 1 << ") " << prompt.ButtonCaption(i);
      if (prompt.Buttons[i] == prompt.DefaultButton) out_ << " *";
      out_ << '\n';
    }
    out_ << "> ";
    std::string line;
    // End of input and an empty line both choose the default button, the one marked with an
    // asterisk.
    if (!ReadLine(line)) return prompt.DefaultButton;
    line = core::Trim(line);
    if (line.empty()) return prompt.DefaultButton;
    // Takes the number, counted from 1, or the caption: for the buttons Yes and No, "2" and "No"
    // both give the second. Anything else shows the list again.
    for (std::size_t i = 0; i < prompt.Buttons.size(); ++i)
      if (line == std::to_string(i + 1) || core::SameText(line, prompt.ButtonCaption(i))) return prompt.Buttons[i];
  }
}

bool TTerminalInteraction::Popup(const TPopupMessage& message) {
  out_ << "[" << message.Caption << "] " << message.Text << '\n';
  return false;  // a line of output cannot be clicked
}

void TTerminalInteraction::Hint(const THintMessage& hint) { out_ << "(" << hint.Control << ") " << hint.Text << '\n'; }

void TTerminalInteraction::ProgressShown(const TProgressWindow& window) {
  out_ << "[" << window.Caption() << "] " << window.Text() << '\n';
}

bool TTerminalInteraction::ProgressUpdated(const TProgressWindow& window) {
  out_ << "  " << window.Text() << " " << window.Position() << "/" << window.Maximum() << '\n';
  return false;
}

void TTerminalInteraction::ProgressClosed(const TProgressWindow&) {}

void TTerminalInteraction::AutoCloseShown(const TAppAutoCloseProgress& window) {
  // Seconds are rounded up, so 2001 ms shows 3 and 1 ms shows 1; 0 appears only when no time is
  // left.
  out_ << window.MessageText() << " (" << window.Percent() << "%, " << (window.RemainingMs() + 999) / 1000 << " с)\n";
}

void TTerminalInteraction::AutoCloseClosed(const TAppAutoCloseProgress&) {}

void TTerminalInteraction::ShowError(const std::string& text) { out_ << "[Ошибка] " << text << '\n'; }

bool TTerminalInteraction::AskLogin(TLoginPrompt& prompt) {
  out_ << "[" << prompt.Caption << "]\n" << prompt.LoginLabel;
  if (!prompt.Login.empty()) out_ << " [" << prompt.Login << "]";
  out_ << ": ";
  std::string login;
  if (!ReadLine(login)) return false;
  login = core::Trim(login);
  // An empty line keeps the login offered in brackets.
  if (!login.empty()) prompt.Login = login;
  return ReadSecret(prompt.PasswordLabel, prompt.Password);
}

bool TTerminalInteraction::AskPasswordChange(TPasswordChangePrompt& prompt) {
  out_ << "[" << prompt.Caption << "] " << prompt.Login << '\n';
  // Reading stops at the first failure, with earlier entries already in the prompt. Whether the
  // new password and its repeat agree is not checked here.
  return ReadSecret("Текущий пароль", prompt.OldPassword) && ReadSecret("Новый пароль", prompt.NewPassword) &&
         ReadSecret("Повторите новый пароль", prompt.Confirmation);
}

int TTerminalInteraction::ShowModal(TForm& form) {
  out_ << "[" << form.Caption << "]\n";
  for (TEditFrame* edit : form.EditFrames()) {
    TDataSet* dataSet = form.DataSetOf(*edit);
    // The listing leaves out hidden edits and those without an open data set, since there is no
    // value to show.
    if (!edit->Visible || !dataSet || !dataSet->Active()) continue;
    TField* field = dataSet->FindField(edit->FieldName);
    if (!field) continue;
    out_ << "  " << edit->Name() << " (" << edit->Caption << ") = " << field->AsString() << '\n';
  }
  out_ << "имя=значение, ok или cancel\n";
  for (;;) {
    out_ << "> ";
    std::string line;
    if (!ReadLine(line)) return mrCancel;
    // The trimmed copy is for recognising commands; the value is cut from the original line, so
    // spaces around it are kept.
    const std::string command = core::Trim(line);
    if (command.empty()) continue;
    if (core::SameText(command, "ok")) return mrOk;
    if (core::SameText(command, "cancel")) return mrCancel;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      out_ << "Ожидается имя=значение, ok или cancel\n";
      continue;
    }
    try {
      // The first equals sign divides the line: "A=b=c" sets A to "b=c", and "A=" clears the
      // field.
      TypeEditText(form, core::Trim(line.substr(0, eq)), line.substr(eq + 1));
    } catch (const core::EWException& e) {
      out_ << "[Ошибка] " << e.what() << '\n';
    }
  }
}

}  // namespace ui
