/*
 * Checks the conversions between the program's date-times, values and field types and the forms a
 * Java application server takes. The date cases run both directions against fixed numbers, so an
 * error made alike in the two functions cannot cancel out. The switch test depends on shared
 * state, the clock and the parameter transformation setting, and therefore puts the previous clock
 * back and leaves the transformation on. The request id and type code tests need no setup.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "connection/sqltypes.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "servercalls/functionutils.h"

using namespace apsbridge;

TEST(JavaTime, DateCases) {
  constexpr std::int64_t kHalfDay = 12LL * 3600 * 1000;
  // Day 25569 counted from 1899-12-30 is 1970-01-01, the zero of Java time, so half a day later
  // gives 43200000 ms.
  EXPECT_EQ(DateTimeToJavaTime(25569.0), 0);
  EXPECT_EQ(DateTimeToJavaTime(25569.5), kHalfDay);
  EXPECT_DOUBLE_EQ(JavaTimeToDateTime(-kHalfDay), 25568.5);
  EXPECT_DOUBLE_EQ(JavaTimeToDateTime(0), 25569.0);
  // -1.25 is 1899-12-29 06:00, 0.75 days before 1899-12-30 on the plain number line
  const std::int64_t before = DateTimeToJavaTime(-1.25);
  // The fraction of a negative TDateTime still counts forward within its day: -1.25 is day -1 plus
  // 0.25, which lies 0.75 days before day 0. The distance to 1970 is thus 25569.75 days, not
  // 25570.25.
  EXPECT_EQ(before, -static_cast<std::int64_t>((25569 + 0.75) * 86400000.0));
  EXPECT_DOUBLE_EQ(JavaTimeToDateTime(before), -1.25);
  // whole days before 1899-12-30 need no correction either way
  EXPECT_EQ(DateTimeToJavaTime(-2.0), -(25571LL * 86400000));
  EXPECT_DOUBLE_EQ(JavaTimeToDateTime(-(25571LL * 86400000)), -2.0);
  // a round trip keeps milliseconds, also for the empty date 1872-01-01
  for (core::TDateTime d : {core::EncodeDateTime({2024, 2, 29, 23, 59, 59, 999}), core::SDateNulInDateTime,
                            core::EncodeDateTime({1899, 12, 29, 18, 30, 0, 0})})
    EXPECT_NEAR(JavaTimeToDateTime(DateTimeToJavaTime(d)), d, 1e-9) << d;
  EXPECT_EQ(DateTimeToJavaTime(core::EncodeDateTime({1970, 1, 1, 0, 0, 0, 1})), 1);
}

TEST(JavaConversions, SwitchMovesDateTimesAndLeavesTexts) {
  // The clock stands 180 minutes ahead of UTC, which is why 12:00 local must become 09:00.
  auto previous = core::SetClock(std::make_shared<core::FixedClock>(core::EncodeDate(2024, 6, 1), 180, "MSK"));
  const core::TDateTime local = core::EncodeDateTime({2024, 6, 1, 12, 0, 0, 0});
  const core::TDateTime utc = core::EncodeDateTime({2024, 6, 1, 9, 0, 0, 0});
  SetupJavaAppServerParamsTransformation(true);
  EXPECT_NEAR(ConvDateTimeToAppServer(local), utc, 1e-9);
  EXPECT_NEAR(ConvDateTimeFromAppServer(utc), local, 1e-9);
  EXPECT_EQ(ConvStrToAppServer("Иванов"), "Иванов");  // UTF-8 on both sides
  EXPECT_EQ(ConvertJavaValue(core::Variant("Петров")), core::Variant("Петров"));
  EXPECT_EQ(ConvertJavaValue(core::Variant(5)), core::Variant(5));
  SetupJavaAppServerParamsTransformation(false);
  EXPECT_DOUBLE_EQ(ConvDateTimeToAppServer(local), local);
  EXPECT_DOUBLE_EQ(ConvDateTimeFromAppServer(utc), utc);
  EXPECT_EQ(ConvStrFromAppServer("Сидоров"), "Сидоров");
  SetupJavaAppServerParamsTransformation(true);
  core::SetClock(previous);
}

TEST(JavaRequestId, UpperCaseGuidWithoutBraces) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = GetJavaRequestId();
    ASSERT_EQ(id.size(), 36u);
    for (std::size_t k = 0; k < id.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23)
        EXPECT_EQ(id[k], '-');
      else
        EXPECT_TRUE((id[k] >= '0' && id[k] <= '9') || (id[k] >= 'A' && id[k] <= 'F')) << id;
    }
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(JavaSqlTypes, FieldTypeMap) {
  using namespace stmtree;
  // Several field types share a code, so the map cannot be inverted. Currency, blob, memo and FMT
  // BCD fields get the same 1111 as ftUnknown.
  const std::pair<TFieldType, int> cases[] = {
      {ftString, 12},   {ftFixedChar, 12}, {ftWideString, 12},   {ftSmallint, 4},   {ftInteger, 4},
      {ftWord, 4},      {ftBoolean, 16},   {ftFloat, 6},         {ftDate, 93},      {ftTime, 93},
      {ftDateTime, 93}, {ftTimeStamp, 93}, {ftOraTimeStamp, 93}, {ftLargeint, -5},  {ftCurrency, 1111},
      {ftBlob, 1111},   {ftMemo, 1111},    {ftFMTBcd, 1111},     {ftUnknown, 1111},
  };
  for (const auto& [type, code] : cases) EXPECT_EQ(DBTypeToJavaSQLType(type), code) << FieldTypeToString[type];
}
