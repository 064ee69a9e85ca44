/*
 * Checks that a text of local time, optional offset and optional zone name becomes a clock, and
 * that an environment variable can install such a clock.
 */
#include "core/testclock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/exceptions.h"

namespace core {
namespace {

TEST(TestClock, TextGivesLocalTimeOffsetAndZone) {
  struct Case {
    const char* text;
    const char* utc;
    int offset;
    const char* zone;
  };
  // UTC is local time minus the offset: 01:00 at -05:30 is 06:30. Without a zone name the offset
  // text serves as the name.
  const Case cases[] = {
      {"2026-03-01 09:30:00", "2026-03-01 09:30:00", 0, "UTC"},
      {"2026-03-01 09:30:00 +03:00 MSK", "2026-03-01 06:30:00", 180, "MSK"},
      {"2026-03-01 01:00:00 -05:30", "2026-03-01 06:30:00", -330, "-05:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto clock = ParseTestClock(c.text);
    EXPECT_EQ(FormatStorageDateTime(clock->NowUtc()), c.utc);
    EXPECT_EQ(clock->UtcOffsetMinutes(clock->NowUtc()), c.offset);
    EXPECT_EQ(clock->TimeZoneName(), c.zone);
  }
}

TEST(TestClock, MalformedTextIsRefused) {
  // The last case ends in a space with no zone name after it, which is refused too.
  for (const char* text : {"", "2026-03-01", "2026-13-01 09:30:00", "2026-03-01 09:30:00+03:00",
                           "2026-03-01 09:30:00 03:00", "2026-03-01 09:30:00 +3:00", "2026-03-01 09:30:00 +03:00 "}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseTestClock(text), EConvertError);
  }
}

TEST(TestClock, EnvironmentInstallsTheClockOnlyWhenSet) {
  auto previous = GetClock();
  // Cleared first, since the test run may have inherited the variable.
  unsetenv(kTestClockVariable);
  EXPECT_FALSE(InstallTestClockFromEnvironment());
  EXPECT_EQ(GetClock(), previous);

  setenv(kTestClockVariable, "2025-12-31 23:59:59 +03:00 MSK", 1);
  EXPECT_TRUE(InstallTestClockFromEnvironment());
  EXPECT_EQ(FormatStorageDateTime(Now()), "2025-12-31 23:59:59");
  EXPECT_EQ(LocalTimeZoneName(), "MSK");
  unsetenv(kTestClockVariable);
  // The clock is shared by the whole process, so the earlier one goes back for later tests.
  SetClock(previous);
}

}  // namespace
}  // namespace core
