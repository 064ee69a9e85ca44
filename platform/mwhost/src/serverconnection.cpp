#include "mwhost/serverconnection.h"

#include "ui/triggers.h"

namespace mwhost {

const char* const kParamSchema = "Schema";
const char* const kParamLogin = "Dravo.Login";
const char* const kParamPassword = "Dravo.Password";
const char* const TDravoDBkbmMWServer_Connection::evExtractDBSchemaSpec = "3WWJBGIO9";

TDravoDBkbmMWServer_Connection::TDravoDBkbmMWServer_Connection()
    : driver_(std::make_unique<TSimpleServerDBusDriver>()) {}

TDravoDBkbmMWServer_Connection::~TDravoDBkbmMWServer_Connection() = default;

void* TDravoDBkbmMWServer_Connection::GetInterface(std::string_view iid) {
  if (iid == ui::ITriggerRegistry::kIID) return static_cast<ui::ITriggerRegistry*>(&triggers_);
  return ui::TDravoConnection::GetInterface(iid);
}

void TDravoDBkbmMWServer_Connection::PhysConnection_Connect() {
  OpenPhysConnection();
  try {
    PreparePhysConnection();
  } catch (...) {
    try {
      ClosePhysConnection();
    } catch (...) {
      // the preparation's failure is the one the caller needs
    }
    sessionId_.clear();
    throw;
  }
}

void TDravoDBkbmMWServer_Connection::PhysConnection_Disconnect() { ClosePhysConnection(); }

}  // namespace mwhost
