/*
 * Hooks an administrator program into the application-wide events: which table edits are allowed,
 * which key fields are collected as service fields, who may sign in and when version checking
 * starts. One ordered table of steps drives it. InstallAdminHandlers walks the table forward on
 * the first install and in a separate order on the last removal. The handlers unpack the event
 * data and leave the table decisions to DecideTableEditRights and ServiceKeyFields, which can also
 * be called without an event.
 */
#include "adminutil/prjcnstr.h"

#include <algorithm>
#include <array>
#include <functional>

#include "adminutil/locksession.h"
#include "core/casefold.h"
#include "core/events.h"
#include "core/log.h"
#include "dataschema/directorytable.h"
#include "dataschema/schemaspec.h"
#include "mwclient/connection.h"
#include "mwclient/versionchecker.h"
#include "qel/core/useraccesslevel.h"
#include "ui/capitalization.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/servicefields.h"
#include "ui/stdmainform.h"
#include "qel/core/mainformstatusbar.h"

#ifndef NAX_PROGRAM_VERSION
// Fallback when the build defines no version; the value goes into the version check below, so such
// a build takes part as 0.0.0.
#define NAX_PROGRAM_VERSION "0.0.0"
#endif

namespace adminutil {

const char* const SAccessDenied = "У Вас недостаточно привилегий";
const char* const kTableAttrNoDelete = "{BF7B75A3-BB17-4592-95C4-D2229590C132}";

namespace {

bool SameName(const std::string& a, const char* b) { return core::SameText(a, b); }

bool AnyOf(const std::string& name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return SameName(name, n); });
}

// ---- the handlers

void OnDecideTableEditRights(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TCheckRowCommandAccessEvent>();
  if (!data || !data->DataSet) return core::PassEvent(event);
  const dataschema::ITableSpecPtr spec = data->DataSet->GetTableSpec();
  // A local result leaves data->Allowed untouched when no rule applies, so the event travels on
  // unchanged.
  bool allowed = false;
  if (DecideTableEditRights(spec.get(), data->DataSet->GetTableName(), data->RowCommand, allowed)) {
    data->Allowed = allowed;
    event.Handled = true;
    return;
  }
  core::PassEvent(event);
}

void OnAddServiceKeyFields(core::TComEvent& event) {
  // The event goes on first and the key names are appended afterwards; the event is not marked
  // handled here.
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TCollectServiceFieldsData>();
  if (!data || !data->DataSet || !data->Fields) return;
  for (const std::string& name : ServiceKeyFields(data->DataSet->GetTableName())) data->Fields->push_back(name);
}

// The level is the account's, kept by the server session the login opened; a client value
// is never asked for.
void OnRefuseNonAdministrator(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TUserAuthenticatedData>();
  if (!data || !data->Connection) return;
  if (qel::GetUserAccessLevel(*data->Connection) != 0) throw EAccessDenied(SAccessDenied);
}

void OnSuppressUpdateSettingsLog(core::TComEvent& event) { event.Handled = true; }

void OnStartVersionCompatibilityCheck(core::TComEvent& event) {
  core::PassEvent(event);
  auto* session = event.DataAs<ui::TDBSession>();
  // Sessions over another connection class get no periodic check.
  if (!session || std::string(session->Connection().ClassName()) != "TDravoDBkbmMW_Connection") return;
  mwclient::PeriodicallyCheckVersionCompatible(*session, "", "", "",
                                               {"nax_adm.executable.lo_version", "nax.java_client.lo_version"},
                                               {NAX_PROGRAM_VERSION, "0.0.1"}, "nax.update.check_period",
                                               "nax.update.auto_logoff_time");
}

// One row of the step table. SetupStep looks at Installer only when EventId is null; a row with
// neither has no effect but still holds its number.
struct THandlerStep {
  const char* Name;
  const char* EventId;  // nullptr: not an event handler
  core::TEventHandler Handler;
  std::function<void(bool)> Installer;  // for steps that are installers of their own
  bool Installed = false;
};

// The steps in installation order (step n at index n - 1).
std::vector<THandlerStep>& Steps() {
  // Built on the first call and returned by reference, so the Installed flags persist between
  // calls. kRemovalOrder refers to rows by number, so inserting or dropping a row, even one
  // without effect, shifts the numbers after it.
  static std::vector<THandlerStep> steps = [] {
    std::vector<THandlerStep> s;
    auto handler = [](void (*fn)(core::TComEvent&)) { return core::TEventHandler(fn); };
    s.push_back({"InstallCapitalization", nullptr, {}, [](bool on) { if (on) ui::InstallCapitalization(true); }});
    s.push_back({"SettingsEditor", nullptr, {}, {}});
    s.push_back({"InstallSetDubiousButtons", nullptr, {}, {}});
    s.push_back({"AttachAdminPlugIns", nullptr, {}, {}});
    s.push_back({"DecideTableEditRights", ui::evCheckRowCommandAccess, handler(OnDecideTableEditRights), {}});
    s.push_back({"AddServiceKeyFields", ui::evCollectServiceFields, handler(OnAddServiceKeyFields), {}});
    s.push_back({"InstallQelAuthorization", nullptr, {}, {}});
    s.push_back({"ReqDesignerDbType", nullptr, {}, {}});
    s.push_back({"RefuseNonAdministrator", ui::evUserAuthenticated, handler(OnRefuseNonAdministrator), {}});
    s.push_back({"DubiousRecordsCommand", nullptr, {}, {}});
    s.push_back({"InstallExtendedInfoToStatusBar", nullptr, {},
                 [](bool on) { if (on) qel::InstallExtendedInfoToStatusBar(); }});
    s.push_back({"InstallLockSession", nullptr, {}, [](bool on) { InstallLockSession(on); }});
    s.push_back({"TuneClosInfRekvOvdFrames", nullptr, {}, {}});
    s.push_back({"SuppressUpdateSettingsLog", mwclient::evHandleClientUpdatesSettingsError,
                 handler(OnSuppressUpdateSettingsLog), {}});
    s.push_back({"StartVersionCompatibilityCheck", ui::evDBSessionOpened, handler(OnStartVersionCompatibilityCheck),
                 {}});
    return s;
  }();
  return steps;
}

// Step numbers (1-based) in removal order; capitalisation (1), the status bar (11) and the
// request-designer mode (8) are not undone.
constexpr std::array<int, 12> kRemovalOrder{15, 12, 9, 2, 3, 6, 5, 4, 7, 10, 13, 14};

int gInstallCount = 0;

void SetupStep(THandlerStep& step, bool install) {
  step.Installed = install;
  if (step.EventId)
    core::SetupAppEventHandler(step.EventId, step.Handler, install);
  else if (step.Installer)
    step.Installer(install);
}

}  // namespace

const std::vector<TAdminHandlerStep>& AdminHandlerSteps() {
  static const std::vector<TAdminHandlerStep> steps = [] {
    std::vector<TAdminHandlerStep> out;
    for (const THandlerStep& step : Steps()) out.push_back({step.Name, step.EventId || step.Installer});
    return out;
  }();
  return steps;
}

std::vector<std::string> AdminHandlerRemovalOrder() {
  std::vector<std::string> out;
  for (int number : kRemovalOrder) {
    // Step numbers start at 1 and the vector at 0: the first entry, 15, reads index 14,
    // StartVersionCompatibilityCheck. Six of the twelve numbers pass the test below, so six names
    // come out.
    const THandlerStep& step = Steps()[static_cast<std::size_t>(number - 1)];
    if (step.EventId || step.Installer) out.push_back(step.Name);
  }
  return out;
}

// Calls nest. For true, true, false, false the handlers go in on the first call and come out on
// the fourth; the middle two just move the count from 1 to 2 and back. A removal with the count at
// 0 returns at once, so the count never goes negative.
void InstallAdminHandlers(bool install) {
  if (install) {
    if (gInstallCount++ > 0) return;
    for (THandlerStep& step : Steps()) SetupStep(step, true);
    return;
  }
  if (gInstallCount == 0 || --gInstallCount > 0) return;
  for (int number : kRemovalOrder) SetupStep(Steps()[static_cast<std::size_t>(number - 1)], false);
}

int InstalledAdminHandlerCount() {
  int count = 0;
  for (int number : kRemovalOrder) {
    const THandlerStep& step = Steps()[static_cast<std::size_t>(number - 1)];
    // InstallLockSession has no EventId, so it is counted through LockSessionInstallCount instead.
    // After a full install this loop finds five event steps.
    if (step.EventId && step.Installed) ++count;
  }
  return count + LockSessionInstallCount();
}

// Returns whether a rule applies; allowed is written only then. Deletion is always decided. Other
// commands can be permitted here but not refused: SCH$SCH with rcModify is allowed, with rcInsert
// it is left undecided.
bool DecideTableEditRights(const dataschema::ITableSpec* tableSpec, const std::string& tableName,
                           ui::TRowCommand command, bool& allowed) {
  if (command == ui::rcDelete) {
    // A null spec counts as having neither mark, so deletion is allowed. CLOS_INF is exempt from
    // the directory rule but not from the no-delete attribute.
    const bool noDelete = tableSpec && tableSpec->HasAttribute(kTableAttrNoDelete);
    const bool directory = tableSpec && dataschema::IsDirectoryTable(*tableSpec) && !SameName(tableName, "CLOS_INF");
    allowed = !(noDelete || directory);
    return true;
  }
  // The last group compares by enumerator order, so it depends on how TRowCommand is declared:
  // rcCopy is covered, rcView is not. The second group names its commands, so rcCopy on SPR039
  // stays undecided.
  const bool decides =
      (SameName(tableName, "SCH$SCH") && command == ui::rcModify) ||
      (AnyOf(tableName, {"REK_OVDR", "SPR039"}) && (command == ui::rcInsert || command == ui::rcModify)) ||
      (AnyOf(tableName, {"CLOS_INF", "OVD_SORT", "REK_REG", "RESH_PAR", "S_STPAR", "SO_CTGST", "S_ADST4", "TAB_PRT",
                         "USER_SECTIONS", "USER_FORMS"}) &&
       command <= ui::rcModify);
  if (decides) allowed = true;
  return decides;
}

// Table names compare without regard to case. An unlisted table gives an empty list, and
// OnAddServiceKeyFields then adds nothing.
std::vector<std::string> ServiceKeyFields(const std::string& tableName) {
  if (SameName(tableName, "DBL_HEAD")) return {"id_header", "id_state", "id_united"};
  if (AnyOf(tableName, {"O_LICO", "O_DOC"})) return {"КодОбъекта"};
  return {};
}

}  // namespace adminutil
