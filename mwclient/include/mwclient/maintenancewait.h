// The answer to the connection's refusal because of maintenance: one
// THHandleDBServiceShutdownOnConnect per application, made by Mwcaller's Initialize and
// freed by its Finalize (or with the application object).
//
// It answers "DYJMCVAOC" (the service is down for maintenance, the login waits): the first
// refusal shows the cancellable wait window "Подождите ..." ("Ожидаем завершения
// регламентных работ..."); each refusal waits up to a minute in one-second steps, updating
// the window, and asks for a retry. A cancel closes the window and answers no retry (the
// login then fails with the server's refusal); an error closes it, answers no retry and goes
// to the application's exception handler. Finished (the login has its answer) closes the
// window.
#pragma once

#include <cstdint>
#include <memory>

#include "core/wbase.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TProgressWindow;
}

namespace mwclient {

extern const char* const SMaintenanceWaitCaption;
extern const char* const SMaintenanceWaitText;
constexpr std::uint32_t kMaintenanceWaitMs = 59999;

class THHandleDBServiceShutdownOnConnect : public core::TWBaseClass {
 public:
  THHandleDBServiceShutdownOnConnect();
  ~THHandleDBServiceShutdownOnConnect() override;
  const char* ClassName() const override { return "THHandleDBServiceShutdownOnConnect"; }
  ui::TProgressWindow* WaitWindow() const { return window_.get(); }

 private:
  void hnd_DBServiceShutdown(core::TComEvent& event);
  std::unique_ptr<ui::TProgressWindow> window_;
};

THHandleDBServiceShutdownOnConnect* InstallWaitProgressOnConnectToLockedServer();

}  // namespace mwclient
