/*
 * Ends a user's session when the same user later logs in to the same program from another IP. A
 * login handler, installed by reference count, attaches a checker to the connection; the checker's
 * idle client calls Check after the configured interval, and its own session handlers remove it at
 * the next login or logout. Check depends on the IP, program code and login moment in the
 * connection's TLoginInfo and does nothing without them.
 */
#include "qel/audit/multiiplogincheck.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>

#include "core/strutils.h"
#include "login/auditrows.h"
#include "qel/audit/logininfo.h"
#include "qel/core/departaccesscheck.h"
#include "sqlmodel/fluent.h"
#include "ui/authorization.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/forcelogout.h"
#include "ui/settings.h"

namespace qel {

const char* const kMultiIpLoginIntervalSetting = "nax.interval_req_user_login_another_IP";
const char* const SSessionClosedByAnotherIpLogin =
    "Сеанс закрыт ввиду входа этого пользователя со станции с другим IP.";

namespace {

const char* const kMultiIpCheckerAttr = "MULTIIPCH";
constexpr int kDefaultIntervalMinutes = 2;
constexpr int kMinuteMs = 60 * 1000;
constexpr int kMultiIpLoginEventKind = 1;

int g_multiIpInstalls = 0;

// Goes to SendEventEx as the default handler, so the check is on unless another handler answers
// differently.
void EnableByDefault(core::TComEvent& event) { event.DataAs<TMultiIpLoginCheckEnabledEvent>()->Answer = true; }

void OnMultiIpAfterLogIn(void*, core::TComEvent& event) {
  // The checker is created only after the other login handlers have run without an exception.
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TAuthorizationEventData>();
  if (!data || !data->Connection) return;
  TMultiIpLoginCheckEnabledEvent ask{data->Connection, false};
  core::SendEventEx(nullptr, evMultiIpLoginCheckEnabled, &ask, &EnableByDefault);
  if (ask.Answer) TMultiIpLoginChecker::Create(*data->Connection);
}

// One static object, so that removal passes the very handler that was installed.
const core::TEventHandler& MultiIpAfterLogInHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnMultiIpAfterLogIn);
  return handler;
}


// Serials start at 1 and are not reused, unlike the addresses of freed checkers.
std::uint64_t NextCheckerSerial() {
  static std::atomic<std::uint64_t> next{0};
  return ++next;
}

}  // namespace

// Only the first install and the last removal touch the handler. Two installs and one removal take
// the count through 1, 2 and 1, so the handler stays. A removal at zero is ignored.
void InstallUserMultiIpLoginCheck(bool install) {
  if (install) {
    if (g_multiIpInstalls++ > 0) return;
  } else if (g_multiIpInstalls == 0 || --g_multiIpInstalls > 0) {
    return;
  }
  core::SetupAppEventHandler(ui::evAfterLogIn, MultiIpAfterLogInHandler(), install);
}

// Accepts a whole integer and limits it to 1 to 4 minutes: "3" gives 3, "10" gives 4 and "0" gives
// 1. Text such as "2x", a number too large for int, or a missing setting gives the default of 2.
int MultiIpLoginCheckIntervalMinutes(ui::TDravoConnection& connection) {
  int minutes = kDefaultIntervalMinutes;
  std::string text;
  if (ui::TryReadSettingText(connection, kMultiIpLoginIntervalSetting, text)) {
    text = core::Trim(text);
    try {
      std::size_t used = 0;
      const int value = std::stoi(text, &used);
      if (used == text.size()) minutes = value;
    } catch (const std::exception&) {
      // Not an integer: the default holds.
    }
  }
  return std::clamp(minutes, 1, 4);
}

TMultiIpLoginChecker& TMultiIpLoginChecker::Create(ui::TDravoConnection& connection) {
  auto* checker = new TMultiIpLoginChecker(connection);
  connection.set_Attr(kMultiIpCheckerAttr, checker, true);
  return *checker;
}

TMultiIpLoginChecker* TMultiIpLoginChecker::Find(ui::TDravoConnection& connection) {
  return dynamic_cast<TMultiIpLoginChecker*>(connection.get_AttrObject(kMultiIpCheckerAttr));
}

TMultiIpLoginChecker::TMultiIpLoginChecker(ui::TDravoConnection& connection)
    : connection_(connection),
      serial_(NextCheckerSerial()),
      idleClient_(std::make_unique<core::tIdleClient>([this] { Check(); })),
      sessionChange_(core::EventMethod(this, &TMultiIpLoginChecker::OnSessionChange)) {
  // The setting is read once per checker, so a change takes effect at the next login. The interval
  // is passed in milliseconds: 2 minutes become 120000.
  new core::thIdleClient_TimeOut(idleClient_.get(),
                                 static_cast<std::uint32_t>(MultiIpLoginCheckIntervalMinutes(connection) * kMinuteMs));
  core::InstallAppEventHandler(ui::evAfterLogIn, sessionChange_);
  core::InstallAppEventHandler(ui::evAfterLogOut, sessionChange_);
}

// The handlers point to this object, so they must be gone before its members are destroyed.
TMultiIpLoginChecker::~TMultiIpLoginChecker() {
  core::RemoveAppEventHandler(ui::evAfterLogOut, sessionChange_);
  core::RemoveAppEventHandler(ui::evAfterLogIn, sessionChange_);
}

void TMultiIpLoginChecker::OnSessionChange(core::TComEvent& event) {
  // A later handler of the login may install a new watcher, which frees this one: only
  // what is copied here is used after the event passed on.
  ui::TDravoConnection& connection = connection_;
  const std::uint64_t serial = serial_;
  core::PassEvent(event);
  TMultiIpLoginChecker* current = Find(connection);
  // Compares serials instead of pointers, because a new checker may occupy the address of a freed
  // one. Deleting the attribute destroys this object, so nothing may follow it.
  if (current && current->serial_ == serial) connection.DeleteAttr(kMultiIpCheckerAttr);
}

// Searches for a login event strictly later than this session's own, with the same user and
// program but a different IP. A second login from the same IP therefore leaves the session open.
void TMultiIpLoginChecker::Check() {
  TLoginInfo* info = nullptr;
  if (!TLoginInfo::TryGetLoginInfo(connection_, info)) return;
  const std::optional<std::int64_t> user = CurrentUserPersonalCode(connection_);
  if (!user) return;
  using namespace stmtree;
  ISelectPtr later = QuerySelect()->Column(Expression("1"))->From(detail::kAuditEventTable, "AUDIT_EV");
  later->InnerJoin("IDENTIF", "IDENTIF")
      ->On(Compare(QRName("IDENTIF", "КодИдентиф"), coEqual, QRName("AUDIT_EV", "КодИдентиф")));
  later->Where(And({
      Compare(QRName("AUDIT_EV", "ВидСобАуд"), coEqual, Value(core::Variant(kMultiIpLoginEventKind), "INTEGER")),
      Compare(QRName("IDENTIF", "Пользоват"), coEqual,
              Parameter("USERCODE", Value(core::Variant(*user), "LARGEINT"), ptInput)),
      Compare(QRName("IDENTIF", "КодПрограм"), coEqual,
              Parameter("PROGRAM", Value(info->ProgramCode, "INTEGER"), ptInput)),
      Compare(QRName("IDENTIF", "IP_адрес"), coNotEqual,
              Parameter("IP", Value(core::Variant(info->IP), "STRING"), ptInput)),
      CompareDateTime(QRName("AUDIT_EV", "ДатаСобАуд"), QRName("AUDIT_EV", "ВремСобАуд"), coGreat,
                      Parameter("LOGINDATE", Value(core::Variant::FromDateTime(info->LoginDate), "DATE"), ptInput),
                      Parameter("LOGINTIME", Value(core::Variant::FromDateTime(info->LoginTime), "TIME"), ptInput)),
  }));
  std::unique_ptr<ui::TDataSet> rows = connection_.CreateDataSet();
  // One matching row is enough to decide.
  rows->SetRequest(Cursor()->SetSelect(later)->FetchFirst(1));
  rows->Open();
  if (rows->IsEmpty()) return;
  // The logout can reach OnSessionChange, which deletes this checker, so no member may be used
  // after this call.
  ui::AppForceLogOut(connection_, SSessionClosedByAnotherIpLogin);
}

}  // namespace qel
