// TScriptedInteraction: the answerer of the tests. A test queues each prompt it expects
// (its kind, its exact text and the answer); the prompts must come in that order. A
// prompt that is not the next one expected raises EUnexpectedPrompt and is noted;
// Problems() lists the noted ones and every expected prompt nobody asked, so a test
// ends with EXPECT_EQ(port->Problems(), "").
//
// What is only shown (hints, errors, progress and auto-close windows, and every prompt)
// goes to the journal, which tests read.
//
//   auto port = std::make_shared<ui::TScriptedInteraction>();
//   port->Expect(ui::TPromptKind::MessageBox, "Удалить запись?", ui::TScriptedAnswer::Button(ui::mrYes));
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "ui/interaction.h"

namespace ui {

enum class TPromptKind : std::uint8_t {
  MessageBox,      // text: the message
  Popup,           // text: the pop-up's text
  Progress,        // text: the window's caption
  Login,           // text: the dialog's caption
  PasswordChange,  // text: the dialog's caption
  ModalForm,       // text: the form's caption
  // Shown only, never expected:
  Hint,
  Error,
  ProgressUpdate,
  ProgressClose,
  AutoClose,
  AutoCloseClose,
};

const char* PromptKindName(TPromptKind kind);

struct TScriptedAnswer {
  int ModalResult = mrOk;  // message boxes and forms; login dialogs: mrOk or mrCancel
  bool Clicked = false;    // pop-ups
  int CancelAtUpdate = 0;  // progress windows: cancelled at that update (1 = the first); 0 never
  std::string Login;
  std::string Password;
  std::string NewPassword;
  std::string Repetition;  // of the new password; "" repeats it exactly
  std::function<void(TForm&)> FillForm;

  // The usual answers.
  static TScriptedAnswer Button(int modalResult);
  static TScriptedAnswer Click(bool clicked = true);
  static TScriptedAnswer CancelAt(int update);
  static TScriptedAnswer Credentials(std::string login, std::string password, std::string newPassword = {});
  static TScriptedAnswer Form(int modalResult, std::function<void(TForm&)> fill = {});
};

// One line of the journal.
struct TShownItem {
  TPromptKind Kind;
  std::string Caption;
  std::string Text;
  std::int64_t Position = 0;         // progress position, auto-close percent
  std::int64_t Maximum = 0;          // progress maximum, auto-close remaining milliseconds
  std::vector<std::string> Buttons{};  // message boxes: the captions of the buttons shown
};

// A prompt the script did not expect.
class EUnexpectedPrompt : public core::EContractFailed {
 public:
  using core::EContractFailed::EContractFailed;
  const char* ClassName() const override { return "EUnexpectedPrompt"; }
};

class TScriptedInteraction : public IInteractionPort {
 public:
  void Expect(TPromptKind kind, std::string text, TScriptedAnswer answer = {});
  // "" when every prompt was expected and every expected one was asked.
  std::string Problems() const;
  std::size_t PendingCount() const { return expected_.size(); }

  const std::vector<TShownItem>& Journal() const { return journal_; }
  // Journal lines of one kind.
  std::vector<TShownItem> Shown(TPromptKind kind) const;
  void ClearJournal() { journal_.clear(); }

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
  struct Expected {
    TPromptKind Kind;
    std::string Text;
    TScriptedAnswer Answer;
  };
  struct OpenProgress {
    const TProgressWindow* Window;
    int CancelAtUpdate;
    int Updates;
  };
  TScriptedAnswer Take(TPromptKind kind, const std::string& text);

  std::deque<Expected> expected_;
  std::vector<std::string> unexpected_;
  std::vector<TShownItem> journal_;
  std::vector<OpenProgress> progress_;
};

}  // namespace ui
