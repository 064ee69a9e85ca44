/*
 * Registers a stored request for the snS_OVD rows whose КодОМ equals their own Терр.орган, and
 * loads it by its identifier. Registrations are counted under a mutex.
 */
#include "qel/core/territorialorganrequest.h"

#include <mutex>

#include "qel/core/qeldbc.h"
#include "sqlmodel/fluent.h"

namespace qel {

const char* const kRequestTerritorialOrgans = "{9DA83CF4-DF1B-4B1B-A668-79407034589F}";

namespace {

std::mutex g_registerMutex;
int g_registrations = 0;

stmtree::ICursorSpecificationPtr BuildTerritorialOrgans() {
  using namespace stmtree;
  const std::string table(snS_OVD);
  return Cursor()->SetSelect(QuerySelect()
                                 ->Column(SAsterisk("s"))
                                 ->From(table, "s")
                                 ->Where(Compare(QRName("s", "КодОМ"), coEqual, QRName("s", "Терр.орган"))));
}

}  // namespace

void RegisterTerritorialOrganRequest(bool install) {
  std::lock_guard lock(g_registerMutex);
  if (install) {
    // Only the first install registers and only the last uninstall removes: after two installs and
    // one uninstall the request is still there. An uninstall with the count at 0 is ignored.
    if (g_registrations++ == 0)
      ui::RegisterStoredRequest(kRequestTerritorialOrgans, std::string(snS_OVD), {}, BuildTerritorialOrgans);
  } else if (g_registrations > 0 && --g_registrations == 0) {
    ui::UnregisterStoredRequest(kRequestTerritorialOrgans);
  }
}

std::unique_ptr<ui::TStoredRequest> GetRequest_S_OVD_DepartCodeEqualTerritorialDepartCode(
    ui::TDravoConnection& connection) {
  return ui::LoadStoredRequest(connection, kRequestTerritorialOrgans);
}

}  // namespace qel
