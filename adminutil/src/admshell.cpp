/*
 * Turns text commands into operations on the main window, an open table and modal windows. Run
 * takes lines through NextCommand and SplitCommandLine and hands them to Execute, which falls back
 * to ExecuteCommon for commands shared with modal windows. When an operation opens a window or
 * asks a question, TAdmInteraction calls back into the shell, and RunModal or AnswerMessageBox
 * reads further lines from the same stream until it has a result. The loops share failed_: once a
 * script error sets it, NextCommand yields no more lines and the nested loops unwind.
 */
#include "adminutil/admshell.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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
#include "ui/field.h"
#include "ui/form.h"
#include "ui/stdmainform.h"
#include "ui/tablebrowserform.h"
#include "dataschema/schemaspec.h"
#include "qel/audit/auditarchive.h"
#include "qel/core/autologouthandler.h"

namespace adminutil {

namespace {

// How long one wait for input lasts before the idle pass runs again.
constexpr int kIdleSliceMs = 100;

const char* const kHelp =
    "Команды: menu, run ДЕЙСТВИЕ, open ТАБЛИЦА, actions, do ДЕЙСТВИЕ|insert|modify|delete|view|copy,\n"
    "select N (также в окне со списком), filter ПОЛЕ=ЗНАЧЕНИЕ, card, set ПОЛЕ=ЗНАЧЕНИЕ, post, cancel, close, click ИМЯ|N,\n"
    "popups, answer ОТВЕТ, status, lock, unlock, about, help, quit\n";

// Matches without regard to case. The answer is an int rather than the enumeration so that -1 can
// mean "not a row command"; RunBrowserCommand then goes on to menu items and actions.
int RowCommandByName(const std::string& name) {
  static const std::pair<const char*, ui::TRowCommand> kNames[] = {
      {"copy", ui::rcCopy}, {"insert", ui::rcInsert}, {"modify", ui::rcModify}, {"delete", ui::rcDelete},
      {"view", ui::rcView}};
  for (const auto& [text, command] : kNames)
    if (core::SameText(name, text)) return command;
  return -1;
}

// "Shift+F9" and the like: the modifiers and a function or letter key; "" for other keys.
std::string ShortCutText(int shortCut) {
  // The low byte is the key and the higher bits are modifiers. For 0x2078 the key is 0x78, 0x78 -
  // 0x6F = 9 gives "F9", and the 0x2000 bit makes it "Shift+F9".
  const int key = shortCut & 0xFF;
  std::string text;
  if (key >= 0x70 && key <= 0x7B)
    text = "F" + std::to_string(key - 0x6F);
  else if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
    text = std::string(1, static_cast<char>(key));
  else
    return {};
  if (shortCut & 0x2000) text = "Shift+" + text;
  if (shortCut & 0x8000) text = "Alt+" + text;
  // Each modifier is put in front of the text so far, so with all three set the result reads
  // "Ctrl+Alt+Shift+F9".
  if (shortCut & 0x4000) text = "Ctrl+" + text;
  return text;
}

// Walks submenus to any depth. Items without an action, such as pure submenu headings, add nothing
// themselves, but their children are still visited.
void CollectItemActions(ui::TComponent& item, std::vector<std::string>& names) {
  if (auto* menuItem = dynamic_cast<ui::TMenuItemComponent*>(&item); menuItem && !menuItem->Action.empty())
    names.push_back(menuItem->Action);
  for (ui::TComponent* child : item.Children()) CollectItemActions(*child, names);
}

// The actions of the browser's own pop-up menu that no menu item runs.
std::vector<ui::TActionComponent*> ActionsWithoutItem(ui::TTableBrowser& browser) {
  // The names used by items are gathered first, then the direct children of the pop-up menu are
  // compared with them, so an action that is already listed as an item does not appear twice in
  // "actions".
  std::vector<std::string> itemActions;
  for (ui::TMenuItemComponent* item : browser.MenuItems()) CollectItemActions(*item, itemActions);
  std::vector<ui::TActionComponent*> out;
  for (ui::TComponent* child : browser.PopupMenu().Children())
    if (auto* action = dynamic_cast<ui::TActionComponent*>(child))
      if (std::find(itemActions.begin(), itemActions.end(), action->Name()) == itemActions.end())
        out.push_back(action);
  return out;
}

// Depth-first search in child order: a component is tested before its own children, and a data set
// that is not active is passed over. Null when the window has no open list.
ui::TDataSet* FirstListOf(ui::TComponent& root) {
  for (ui::TComponent* child : root.Children()) {
    if (auto* data = dynamic_cast<ui::TDataSetComponent*>(child); data && data->DataSet() && data->DataSet()->Active())
      return data->DataSet();
    if (ui::TDataSet* nested = FirstListOf(*child)) return nested;
  }
  return nullptr;
}

std::string TableCaption(ui::TTableBrowser& browser) {
  const dataschema::ITableSpecPtr spec = browser.DataSet() ? browser.DataSet()->GetTableSpec() : nullptr;
  return spec && !spec->Caption().empty() ? spec->Caption() : browser.TableName;
}

// Undoes the word split for arguments that may contain spaces: {"set", "A=x", "y"} from 1 gives
// "A=x y". Runs of blanks outside quotes come back as one space; quoted text keeps its own.
std::string Rest(const std::vector<std::string>& words, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < words.size(); ++i) out += (i > from ? " " : "") + words[i];
  return out;
}

}  // namespace

// The socket is served before the pump, so an idle handler queued by a call is already waiting
// when IdlePump runs. Zero means the socket is only checked, not waited on.
void RunIdlePass() {
  ServeAutomationCalls(0);
  core::IdlePump();
}

// Called by the stream when its buffer is used up. It returns only with a character or at the end
// of input; until then it alternates between the idle pass and a short wait.
TPollingInputBuf::int_type TPollingInputBuf::underflow() {
  for (;;) {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // The idle pass may open a window whose own loop reads from this buffer: what that
    // nested read left in the buffer is the next input here.
    RunIdlePass();
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // Entry 0 is the input itself. The automation descriptors are there only to wake the wait
    // early; their calls are served by RunIdlePass at the top of the next round. The list is
    // rebuilt every round because the endpoint and its connections may change in between.
    std::vector<pollfd> fds{{fd_, POLLIN, 0}};
    if (os::TAutomationEndpoint* endpoint = AutomationEndpoint())
      for (int fd : endpoint->Descriptors()) fds.push_back({fd, POLLIN, 0});
    const int ready = poll(fds.data(), fds.size(), kIdleSliceMs);
    if (ready < 0 && errno != EINTR) return traits_type::eof();
    // A timeout, an interrupted wait or activity on the socket alone all lead back to the idle
    // pass. A hang-up or an error on the input goes on to read, which reports the remaining data
    // or the end.
    if (ready <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = read(fd_, buffer_, sizeof buffer_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
  }
}

// Quotes may open in the middle of a word, so A="x y" is the single word A=x y. Outside quotes a
// backslash is an ordinary character.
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
      // Marking the word as begun makes "" yield an empty word instead of nothing.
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
  // A word that runs to the end of the line has no blank after it to store it.
  if (inWord) words.push_back(word);
  return words;
}

// ---- the port

TAdmInteraction::TAdmInteraction(std::istream& in, std::ostream& out, int inputFd, int passwordFd)
    : ui::TTerminalInteraction(in, out, inputFd), in_(in), out_(out), passwordFd_(passwordFd) {}

int TAdmInteraction::MessageBox(const ui::TMessageBoxPrompt& prompt) {
  // A box with a single button offers no choice, so it needs no answer command; the terminal port
  // also handles boxes shown while no shell is attached.
  if (prompt.Buttons.size() <= 1 || !shell_) return ui::TTerminalInteraction::MessageBox(prompt);
  ++modalLevel_;
  // The destructor lowers the level on each way out, including an exception, so ModalLevel, which
  // the automation interface is given as its source, does not stay raised.
  struct Down {
    int& level;
    ~Down() { --level; }
  } down{modalLevel_};
  return shell_->AnswerMessageBox(prompt);
}

bool TAdmInteraction::Popup(const ui::TPopupMessage& message) {
  // Entries are only appended here, so the number printed now stays the right one for a later
  // "click N".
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
  // An empty answer keeps the login that the prompt came with.
  if (!login.empty()) prompt.Login = login;
  // The password descriptor gives one line per question.
  std::string password;
  // Reads one byte at a time because a larger read could take bytes beyond the newline, and those
  // belong to the next password question. End of input ends the password just as a newline does.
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
  // Without a shell there is no command loop to run the window, so the terminal port takes it.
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
  // From here on, message boxes with a choice and modal windows come to this shell's RunModal and
  // AnswerMessageBox.
  port_.AttachShell(this);
}

// Defined here because the header only declares TDesktop and TTableBrowserForm, and unique_ptr
// needs the complete types to delete them.
TAdmShell::~TAdmShell() = default;

void TAdmShell::Fail(const std::string& text) {
  out_ << "[Ошибка] " << text << std::endl;
  // Nothing resets failed_, so one error in script mode ends the whole run, however deeply the
  // loops are nested. At a terminal it stays false and the next command is read.
  if (scriptMode_) failed_ = true;
}

bool TAdmShell::NextCommand(std::string& line) {
  if (failed_) return false;
  if (!scriptMode_) out_ << "nax_adm> " << std::flush;
  for (;;) {
    // Needed although TPollingInputBuf has its own idle pass: a script file does not go through
    // that buffer, and a line that is already buffered is returned without waiting.
    RunIdlePass();
    if (!std::getline(commands_, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = core::Trim(line);
    // Blank lines and lines starting with # are skipped without an echo. Callers rely on getting a
    // line with at least one word.
    if (trimmed.empty() || trimmed[0] == '#') continue;
    if (scriptMode_) out_ << "> " << trimmed << std::endl;
    line = trimmed;
    return true;
  }
}

ui::TTableBrowser& TAdmShell::CurrentBrowser() {
  // The reference holds until the next "open", which closes this browser.
  if (!browser_) throw ui::EShellError("Нет открытой таблицы (open ТАБЛИЦА)");
  return *browser_;
}

void TAdmShell::PrintComponents(ui::TForm& form) {
  out_ << "[" << form.Caption << "]\n";
  for (const ui::TComponentView& view : surface_.ListComponents(form)) {
    // Compares the start of the state only, so any state that begins with "hidden" leaves the
    // component out.
    if (view.State.rfind("hidden", 0) == 0) continue;
    out_ << "  " << view.Name << " (" << view.Kind << ")";
    if (!view.Caption.empty()) out_ << " \"" << view.Caption << "\"";
    if (!view.Text.empty()) out_ << " = " << view.Text;
    if (view.State != "visible") out_ << " [" << view.State << "]";
    out_ << '\n';
  }
  out_.flush();
}

// Accepts the number or the caption of a button, the caption in any case: with two buttons,
// "answer 2" returns Buttons[1]. A wrong answer asks again at a terminal. At the end of input or
// after a script error the default button is returned.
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
        // Joining the remaining words lets a caption of several words be typed without quotes.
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
  // A browser window (a tuning dialog) and a window with a list to choose from wait for
  // the person as a card does.
  auto* browserForm = dynamic_cast<ui::TTableBrowserForm*>(&form);
  ui::TTableBrowser* browser = browserForm ? browserForm->Browser() : nullptr;
  // Chooses what "select" and "filter" work on: the browser's data set, nothing for a card or the
  // session curtain, otherwise the first open list in the window. It may be null, and the commands
  // that need it test for that.
  ui::TDataSet* list = browser ? browser->DataSet() : card || curtain ? nullptr : FirstListOf(form.Root());
  PrintComponents(form);
  if (list && list->Active()) PrintRows(*list);
  if (!card && !curtain && !browser && !list && form.EditFrames().empty()) {
    // A window that only shows text (the about box, the link dialog) is read and closed.
    return ui::mrOk;
  }
  std::string line;
  while (NextCommand(line)) {
    // EAbort is caught first and dropped, so an operation that was quietly abandoned does not
    // count as a script error; other exceptions go to Fail and the window stays open.
    try {
      const std::vector<std::string> words = SplitCommandLine(line);
      const std::string& command = words[0];
      if (curtain && command == "unlock") {
        ui::ExecuteAction(*curtain->LoginAction());
        // Running the action is not enough to leave: while the curtain is not closed the loop
        // keeps reading commands.
        if (curtain->Closed()) return curtain->ModalResult;
      } else if (command == "card") {
        PrintComponents(form);
        if (list && list->Active()) PrintRows(*list);
      } else if (command == "select" && words.size() == 2 && list) {
        SelectRecord(*list, words[1]);
      } else if (command == "filter" && words.size() >= 2 && list) {
        FilterRecord(*list, Rest(words, 1));
      } else if (command == "actions" && browser) {
        ListBrowserActions(*browser);
      } else if (command == "do" && words.size() == 2 && browser) {
        RunBrowserCommand(*browser, words[1]);
      } else if (command == "set" && words.size() >= 2) {
        const std::string assignment = Rest(words, 1);
        // Splits at the first "=", so the value may contain more of them. The name is trimmed and
        // the value is not: "set A = x=1" sets A to " x=1".
        const std::size_t eq = assignment.find('=');
        if (eq == std::string::npos) throw ui::EShellError("Ожидается set ПОЛЕ=ЗНАЧЕНИЕ");
        surface_.SetEditText(form, core::Trim(assignment.substr(0, eq)), assignment.substr(eq + 1));
      } else if (command == "post" || command == "ok") {
        // Confirming must not end the curtain's loop, since that would get past the lock without a
        // sign-in.
        if (curtain) throw ui::EShellError("Сеанс заблокирован: unlock");
        return ui::mrOk;
      } else if (command == "cancel" || command == "close") {
        return ui::mrCancel;
      } else if (command == "click" && words.size() == 2 && card) {
        // These two end the loop as "post" and "cancel" do. While a card is open "click" addresses
        // its buttons, so "click N" for a pop-up message reaches ExecuteCommon only in windows
        // that are not cards.
        if (words[1] == "Button_OK") return ui::mrOk;
        if (words[1] == "Button_Cancel") return ui::mrCancel;
        // A button of the card's own action (a tuning command) runs it; others go through the surface.
        auto* button = card->FindComponentAs<ui::TWActionsButton>(words[1]);
        ui::TActionComponent* own =
            button && !button->Action.empty() ? ui::FindAction(card->Root(), button->Action) : nullptr;
        // Running the action directly bypasses the button, so its visibility and enabled state are
        // tested here first.
        const bool ran = own ? button->Visible && button->Enabled && ui::ExecuteAction(*own)
                             : surface_.Click(*card, words[1]);
        if (!ran) throw ui::EShellError("Кнопка ничего не выполнила: " + words[1]);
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
  // End of input and a script error count as a cancel, so a window left half filled is not
  // confirmed.
  return ui::mrCancel;
}

// Answers false for an unknown command instead of raising, so that Execute and RunModal can each
// report it in their own words.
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
    // Joins the filled status bar panels from the third on with "; ". Only when they are all empty
    // is the department code taken from the user's record.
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
    // The range is checked on the signed number before the cast: 0 or a negative number would
    // otherwise become a huge index.
    if (!core::TryStrToInt64(words[1], n) || n < 1 || n > static_cast<long long>(port_.Popups().size()))
      throw ui::EShellError("Нет сообщения с номером " + words[1]);
    // Works on a copy because the callback may bring up another message, and the vector growing
    // under it would destroy the function being run.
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

void TAdmShell::ListBrowserActions(ui::TTableBrowser& browser) {
  for (const ui::TMenuItemView& item : surface_.ListBrowserMenu(browser))
    out_ << "  " << item.Name << "  " << item.Path << (item.Enabled ? "" : "  [недоступно]") << '\n';
  for (ui::TActionComponent* action : ActionsWithoutItem(browser)) {
    const std::string shortCut = ShortCutText(action->ShortCut);
    out_ << "  " << action->Name() << "  " << action->Caption << (shortCut.empty() ? "" : " (" + shortCut + ")")
         << (ui::UpdateAction(*action) ? "" : "  [недоступно]") << '\n';
  }
}

// Looks the name up in a fixed order: row command, pop-up item, then action. A menu action named
// "copy" or "delete" is therefore hidden by the row command of that name.
void TAdmShell::RunBrowserCommand(ui::TTableBrowser& browser, const std::string& name) {
  if (const int rowCommand = RowCommandByName(name); rowCommand >= 0) {
    // The row command's checkers run inside PerformRowCommand; a refusal is shown there.
    std::string refusal;
    // Checked before the command is run so that a refusal becomes a shell error with its reason,
    // which also stops a script.
    if (!browser.DataSet() ||
        !ui::CheckRowCommandAccess(*browser.DataSet(), static_cast<ui::TRowCommand>(rowCommand), &refusal))
      throw ui::EShellError("Действие недоступно: " + name + (refusal.empty() ? "" : " (" + refusal + ")"));
    const int result = surface_.RowCommand(browser, rowCommand);
    out_ << "Результат: " << ui::ModalResultCaption(result) << '\n';
    return;
  }
  bool found = false;
  for (const ui::TMenuItemView& item : surface_.ListBrowserMenu(browser))
    if (item.Name == name) {
      found = true;
      if (!item.Enabled) throw ui::EShellError("Действие недоступно: " + name);
    }
  // The click waits until the search is over, so whatever the command does to the menu cannot
  // disturb the loop. A disabled item has already raised its error above.
  if (found) {
    if (!surface_.ClickMenuItem(browser, name)) throw ui::EShellError("Действие недоступно: " + name);
    return;
  }
  // An action runs by its name too, where the browser's items look theirs up; so does one
  // without an item of its own (the request command).
  ui::TActionComponent* action = ui::FindAction(browser.PopupMenu(), name);
  // The pop-up menu is searched first, the browser as a whole only when the name is not found
  // there.
  if (!action) action = ui::FindAction(browser, name);
  if (!action) throw ui::EShellError("Неизвестное действие: " + name);
  if (!ui::ExecuteAction(*action)) throw ui::EShellError("Действие недоступно: " + name);
}

void TAdmShell::SelectRecord(ui::TDataSet& rows, const std::string& number) {
  long long n = 0;
  // Checked before the cursor moves, so a wrong number leaves the current record where it was.
  if (!core::TryStrToInt64(number, n) || n < 1 || n > rows.RecordCount())
    throw ui::EShellError("Нет записи с номером " + number);
  rows.First();
  // Numbers start at 1 as in the printed rows: for 3 the cursor goes to the first record and then
  // two steps on.
  for (long long i = 1; i < n; ++i) rows.Next();
  out_ << "Запись " << n << '\n';
}

void TAdmShell::FilterRecord(ui::TDataSet& data, const std::string& assignment) {
  const std::size_t eq = assignment.find('=');
  if (eq == std::string::npos) throw ui::EShellError("Ожидается filter ПОЛЕ=ЗНАЧЕНИЕ");
  const std::string field = core::Trim(assignment.substr(0, eq)), value = assignment.substr(eq + 1);
  if (!data.FindField(field)) throw ui::EShellError("Нет поля " + field);
  int n = 0;
  for (data.First(); !data.Eof(); data.Next()) {
    ++n;
    // The field's text is trimmed and the typed value is not, and case matters. On a match the
    // cursor stays on that record, which is what the next command works on; without one it has run
    // to the end.
    if (core::Trim(data.FieldByName(field).AsString()) == value) {
      out_ << "Запись " << n << '\n';
      return;
    }
  }
  throw ui::EShellError("Нет записи с " + field + "=" + value);
}

void TAdmShell::PrintRows(ui::TDataSet& rows) {
  int n = 0;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    out_ << "  " << ++n << ")";
    for (int i = 0; i < rows.FieldCount(); ++i) out_ << (i ? " | " : " ") << core::Trim(rows.Fields(i).AsString());
    out_ << '\n';
  }
  // Printing walks the cursor through all rows, so the first record is current afterwards and an
  // earlier "select" has to be repeated.
  rows.First();
  out_ << "select N, ok" << std::endl;
}

// Handles what makes sense only outside a modal window and leaves the rest to ExecuteCommon. False
// means quit; a failed command raises instead.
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
    // "Action_About" and "About" name the same action; the prefix is 7 characters long.
    if (name.rfind("Action_", 0) == 0) name = name.substr(7);
    ui::TMenuDataModule* module = form_.FindMenuModuleByAction(name);
    if (!module) throw ui::EShellError("Неизвестное действие: " + words[1]);
    // The action's state is refreshed right before it is run, so a disabled one gives an error
    // instead of being executed.
    if (!module->UpdateAction(name)) throw ui::EShellError("Действие недоступно: " + words[1]);
    module->ExecuteAction(name);
  } else if (command == "lock") {
    ui::TMenuDataModule* module = form_.FindMenuModuleByAction(kLockSessionAction);
    if (!module || !module->UpdateAction(kLockSessionAction))
      throw ui::EShellError(std::string("Действие недоступно: ") + kLockSessionAction);
    module->ExecuteAction(kLockSessionAction);
    // The state is read again after the action returns, so the line tells the actual outcome.
    out_ << "Сеанс " << (IsSessionLocked() ? "заблокирован" : "открыт") << '\n';
  } else if (command == "unlock") {
    // Unlocking works only in the curtain's own loop in RunModal; here no curtain is waiting for
    // commands.
    throw ui::EShellError("Сеанс не заблокирован");
  } else if (command == "open" && words.size() == 2) {
    if (!connection || !connection->Connected()) throw ui::EShellError("Нет соединения с базой данных");
    // The window and its desktop refer to the old browser, so they go before it is closed.
    // browser_ is cleared before the new table is opened, so if that raises, CurrentBrowser
    // reports no open table instead of using a closed one.
    browserForm_.reset();
    desktop_.reset();
    if (browser_) surface_.CloseBrowser(*browser_);
    browser_ = nullptr;
    browser_ = &surface_.OpenBrowser(*connection, words[1]);
    // The browser's window lies on a desktop of its own, as a window of the main form does,
    // so that what works per desktop (the audit archive period) works here too.
    browserForm_ = std::make_unique<ui::TTableBrowserForm>(false);
    browserForm_->SetBrowser(browser_);
    browserForm_->Caption = TableCaption(*browser_);
    desktop_ = std::make_unique<qel::TDesktop>();
    desktop_->AddForm(*browserForm_);
    out_ << "Таблица " << words[1] << ": записей " << browser_->DataSet()->RecordCount() << '\n';
  } else if (command == "actions") {
    ListBrowserActions(CurrentBrowser());
  } else if (command == "do" && words.size() == 2) {
    ui::TTableBrowser& browser = CurrentBrowser();
    RunBrowserCommand(browser, words[1]);
    // Counted after the command, and left out when the command leaves no active data set.
    if (browserForm_ && browser.DataSet() && browser.DataSet()->Active())
      out_ << "Окно \"" << browserForm_->Caption << "\": записей " << browser.DataSet()->RecordCount() << '\n';
  } else if (command == "select" && words.size() == 2) {
    SelectRecord(*CurrentBrowser().DataSet(), words[1]);
  } else if (command == "filter" && words.size() >= 2) {
    FilterRecord(*CurrentBrowser().DataSet(), Rest(words, 1));
  } else if (command == "card" || command == "set" || command == "post" || command == "cancel" || command == "close") {
    // These belong to a window's loop in RunModal; naming them here gives a clearer error than an
    // unknown command would.
    throw ui::EShellError("Нет открытой карточки");
  } else if (!ExecuteCommon(words)) {
    throw ui::EShellError("Неизвестная команда: " + command);
  }
  out_.flush();
  return true;
}

int TAdmShell::Run() {
  std::string line;
  // Termination is tested before each read, so the shell does not wait for another line after a
  // command has ended the application.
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
  // The window goes before the desktop it lies on, and both before surface_, which opened the
  // browser they show.
  browserForm_.reset();
  desktop_.reset();
  browser_ = nullptr;
  return failed_ ? kExitScriptError : kExitOk;
}

}  // namespace adminutil
