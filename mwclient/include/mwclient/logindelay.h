// The answer to the connection's refusal because of wrong passwords: one
// TKbmMWLoginDelayHandler per application, made by Mwcaller's Initialize and freed by its
// Finalize (or with the application object).
//
// It answers "3QISN7V6O" (the server's refusal text): a text that reports a lock-out
// ("Запрещен вход до dd/mm/yyyy hh:mm:ss. Количество неудачных попыток входа N.") raises
// EkbmMWAuthError when the unlock time has passed or when N is over 6; otherwise the window
// "Пользователь временно заблокирован" counts the seconds down to the unlock time (local
// time, as the server writes it), and the login ends with a silent abort (ui::EAbort) so the
// person may try again; the person's "Выйти из программы" (the window's cancel) terminates
// the application. Any other text changes nothing, and the login reports the plain refusal.
#pragma once

#include <string>

#include "core/wbase.h"

namespace core {
struct TComEvent;
}

namespace mwclient {

extern const char* const SLoginDelayCaption;
extern const char* const SLoginDelayPassed;   // %s date, %s time
extern const char* const SLoginDelayTooMany;  // %d attempts, %s date, %s time
constexpr int kMaxLoginDelayAttempts = 6;

class TKbmMWLoginDelayHandler : public core::TWBaseClass {
 public:
  TKbmMWLoginDelayHandler();
  ~TKbmMWLoginDelayHandler() override;
  const char* ClassName() const override { return "TKbmMWLoginDelayHandler"; }

  // The handler's work on one refusal text.
  static void HandleRefusal(const std::string& text);

 private:
  void hnd_LoginDelay(core::TComEvent& event);
};

TKbmMWLoginDelayHandler* InstallKbmMWLoginDelayHandler();

}  // namespace mwclient
