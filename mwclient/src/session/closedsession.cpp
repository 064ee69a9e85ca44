/*
 * Turns the server's report of a closed session into an explanation, a log-out and the closing of
 * the windows. The handler listens to application exceptions, recognises its own session by the id
 * in the message and asks the server for the time and counters of the closure. ClosedSessionText
 * then decides between sleep, restart and silence, using the last resume seen by the sleep
 * detector and the configured idle limit. Later errors of the same session are suppressed until a
 * new session opens on the connection.
 */
#include "mwclient/closedsession.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/clock.h"
#include "core/events.h"
#include "core/format.h"
#include "core/formatsettings.h"
#include "core/log.h"
#include "middleware/exceptions.h"
#include "mwclient/connection.h"
#include "mwclient/exceptions.h"
#include "session/sessiontexts.h"
#include "ui/application.h"
#include "ui/connection.h"
#include "ui/settings.h"
#include "ui/sleepdetector.h"

namespace mwclient {

const char* const SSessionClosedBySleep =
    "Так как компьютер был переведен в спящий режим, сеанс работы с программой \r\nбыл прекращён. В связи с этим все "
    "данные, оставленные на экране были \r\nпотеряны. Для изменения ситуации необходимо изменить настройки перехода "
    "\r\nкомпьютера в спящий режим. Рекомендуем установить значение \"Никогда\".";
const char* const SSessionClosedByRestart = "Сеанс работы был прекращён, так как сервер был перезагружен.";
const char* const SSessionClosedBySilence =
    "Сеанс работы был прекращён сервером, поскольку программа не\r\nмогла связаться с ним более %d минут: с %s по "
    "%s.\r\nПричиной могли быть проблемы с сетью, загруженность канала связи или\r\nоперационной системы.";
const char* const SSessionClosedExplanation =
    "%s\r\n\r\nСейчас все окна будут закрыты. Для продолжения работы потребуется заново\r\nввести логин и пароль.";
const char* const SSessionClosedWindows =
    "Сеанс работы был прекращён.\r\nДля продолжения работы заново введите логин и пароль.";
const char* const SConnectionLost = "Соединение с сервером было разорвано.";

namespace {

const char* const SBadClosedSessionParams =
    "Сервер ответил на GET_CLOSED_SESSION_ERROR_PARAMS данными неверного вида: ожидались время и два счётчика";
const char* const SBadIdleLimit = "Настройка %s: \"%s\" не целое число миллисекунд, принято %d";
const char* const SWentToSleep = "%s Компьютер вошел в режим сна/гибернации.";
const char* const SResumed = "%s Компьютер вышел из режима сна/гибернации.";
const char* const kSessionIdMark = "<SessionID: ";
const char* const kEllipsis = "\xE2\x80\xA6";  // the server's mark of a shortened id

std::uint32_t TickOf(const core::Variant& v) {
  if (!v.IsNumeric()) throw core::EError(SBadClosedSessionParams);
  const double d = v.AsDouble();
  // Tested as a double, because casting one that is out of range is undefined. NaN is refused too,
  // as it is unequal to its own floor.
  if (d < 0 || d > std::numeric_limits<std::uint32_t>::max() || d != std::floor(d))
    throw core::EError(SBadClosedSessionParams);
  return static_cast<std::uint32_t>(d);
}

bool SameDay(core::TDateTime a, core::TDateTime b) { return std::floor(a) == std::floor(b); }

}  // namespace

// Expects the time of the last contact followed by two millisecond counters, the start and end of
// the silence; other shapes raise SBadClosedSessionParams.
std::string ClosedSessionText(const core::Variant& params, std::uint32_t resumeTick, std::uint32_t idleLimitMs) {
  if (params.Type() != core::VarType::Array || params.AsArray().size() < 3) throw core::EError(SBadClosedSessionParams);
  const core::VariantArray& p = params.AsArray();
  if (p[0].Type() != core::VarType::DateTime && !p[0].IsNumeric()) throw core::EError(SBadClosedSessionParams);
  const core::TDateTime lastContact = p[0].AsDateTime();
  const std::uint32_t start = TickOf(p[1]);
  const std::uint32_t end = TickOf(p[2]);
  // Unsigned subtraction stays right when the counter wraps: from 4294967000 to 704 is 1000 ms.
  const std::uint32_t silence = end - start;
  // 86400000 is the number of milliseconds in a day, so a silence of 43200000 ms adds 0.5.
  const core::TDateTime endTime = lastContact + silence / 86400000.0;

  // Sleep is blamed only if the computer resumed strictly within the silence and the silence
  // reached the limit. A resumeTick of 0, as set when a session opens, cannot exceed start and so
  // rules this case out.
  if (start < resumeTick && resumeTick < end && silence >= idleLimitMs) return SSessionClosedBySleep;
  const std::uint32_t limitMinutes = idleLimitMs / 60000;
  // A silence below the limit cannot explain the closure, so a restart is assumed. Whole minutes
  // are compared: a limit of 1800000 ms is 30, a silence of 1799999 ms is 29.
  if (limitMinutes > silence / 60000) return SSessionClosedByRestart;
  const bool sameDay = SameDay(lastContact, endTime);
  // Dates are shown as well when the silence crosses midnight.
  auto text = [&](core::TDateTime t) { return sameDay ? TimeText(t) : DateTimeText(t); };
  return core::Format(SSessionClosedBySilence,
                      {static_cast<std::int64_t>(limitMinutes), text(lastContact), text(endTime)});
}

bool IsClosedSessionException(const std::exception& e) {
  const auto* mwe = dynamic_cast<const mw::EkbmMWException*>(&e);
  // Either sign of the error code matches.
  return mwe && std::abs(mwe->ErrorCode()) == kErrSessionClosed;
}

// A message containing "<SessionID: ab12>" gives "ab12". Without the mark or its closing bracket
// the result is empty, which IsOwnSession takes as not its own.
std::string GetIDFromClosedSessionException(const std::exception& e) {
  const std::string text = e.what();
  const std::size_t mark = text.find(kSessionIdMark);
  if (mark == std::string::npos) return {};
  const std::size_t from = mark + std::string(kSessionIdMark).size();
  const std::size_t to = text.find('>', from);
  if (to == std::string::npos) return {};
  return text.substr(from, to - from);
}

THClosedSessionExceptionHandler::THClosedSessionExceptionHandler(TDravoDBkbmMW_Connection& connection,
                                                                 std::string settingName,
                                                                 std::shared_ptr<ui::ISleepSource> source)
    : connection_(connection), settingName_(std::move(settingName)) {
  core::InstallAppEventHandler(ui::evDBSessionOpened,
                               core::EventMethod(this, &THClosedSessionExceptionHandler::hnd_SessionOpened));
  core::InstallAppEventHandler(ui::evApplicationException,
                               core::EventMethod(this, &THClosedSessionExceptionHandler::hnd_Exception));
  ReadIdleLimit();
  // A null source selects the boot-time one; a caller can pass another to control what the
  // detector sees.
  if (!source) source = std::make_shared<ui::TBootTimeSleepSource>();
  detector_ = std::make_unique<ui::TSleepResumeDetector>(
      std::move(source), [this](const ui::TSleepInfo& info) { WorkstationResumed(info); });
  core::CloseSelf(this, &connection_);
}

THClosedSessionExceptionHandler::~THClosedSessionExceptionHandler() {
  NotifyDestroying();
  core::RemoveAppEventHandler(ui::evDBSessionOpened,
                              core::EventMethod(this, &THClosedSessionExceptionHandler::hnd_SessionOpened));
  core::RemoveAppEventHandler(ui::evApplicationException,
                              core::EventMethod(this, &THClosedSessionExceptionHandler::hnd_Exception));
}

void THClosedSessionExceptionHandler::ReadIdleLimit() {
  // Set first, so every early return below leaves a usable limit. A failed read is logged and not
  // raised, which lets construction and the opening of a session go on.
  idleLimitMs_ = kDefaultIdleLimitMs;
  std::string text;
  try {
    if (!ui::TryReadSettingText(connection_, settingName_, text)) return;
  } catch (const std::exception& e) {
    core::LogException(e);
    return;
  }
  long long value = 0;
  if (!core::TryStrToInt64(text, value) || value > std::numeric_limits<std::uint32_t>::max()) {
    core::LogPrintLn(core::Format(SBadIdleLimit, {settingName_, text, static_cast<std::int64_t>(kDefaultIdleLimitMs)}));
    return;
  }
  // Zero and negative numbers keep the default without a log entry, unlike the unreadable or too
  // large ones above.
  if (value > 0) idleLimitMs_ = static_cast<std::uint32_t>(value);
}

void THClosedSessionExceptionHandler::WorkstationResumed(const ui::TSleepInfo& info) {
  core::LogPrintLn(core::Format(SWentToSleep, {DateTimeText(info.SleptAt)}));
  core::LogPrintLn(core::Format(SResumed, {DateTimeText(info.ResumedAt)}));
  // Only the latest resume is kept. ClosedSessionText compares this tick with the server's
  // counters, so both must be on the same scale.
  resumeTick_ = info.ResumeTick;
}

void THClosedSessionExceptionHandler::hnd_SessionOpened(core::TComEvent& event) {
  auto* session = event.DataAs<ui::TDBSession>();
  // The event is application-wide; sessions on other connections must not reset this state.
  if (!session || &session->Connection() != &connection_) return;
  closed_ = false;
  closedSessionId_.clear();
  resumeTick_ = 0;
  ReadIdleLimit();
}

bool THClosedSessionExceptionHandler::IsOwnSession(const std::exception& e) const {
  // After the close the connection has logged out; the closed session is still its own.
  const std::string& own = closed_ ? closedSessionId_ : connection_.SessionID();
  const std::string id = GetIDFromClosedSessionException(e);
  // Two empty ids would compare as equal, so a missing id is refused before the comparison.
  if (own.empty() || id.empty()) return false;
  if (id == own) return true;
  // The server writes a long id shortened: its first characters and an ellipsis.
  const std::string ellipsis = kEllipsis;
  // Sizes are in bytes, and the ellipsis takes three of them. At least one character must precede
  // it, otherwise the empty head would match any id.
  if (id.size() <= ellipsis.size() || id.compare(id.size() - ellipsis.size(), ellipsis.size(), ellipsis) != 0)
    return false;
  const std::string head = id.substr(0, id.size() - ellipsis.size());
  // The own id must be longer than the head: a shortened "ab12" matches "ab12cd" but not "ab12"
  // itself.
  return own.size() > head.size() && own.compare(0, head.size(), head) == 0;
}

void THClosedSessionExceptionHandler::hnd_Exception(core::TComEvent& event) {
  auto* e = event.DataAs<std::exception>();
  if (!e) return;
  if (IsClosedSessionException(*e) && IsOwnSession(*e)) {
    // Handled even when the closure has been explained before, so requests that fail later do not
    // bring up further messages.
    event.Handled = true;
    if (closed_) return;
    try {
      Explain(*e);
    } catch (const std::exception& failure) {
      // If the explanation cannot be made, the user still sees the original exception.
      core::LogException(failure);
      ui::Application().ShowException(*e);
    }
    return;
  }
  auto* mwe = dynamic_cast<mw::EkbmMWException*>(e);
  if (!mwe || std::abs(mwe->ErrorCode()) != kErrConnectionLost) return;
  // A lost connection gets a readable message and is left to other handlers, unless the session is
  // already closed; then it is only logged.
  mwe->SetMessage(SConnectionLost);
  if (closed_) {
    core::LogException(*mwe);
    event.Handled = true;
  }
}

void THClosedSessionExceptionHandler::Explain(std::exception& e) {
  // Comes before the log-out, which can disconnect. If it raises, closed_ is still false and the
  // next such error tries again.
  const core::Variant params = connection_.RequestService("GET_CLOSED_SESSION_ERROR_PARAMS", {});
  const std::string text = ClosedSessionText(params, resumeTick_, idleLimitMs_);
  if (auto* we = dynamic_cast<core::EWException*>(&e)) we->SetMessage(core::Format(SSessionClosedExplanation, {text}));
  // Set before the log-out and the messages, so closed-session errors arising from them are
  // swallowed by hnd_Exception instead of being explained again.
  closed_ = true;
  // Copied before the log-out, because IsOwnSession needs the id for late errors when the
  // connection no longer has it.
  closedSessionId_ = connection_.SessionID();
  try {
    if (ui::TCommonAuthorization* authorization = connection_.GetAuthorization()) authorization->LogOut();
  } catch (...) {
    // The session is gone already; whatever the log-out meets changes nothing.
  }
  ui::Application().ShowException(e);
  ui::Application().AppForceCloseWindows(SSessionClosedWindows);
}

THClosedSessionExceptionHandler* InstallClosedSessionExceptionHandler(ui::TDBFeature& feature,
                                                                      TDravoDBkbmMW_Connection& connection,
                                                                      const std::string& settingName,
                                                                      std::shared_ptr<ui::ISleepSource> source) {
  // The returned pointer is not the caller's to delete: the handler is tied to the feature here
  // and to the connection in its constructor.
  auto* handler = new THClosedSessionExceptionHandler(connection, settingName, std::move(source));
  core::CloseSelf(handler, &feature);
  return handler;
}

}  // namespace mwclient
