// The executor program's interaction port: it has no screen, so a progress window becomes
// the progress object's events to the main window's model (announce, status, fraction and
// the poll that lets the executor serve its customer's messages), and a question gets the
// stated policy: No, written to the log.
#pragma once

#include <set>

#include "ui/interaction.h"

namespace bkgexec {

// "Нет ответа на вопрос фонового исполнителя, принят ответ \"Нет\": %s"
extern const char* const SBkgQuestionPolicy;

class TBkgExecutorPort : public ui::IInteractionPort {
 public:
  int MessageBox(const ui::TMessageBoxPrompt& prompt) override;
  bool Popup(const ui::TPopupMessage&) override { return false; }
  void Hint(const ui::THintMessage&) override {}
  void ProgressShown(const ui::TProgressWindow& window) override;
  bool ProgressUpdated(const ui::TProgressWindow& window) override;
  void ProgressClosed(const ui::TProgressWindow& window) override;
  void AutoCloseShown(const ui::TAppAutoCloseProgress&) override {}
  void AutoCloseClosed(const ui::TAppAutoCloseProgress&) override {}
  void ShowError(const std::string& text) override;
  bool AskLogin(ui::TLoginPrompt&) override { return false; }
  bool AskPasswordChange(ui::TPasswordChangePrompt&) override { return false; }
  int ShowModal(ui::TForm&) override { return ui::mrCancel; }

 private:
  std::set<const ui::TProgressWindow*> announced_;
};

}  // namespace bkgexec
