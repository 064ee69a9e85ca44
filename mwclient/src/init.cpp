#include "mwclient/init.h"

#include <mutex>

#include "middleware/init.h"
#include "mwclient/dataset.h"
#include "mwclient/logindelay.h"
#include "mwclient/maintenancewait.h"
#include "ui/init.h"
// Registrations, settings, project configuration (services/).
#include "memtable/memtable.h"
#include "mwclient/registrations.h"
#include "ui/form.h"

namespace mwclient {

namespace {
std::mutex g_initMutex;
int g_initCount = 0;

// ---- session handlers: the maintenance wait and the login delay (one each per application)
THHandleDBServiceShutdownOnConnect* g_maintenanceWait = nullptr;
TKbmMWLoginDelayHandler* g_loginDelay = nullptr;

void SetupSessionHandlers(bool install) {
  if (install) {
    g_maintenanceWait = InstallWaitProgressOnConnectToLockedServer();
    g_loginDelay = InstallKbmMWLoginDelayHandler();
    return;
  }
  delete g_loginDelay;
  g_loginDelay = nullptr;
  delete g_maintenanceWait;
  g_maintenanceWait = nullptr;
}
// ---- end of the session handlers

// ---- services/: the memory datasets of forms (the program-parameters page) are memory tables.
ui::TMemoryDataSetMaker g_previousMemoryDataSetMaker;
std::unique_ptr<ui::TDataSet> MakeFormMemoryTable(const ui::TFieldInfoList& fields) {
  auto table = std::make_unique<memtable::TkbmMemTable>();
  table->SetFieldDefs(fields);
  return table;
}
}  // namespace

void Initialize() {
  std::lock_guard lock(g_initMutex);
  if (g_initCount++ > 0) return;
  mw::Initialize();
  ui::Initialize();
  SetupExtractSchemaSpecHandler(true);
  SetupSessionHandlers(true);
  // ---- services/: the data registrations.
  g_previousMemoryDataSetMaker = ui::SetMemoryDataSetMaker(MakeFormMemoryTable);
  SetupDataRegistrations(true);
  // ---- services/: the session-service registrations, after the session handlers.
  SetupServiceRegistrations(true);
}

void Finalize() {
  std::lock_guard lock(g_initMutex);
  if (g_initCount == 0 || --g_initCount > 0) return;
  // ---- services/
  SetupServiceRegistrations(false);
  SetupDataRegistrations(false);
  ui::SetMemoryDataSetMaker(std::move(g_previousMemoryDataSetMaker));
  SetupSessionHandlers(false);
  SetupExtractSchemaSpecHandler(false);
  ui::Finalize();
  mw::Finalize();
}

}  // namespace mwclient
