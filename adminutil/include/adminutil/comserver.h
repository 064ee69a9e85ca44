// The automation interface INaxAdmApplication of a running utility, over the user-private
// socket "nax_adm.sock" of the runtime folder. One JSON line per call:
//
//   {"method":"ShowCard","args":[1234]}      ->  {"result":null}
//   {"method":"CurrentUser"}                 ->  {"result":5}
//   anything else                            ->  {"error":"..."}
//
// Calls are served on the main thread, from the utility's waits for input. ShowCard and
// ShowConnectCard only queue an idle handler: the card (or the link dialog) opens on the
// next idle pass, not while an asynchronous request of the main connection runs, in call
// order. The socket is published once the main window is shown ("KQ57V87TC"), by the first
// utility of the user only, and removed at the end; "/regserver" publishes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/events.h"
#include "core/wbase.h"

namespace os {
class TAutomationEndpoint;
}

namespace adminutil {

extern const char* const kAutomationSocketName;  // "nax_adm.sock"
extern const char* const SConnectionForCard;     // "Для открытия карточки %s необходимо соединение с БД. ..."
extern const char* const SObjectIsMissing;       // "Объект с кодом %d отсутствует в базе данных.\r\n..."
extern const char* const SObjectViewDenied;      // "Объект запрещен для просмотра"
extern const char* const SRelateFormCaption;     // "Просмотр связи между объектами"

// The method bodies, as the socket calls them. ModalLevel tells how many modal windows are open.
struct TNaxAdmApplication {
  static void ShowCard(std::int64_t code);
  static void ShowConnectCard(std::int64_t code1, std::int64_t code2, const std::string& type);
  static std::int32_t GetApplicationWndHandle();
  static std::int32_t CurrentUser();
  static void Activate();
  static bool ExistModalWindow();
};

void SetModalLevelSource(std::function<int()> source);
// How many card handlers wait for their idle pass.
int PendingCardHandlers();

// One call line answered (what the socket serves).
std::string ServeAutomationLine(const std::string& line);

// The registration: armed at start-up unless the first argument is "/regserver"; publishes on
// "KQ57V87TC". Disarming removes the socket.
void ArmRunningObjectRegistration(bool arm);
// The published endpoint (null: not published, or another utility holds it).
os::TAutomationEndpoint* AutomationEndpoint();
// Serves what waits on the socket (timeoutMs as poll's) and answers how many calls ran.
int ServeAutomationCalls(int timeoutMs);

}  // namespace adminutil
