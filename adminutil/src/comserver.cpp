/*
 * Serves JSON calls from an automation socket and turns them into actions of the running program.
 * ServeAutomationCalls polls the endpoint and ServeAutomationLine parses a call, dispatches it and
 * builds the reply. The two card calls only queue a TCardIdleHandler, so the reply does not wait
 * for the card; connection, lock state and rights are checked when the idle step runs. The
 * endpoint appears when the main form is shown after ArmRunningObjectRegistration(true), and
 * disarming drops both it and the queued cards.
 */
#include "adminutil/comserver.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <list>

#include "adminutil/locksession.h"
#include "core/format.h"
#include "core/idle.h"
#include "core/log.h"
#include "os/automationsocket.h"
#include "os/runtimedir.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/idleblocker.h"
#include "ui/interaction.h"
#include "ui/rowcommand.h"
#include "ui/screen.h"
#include "ui/selector.h"
#include "ui/stdmainform.h"

namespace adminutil {

const char* const kAutomationSocketName = "nax_adm.sock";
// The %s takes a noun in the genitive, so callers pass "объекта" or "связи".
const char* const SConnectionForCard =
    "Для открытия карточки %s необходимо соединение с БД. Выполните вход в программу и повторите операцию.";
const char* const SObjectIsMissing =
    "Объект с кодом %d отсутствует в базе данных.\r\nВозможно, он был удален другим пользователем или объединен с "
    "другим объектом учета.";
const char* const SObjectViewDenied = "Объект запрещен для просмотра";
const char* const SRelateFormCaption = "Просмотр связи между объектами";

namespace {

// Empty until SetModalLevelSource supplies a function; until then ExistModalWindow answers false.
std::function<int()> gModalLevel;
std::unique_ptr<os::TAutomationEndpoint> gEndpoint;
bool gArmed = false;

// No window system here: bringing a window to the front is only logged.
void SetForegroundWindow(const char* why) { core::LogPrintLn(std::string("SetForegroundWindow: ") + why); }

// The main connection, connected and not locked; otherwise the person is told and the
// step ends silently.
ui::TDravoConnection* CheckConnectionForCard(const char* what) {
  ui::TDravoConnection* connection = ui::GetDataBaseConnection();
  if (!connection || !connection->Connected() || IsSessionLocked()) {
    ui::MessageDlg(ui::mtInformation, core::Format(SConnectionForCard, {what}), {ui::mrOk});
    return nullptr;
  }
  return connection;
}

// A deferred opener: one idle step, then it is gone.
class TCardIdleHandler : public core::TWBaseClass {
 public:
  explicit TCardIdleHandler(std::function<void()> step) : step_(std::move(step)) {
    // The callback captures this, so a handler must keep its address for as long as its idle
    // client lives.
    client_ = std::make_unique<core::tIdleClient>([this] { Run(); }, false);
    if (ui::TDravoConnection* connection = ui::GetDataBaseConnection()) ui::BlockWhileAsyncRequest(*client_, *connection);
    // Enabled last, once the block for asynchronous requests is in place, so the step cannot start
    // ahead of it.
    client_->SetEnabled(true);
  }
  const char* ClassName() const override { return "tCardIdleOpenHandler"; }
  bool Done() const { return done_; }

 private:
  void Run() {
    client_->SetEnabled(false);  // the step runs once
    // Marked before the step, so the handler counts as done however the step ends, even by an
    // exception.
    done_ = true;
    // EAbort is a quiet cancel: OpenObjectCard has already shown its message when it rethrows one.
    // Other standard exceptions go to the application's handler.
    try {
      step_();
    } catch (const ui::EAbort&) {
    } catch (std::exception& e) {
      ui::Application().HandleException(e);
    }
  }
  std::function<void()> step_;
  std::unique_ptr<core::tIdleClient> client_;
  bool done_ = false;
};

// Holding the handlers by unique_ptr keeps their addresses fixed while the list changes.
std::list<std::unique_ptr<TCardIdleHandler>>& Handlers() {
  static std::list<std::unique_ptr<TCardIdleHandler>> handlers;
  return handlers;
}

// Called at the start of a dispatched call and before counting, so a finished handler may stay in
// the list until then.
void Prune() {
  // A handler that has run is freed here, outside its own step.
  Handlers().remove_if([](const std::unique_ptr<TCardIdleHandler>& h) { return h->Done(); });
}

// Runs in the idle step, not in the call itself, so a connection lost or locked in between is
// still noticed here.
void OpenObjectCard(std::int64_t code) {
  ui::TDravoConnection* connection = CheckConnectionForCard("объекта");
  if (!connection) return;
  std::unique_ptr<ui::TDataSet> object =
      ui::CreateDataSetSelector(*connection, "A_OBJEKT", {}, {{"КодОбъекта", core::Variant(code)}});
  if (object->IsEmpty()) {
    ui::MessageDlg(ui::mtInformation, core::Format(SObjectIsMissing, {code}), {ui::mrOk});
    return;
  }
  // The right is asked again here, so a card a person may not view never opens by call.
  if (!ui::CheckRowCommandAccess(*object, ui::rcView)) {
    ui::MessageDlg(ui::mtInformation, SObjectViewDenied, {ui::mrOk});
    return;
  }
  try {
    ui::PerformRowCommand(*object, ui::rcView);
  } catch (const ui::EAbort&) {
    ui::MessageDlg(ui::mtInformation, SObjectViewDenied, {ui::mrOk});
    // Rethrown to end the idle step, where TCardIdleHandler swallows it; the person sees just the
    // one message.
    throw;
  }
}

// Nothing is read from the database: the connection check is only a gate, and the labels show the
// arguments as they came.
void OpenRelateForm(std::int64_t code1, std::int64_t code2, const std::string& type) {
  if (!CheckConnectionForCard("связи")) return;
  ui::TForm dialog("RelateForm");
  dialog.Caption = SRelateFormCaption;
  // For codes 12 and 34 the first two labels read "Связь от: 12" and "Связь к: 34".
  for (const auto& [name, caption, value] :
       {std::tuple{"Label_From", "Связь от", std::to_string(code1)},
        std::tuple{"Label_To", "Связь к", std::to_string(code2)}, std::tuple{"Label_Type", "Характер связи", type}}) {
    auto* label = dialog.Root().Add(std::make_unique<ui::TLabel>(name));
    label->Caption = std::string(caption) + ": " + value;
  }
  ui::InteractionPort().ShowModal(dialog);
}

nlohmann::json Error(const std::string& text) { return {{"error", text}}; }

// The index counts from zero and the message from one, so a missing args[0] is reported as
// argument 1. Nothing is converted: "5" in quotes and 5.0 are both refused.
std::int64_t IntegerArg(const nlohmann::json& args, std::size_t i) {
  if (!args.is_array() || args.size() <= i || !args[i].is_number_integer())
    throw std::invalid_argument(core::Format("Аргумент %d должен быть целым числом", {static_cast<std::int64_t>(i + 1)}));
  return args[i].get<std::int64_t>();
}

// One static handler, so arming and disarming give SetupAppEventHandler the same object.
const core::TEventHandler& RegisterHandler() {
  static const core::TEventHandler handler([](core::TComEvent& event) {
    core::PassEvent(event);
    // An endpoint already published is kept when the main form is shown again.
    if (!gArmed || gEndpoint) return;
    std::string reason;
    // Publishing can fail by an empty result with a reason or by an exception; both end in the log
    // line below, and the program goes on without automation.
    try {
      gEndpoint = os::TAutomationEndpoint::Publish(os::GetRuntimeDir() + kAutomationSocketName, &reason);
    } catch (const std::exception& e) {
      reason = e.what();
    }
    if (!gEndpoint) core::LogPrintLn("Интерфейс автоматизации не опубликован: " + reason);
  });
  return handler;
}

}  // namespace

void TNaxAdmApplication::ShowCard(std::int64_t code) {
  SetForegroundWindow("ShowCard");
  // The code is captured by value because the step runs after this call has returned.
  Handlers().push_back(std::make_unique<TCardIdleHandler>([code] { OpenObjectCard(code); }));
}

void TNaxAdmApplication::ShowConnectCard(std::int64_t code1, std::int64_t code2, const std::string& type) {
  SetForegroundWindow("ShowConnectCard");
  Handlers().push_back(
      std::make_unique<TCardIdleHandler>([code1, code2, type] { OpenRelateForm(code1, code2, type); }));
}

// The process id takes the place of a window handle; -1 means there is no main form yet.
std::int32_t TNaxAdmApplication::GetApplicationWndHandle() {
  return ui::Screen().MainForm() ? static_cast<std::int32_t>(getpid()) : -1;
}

// Returns 0 when the connection, its session, the user record or the field is absent.
std::int32_t TNaxAdmApplication::CurrentUser() {
  ui::TDravoConnection* connection = ui::GetDataBaseConnection();
  if (!connection || !connection->DBSession() || !connection->DBSession()->UserRecord()) return 0;
  ui::TField* field = connection->DBSession()->UserRecord()->FindField("ЛичныйКод");
  return field ? static_cast<std::int32_t>(field->AsInteger()) : 0;
}

void TNaxAdmApplication::Activate() {
  SetForegroundWindow("Activate");
  if (ui::TForm* form = ui::Screen().MainForm()) ui::Screen().BringToFront(form);
}

bool TNaxAdmApplication::ExistModalWindow() { return ui::Screen().MainForm() && gModalLevel && gModalLevel() > 0; }

void SetModalLevelSource(std::function<int()> source) { gModalLevel = std::move(source); }

// Prunes first, so the count covers only openers that have not run.
int PendingCardHandlers() {
  Prune();
  return static_cast<int>(Handlers().size());
}

// The reply is an object with either "result" or "error". For example,
// {"method":"ShowCard","args":[42]} queues card 42 and returns {"result":null}.
std::string ServeAutomationLine(const std::string& line) {
  // With the last argument false, malformed text yields a discarded value instead of an exception.
  nlohmann::json call = nlohmann::json::parse(line, nullptr, false);
  if (call.is_discarded() || !call.is_object()) return Error("Строка вызова не является объектом JSON").dump();
  if (!call.contains("method") || !call["method"].is_string()) return Error("Не указан метод").dump();
  const std::string method = call["method"].get<std::string>();
  const nlohmann::json args = call.value("args", nlohmann::json::array());
  try {
    Prune();
    if (method == "ShowCard") {
      TNaxAdmApplication::ShowCard(IntegerArg(args, 0));
      return nlohmann::json{{"result", nullptr}}.dump();
    }
    if (method == "ShowConnectCard") {
      const std::int64_t a = IntegerArg(args, 0), b = IntegerArg(args, 1);
      // IntegerArg has already established that args is an array, so size() counts its elements.
      if (args.size() < 3 || !args[2].is_string()) throw std::invalid_argument("Аргумент 3 должен быть строкой");
      TNaxAdmApplication::ShowConnectCard(a, b, args[2].get<std::string>());
      return nlohmann::json{{"result", nullptr}}.dump();
    }
    if (method == "GetApplicationWndHandle")
      return nlohmann::json{{"result", TNaxAdmApplication::GetApplicationWndHandle()}}.dump();
    if (method == "CurrentUser") return nlohmann::json{{"result", TNaxAdmApplication::CurrentUser()}}.dump();
    if (method == "Activate") {
      TNaxAdmApplication::Activate();
      return nlohmann::json{{"result", nullptr}}.dump();
    }
    if (method == "ExistModalWindow")
      return nlohmann::json{{"result", TNaxAdmApplication::ExistModalWindow()}}.dump();
  } catch (const std::invalid_argument& e) {
    // Bad arguments concern the caller alone, so no dialog is shown. This clause must stay ahead
    // of the std::exception one, which would also match.
    return Error(e.what()).dump();
  } catch (const std::exception& e) {
    // Shown in the utility, then returned to the caller as a failed call.
    ui::Application().ShowException(e);
    return Error(e.what()).dump();
  }
  return Error("Неизвестный метод: " + method).dump();
}

// Arming publishes nothing by itself, so it has to precede the main form's showing. Disarming also
// discards cards that were queued but not opened.
void ArmRunningObjectRegistration(bool arm) {
  gArmed = arm;
  core::SetupAppEventHandler(ui::evMainFormShown, RegisterHandler(), arm);
  if (!arm) {
    gEndpoint.reset();
    Handlers().clear();
  }
}

// The pointer is borrowed: null before publishing, and invalid once registration is disarmed.
os::TAutomationEndpoint* AutomationEndpoint() { return gEndpoint.get(); }

int ServeAutomationCalls(int timeoutMs) {
  // Without an endpoint this returns at once and does not wait out timeoutMs.
  if (!gEndpoint) return 0;
  return gEndpoint->Poll(timeoutMs, ServeAutomationLine);
}

}  // namespace adminutil
