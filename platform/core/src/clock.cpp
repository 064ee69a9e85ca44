/*
 * Supplies the current time, tick counts and zone offsets through one replaceable clock shared by
 * the process. The free functions fetch the installed clock with GetClock and ask it, so SetClock
 * redirects them all at once. Moments are TDateTime values in days, offsets are minutes east of
 * UTC, and dividing by 1440 turns one into the other. SystemClock reads the operating system,
 * while FixedClock moves only when told to.
 */
#include "core/clock.h"

#include <atomic>
#include <cmath>
#include <ctime>

namespace core {

namespace {

constexpr double kUnixEpoch = 25569.0;  // 1970-01-01 as TDateTime
constexpr double kSecsPerDay = 86400.0;

// The mutex and the clock pointer below are allocated once and never deleted, so code that runs
// during static destruction can still use them.
std::mutex& ClockMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// Returns a reference to the shared pointer itself, so the caller must hold ClockMutex while using
// it.
std::shared_ptr<IClock>& CurrentClock() {
  static auto* clock = new std::shared_ptr<IClock>(std::make_shared<SystemClock>());
  return *clock;
}

std::atomic<double> gServerOffset{0.0};

bool LocalTm(TDateTime utc, std::tm& tm) {
  // Rounds to the nearest second, because a fraction of a day is seldom exact in binary and
  // truncation could lose a second. 45292.5 gives 19723.5 * 86400 = 1704110400.
  const double secs = std::floor((utc - kUnixEpoch) * kSecsPerDay + 0.5);
  const std::time_t t = static_cast<std::time_t>(secs);
  return localtime_r(&t, &tm) != nullptr;
}

}  // namespace

// --- SystemClock ---

TDateTime SystemClock::NowUtc() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return kUnixEpoch + (static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9) / kSecsPerDay;
}

std::uint64_t SystemClock::TickCount64() {
  timespec ts{};
  // The monotonic clock is not affected when someone sets the system time, so differences between
  // ticks stay meaningful.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
}

int SystemClock::UtcOffsetMinutes(TDateTime utc) {
  std::tm tm{};
  if (!LocalTm(utc, tm)) return 0;
  return static_cast<int>(tm.tm_gmtoff / 60);
}

std::string SystemClock::TimeZoneName() {
  // The name is the one in force now, so it may change with daylight saving time.
  std::tm tm{};
  if (!LocalTm(NowUtc(), tm) || !tm.tm_zone) return "UTC";
  return tm.tm_zone;
}

// --- FixedClock ---

FixedClock::FixedClock(TDateTime local, int utcOffsetMinutes, std::string zoneName)
    : utc_(local - utcOffsetMinutes / 1440.0), offset_(utcOffsetMinutes), zone_(std::move(zoneName)) {}

TDateTime FixedClock::NowUtc() {
  std::lock_guard<std::mutex> lock(mutex_);
  return utc_;
}

std::uint64_t FixedClock::TickCount64() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tick_;
}

// The moment is ignored: a fixed clock has one offset and no daylight saving changes.
int FixedClock::UtcOffsetMinutes(TDateTime) {
  std::lock_guard<std::mutex> lock(mutex_);
  return offset_;
}

std::string FixedClock::TimeZoneName() {
  std::lock_guard<std::mutex> lock(mutex_);
  return zone_;
}

// With an offset of 180 minutes, local 45292.5 is stored as UTC 45292.375. The tick count stays as
// it was.
void FixedClock::SetLocalNow(TDateTime local) {
  std::lock_guard<std::mutex> lock(mutex_);
  utc_ = local - offset_ / 1440.0;
}

void FixedClock::Advance(std::uint64_t milliseconds) {
  // Time and tick move together under one lock; 86400000 milliseconds add exactly one day.
  std::lock_guard<std::mutex> lock(mutex_);
  tick_ += milliseconds;
  utc_ += static_cast<double>(milliseconds) / (kSecsPerDay * 1000.0);
}

void FixedClock::SetTick(std::uint64_t tick) {
  std::lock_guard<std::mutex> lock(mutex_);
  tick_ = tick;
}

// --- the installed clock ---

std::shared_ptr<IClock> SetClock(std::shared_ptr<IClock> clock) {
  // A null clock brings back the system clock, so CurrentClock never holds null.
  if (!clock) clock = std::make_shared<SystemClock>();
  std::lock_guard<std::mutex> lock(ClockMutex());
  std::shared_ptr<IClock> old = std::move(CurrentClock());
  CurrentClock() = std::move(clock);
  return old;
}

std::shared_ptr<IClock> GetClock() {
  std::lock_guard<std::mutex> lock(ClockMutex());
  // The caller gets its own reference, so the clock stays alive for it even if SetClock replaces
  // it meanwhile.
  return CurrentClock();
}

TDateTime NowUtc() { return GetClock()->NowUtc(); }

TDateTime UtcToLocal(TDateTime utc) { return utc + GetClock()->UtcOffsetMinutes(utc) / 1440.0; }

TDateTime LocalToUtc(TDateTime local) {
  auto clock = GetClock();
  // The offset at the guessed UTC moment, refined once (enough across a DST change).
  TDateTime utc = local - clock->UtcOffsetMinutes(local) / 1440.0;
  // Suppose the offset goes from 60 to 120 at 01:00 UTC. Local 01:30 first takes 120 and guesses
  // 23:30 of the day before; the offset there is 60, so the result is 00:30 UTC.
  return local - clock->UtcOffsetMinutes(utc) / 1440.0;
}

TDateTime Now() {
  // One clock answers both calls, so a replacement in between cannot mix the time of one with the
  // offset of another.
  auto clock = GetClock();
  const TDateTime utc = clock->NowUtc();
  return utc + clock->UtcOffsetMinutes(utc) / 1440.0;
}

TDateTime Today() { return std::floor(Now()); }

std::uint64_t TickCount64() { return GetClock()->TickCount64(); }
// Wraps to 0 after about 49.7 days; unsigned subtraction still gives the right interval across one
// wrap.
std::uint32_t TickCount32() { return static_cast<std::uint32_t>(TickCount64()); }

int LocalUtcOffsetMinutes() {
  auto clock = GetClock();
  return clock->UtcOffsetMinutes(clock->NowUtc());
}

std::string LocalTimeZoneName() { return GetClock()->TimeZoneName(); }

// The offset is in days, positive when the server is ahead, and is kept apart from the clock, so
// SetClock does not reset it.
void SetServerTimeOffset(TDateTime serverMinusLocal) { gServerOffset.store(serverMinusLocal); }
TDateTime ServerNow() { return Now() + gServerOffset.load(); }

}  // namespace core
