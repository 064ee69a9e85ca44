/*
 * Turns a server refusal that reports a temporary log-in lock into an error or a visible wait. The
 * event handler hands the refusal text to HandleRefusal, which has ParseLockOut extract the unlock
 * moment and the number of attempts, then either throws an authentication error or keeps a
 * progress window up until that moment. A text that reports no lock-out is left alone and the
 * handler returns normally; a recognised one ends in an exception.
 */
#include "mwclient/logindelay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "core/clock.h"
#include "core/events.h"
#include "core/format.h"
#include "core/formatsettings.h"
#include "core/regex.h"
#include "mwclient/connection.h"
#include "mwclient/exceptions.h"
#include "mwclient/sessiondelay.h"
#include "session/sessiontexts.h"
#include "ui/application.h"
#include "ui/progress.h"

namespace mwclient {

const char* const SLoginDelayCaption = "Пользователь временно заблокирован";
const char* const SLoginDelayPassed =
    "Ранее произведено несколько попыток входа с неправильным паролем.\r\nСледующий вход в систему будет возможен %s "
    "после %s (время сервера БД).\r\n\r\nЕсли Вы забыли свой пароль - обратитесь к администратору.";
const char* const SLoginDelayTooMany =
    "Было произведено %d попыток входа с неправильным паролем.\r\nЭто может быть попыткой взлома. Вход "
    "запрещён.\r\nДоступ запрещён до %s %s.";

namespace {

// Group 1 is the whole moment, groups 2 to 7 are day, month, year, hour, minute and second, and
// group 8 is the number of attempts. ParseLockOut relies on this numbering.
const char* const kLockedPattern =
    "Запрещен вход до ((\\d{2})\\/(\\d{2})\\/(\\d{4}) (\\d{2}):(\\d{2}):(\\d{2}))\\. Количество неудачных попыток "
    "входа (\\d+)\\.";

struct TLockOut {
  core::TDateTime Unlock = 0;
  long long Attempts = 0;
};

// The lock-out a refusal text reports; false when it reports none (or an impossible date).
bool ParseLockOut(const std::string& text, TLockOut& out) {
  // The pattern is widened to the entire text, line breaks included, so that Replace leaves
  // nothing but the groups: a lock until 05/03/2026 09:07:00 after 4 attempts becomes "05 03 2026
  // 09 07 00 4".
  const core::TRegex whole(std::string("^.*?") + kLockedPattern + ".*$", core::rfDotAll);
  if (!whole.Match(text)) return false;
  const std::string groups = whole.Replace(text, "$2 $3 $4 $5 $6 $7 $8", false);
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  char attempts[32] = {0};
  if (std::sscanf(groups.c_str(), "%d %d %d %d %d %d %31s", &day, &month, &year, &hour, &minute, &second, attempts) !=
      7)
    return false;
  // The pattern checks digits alone, so 31/02/2026 or 25:00:00 gets this far and is rejected here.
  if (!core::IsValidDate(year, month, day) || hour > 23 || minute > 59 || second > 59) return false;
  // A count too long for 64 bits becomes the largest value, so it is treated as very many attempts
  // instead of failing the parse.
  if (!core::TryStrToInt64(attempts, out.Attempts)) out.Attempts = std::numeric_limits<long long>::max();
  out.Unlock = core::EncodeDate(year, month, day) + core::EncodeTime(hour, minute, second);
  return true;
}

// Whole seconds from now to t, rounded up (0 when t has come).
long long SecondsUntil(core::TDateTime t) {
  const double left = (t - core::Now()) * 86400.0;
  // Rounding up turns 0.4 s into 1, so the wait does not end early; the small subtraction keeps
  // 5.0000001 s from becoming 6.
  return left <= 0 ? 0 : static_cast<long long>(std::ceil(left - 1e-6));
}

}  // namespace

TKbmMWLoginDelayHandler::TKbmMWLoginDelayHandler() {
  core::InstallAppEventHandler(evHandleLoginDelay, core::EventMethod(this, &TKbmMWLoginDelayHandler::hnd_LoginDelay));
  core::CloseSelf(this, &ui::Application());
}

TKbmMWLoginDelayHandler::~TKbmMWLoginDelayHandler() {
  NotifyDestroying();
  core::RemoveAppEventHandler(evHandleLoginDelay, core::EventMethod(this, &TKbmMWLoginDelayHandler::hnd_LoginDelay));
}

void TKbmMWLoginDelayHandler::hnd_LoginDelay(core::TComEvent& event) {
  if (auto* data = event.DataAs<TEvent_DravoDBkbmMW_Connection_HandleLoginDelay>()) HandleRefusal(data->Text);
}

void TKbmMWLoginDelayHandler::HandleRefusal(const std::string& text) {
  TLockOut lock;
  if (!ParseLockOut(text, lock)) return;
  // The first ten characters of "dd/mm/yyyy hh:mm:ss" are the date.
  const std::string date = DateTimeText(lock.Unlock).substr(0, 10);
  const std::string time = TimeText(lock.Unlock);
  const std::string passed = core::Format(SLoginDelayPassed, {date, time});
  // A moment already past is tested first, so it gives this message whatever the number of
  // attempts.
  if (lock.Unlock <= core::Now()) throw EkbmMWAuthError(passed);
  if (lock.Attempts > kMaxLoginDelayAttempts)
    throw EkbmMWAuthError(core::Format(SLoginDelayTooMany, {static_cast<std::int64_t>(lock.Attempts), date, time}));

  const long long total = SecondsUntil(lock.Unlock);
  ui::TProgressWindow window(SLoginDelayCaption, passed, static_cast<int>(std::min<long long>(total, INT32_MAX)), true);
  window.Show();
  // The time left is read from the clock on each pass instead of being counted down, so slow
  // pauses add no drift. With total 90 and 60 s left the position is 30.
  for (long long left = total; left > 0; left = SecondsUntil(lock.Unlock)) {
    window.SetPosition(static_cast<int>(total - left));
    if (!window.Update()) {
      window.Close();
      ui::Application().Terminate();
      throw ui::EAbort();
    }
    SessionDelay(1000);
  }
  window.Close();
  // The refused attempt is aborted after a full wait too; nothing here logs in again.
  throw ui::EAbort();
}

TKbmMWLoginDelayHandler* InstallKbmMWLoginDelayHandler() { return new TKbmMWLoginDelayHandler(); }

}  // namespace mwclient
