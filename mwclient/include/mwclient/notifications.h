// The server-notification poller: an idle client (at most once per 1000 ms, held while the
// connection runs an asynchronous request) that asks the management service for the
// server's pending commands ("GET_SERVER_NOTIFICATIONS": Null, or an array of [name, value]
// pairs) and sends each as the object event "IJF7YBW29" on the connection, in list order.
// An item that is not a pair with a name is logged and passed over; a failed poll is
// logged and the next one tries again.
//
// InstallServerNotifications_ClientHandler makes one for the database feature "4Z6RUMXAP";
// it frees itself with the feature (or with the connection, whichever goes first).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/variant.h"
#include "core/wbase.h"

namespace core {
class tIdleClient;
}
namespace ui {
class TDBFeature;
}

namespace mwclient {

class TDravoDBkbmMW_Connection;

extern const char* const evProcessServerNotification;  // "IJF7YBW29"
extern const char* const kFeatureServerNotifications;  // "4Z6RUMXAP"
constexpr std::uint32_t kServerNotificationsPeriodMs = 1000;

// Payload of "IJF7YBW29".
struct TEvent_Connection_ProcessServerNotification {
  std::string Name;
  core::Variant Value;
};

class TkbmMWClientServerNotificationsHandler : public core::TWBaseClass {
 public:
  explicit TkbmMWClientServerNotificationsHandler(TDravoDBkbmMW_Connection& connection);
  ~TkbmMWClientServerNotificationsHandler() override;
  const char* ClassName() const override { return "TkbmMWClientServerNotificationsHandler"; }

  // One poll (the idle client calls it).
  void Poll();
  core::tIdleClient* IdleClient() const { return idle_.get(); }
  // The list of the last poll that brought one.
  const core::VariantArray& LastCommands() const { return lastCommands_; }

 private:
  TDravoDBkbmMW_Connection& connection_;
  std::unique_ptr<core::tIdleClient> idle_;
  core::VariantArray lastCommands_;
};

TkbmMWClientServerNotificationsHandler* InstallServerNotifications_ClientHandler(ui::TDBFeature& feature,
                                                                                 TDravoDBkbmMW_Connection& connection);

}  // namespace mwclient
