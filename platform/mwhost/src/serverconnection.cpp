#include "mwhost/serverconnection.h"

#include <utility>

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

std::shared_ptr<void> TDravoDBkbmMWServer_Connection::WebSocketContainerRef() const {
  std::lock_guard lock(containerMutex_);
  return container_;
}

void TDravoDBkbmMWServer_Connection::SetWebSocketContainerRef(std::shared_ptr<void> container) {
  std::shared_ptr<void> previous;
  {
    std::lock_guard lock(containerMutex_);
    previous = std::exchange(container_, std::move(container));
  }
  // A container whose last reference this was is freed outside the lock: its destructor
  // stops its link and may wait for it.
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
