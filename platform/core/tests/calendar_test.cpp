/*
 * Checks the conversion between day numbers and civil dates in both directions, along with month
 * lengths, leap years and the limits of the supported range. A day-by-day walk catches gaps and
 * doubled days, fixed anchors tie the numbering to known dates, and the last test probes values
 * just past each limit.
 */
#include "core/calendar.h"

#include <gtest/gtest.h>

#include "core/datetime.h"
#include "core/exceptions.h"

namespace core {
namespace {

TEST(CoreCalendar, DayNumbersRoundTripOverTwoCenturies) {
  // Every day from the day-number origin to the end of 2100, walked one by one so that a
  // skipped or doubled day shows.
  const std::int64_t first = DelphiDayNumber({1899, 12, 30});
  const std::int64_t last = DelphiDayNumber({2100, 12, 31});
  EXPECT_EQ(first, 0);
  TCivilDate expected{1899, 12, 30};
  for (std::int64_t n = first; n <= last; ++n) {
    const TCivilDate date = CivilDateOfDelphiDay(n);
    ASSERT_EQ(date, expected) << n;
    ASSERT_EQ(DelphiDayNumber(date), n);
    // The expected date is advanced by carrying day into month and month into year, independently
    // of the conversions being tested, so an error in them cannot hide itself.
    if (++expected.day > DaysInMonth(expected.year, expected.month)) {
      expected.day = 1;
      if (++expected.month > 12) {
        expected.month = 1;
        ++expected.year;
      }
    }
  }
  // The walk steps once more after the last day, which confirms that it really reached 2100-12-31.
  EXPECT_EQ(expected, (TCivilDate{2101, 1, 1}));
}

TEST(CoreCalendar, Anchors) {
  struct Case {
    std::int64_t day;
    TCivilDate date;
  };
  // Days 60 and 61 are 28 February and 1 March 1900, since 1900 has no leap day; 36585 lands on
  // the leap day of 2000.
  const Case cases[] = {
      {0, {1899, 12, 30}},        {1, {1899, 12, 31}},     {2, {1900, 1, 1}},   {60, {1900, 2, 28}},
      {61, {1900, 3, 1}},         {25569, {1970, 1, 1}},   {36585, {2000, 2, 29}}, {-1, {1899, 12, 29}},
      {-10225, {1872, 1, 1}},     {kFirstDelphiDay, {100, 1, 1}}, {kLastDelphiDay, {9999, 12, 31}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CivilDateOfDelphiDay(c.day), c.date) << c.day;
    EXPECT_EQ(DelphiDayNumber(c.date), c.day) << c.day;
  }
  // A negative value counts whole days back and its fraction forward from that midnight.
  EXPECT_EQ(FormatStorageDateTime(-1.25), "1899-12-29 06:00:00");
  // Day -1 with a quarter day is -1.25; simply adding the fraction would give -0.75, so encoding
  // has to subtract it below zero.
  EXPECT_DOUBLE_EQ(EncodeDateTime(DecodeDateTime(-1.25)), -1.25);
}

TEST(CoreCalendar, MonthLengths) {
  struct Case {
    int year;
    int days[12];
  };
  // Century years are leap only when divisible by 400, which separates 2000 from 1900 and 2100.
  const Case cases[] = {
      {1900, {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}},
      {2000, {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}},
      {2024, {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}},
      {2100, {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}},
  };
  for (const Case& c : cases) {
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(DaysInMonth(c.year, m), c.days[m - 1]) << c.year << "-" << m;
    EXPECT_EQ(IsLeapYear(c.year), c.days[1] == 29) << c.year;
  }
  EXPECT_THROW(DaysInMonth(2024, 13), EContractFailed);
}

TEST(CoreCalendar, OutsideTheRangeIsRefused) {
  // Day 256 and month 257 would wrap to 0 and 1 in a single byte, so the range check has to see
  // the full values.
  const TCivilDate bad[] = {{99, 12, 31}, {10000, 1, 1}, {2023, 2, 29}, {2024, 4, 31}, {2024, 0, 1},
                            {2024, 1, 0}, {2024, 1, 256}, {2024, 257, 1}, {0, 1, 1},    {-5, 1, 1}};
  for (const TCivilDate& d : bad) {
    EXPECT_FALSE(IsValidDate(d.year, d.month, d.day)) << d.year << "-" << d.month << "-" << d.day;
    EXPECT_THROW(DelphiDayNumber(d), EConvertError);
  }
  EXPECT_THROW(CivilDateOfDelphiDay(kFirstDelphiDay - 1), EConvertError);
  EXPECT_THROW(CivilDateOfDelphiDay(kLastDelphiDay + 1), EConvertError);
  EXPECT_THROW(ParseStorageDateTime("0099-12-31 00:00:00"), EConvertError);
  EXPECT_THROW(DecodeDateTime(kFirstDelphiDay - 1.0), EConvertError);
  // The whole part is cut toward zero, so half a day below the first day number still belongs to
  // that day, at noon, while a full day below it is refused above.
  EXPECT_EQ(FormatStorageDateTime(kFirstDelphiDay - 0.5), "0100-01-01 12:00:00");  // the day counts toward zero
}

}  // namespace
}  // namespace core
