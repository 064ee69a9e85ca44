/*
 * Polls the server for notifications while the application is idle and passes them on as local
 * events. The idle client calls Poll at a fixed period; Poll requests a list over the connection,
 * checks its shape and sends one event on the connection for each valid [name, value] pair.
 * Requests are held back while the connection runs an asynchronous one.
 */
#include "mwclient/notifications.h"

#include "core/events.h"
#include "core/format.h"
#include "core/idle.h"
#include "core/log.h"
#include "mwclient/connection.h"
#include "ui/connection.h"
#include "ui/idleblocker.h"

namespace mwclient {

const char* const evProcessServerNotification = "IJF7YBW29";
const char* const kFeatureServerNotifications = "4Z6RUMXAP";

namespace {
const char* const SBadNotification =
    "Уведомление сервера неверного вида пропущено: элемент %d списка не пара [имя, значение]";
const char* const SBadNotificationList = "Список уведомлений сервера неверного вида пропущен";
}  // namespace

TkbmMWClientServerNotificationsHandler::TkbmMWClientServerNotificationsHandler(TDravoDBkbmMW_Connection& connection)
    : connection_(connection), idle_(std::make_unique<core::tIdleClient>([this] { Poll(); })) {
  new core::thIdleClient_TimeOut(idle_.get(), kServerNotificationsPeriodMs);
  ui::BlockWhileAsyncRequest(*idle_, connection_);
  core::CloseSelf(this, &connection_);
}

TkbmMWClientServerNotificationsHandler::~TkbmMWClientServerNotificationsHandler() { NotifyDestroying(); }

void TkbmMWClientServerNotificationsHandler::Poll() {
  core::Variant list;
  try {
    if (!connection_.Connected()) return;
    list = connection_.RequestServerManagementService("GET_SERVER_NOTIFICATIONS", {});
  } catch (const std::exception& e) {
    // A failed request is logged and dropped; the next period asks again. lastCommands_ keeps the
    // earlier list in that case, as it does when the reply is empty or malformed.
    core::LogException(e);
    return;
  }
  if (list.IsEmptyOrNull()) return;
  if (list.Type() != core::VarType::Array) {
    core::LogPrintLn(SBadNotificationList);
    return;
  }
  lastCommands_ = list.AsArray();
  for (std::size_t i = 0; i < lastCommands_.size(); ++i) {
    const core::Variant& item = lastCommands_[i];
    // The order of the tests matters: the item must be known to be an array before its size is
    // read, and to have two elements before the first is looked at.
    if (item.Type() != core::VarType::Array || item.AsArray().size() != 2 ||
        item.AsArray()[0].Type() != core::VarType::String) {
      // The index is zero-based, and a bad item does not stop the ones after it: in [["a", 1],
      // ["b"], ["c", 2]] item 1 is logged while "a" and "c" are sent.
      core::LogPrintLn(core::Format(SBadNotification, {static_cast<int>(i)}));
      continue;
    }
    TEvent_Connection_ProcessServerNotification data{item.AsArray()[0].AsString(), item.AsArray()[1]};
    core::SendEvent(&connection_, evProcessServerNotification, &data);
  }
}

TkbmMWClientServerNotificationsHandler* InstallServerNotifications_ClientHandler(ui::TDBFeature& feature,
                                                                                 TDravoDBkbmMW_Connection& connection) {
  auto* handler = new TkbmMWClientServerNotificationsHandler(connection);
  // The constructor has already registered the handler with the connection; this adds the feature
  // as a second object its life is tied to.
  core::CloseSelf(handler, &feature);
  return handler;
}

}  // namespace mwclient
