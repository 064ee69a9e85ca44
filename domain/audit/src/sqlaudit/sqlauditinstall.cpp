/*
 * Switches the audit event handlers and the export hooks on or off for the application. One table
 * of handlers serves both directions, and a counter lets several callers install them
 * independently.
 */
#include <vector>

#include "core/events.h"
#include "qel/audit/audit.h"
#include "qel/audit/sqlaudit.h"
#include "report/rwfexecutor.h"
#include "sqlaudit/reportchain.h"
#include "sqlaudit/sqlauditparts.h"
#include "ui/exportprotocol.h"

namespace qel {

namespace {

int g_sqlAuditInstalls = 0;

struct TSqlAuditHandler {
  const char* EventId;
  core::TEventHandler Handler;
};

const std::vector<TSqlAuditHandler>& SqlAuditHandlers() {
  // Kept static so that removal passes the very handlers that were installed.
  static const std::vector<TSqlAuditHandler> handlers = {
      {report::evRWFExecuted, detail::ReportRunProtocolHandler()},
      {ui::evAuditProtocolContexts, detail::BlobExportContextsHandler()},
      {evTryGetAuditReportRecLinkedToAuditEvent, detail::ReportChainHandler()},
      {evAuditDeskMenuRun, detail::DeskMenuRunHandler()},
      {report::evRWFGetAuditInfo, detail::AuditInfoJsonHandler()},
      {evAddAuditObjectsToProtocol, detail::AddAuditObjectsHandler()},
      {evAskRequestReason, detail::AskRequestReasonHandler()},
  };
  return handlers;
}

}  // namespace

void InstallSQLAuditHandlers(bool install) {
  InstallAudit(install);
  // The first install registers and the last removal unregisters: after two installs, one removal
  // leaves the count at 1 and the handlers in place. A removal at 0 changes nothing here.
  // InstallAudit is called each time, before the count is looked at.
  if (install) {
    if (g_sqlAuditInstalls++ > 0) return;
  } else if (g_sqlAuditInstalls == 0 || --g_sqlAuditInstalls > 0) {
    return;
  }
  for (const TSqlAuditHandler& handler : SqlAuditHandlers())
    core::SetupAppEventHandler(handler.EventId, handler.Handler, install);
  detail::SetExportHooks(install);
}

}  // namespace qel
