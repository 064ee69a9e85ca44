/*
 * Keeps a user waiting, with a progress window, while the database service is closed for
 * maintenance at connect time. Each event without Finished pauses for a while and leaves Retry
 * telling the sender whether to try again; an event with Finished closes the window. The window is
 * a member, so it stays open across the repeated events of one wait.
 */
#include "mwclient/maintenancewait.h"

#include "core/clock.h"
#include "core/events.h"
#include "mwclient/connection.h"
#include "mwclient/sessiondelay.h"
#include "ui/application.h"
#include "ui/progress.h"

namespace mwclient {

const char* const SMaintenanceWaitCaption = "Подождите ...";
const char* const SMaintenanceWaitText = "Ожидаем завершения регламентных работ...";

THHandleDBServiceShutdownOnConnect::THHandleDBServiceShutdownOnConnect() {
  core::InstallAppEventHandler(evHandleDBServiceShutdown,
                               core::EventMethod(this, &THHandleDBServiceShutdownOnConnect::hnd_DBServiceShutdown));
  core::CloseSelf(this, &ui::Application());
}

THHandleDBServiceShutdownOnConnect::~THHandleDBServiceShutdownOnConnect() {
  NotifyDestroying();
  core::RemoveAppEventHandler(evHandleDBServiceShutdown,
                              core::EventMethod(this, &THHandleDBServiceShutdownOnConnect::hnd_DBServiceShutdown));
}

void THHandleDBServiceShutdownOnConnect::hnd_DBServiceShutdown(core::TComEvent& event) {
  auto* data = event.DataAs<TEvent_DravoDBkbmMW_Connection_HandleDBServiceShutdown>();
  if (!data) return;
  event.Handled = true;
  if (data->Finished) {
    window_.reset();
    return;
  }
  try {
    if (!window_) {
      window_ = std::make_unique<ui::TProgressWindow>(SMaintenanceWaitCaption, SMaintenanceWaitText, 100, true);
      window_->Show();
    }
    data->Retry = true;
    const std::uint32_t start = core::TickCount32();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 it
    // gives 512 ms. Waiting in one-second steps lets the window be updated in between.
    while (core::TickCount32() - start <= kMaintenanceWaitMs) {
      SessionDelay(1000);
      if (!window_->Update()) {
        window_.reset();
        // Withdraws the Retry set before the loop, so that a stopped wait does not lead to another
        // attempt.
        data->Retry = false;
        return;
      }
    }
  } catch (...) {
    window_.reset();
    data->Retry = false;
    // Must run inside the catch block, while the exception is still the current one.
    ui::Application().HandleCurrentException();
  }
}

THHandleDBServiceShutdownOnConnect* InstallWaitProgressOnConnectToLockedServer() {
  return new THHandleDBServiceShutdownOnConnect();
}

}  // namespace mwclient
