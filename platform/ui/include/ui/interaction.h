// IInteractionPort: every question the framework puts to a person, and every window it
// shows one, goes through the one port installed for the process (main thread only):
// message boxes, pop-ups (clickable), hints over a control, progress windows, the
// auto-close window, the login and password-change dialogs and modal forms. Two
// answerers exist: the scripted one of the tests (scriptedinteraction.h) and the
// terminal one (terminalinteraction.h).
//
//   ui::SetInteractionPort(std::make_shared<ui::TTerminalInteraction>());
//   if (ui::MessageDlg(ui::mtConfirmation, "Удалить запись?", {ui::mrYes, ui::mrNo}, ui::mrNo) == ui::mrYes) ...
//
// Passwords travel only in the dialog records; no answerer writes them anywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class TForm;
class TProgressWindow;
class TAppAutoCloseProgress;

enum TMsgDlgType : std::uint8_t { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// Modal results (also the buttons of a message box).
enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10,
  mrHelp = 11,  // a help button (it does not close a dialog)
};

// The caption a button shows ("ОК", "Отмена"...).
const char* ModalResultCaption(int modalResult);

struct TMessageBoxPrompt {
  TMsgDlgType Kind = mtInformation;
  std::string Caption;
  std::string Text;
  std::vector<int> Buttons{mrOk};
  int DefaultButton = mrOk;
  // Captions of the buttons, one per entry of Buttons; empty: the standard ones.
  std::vector<std::string> ButtonCaptions{};
  // The caption the i-th button shows.
  std::string ButtonCaption(std::size_t i) const;
};

struct TPopupMessage {
  int Kind = 0;
  std::string Caption;
  std::string Text;
  std::uint32_t Milliseconds = 0;  // how long it stays
  std::function<void()> OnClick;   // run when the person clicks it
};

struct THintMessage {
  std::string Control;  // the control the hint points at
  std::string Text;
  int Kind = 0;
  bool Flag = true;
  std::uint32_t Milliseconds = 0;
};

// The login dialog. Login comes in as the remembered login and goes out as typed.
struct TLoginPrompt {
  std::string Caption;
  std::string LoginLabel;
  std::string PasswordLabel;
  std::string Login;
  std::string Password;
};

// The password-change dialog: the current password, the new one and its repetition.
struct TPasswordChangePrompt {
  std::string Caption;
  std::string Login;
  std::string OldPassword;
  std::string NewPassword;
  std::string Confirmation;
};

class IInteractionPort {
 public:
  virtual ~IInteractionPort() = default;
  // Answers the button pressed (a TModalResult).
  virtual int MessageBox(const TMessageBoxPrompt& prompt) = 0;
  // Answers whether the person clicked the pop-up (its OnClick has then run).
  virtual bool Popup(const TPopupMessage& message) = 0;
  virtual void Hint(const THintMessage& hint) = 0;
  // A progress window was shown, changed (answers true when the person cancels) or closed.
  virtual void ProgressShown(const TProgressWindow& window) = 0;
  virtual bool ProgressUpdated(const TProgressWindow& window) = 0;
  virtual void ProgressClosed(const TProgressWindow& window) = 0;
  // The auto-close window was shown or changed, or closed.
  virtual void AutoCloseShown(const TAppAutoCloseProgress& window) = 0;
  virtual void AutoCloseClosed(const TAppAutoCloseProgress& window) = 0;
  // An error shown to the person (an exception the application reports).
  virtual void ShowError(const std::string& text) = 0;
  // False when the person cancels.
  virtual bool AskLogin(TLoginPrompt& prompt) = 0;
  virtual bool AskPasswordChange(TPasswordChangePrompt& prompt) = 0;
  // The answerer fills the form and answers its modal result.
  virtual int ShowModal(TForm& form) = 0;
};

// The installed port (nullptr: none). Installing sets the calling thread as the one
// that may ask; asking from another thread, or with no port, breaks a contract.
std::shared_ptr<IInteractionPort> SetInteractionPort(std::shared_ptr<IInteractionPort> port);
IInteractionPort& InteractionPort();
bool HasInteractionPort();

// Shorthands over the installed port.
int MessageDlg(TMsgDlgType kind, const std::string& text, std::vector<int> buttons = {mrOk}, int defaultButton = mrOk,
               const std::string& caption = {});
bool PopupMessage(int kind, const std::string& caption, const std::string& text, std::uint32_t milliseconds,
                  std::function<void()> onClick = {});
void HintMessage(const std::string& control, const std::string& text, int kind, bool flag, std::uint32_t milliseconds);

// The login dialog: the remembered login (under rememberKey in the local settings) is
// offered, and the login typed is remembered when `remember` is set; the password
// never is. False when the person cancels; login and password are then empty.
bool AskUserPasswordEx(std::string& login, std::string& password, const std::string& loginLabel,
                       const std::string& passwordLabel, const std::string& caption, const std::string& rememberKey,
                       bool remember);

// Values the program remembers for the person between runs (in memory while no file is
// set; with a file, read from it when set and written at each change).
std::string LocalSetting(const std::string& key);
void SetLocalSetting(const std::string& key, const std::string& value);
void SetLocalSettingsFile(const std::string& path);

}  // namespace ui
