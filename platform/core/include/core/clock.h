// The one clock of the system: now, today, a monotonic tick, the local time zone and the
// server time. Nothing else reads the system clock; tests install a FixedClock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/datetime.h"

namespace core {

class IClock {
 public:
  virtual ~IClock() = default;
  virtual TDateTime NowUtc() = 0;
  virtual std::uint64_t TickCount64() = 0;  // monotonic milliseconds
  // Offset of local time from UTC in minutes at the given UTC moment (east positive).
  virtual int UtcOffsetMinutes(TDateTime utc) = 0;
  virtual std::string TimeZoneName() = 0;
};

// The operating system's clock and time zone.
class SystemClock : public IClock {
 public:
  TDateTime NowUtc() override;
  std::uint64_t TickCount64() override;
  int UtcOffsetMinutes(TDateTime utc) override;
  std::string TimeZoneName() override;
};

// A clock that moves only when told; thread-safe.
class FixedClock : public IClock {
 public:
  // Fixed at local time `local` with the given offset (minutes east of UTC) and zone name.
  explicit FixedClock(TDateTime local, int utcOffsetMinutes = 0, std::string zoneName = "UTC");
  TDateTime NowUtc() override;
  std::uint64_t TickCount64() override;
  int UtcOffsetMinutes(TDateTime utc) override;
  std::string TimeZoneName() override;

  void SetLocalNow(TDateTime local);
  void Advance(std::uint64_t milliseconds);  // moves the time and the tick together
  void SetTick(std::uint64_t tick);

 private:
  std::mutex mutex_;
  TDateTime utc_;
  std::uint64_t tick_ = 1000;
  int offset_;
  std::string zone_;
};

// Installs a clock (nullptr: the system clock again). Returns the previous one.
std::shared_ptr<IClock> SetClock(std::shared_ptr<IClock> clock);
std::shared_ptr<IClock> GetClock();

TDateTime Now();    // local date-time
TDateTime Today();  // local date at 00:00
TDateTime NowUtc();
std::uint32_t TickCount32();  // monotonic milliseconds, wrapping at 2^32
std::uint64_t TickCount64();
int LocalUtcOffsetMinutes();  // now
std::string LocalTimeZoneName();
TDateTime LocalToUtc(TDateTime local);
TDateTime UtcToLocal(TDateTime utc);

// Server time: the local clock corrected by the difference the server reported.
void SetServerTimeOffset(TDateTime serverMinusLocal);  // in days
TDateTime ServerNow();

}  // namespace core
