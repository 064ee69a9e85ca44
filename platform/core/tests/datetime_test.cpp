/*
 * Checks the conversions between TDateTime numbers, calendar parts and texts. A value counts days
 * from 1899-12-30, with the time of day as a fraction. Below zero the fraction is still the time
 * since midnight, merely written with the sign of the day, and the encoding, splitting and
 * formatting functions must agree on that. Input that names no real date or time raises
 * EConvertError.
 */
#include "core/datetime.h"

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "core/formatsettings.h"

namespace core {
namespace {

TEST(CoreDateTime, NegativeValuesFollowTheClassicRule) {
  const TDateTime v = EncodeDateTime({1872, 1, 1, 10, 30, 0, 0});
  EXPECT_DOUBLE_EQ(v, -10225.4375);
  const DateParts p = DecodeDateTime(-10225.4375);
  EXPECT_EQ(p.year, 1872);
  EXPECT_EQ(p.month, 1);
  EXPECT_EQ(p.day, 1);
  EXPECT_EQ(p.hour, 10);
  EXPECT_EQ(p.minute, 30);

  EXPECT_EQ(FormatStorageDateTime(-1.25), "1899-12-29 06:00:00");
  EXPECT_DOUBLE_EQ(ParseStorageDateTime("1899-12-29 06:00:00"), -1.25);
  EXPECT_DOUBLE_EQ(DateOf(-1.25), -1.0);
  EXPECT_DOUBLE_EQ(TimeOf(-1.25), 0.25);
  // The time is subtracted when the day is negative: -1.0 and 0.25 make -1.25, where simple
  // addition would give -0.75.
  EXPECT_DOUBLE_EQ(CombineDateTime(-1.0, 0.25), -1.25);
  EXPECT_DOUBLE_EQ(CombineDateTime(DateOf(-10225.4375), TimeOf(-10225.4375)), -10225.4375);
}

TEST(CoreDateTime, KnownValues) {
  EXPECT_DOUBLE_EQ(SDateNulInDate, -10225.0);
  EXPECT_EQ(FormatStorageDateTime(SDateNulInDate), "1872-01-01 00:00:00");
  EXPECT_EQ(FormatStorageDateTime(SDateNulInDateTime), "1872-01-01 00:00:00");
  EXPECT_DOUBLE_EQ(EncodeDate(1872, 1, 1), SDateNulInDate);
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(FormatStorageDateTime(25569.5), "1970-01-01 12:00:00");
  EXPECT_DOUBLE_EQ(EncodeDateTime({1970, 1, 1, 12, 0, 0, 0}), 25569.5);
  EXPECT_DOUBLE_EQ(EncodeDate(2000, 2, 29), 36585.0);
  EXPECT_EQ(FormatIsoDateTime(EncodeDateTime({2024, 12, 31, 23, 59, 59, 123})), "2024-12-31T23:59:59.123");
}

TEST(CoreDateTime, StorageFormRoundTrip) {
  const char* texts[] = {"1872-01-01 00:00:00", "1872-01-01 10:30:00", "1899-12-29 06:00:00",
                         "1899-12-30 00:00:00", "1900-03-01 00:00:01", "2000-02-29 13:14:15",
                         "2024-12-31 23:59:59", "0100-01-01 00:00:00", "9999-12-31 23:59:59"};
  for (const char* text : texts) EXPECT_EQ(FormatStorageDateTime(ParseStorageDateTime(text)), text);
  EXPECT_DOUBLE_EQ(ParseStorageDateTime("1970-01-01"), 25569.0);
  // Reading accepts a "T" separator and milliseconds, although the storage form is written with a
  // space and whole seconds.
  EXPECT_DOUBLE_EQ(ParseStorageDateTime("1970-01-01T12:00:00.500"), 25569.5 + 0.5 / 86400);
}

// Reading is strict: months and days need two digits, a time needs its seconds, and a trailing
// space is refused. 1900 is not a leap year while 2000 is, by the rule for centuries.
TEST(CoreDateTime, BadInputRaises) {
  const char* bad[] = {"",          "1970-13-01",       "1970-02-30",          "1970-01-01 24:00:00",
                       "1970-1-1",  "1970-01-01 12:00", "1970-01-01x12:00:00", "1970-01-01 12:00:00 ",
                       "2023-02-29"};
  for (const char* text : bad) EXPECT_THROW(ParseStorageDateTime(text), EConvertError) << text;
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0), EConvertError);
  EXPECT_FALSE(IsValidDate(1900, 2, 29));
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
}

TEST(CoreDateTime, CultureFreeTextUsesTheDateSeparator) {
  EXPECT_EQ(DateToStr(EncodeDate(2024, 3, 5)), "05.03.2024");
  EXPECT_EQ(DateTimeToStr(25569.5), "01.01.1970 12:00:00");
}

}  // namespace
}  // namespace core
