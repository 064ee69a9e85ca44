#include "adminutil/admshell.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "adminutil/comserver.h"
#include "adminutil/locksession.h"
#include "adminutil/mainform.h"
#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/formatsettings.h"
#include "core/idle.h"
#include "core/strutils.h"
#include "os/automationsocket.h"
#include "ui/actions.h"
#include "ui/application.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/displaycontrols.h"
#include "ui/rowcommand.h"
#include "ui/stdmainform.h"
#include "qel/core/autologouthandler.h"

namespace adminutil {

namespace {

// How long one wait for input lasts before the idle pass runs again.
constexpr int kIdleSliceMs = 100;

const char* const kHelp =
    "Команды: menu, run ДЕЙСТВИЕ, open ТАБЛИЦА, actions, do ДЕЙСТВИЕ|insert|modify|delete|view|copy,\n"
    "select N, filter ПОЛЕ=ЗНАЧЕНИЕ, card, set ПОЛЕ=ЗНАЧЕНИЕ, post, cancel, close, click ИМЯ|N,\n"
    "popups, answer ОТВЕТ, status, lock, unlock, about, help, quit\n";

int RowCommandByName(const std::string& name) {
  static const std::pair<const char*, ui::TRowCommand> kNames[] = {
      {"copy", ui::rcCopy}, {"insert", ui::rcInsert}, {"modify", ui::rcModify}, {"delete", ui::rcDelete},
      {"view", ui::rcView}};
  for (const auto& [text, command] : kNames)
    if (core::SameText(name, text)) return command;
  return -1;
}

std::string Rest(const std::vector<std::string>& words, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < words.size(); ++i) out += (i > from ? " " : "") + words[i];
  return out;
}

}  // namespace

void RunIdlePass() {
  ServeAutomationCalls(0);
  core::IdlePump();
}

TPollingInputBuf::int_type TPollingInputBuf::underflow() {
  for (;;) {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // The idle pass may open a window whose own loop reads from this buffer: what that
    // nested read left in the buffer is the next input here.
    RunIdlePass();
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    std::vector<pollfd> fds{{fd_, POLLIN, 0}};
    if (os::TAutomationEndpoint* endpoint = AutomationEndpoint())
      for (int fd : endpoint->Descriptors()) fds.push_back({fd, POLLIN, 0});
    const int ready = poll(fds.data(), fds.size(), kIdleSliceMs);
    if (ready < 0 && errno != EINTR) return traits_type::eof();
    if (ready <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = read(fd_, buffer_, sizeof buffer_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
  }
}

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
        word += line[++i];
      else if (c == '"')
        quoted = false;
      else
        word += c;
    } else if (c == '"') {
      quoted = inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) throw ui::EShellError("Незакрытая кавычка в строке: " + line);
  if (inWord) words.push_back(word);
  return words;
}

// ---- the port

TAdmInteraction::TAdmInteraction(std::istream& in, std::ostream& out, int inputFd, int passwordFd)
    : ui::TTerminalInteraction(in, out, inputFd), in_(in), out_(out), passwordFd_(passwordFd) {}

int TAdmInteraction::MessageBox(const ui::TMessageBoxPrompt& prompt) {
  if (prompt.Buttons.size() <= 1 || !shell_) return ui::TTerminalInteraction::MessageBox(prompt);
  ++modalLevel_;
  struct Down {
    int& level;
    ~Down() { --level; }
  } down{modalLevel_};
  return shell_->AnswerMessageBox(prompt);
}

bool TAdmInteraction::Popup(const ui::TPopupMessage& message) {
  popups_.push_back(message);
  out_ << "[Сообщение " << popups_.size() << "] " << message.Caption << ": " << message.Text << '\n';
  return false;  // clicked later, by "click N"
}

void TAdmInteraction::ShowError(const std::string& text) { out_ << "[Ошибка] " << text << std::endl; }

bool TAdmInteraction::AskLogin(ui::TLoginPrompt& prompt) {
  if (passwordFd_ < 0) return ui::TTerminalInteraction::AskLogin(prompt);
  out_ << prompt.LoginLabel << ": " << std::flush;
  std::string login;
  if (!std::getline(in_, login)) return false;
  if (!login.empty() && login.back() == '\r') login.pop_back();
  if (!login.empty()) prompt.Login = login;
  // The password descriptor gives one line per question.
  std::string password;
  char c = 0;
  for (;;) {
    const ssize_t n = read(passwordFd_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    password += c;
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  prompt.Password = std::move(password);
  out_ << prompt.PasswordLabel << ": \n";
  return true;
}

int TAdmInteraction::ShowModal(ui::TForm& form) {
  if (!shell_) return ui::TTerminalInteraction::ShowModal(form);
  ++modalLevel_;
  struct Down {
    int& level;
    ~Down() { --level; }
  } down{modalLevel_};
  return shell_->RunModal(form);
}

// ---- the shell

TAdmShell::TAdmShell(TMainForm& form, TAdmInteraction& port, std::istream& commands, std::ostream& out,
                     bool scriptMode)
    : form_(form), port_(port), commands_(commands), out_(out), scriptMode_(scriptMode) {
  port_.AttachShell(this);
}

void TAdmShell::Fail(const std::string& text) {
  out_ << "[Ошибка] " << text << std::endl;
  if (scriptMode_) failed_ = true;
}

bool TAdmShell::NextCommand(std::string& line) {
  if (failed_) return false;
  if (!scriptMode_) out_ << "nax_adm> " << std::flush;
  for (;;) {
    RunIdlePass();
    if (!std::getline(commands_, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = core::Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    if (scriptMode_) out_ << "> " << trimmed << std::endl;
    line = trimmed;
    return true;
  }
}

ui::TTableBrowser& TAdmShell::CurrentBrowser() {
  if (!browser_) throw ui::EShellError("Нет открытой таблицы (open ТАБЛИЦА)");
  return *browser_;
}

void TAdmShell::PrintComponents(ui::TForm& form) {
  out_ << "[" << form.Caption << "]\n";
  for (const ui::TComponentView& view : surface_.ListComponents(form)) {
    if (view.State.rfind("hidden", 0) == 0) continue;
    out_ << "  " << view.Name << " (" << view.Kind << ")";
    if (!view.Caption.empty()) out_ << " \"" << view.Caption << "\"";
    if (!view.Text.empty()) out_ << " = " << view.Text;
    if (view.State != "visible") out_ << " [" << view.State << "]";
    out_ << '\n';
  }
  out_.flush();
}

int TAdmShell::AnswerMessageBox(const ui::TMessageBoxPrompt& prompt) {
  out_ << "[" << prompt.Caption << "] " << prompt.Text << '\n';
  for (std::size_t i = 0; i < prompt.Buttons.size(); ++i)
    out_ << "  " << i + 1 << ") " << prompt.ButtonCaption(i) << (prompt.Buttons[i] == prompt.DefaultButton ? " *" : "")
         << '\n';
  out_ << "answer N" << std::endl;
  std::string line;
  while (NextCommand(line)) {
    try {
      const std::vector<std::string> words = SplitCommandLine(line);
      if (words.size() >= 2 && words[0] == "answer") {
        const std::string answer = Rest(words, 1);
        for (std::size_t i = 0; i < prompt.Buttons.size(); ++i)
          if (answer == std::to_string(i + 1) || core::SameText(answer, prompt.ButtonCaption(i)))
            return prompt.Buttons[i];
        Fail("Нет такого ответа: " + answer);
      } else {
        Fail("Ожидается answer N");
      }
    } catch (const ui::EShellError& e) {
      Fail(e.what());
    }
  }
  return prompt.DefaultButton;
}

int TAdmShell::RunModal(ui::TForm& form) {
  auto* card = dynamic_cast<ui::tCommonViewEditForm*>(&form);
  auto* curtain = dynamic_cast<qel::TCurtainForm*>(&form);
  PrintComponents(form);
  if (!card && !curtain && form.EditFrames().empty()) {
    // A window that only shows text (the about box, the link dialog) is read and closed.
    return ui::mrOk;
  }
  std::string line;
  while (NextCommand(line)) {
    try {
      const std::vector<std::string> words = SplitCommandLine(line);
      const std::string& command = words[0];
      if (curtain && command == "unlock") {
        ui::ExecuteAction(*curtain->LoginAction());
        if (curtain->Closed()) return curtain->ModalResult;
      } else if (command == "card") {
        PrintComponents(form);
      } else if (command == "set" && words.size() >= 2) {
        const std::string assignment = Rest(words, 1);
        const std::size_t eq = assignment.find('=');
        if (eq == std::string::npos) throw ui::EShellError("Ожидается set ПОЛЕ=ЗНАЧЕНИЕ");
        surface_.SetEditText(form, core::Trim(assignment.substr(0, eq)), assignment.substr(eq + 1));
      } else if (command == "post" || command == "ok") {
        if (curtain) throw ui::EShellError("Сеанс заблокирован: unlock");
        return ui::mrOk;
      } else if (command == "cancel" || command == "close") {
        return ui::mrCancel;
      } else if (command == "click" && words.size() == 2 && card) {
        if (words[1] == "Button_OK") return ui::mrOk;
        if (words[1] == "Button_Cancel") return ui::mrCancel;
        if (!surface_.Click(*card, words[1])) throw ui::EShellError("Кнопка ничего не выполнила: " + words[1]);
      } else if (!ExecuteCommon(words)) {
        throw ui::EShellError("Команда недоступна в окне \"" + form.Caption + "\": " + command);
      }
    } catch (const ui::EAbort&) {
    } catch (const core::EWException& e) {
      Fail(e.what());
    } catch (const std::exception& e) {
      Fail(e.what());
    }
  }
  return ui::mrCancel;
}

bool TAdmShell::ExecuteCommon(const std::vector<std::string>& words) {
  const std::string& command = words[0];
  if (command == "help") {
    out_ << kHelp;
  } else if (command == "popups") {
    for (std::size_t i = 0; i < port_.Popups().size(); ++i)
      out_ << "  " << i + 1 << ") " << port_.Popups()[i].Caption << ": " << port_.Popups()[i].Text << '\n';
  } else if (command == "status") {
    ui::TDravoConnection* connection = ui::GetDataBaseConnection();
    std::string user = "-";
    std::string name;
    if (connection && connection->Connected()) {
      user = connection->GetAuthorization()->UserCode();
      if (ui::TDBSession* session = connection->DBSession())
        if (ui::TDataSet* record = session->UserRecord())
          if (ui::TField* field = record->FindField("ИмяПольз.")) name = core::Trim(field->AsString());
    }
    out_ << "Пользователь: " << user << (name.empty() ? "" : " (" + name + ")") << '\n';
    std::string department;
    if (auto* bar = form_.FindComponentAs<ui::TTBXStatusBar>("MainStatusBar"))
      for (std::size_t i = 2; i < bar->Panels.size(); ++i)
        if (!bar->Panels[i].empty()) department += (department.empty() ? "" : "; ") + bar->Panels[i];
    if (department.empty() && connection && connection->Connected())
      if (ui::TDBSession* session = connection->DBSession())
        if (ui::TDataSet* record = session->UserRecord())
          if (ui::TField* field = record->FindField("КодОМ")) department = "КодОМ " + field->AsString();
    out_ << "Отдел: " << (department.empty() ? "-" : department) << '\n';
    out_ << "Сеанс: " << (IsSessionLocked() ? "заблокирован" : "открыт") << '\n';
  } else if (command == "about") {
    if (ui::TMenuDataModule* module = form_.FindMenuModuleByAction("About"); module && module->ExecuteAction("About")) {
    } else {
      throw ui::EShellError("Действие недоступно: About");
    }
  } else if (command == "click" && words.size() == 2) {
    long long n = 0;
    if (!core::TryStrToInt64(words[1], n) || n < 1 || n > static_cast<long long>(port_.Popups().size()))
      throw ui::EShellError("Нет сообщения с номером " + words[1]);
    ui::TPopupMessage message = port_.Popups()[static_cast<std::size_t>(n - 1)];
    if (message.OnClick) message.OnClick();
  } else if (command == "answer") {
    throw ui::EShellError("Нет вопроса, на который отвечать");
  } else {
    return false;
  }
  out_.flush();
  return true;
}

bool TAdmShell::Execute(const std::vector<std::string>& words) {
  const std::string& command = words[0];
  ui::TDravoConnection* connection = ui::GetDataBaseConnection();
  if (command == "quit" || command == "exit") return false;
  if (command == "menu") {
    for (ui::TMenuDataModule* module : form_.MenuModules())
      for (const ui::TActionView& action : surface_.ListMenu(*module))
        out_ << "  " << action.Name << "  " << action.Caption << (action.Enabled ? "" : "  [недоступно]") << '\n';
  } else if (command == "run" && words.size() == 2) {
    std::string name = words[1];
    if (name.rfind("Action_", 0) == 0) name = name.substr(7);
    ui::TMenuDataModule* module = form_.FindMenuModuleByAction(name);
    if (!module) throw ui::EShellError("Неизвестное действие: " + words[1]);
    if (!module->UpdateAction(name)) throw ui::EShellError("Действие недоступно: " + words[1]);
    module->ExecuteAction(name);
  } else if (command == "lock") {
    ui::TMenuDataModule* module = form_.FindMenuModuleByAction(kLockSessionAction);
    if (!module || !module->UpdateAction(kLockSessionAction))
      throw ui::EShellError(std::string("Действие недоступно: ") + kLockSessionAction);
    module->ExecuteAction(kLockSessionAction);
    out_ << "Сеанс " << (IsSessionLocked() ? "заблокирован" : "открыт") << '\n';
  } else if (command == "unlock") {
    throw ui::EShellError("Сеанс не заблокирован");
  } else if (command == "open" && words.size() == 2) {
    if (!connection || !connection->Connected()) throw ui::EShellError("Нет соединения с базой данных");
    if (browser_) surface_.CloseBrowser(*browser_);
    browser_ = nullptr;
    browser_ = &surface_.OpenBrowser(*connection, words[1]);
    out_ << "Таблица " << words[1] << ": записей " << browser_->DataSet()->RecordCount() << '\n';
  } else if (command == "actions") {
    for (const ui::TMenuItemView& item : surface_.ListBrowserMenu(CurrentBrowser()))
      out_ << "  " << item.Name << "  " << item.Path << (item.Enabled ? "" : "  [недоступно]") << '\n';
  } else if (command == "do" && words.size() == 2) {
    ui::TTableBrowser& browser = CurrentBrowser();
    if (const int rowCommand = RowCommandByName(words[1]); rowCommand >= 0) {
      // The row command's checkers run inside PerformRowCommand; a refusal is shown there.
      std::string refusal;
      if (!ui::CheckRowCommandAccess(*browser.DataSet(), static_cast<ui::TRowCommand>(rowCommand), &refusal))
        throw ui::EShellError("Действие недоступно: " + words[1] + (refusal.empty() ? "" : " (" + refusal + ")"));
      const int result = surface_.RowCommand(browser, rowCommand);
      out_ << "Результат: " << ui::ModalResultCaption(result) << '\n';
    } else {
      bool found = false;
      for (const ui::TMenuItemView& item : surface_.ListBrowserMenu(browser))
        if (item.Name == words[1]) {
          found = true;
          if (!item.Enabled) throw ui::EShellError("Действие недоступно: " + words[1]);
        }
      if (!found) throw ui::EShellError("Неизвестное действие: " + words[1]);
      if (!surface_.ClickMenuItem(browser, words[1])) throw ui::EShellError("Действие недоступно: " + words[1]);
    }
  } else if (command == "select" && words.size() == 2) {
    ui::TDataSet& data = *CurrentBrowser().DataSet();
    long long n = 0;
    if (!core::TryStrToInt64(words[1], n) || n < 1 || n > data.RecordCount())
      throw ui::EShellError("Нет записи с номером " + words[1]);
    data.First();
    for (long long i = 1; i < n; ++i) data.Next();
    out_ << "Запись " << n << '\n';
  } else if (command == "filter" && words.size() >= 2) {
    ui::TDataSet& data = *CurrentBrowser().DataSet();
    const std::string assignment = Rest(words, 1);
    const std::size_t eq = assignment.find('=');
    if (eq == std::string::npos) throw ui::EShellError("Ожидается filter ПОЛЕ=ЗНАЧЕНИЕ");
    const std::string field = core::Trim(assignment.substr(0, eq)), value = assignment.substr(eq + 1);
    if (!data.FindField(field)) throw ui::EShellError("Нет поля " + field);
    int n = 0;
    bool found = false;
    for (data.First(); !data.Eof(); data.Next()) {
      ++n;
      if (core::Trim(data.FieldByName(field).AsString()) == value) {
        found = true;
        break;
      }
    }
    if (!found) throw ui::EShellError("Нет записи с " + field + "=" + value);
    out_ << "Запись " << n << '\n';
  } else if (command == "card" || command == "set" || command == "post" || command == "cancel" || command == "close") {
    throw ui::EShellError("Нет открытой карточки");
  } else if (!ExecuteCommon(words)) {
    throw ui::EShellError("Неизвестная команда: " + command);
  }
  out_.flush();
  return true;
}

int TAdmShell::Run() {
  std::string line;
  while (!ui::Application().Terminated() && NextCommand(line)) {
    try {
      if (!Execute(SplitCommandLine(line))) break;
    } catch (const ui::EAbort&) {
    } catch (const core::EWException& e) {
      Fail(e.what());
    } catch (const std::exception& e) {
      Fail(e.what());
    }
  }
  browser_ = nullptr;
  return failed_ ? kExitScriptError : kExitOk;
}

}  // namespace adminutil
