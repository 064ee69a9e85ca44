/*
 * Ties three application events to the restriction data: a new database link reads the choice
 * restrictions, a log-in asks the server to load the table restrictions, and a question about a
 * table is answered from the source that fits the connection. The interfaces a connection supports
 * decide whether it is a server-side one, a middleware client or neither. Installation is counted
 * under a mutex.
 */
#include "qel/background/middlewarerestrictionhooks.h"

#include <mutex>

#include "core/events.h"
#include "qel/core/choicerestrictiondata.h"
#include "qel/core/serverrowrestrictions.h"
#include "qel/core/tablerestrictions.h"
#include "qel/core/useraccesslevel.h"
#include "ui/authorization.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dblink.h"
#include "ui/middleware.h"
#include "ui/triggers.h"

namespace qel {

namespace {

bool IsServerSideConnection(ui::TDravoConnection& connection) {
  return ui::Supports<ui::ITriggerRegistry>(&connection) != nullptr;
}

ui::IMiddlewareConnection* MiddlewareClient(ui::TDravoConnection& connection) {
  // The server side is tested first, so a connection that supports both interfaces is not taken
  // for a client.
  if (IsServerSideConnection(connection)) return nullptr;
  return ui::Supports<ui::IMiddlewareConnection>(&connection);
}

void ReadChoiceRestrictionsOnLink(void*, core::TComEvent& event) {
  auto* link = static_cast<ui::TDBLink*>(event.Data);
  if (link && MiddlewareClient(link->Connection())) GetChoiceRestrictionData(link->Connection());
}

void LoadServerTableRestrictions(void*, core::TComEvent& event) {
  auto* data = static_cast<ui::TAuthorizationEventData*>(event.Data);
  if (!data || !data->Connection) return;
  ui::IMiddlewareConnection* client = MiddlewareClient(*data->Connection);
  if (!client) return;
  client->RequestService(kLoadTableRestrictionsFunc, {core::Variant(GetUserAccessLevel(*data->Connection))});
}

void AnswerTableRestricted(void*, core::TComEvent& event) {
  auto* data = static_cast<TEvent_IsTableRestricted*>(event.Data);
  // A positive answer from an earlier handler is kept and not asked for again.
  if (!data || data->Result || !data->DataSet) return;
  ui::TDravoConnection* connection = data->DataSet->GetDBConnection();
  const std::string table = data->DataSet->GetTableName();
  if (!connection || table.empty()) return;
  if (ui::IMiddlewareConnection* client = MiddlewareClient(*connection)) {
    const core::Variant answer = client->RequestService(kIsTableRestrictionsExistsFunc, {core::Variant(table)});
    // An answer of another type counts as not restricted, and AsBool is called only on a Boolean.
    data->Result = answer.Type() == core::VarType::Boolean && answer.AsBool();
  } else if (IsServerSideConnection(*connection)) {
    data->Result = IsSessionTableRestricted(*connection, table);
  } else {
    data->Result = IsTableRestrictionsExists(*connection, table);
  }
  // A negative answer leaves the event unhandled, so another handler can still say yes.
  if (data->Result) event.Handled = true;
}

std::mutex g_installMutex;
int g_installs = 0;

}  // namespace

void InstallMiddlewareRestrictionHooks(bool install) {
  std::lock_guard lock(g_installMutex);
  // Two installs count 0 to 1, which connects, and 1 to 2, which returns. Two uninstalls count 2
  // to 1, which returns, and 1 to 0, which disconnects. One more uninstall at 0 returns without
  // going negative.
  if (install ? g_installs++ > 0 : (g_installs == 0 || --g_installs > 0)) return;
  core::SetupAppEventHandler(ui::evDBLinkCreated, core::ProcToEventHandler(ReadChoiceRestrictionsOnLink), install);
  core::SetupAppEventHandler(ui::evAfterLogIn, core::ProcToEventHandler(LoadServerTableRestrictions), install);
  core::SetupAppEventHandler(evIsTableRestricted, core::ProcToEventHandler(AnswerTableRestricted), install);
}

}  // namespace qel
