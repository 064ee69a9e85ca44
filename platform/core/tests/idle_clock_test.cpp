/*
 * Replaces the core clock with one that moves by hand, so time conversion and idle scheduling can
 * be checked without waiting. The fixture installs a FixedClock before a test and puts the
 * previous clock back after it. The idle tests register clients by constructing them, advance
 * clock_, call IdlePump and count how often the callbacks ran.
 */
#include "core/idle.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/exceptions.h"
#include "core/log.h"

namespace core {
namespace {

class CoreFixedClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<FixedClock>(EncodeDateTime({2024, 3, 5, 10, 0, 0, 0}), 180, "MSK");
    // SetClock returns the clock it replaces. It must be kept, because the installed clock
    // outlives the fixture object.
    previous_ = SetClock(clock_);
  }
  void TearDown() override { SetClock(previous_); }
  std::shared_ptr<FixedClock> clock_;
  std::shared_ptr<IClock> previous_;
};

TEST_F(CoreFixedClockTest, ClockGivesLocalUtcAndTick) {
  EXPECT_EQ(FormatStorageDateTime(Now()), "2024-03-05 10:00:00");
  EXPECT_EQ(FormatStorageDateTime(NowUtc()), "2024-03-05 07:00:00");
  EXPECT_DOUBLE_EQ(Today(), EncodeDate(2024, 3, 5));
  EXPECT_EQ(LocalUtcOffsetMinutes(), 180);
  EXPECT_EQ(LocalTimeZoneName(), "MSK");
  EXPECT_EQ(FormatStorageDateTime(LocalToUtc(ParseStorageDateTime("2024-01-01 01:00:00"))), "2023-12-31 22:00:00");
  EXPECT_EQ(FormatStorageDateTime(UtcToLocal(ParseStorageDateTime("2023-12-31 22:00:00"))), "2024-01-01 01:00:00");
  const std::uint32_t t0 = TickCount32();
  // 10:00 plus 14 hours is exactly midnight, so Today() moves to 6 March.
  clock_->Advance(14 * 3600 * 1000);
  EXPECT_EQ(TickCount32() - t0, 14u * 3600 * 1000);
  EXPECT_DOUBLE_EQ(Today(), EncodeDate(2024, 3, 6));
  // The offset is in days: 1/24 is one hour, which turns 00:00 into 01:00. TearDown does not reset
  // it, hence the explicit zero below.
  SetServerTimeOffset(1.0 / 24);
  EXPECT_EQ(FormatStorageDateTime(ServerNow()), "2024-03-06 01:00:00");
  SetServerTimeOffset(0);
  // The 32-bit tick wraps.
  clock_->SetTick(0x1FFFFFFF0ull);
  EXPECT_EQ(TickCount32(), 0xFFFFFFF0u);
}

TEST_F(CoreFixedClockTest, IdlePumpRunsEnabledClientsAndSpacesTimedOnes) {
  int plain = 0, timed = 0;
  tIdleClient every([&] { ++plain; });
  auto* periodic = new tIdleClient([&] { ++timed; });
  auto* timeout = new thIdleClient_TimeOut(periodic, 1000);
  TSafeRef<thIdleClient_TimeOut> timeoutRef(timeout);

  IdlePump();
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(timed, 0);  // the period has not passed yet
  clock_->Advance(999);
  IdlePump();
  EXPECT_EQ(timed, 0);
  clock_->Advance(1);
  IdlePump();
  EXPECT_EQ(timed, 1);
  IdlePump();
  EXPECT_EQ(timed, 1);
  EXPECT_EQ(plain, 4);

  timeout->SetPeriod(10);
  clock_->Advance(10);
  // The period has passed, but a disabled client is skipped. Once enabled it runs on the next pump
  // with no further advance.
  periodic->SetEnabled(false);
  IdlePump();
  EXPECT_EQ(timed, 1);
  periodic->SetEnabled(true);
  IdlePump();
  EXPECT_EQ(timed, 2);

  // Across the 32-bit wrap of the tick.
  clock_->SetTick(0xFFFFFFF0ull);
  timeout->SetPeriod(100);
  // 0xFFFFFFF0 + 100 carries the 32-bit tick round to 0x54.
  clock_->Advance(100);
  IdlePump();
  EXPECT_EQ(timed, 3);

  delete periodic;  // the time-out helper goes with its client
  EXPECT_FALSE(timeoutRef);
  const int before = plain;
  EXPECT_EQ(IdlePump(), 1);
  EXPECT_EQ(plain, before + 1);
}

TEST_F(CoreFixedClockTest, IdleClientMayFreeItselfAndFailuresAreLogged) {
  std::vector<std::string> lines;
  LogSink old = SetLogSink([&](const std::string& line) { lines.push_back(line); });
  tIdleClient* self = nullptr;
  self = new tIdleClient([&] { delete self; });
  tIdleClient failing([] { throw EError("сбой"); });
  // Both clients count as run, including the one that throws; the second pump finds just the
  // failing one.
  EXPECT_EQ(IdlePump(), 2);
  EXPECT_EQ(IdlePump(), 1);
  // The sink captures lines by reference, so it is replaced before the assertion that may leave
  // early.
  SetLogSink(old);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "EError: сбой");
}

}  // namespace
}  // namespace core
