// TTerminalInteraction: the answerer for a person at a terminal, or for a script on
// standard input. Questions are written to the output and answered by a line of input:
// a button by its number or caption, a login by its text (an empty line keeps the
// remembered one). A password is read with the terminal's echo switched off when the
// input is a terminal; it is never written to the output or the log. A modal form lists
// its edit frames (name, caption, text) and then reads lines: "name=value" types the
// value into that frame as the shell does (an empty value clears the field; a refusal
// is shown and the form stays), "ok" and "cancel" close it with that result. End of
// input answers Cancel (or the default button).
#pragma once

#include <iosfwd>

#include "ui/interaction.h"

namespace ui {

class TTerminalInteraction : public IInteractionPort {
 public:
  // Standard input and output.
  TTerminalInteraction();
  // inputFd: the descriptor behind in, to switch its echo off for passwords (-1: none).
  TTerminalInteraction(std::istream& in, std::ostream& out, int inputFd = -1);

  int MessageBox(const TMessageBoxPrompt& prompt) override;
  bool Popup(const TPopupMessage& message) override;
  void Hint(const THintMessage& hint) override;
  void ProgressShown(const TProgressWindow& window) override;
  bool ProgressUpdated(const TProgressWindow& window) override;
  void ProgressClosed(const TProgressWindow& window) override;
  void AutoCloseShown(const TAppAutoCloseProgress& window) override;
  void AutoCloseClosed(const TAppAutoCloseProgress& window) override;
  void ShowError(const std::string& text) override;
  bool AskLogin(TLoginPrompt& prompt) override;
  bool AskPasswordChange(TPasswordChangePrompt& prompt) override;
  int ShowModal(TForm& form) override;

 private:
  bool ReadLine(std::string& line);
  bool ReadSecret(const std::string& label, std::string& secret);

  std::istream& in_;
  std::ostream& out_;
  int inputFd_;
};

}  // namespace ui
