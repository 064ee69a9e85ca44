/*
 * Answers the user interface's questions from a queue filled in advance, so code that asks them
 * can run with nobody at the screen. Expect appends a question with its answer; a method that asks
 * first writes the question to journal_ and then calls Take, which accepts it only if kind and
 * text match the front of the queue. A mismatch is recorded and thrown, and Problems later lists
 * such lines along with the expectations still waiting. Methods that merely show something write
 * to the journal and take no answer. Progress windows are also tracked from ProgressShown to
 * ProgressClosed, so that a cancel can come at a chosen update.
 */
#include "ui/scriptedinteraction.h"

#include <algorithm>

#include "ui/form.h"
#include "ui/progress.h"

namespace ui {

const char* PromptKindName(TPromptKind kind) {
  switch (kind) {
    case TPromptKind::MessageBox: return "MessageBox";
    case TPromptKind::Popup: return "Popup";
    case TPromptKind::Progress: return "Progress";
    case TPromptKind::Login: return "Login";
    case TPromptKind::PasswordChange: return "PasswordChange";
    case TPromptKind::ModalForm: return "ModalForm";
    case TPromptKind::Hint: return "Hint";
    case TPromptKind::Error: return "Error";
    case TPromptKind::ProgressUpdate: return "ProgressUpdate";
    case TPromptKind::ProgressClose: return "ProgressClose";
    case TPromptKind::AutoClose: return "AutoClose";
    case TPromptKind::AutoCloseClose: return "AutoCloseClose";
  }
  // Reached only by a value outside the cases above; without a default branch a compiler can warn
  // about an enumerator left out.
  return "?";
}

TScriptedAnswer TScriptedAnswer::Button(int modalResult) {
  TScriptedAnswer a;
  a.ModalResult = modalResult;
  return a;
}

TScriptedAnswer TScriptedAnswer::Click(bool clicked) {
  TScriptedAnswer a;
  a.Clicked = clicked;
  return a;
}

// Updates are counted from 1, so CancelAt(3) cancels at the third ProgressUpdated call of the
// window; 0 matches no update.
TScriptedAnswer TScriptedAnswer::CancelAt(int update) {
  TScriptedAnswer a;
  a.CancelAtUpdate = update;
  return a;
}

// Sets neither ModalResult nor Repetition, so both keep their defaults; AskLogin and
// AskPasswordChange fill the prompt only if ModalResult equals mrOk.
TScriptedAnswer TScriptedAnswer::Credentials(std::string login, std::string password, std::string newPassword) {
  TScriptedAnswer a;
  a.Login = std::move(login);
  a.Password = std::move(password);
  a.NewPassword = std::move(newPassword);
  return a;
}

TScriptedAnswer TScriptedAnswer::Form(int modalResult, std::function<void(TForm&)> fill) {
  TScriptedAnswer a;
  a.ModalResult = modalResult;
  a.FillForm = std::move(fill);
  return a;
}

// Order matters: questions must arrive in the order they were added. The text is compared exactly,
// and it is the message text for MessageBox and Popup but the caption for the other kinds.
void TScriptedInteraction::Expect(TPromptKind kind, std::string text, TScriptedAnswer answer) {
  // Relies on the enumerator order: kinds up to ModalForm wait for an answer, later ones do not,
  // so a new asking kind has to be declared before that border.
  core::Contract(kind <= TPromptKind::ModalForm, "Этот вид окна только показывается, ответа не ждёт");
  expected_.push_back({kind, std::move(text), std::move(answer)});
}

// An empty result means that no question came unexpectedly and no expectation was left over.
std::string TScriptedInteraction::Problems() const {
  std::string out;
  for (const auto& line : unexpected_) out += line + "\n";
  for (const auto& e : expected_)
    out += std::string("не задан ожидаемый вопрос ") + PromptKindName(e.Kind) + ": \"" + e.Text + "\"\n";
  return out;
}

std::vector<TShownItem> TScriptedInteraction::Shown(TPromptKind kind) const {
  std::vector<TShownItem> out;
  std::copy_if(journal_.begin(), journal_.end(), std::back_inserter(out),
               [kind](const TShownItem& item) { return item.Kind == kind; });
  return out;
}

// Looks at the front of the queue only. With Popup "A" queued before MessageBox "B", asking for
// "B" throws and leaves both in place, so "A" is still the one awaited.
TScriptedAnswer TScriptedInteraction::Take(TPromptKind kind, const std::string& text) {
  if (expected_.empty() || expected_.front().Kind != kind || expected_.front().Text != text) {
    std::string line = std::string("неожиданный вопрос ") + PromptKindName(kind) + ": \"" + text + "\"";
    if (!expected_.empty())
      line +=
          std::string(", ожидался ") + PromptKindName(expected_.front().Kind) + ": \"" + expected_.front().Text + "\"";
    // Recorded before the throw, so Problems reports the mismatch even if the calling code
    // swallows the exception.
    unexpected_.push_back(line);
    throw EUnexpectedPrompt(line);
  }
  // The answer is moved out first because pop_front destroys the element that holds it.
  TScriptedAnswer answer = std::move(expected_.front().Answer);
  expected_.pop_front();
  return answer;
}

int TScriptedInteraction::MessageBox(const TMessageBoxPrompt& prompt) {
  TShownItem shown{TPromptKind::MessageBox, prompt.Caption, prompt.Text};
  for (std::size_t i = 0; i < prompt.Buttons.size(); ++i) shown.Buttons.push_back(prompt.ButtonCaption(i));
  // Written before Take, so a question that is then refused still shows in the journal.
  journal_.push_back(std::move(shown));
  const TScriptedAnswer answer = Take(TPromptKind::MessageBox, prompt.Text);
  // The answer must be one of the window's own buttons. By now the expectation is used up, so a
  // wrong answer is reported through unexpected_ and not as a question left over.
  if (std::find(prompt.Buttons.begin(), prompt.Buttons.end(), answer.ModalResult) == prompt.Buttons.end()) {
    const std::string line =
        "ответ " + std::to_string(answer.ModalResult) + " не из кнопок окна \"" + prompt.Text + "\"";
    unexpected_.push_back(line);
    throw EUnexpectedPrompt(line);
  }
  return answer.ModalResult;
}

bool TScriptedInteraction::Popup(const TPopupMessage& message) {
  journal_.push_back({TPromptKind::Popup, message.Caption, message.Text, message.Kind, message.Milliseconds});
  const TScriptedAnswer answer = Take(TPromptKind::Popup, message.Text);
  // The handler runs inside this call, after the popup's expectation has left the queue; a
  // question it asks is therefore matched against the next one.
  if (answer.Clicked && message.OnClick) message.OnClick();
  return answer.Clicked;
}

void TScriptedInteraction::Hint(const THintMessage& hint) {
  journal_.push_back({TPromptKind::Hint, hint.Control, hint.Text, hint.Kind, hint.Milliseconds});
}

void TScriptedInteraction::ProgressShown(const TProgressWindow& window) {
  journal_.push_back({TPromptKind::Progress, window.Caption(), window.Text(), window.Position(), window.Maximum()});
  const TScriptedAnswer answer = Take(TPromptKind::Progress, window.Caption());
  // Entered after Take, so a refused window is not tracked. The window's address is the key for
  // later updates and for closing.
  progress_.push_back({&window, answer.CancelAtUpdate, 0});
}

// True comes on the one update whose number equals CancelAtUpdate: with CancelAt(2) the calls give
// false, true, false. A window that is not tracked gives false.
bool TScriptedInteraction::ProgressUpdated(const TProgressWindow& window) {
  journal_.push_back(
      {TPromptKind::ProgressUpdate, window.Caption(), window.Text(), window.Position(), window.Maximum()});
  for (auto& open : progress_)
    if (open.Window == &window) return ++open.Updates == open.CancelAtUpdate;
  return false;
}

void TScriptedInteraction::ProgressClosed(const TProgressWindow& window) {
  journal_.push_back(
      {TPromptKind::ProgressClose, window.Caption(), window.Text(), window.Position(), window.Maximum()});
  // The entry has to go, since a later window may be created at the same address and would then be
  // counted on the old entry.
  progress_.erase(std::remove_if(progress_.begin(), progress_.end(),
                                 [&window](const OpenProgress& open) { return open.Window == &window; }),
                  progress_.end());
}

void TScriptedInteraction::AutoCloseShown(const TAppAutoCloseProgress& window) {
  // There is no caption here, and percent and remaining milliseconds take the places that position
  // and maximum have for progress windows.
  journal_.push_back({TPromptKind::AutoClose, {}, window.MessageText(), window.Percent(), window.RemainingMs()});
}

void TScriptedInteraction::AutoCloseClosed(const TAppAutoCloseProgress& window) {
  journal_.push_back({TPromptKind::AutoCloseClose, {}, window.MessageText()});
}

void TScriptedInteraction::ShowError(const std::string& text) { journal_.push_back({TPromptKind::Error, {}, text}); }

bool TScriptedInteraction::AskLogin(TLoginPrompt& prompt) {
  // The journal keeps the offered login, never a password.
  journal_.push_back({TPromptKind::Login, prompt.Caption, prompt.Login});
  const TScriptedAnswer answer = Take(TPromptKind::Login, prompt.Caption);
  // Any result but mrOk is a refusal and leaves the prompt as the caller filled it.
  if (answer.ModalResult != mrOk) return false;
  prompt.Login = answer.Login;
  prompt.Password = answer.Password;
  return true;
}

bool TScriptedInteraction::AskPasswordChange(TPasswordChangePrompt& prompt) {
  journal_.push_back({TPromptKind::PasswordChange, prompt.Caption, prompt.Login});
  const TScriptedAnswer answer = Take(TPromptKind::PasswordChange, prompt.Caption);
  if (answer.ModalResult != mrOk) return false;
  prompt.OldPassword = answer.Password;
  prompt.NewPassword = answer.NewPassword;
  // An empty Repetition stands for a correct repeat of the new password, so it needs setting only
  // when the two entries should differ.
  prompt.Confirmation = answer.Repetition.empty() ? answer.NewPassword : answer.Repetition;
  return true;
}

int TScriptedInteraction::ShowModal(TForm& form) {
  journal_.push_back({TPromptKind::ModalForm, form.Caption, form.Caption});
  const TScriptedAnswer answer = Take(TPromptKind::ModalForm, form.Caption);
  // The form is filled before the result is returned and whatever that result is, so a cancelled
  // form can have been edited too.
  if (answer.FillForm) answer.FillForm(form);
  return answer.ModalResult;
}

}  // namespace ui
