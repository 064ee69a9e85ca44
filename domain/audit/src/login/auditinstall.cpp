/*
 * Switches the audit on and off as a whole: application event handlers, the trigger on the audit
 * event table, two optional installers supplied from outside, and the auditing of data changes.
 * InstallAudit counts its calls, so several users can share one installation.
 */
#include <functional>
#include <mutex>

#include "core/events.h"
#include "login/auditrows.h"
#include "login/loginaudit.h"
#include "qel/audit/audit.h"
#include "qel/audit/datachangeaudit.h"
#include "qel/core/openqelconnection.h"
#include "ui/authorization.h"
#include "ui/dataset.h"
#include "ui/stdmainform.h"
#include "ui/triggers.h"

namespace qel {

namespace {

struct TAuditSlots {
  std::function<void(bool)> Forms;
  std::function<void(bool)> Archive;
};

std::mutex g_auditSlotsMutex;
TAuditSlots g_auditSlots;
int g_auditInstalls = 0;

// Returns a copy, so the installers run without the mutex held and may themselves call the
// setters.
TAuditSlots AuditSlots() {
  std::lock_guard lock(g_auditSlotsMutex);
  return g_auditSlots;
}

struct TAuditHandler {
  const char* EventId;
  core::TEventHandler Handler;
};

const std::vector<TAuditHandler>& AuditHandlers() {
  static const std::vector<TAuditHandler> handlers = {
      {ui::evUserAuthenticated, core::ProcToEventHandler(&detail::OnAuditUserAuthenticated)},
      {ui::evAfterLogIn, core::ProcToEventHandler(&detail::OnAuditAfterLogIn)},
      {ui::evAfterLogOut, core::ProcToEventHandler(&detail::OnAuditAfterLogOut)},
      {ui::evClockDifference, core::ProcToEventHandler(&detail::OnAuditClockDifference)},
  };
  return handlers;
}

void OnAuditEventWrite(void*, core::TComEvent& event) {
  auto* data = event.DataAs<ui::TTriggerEventData>();
  // Only inserted rows are stamped, and before the event is passed on, so later handlers see the
  // stamped row.
  if (data && data->DataSet && data->Operation == ui::toInsert) detail::StampAuditEventProgram(*data->DataSet);
  core::PassEvent(event);
}

void RegisterAuditTriggers(ui::ITriggerRegistry& registry) {
  registry.RegisterTableTrigger(detail::kAuditEventTable, core::ProcToEventHandler(&OnAuditEventWrite));
}

}  // namespace

// Only stores the installer; if the audit is already on, it is first called at the next real
// switch.
void SetAuditFormsInstaller(std::function<void(bool)> installer) {
  std::lock_guard lock(g_auditSlotsMutex);
  g_auditSlots.Forms = std::move(installer);
}

void SetAuditArchiveInstaller(std::function<void(bool)> installer) {
  std::lock_guard lock(g_auditSlotsMutex);
  g_auditSlots.Archive = std::move(installer);
}

// Only the first install and the last uninstall do the work: install, install, uninstall takes the
// count 0, 1, 2, 1 and leaves the audit on. An uninstall at zero is ignored.
void InstallAudit(bool install) {
  if (install) {
    if (g_auditInstalls++ > 0) return;
  } else if (g_auditInstalls == 0 || --g_auditInstalls > 0) {
    return;
  }
  for (const TAuditHandler& handler : AuditHandlers())
    core::SetupAppEventHandler(handler.EventId, handler.Handler, install);
  // On uninstall an empty function replaces the registration.
  SetAuditTriggersRegistration(install ? RegisterAuditTriggers : std::function<void(ui::ITriggerRegistry&)>());
  const TAuditSlots slots = AuditSlots();
  if (slots.Archive) slots.Archive(install);
  if (slots.Forms) slots.Forms(install);
  InstallDataChangeFormsAudit(install);
}

}  // namespace qel
