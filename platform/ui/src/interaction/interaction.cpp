/*
 * Passes messages, hints and prompts to one replaceable port and keeps small local settings in a
 * map that can be backed by a text file. Port and settings are separate process-wide states, each
 * with its own mutex. AskUserPasswordEx joins the two: it fills in the login from a setting and
 * saves it after the user confirms.
 */
#include "ui/interaction.h"

#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "core/exceptions.h"

namespace ui {

namespace {

struct PortState {
  std::mutex mutex;
  std::shared_ptr<IInteractionPort> port;
  std::thread::id thread;
};

PortState& Port() {
  static auto* state = new PortState;
  return *state;
}

struct LocalSettings {
  std::mutex mutex;
  std::map<std::string, std::string> values;
  std::string file;
};

LocalSettings& Local() {
  static auto* settings = new LocalSettings;
  return *settings;
}

// The file holds one "key=value" line per setting; values hold no line breaks.
void ReadLocalFile(LocalSettings& s) {
  std::ifstream in(s.file);
  std::string line;
  while (std::getline(in, line)) {
    // Only the first '=' separates, so "a=b=c" gives key "a" and value "b=c". Lines without one
    // are skipped, and a repeated key keeps its last value.
    const auto eq = line.find('=');
    if (eq != std::string::npos) s.values[line.substr(0, eq)] = line.substr(eq + 1);
  }
}

// The caller must hold the settings mutex. The file is rewritten whole from the map.
void WriteLocalFile(const LocalSettings& s) {
  std::ofstream out(s.file, std::ios::trunc);
  for (const auto& [key, value] : s.values) out << key << '=' << value << '\n';
}

}  // namespace

const char* ModalResultCaption(int modalResult) {
  switch (modalResult) {
    case mrOk: return "ОК";
    case mrCancel: return "Отмена";
    case mrAbort: return "Прервать";
    case mrRetry: return "Повтор";
    case mrIgnore: return "Пропустить";
    case mrYes: return "Да";
    case mrNo: return "Нет";
    case mrAll: return "Все";
    case mrNoToAll: return "Нет для всех";
    case mrYesToAll: return "Да для всех";
    case mrHelp: return "Справка";
    default: return "";
  }
}

std::string TMessageBoxPrompt::ButtonCaption(std::size_t i) const {
  // Custom captions take precedence position by position: with buttons mrYes and mrNo and one
  // custom caption, the first button shows the custom text and the second "Нет". An index past
  // both lists gives an empty caption.
  if (i < ButtonCaptions.size()) return ButtonCaptions[i];
  return i < Buttons.size() ? ModalResultCaption(Buttons[i]) : "";
}

std::shared_ptr<IInteractionPort> SetInteractionPort(std::shared_ptr<IInteractionPort> port) {
  PortState& state = Port();
  std::lock_guard<std::mutex> lock(state.mutex);
  std::shared_ptr<IInteractionPort> old = std::move(state.port);
  state.port = std::move(port);
  // The installing thread becomes the only one allowed to use the port, so putting an old port
  // back from another thread moves that right as well.
  state.thread = std::this_thread::get_id();
  return old;
}

bool HasInteractionPort() {
  PortState& state = Port();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.port != nullptr;
}

IInteractionPort& InteractionPort() {
  PortState& state = Port();
  std::lock_guard<std::mutex> lock(state.mutex);
  core::Contract(state.port != nullptr, "Не установлен порт взаимодействия с пользователем");
  core::Contract(state.thread == std::this_thread::get_id(),
                 "Вопрос пользователю задан не из основного потока программы");
  // The mutex covers only the lookup, and the reference does not keep the port alive, so the port
  // must not be replaced while a call through it is running.
  return *state.port;
}

int MessageDlg(TMsgDlgType kind, const std::string& text, std::vector<int> buttons, int defaultButton,
               const std::string& caption) {
  TMessageBoxPrompt prompt;
  prompt.Kind = kind;
  prompt.Caption = caption;
  prompt.Text = text;
  prompt.Buttons = std::move(buttons);
  prompt.DefaultButton = defaultButton;
  return InteractionPort().MessageBox(prompt);
}

bool PopupMessage(int kind, const std::string& caption, const std::string& text, std::uint32_t milliseconds,
                  std::function<void()> onClick) {
  TPopupMessage message{kind, caption, text, milliseconds, std::move(onClick)};
  return InteractionPort().Popup(message);
}

void HintMessage(const std::string& control, const std::string& text, int kind, bool flag, std::uint32_t milliseconds) {
  InteractionPort().Hint(THintMessage{control, text, kind, flag, milliseconds});
}

bool AskUserPasswordEx(std::string& login, std::string& password, const std::string& loginLabel,
                       const std::string& passwordLabel, const std::string& caption, const std::string& rememberKey,
                       bool remember) {
  TLoginPrompt prompt;
  prompt.Caption = caption;
  prompt.LoginLabel = loginLabel;
  prompt.PasswordLabel = passwordLabel;
  // An empty key turns remembering off both ways: nothing is filled in here and nothing is saved
  // below.
  if (!rememberKey.empty()) prompt.Login = LocalSetting(rememberKey);
  if (!InteractionPort().AskLogin(prompt)) {
    // Both texts are cleared on cancel, so the caller cannot go on with values from before the
    // prompt.
    login.clear();
    password.clear();
    return false;
  }
  login = prompt.Login;
  password = std::move(prompt.Password);
  // Only the login is remembered; the password goes to the caller alone.
  if (remember && !rememberKey.empty()) SetLocalSetting(rememberKey, login);
  return true;
}

std::string LocalSetting(const std::string& key) {
  LocalSettings& s = Local();
  std::lock_guard<std::mutex> lock(s.mutex);
  const auto it = s.values.find(key);
  return it == s.values.end() ? std::string() : it->second;
}

void SetLocalSetting(const std::string& key, const std::string& value) {
  // These characters would break the file format: a line break would split an entry, and '=' in a
  // key would move the split point on reading. A value may contain '='.
  core::Contract(key.find_first_of("=\r\n") == std::string::npos && value.find_first_of("\r\n") == std::string::npos,
                 "Локальная настройка не может содержать перевод строки");
  LocalSettings& s = Local();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.values[key] = value;
  // Without a file the setting lives in memory only.
  if (!s.file.empty()) WriteLocalFile(s);
}

void SetLocalSettingsFile(const std::string& path) {
  LocalSettings& s = Local();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Values of the former file are dropped first, so they cannot be written into the new one. An
  // empty path leaves an empty store in memory.
  s.values.clear();
  s.file = path;
  if (!s.file.empty()) ReadLocalFile(s);
}

}  // namespace ui
