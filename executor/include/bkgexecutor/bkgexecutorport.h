// The executor program's interaction port: it has no screen, so a progress window becomes
// the progress object's events to the main window's model (announce, status, fraction and
// the poll that lets the executor serve its customer's messages). A yes/no question goes to
// the customer through the asker (the running executor); any other box, or a question with
// no asker, gets the stated policy: No (else Cancel), written to the log.
#pragma once

#include <functional>
#include <set>

#include "qel/background/bkgquestion.h"
#include "ui/interaction.h"

namespace bkgexec {

// "Нет ответа на вопрос фонового исполнителя, принят ответ \"Нет\": %s"
extern const char* const SBkgQuestionPolicy;

class TBkgExecutorPort : public ui::IInteractionPort {
 public:
  using TAsker = std::function<int(const qel::TBkgQuestion& question)>;
  void SetAsker(TAsker asker) { asker_ = std::move(asker); }
  // The limit question of a job (count found, limit set): the limit kept, 0 for all, or
  // kBkgLimitCancelled.
  int AskLimit(int count, int limit);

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
  TAsker asker_;
};

// The limit question through the installed port; the policy (cancel) when it is not the
// executor's port.
int AskBkgLimit(int count, int limit);

}  // namespace bkgexec
