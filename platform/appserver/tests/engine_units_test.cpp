// Java time, password hashes, the expression word policy and the Oracle type table.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <vector>

#include "appserver/exprpolicy.h"
#include "core/exceptions.h"
#include "appserver/javatime.h"
#include "appserver/oracletypes.h"
#include "appserver/passwords.h"

namespace appserver_test {
namespace {

using namespace appserver;

TEST(JavaTime, PartCases) {
  const std::int64_t twelveHours = 12LL * 3600 * 1000;
  EXPECT_EQ(DateTimeToJavaMillis(25569.0), 0);
  EXPECT_EQ(DateTimeToJavaMillis(25569.5), twelveHours);
  EXPECT_DOUBLE_EQ(JavaMillisToDateTime(-twelveHours), 25568.5);
  // 1899-12-29 06:00 is -0.75 days before 1899-12-30 on the plain number line, and back.
  const std::int64_t beforeZero = DateTimeToJavaMillis(-1.25);
  EXPECT_EQ(beforeZero, DateTimeToJavaMillis(0) - 18LL * 3600 * 1000);
  EXPECT_DOUBLE_EQ(JavaMillisToDateTime(beforeZero), -1.25);
  EXPECT_DOUBLE_EQ(JavaMillisToDateTime(DateTimeToJavaMillis(45000.25)), 45000.25);
}

// The whole-number path for plain storage texts gives what the parser and the double
// conversion give; other layouts and bad texts go the parser's way.
TEST(JavaTime, StorageTextsAsJavaMillis) {
  for (const char* text : {"1970-01-01 00:00:00", "2001-02-03 04:05:06", "2024-02-29 23:59:59", "1899-12-30",
                           "1899-12-29 06:00:00", "0100-01-01 00:00:00", "9999-12-31 23:59:59", "1600-03-01 12:00:00",
                           "2001-02-03T04:05:06", "2001-02-03 04:05:06.789", "2001-02-03 04:05:06.7"})
    EXPECT_EQ(StorageDateTimeToJavaMillis(text), DateTimeToJavaMillis(core::ParseStorageDateTime(text))) << text;
  EXPECT_EQ(StorageDateTimeToJavaMillis("1899-12-29 06:00:00"), DateTimeToJavaMillis(-1.25));
  for (const char* bad : {"2001-02-30 00:00:00", "2001-13-01", "2001-02-03 24:00:00", "2001-02-03 04:60:00",
                          "2001-02-03 04:05:60", "2001-0a-03", "2001/02/03", "", "2001-02-03 04:05"})
    EXPECT_THROW(StorageDateTimeToJavaMillis(bad), core::EConvertError) << bad;
}

// The day count of the whole-number path against the parser's on every day of the years
// around the calendar's turns (each fourth, hundredth and four-hundredth year) and at both
// ends of the range, date alone and with a time.
TEST(JavaTime, EveryDayOfSampledYearsAsJavaMillis) {
  std::vector<int> years{100, 101, 102, 103, 104, 9996, 9997, 9998, 9999};
  for (int y = 1599; y <= 2401; ++y) years.push_back(y);
  int checked = 0;
  for (int year : years)
    for (int month = 1; month <= 12; ++month)
      for (int day = 1; day <= 31; ++day) {
        if (!core::IsValidDate(year, month, day)) continue;
        char date[16], dateTime[32];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
        std::snprintf(dateTime, sizeof dateTime, "%s %02d:%02d:%02d", date, day % 24, (day * 7) % 60, month * 4);
        ASSERT_EQ(StorageDateTimeToJavaMillis(date), DateTimeToJavaMillis(core::ParseStorageDateTime(date))) << date;
        ASSERT_EQ(StorageDateTimeToJavaMillis(dateTime), DateTimeToJavaMillis(core::ParseStorageDateTime(dateTime)))
            << dateTime;
        ++checked;
      }
  EXPECT_EQ(checked, 812 * 365 + 197);  // 812 years, 195 leap days in 1599..2401, those of 104 and 9996
  for (const char* bad : {"0000-01-01", "0099-12-31", "1900-02-29", "2100-02-29", "2001-04-31", "2001-00-10", "2001-02-00"})
    EXPECT_THROW(StorageDateTimeToJavaMillis(bad), core::EConvertError) << bad;
}

// A reader that keeps the last day answers what the plain conversion answers for every
// text of a column read in turn: repeated days with other times, a change of day, a date
// alone on a kept day, and texts that only share a kept day's first ten characters.
TEST(JavaTime, DatesReaderFollowsThePlainConversion) {
  TStorageDateTimeReader reader;
  for (const char* text : {"1872-01-01 00:00:00", "1872-01-01 00:00:00", "1872-01-01 23:59:59", "1872-01-01",
                           "2001-02-03 04:05:06", "2001-02-03 04:05:07", "2001-02-03", "1872-01-01 12:00:00",
                           "2001-02-03T04:05:06", "2001-02-03 04:05:06.789", "2001-02-03 04:05:06",
                           "1899-12-29 06:00:00", "1899-12-29 18:30:00", "0100-01-01 00:00:00", "9999-12-31 23:59:59"})
    EXPECT_EQ(reader.Millis(text), StorageDateTimeToJavaMillis(text)) << text;
  // A bad time on the day kept, a bad day after a good one and other layouts fail as
  // the parser fails, and the day kept still serves afterwards.
  ASSERT_EQ(reader.Millis("2024-02-29 10:00:00"), StorageDateTimeToJavaMillis("2024-02-29 10:00:00"));
  for (const char* bad : {"2024-02-29 24:00:00", "2024-02-29 10:60:00", "2024-02-29 10:00:60", "2024-02-30 10:00:00",
                          "2023-02-29", "2024-02-29 10:00", "2024/02/29", "", "2024-02-29 1a:00:00"})
    EXPECT_THROW(reader.Millis(bad), core::EConvertError) << bad;
  EXPECT_EQ(reader.Millis("2024-02-29 23:00:00"), StorageDateTimeToJavaMillis("2024-02-29 23:00:00"));
}

TEST(Passwords, HashVerifiesOnlyItsPassword) {
  const std::string hash = HashPasswordPbkdf2("секрет-1", 1000);
  EXPECT_EQ(hash.find("секрет"), std::string::npos);
  EXPECT_EQ(hash.rfind("pbkdf2-sha256$1000$", 0), 0u);
  EXPECT_TRUE(VerifyPassword("секрет-1", hash));
  EXPECT_FALSE(VerifyPassword("секрет-2", hash));
  EXPECT_FALSE(VerifyPassword("", hash));
  EXPECT_NE(HashPasswordPbkdf2("секрет-1", 1000), hash) << "each hash has its own salt";
  for (const char* bad : {"", "pbkdf2-sha256$1000$zz$00", "md5$1$00$00", "pbkdf2-sha256$0$00$", "секрет-1",
                          "pbkdf2-sha256$99999999999$00$00"})
    EXPECT_FALSE(VerifyPassword("секрет-1", bad)) << bad;
  EXPECT_EQ(RandomHex(16).size(), 32u);
  EXPECT_NE(RandomHex(16), RandomHex(16));
}

TEST(ExpressionPolicy, WordsSymbolsAndNames) {
  for (const char* w : {"upper", "COALESCE", "Case", "add_months", "regexp_like", "NULL"})
    EXPECT_TRUE(IsAllowedExpressionWord(w)) << w;
  for (const char* w : {"sqlite_master", "load_extension", "SELECT", "FROM", "DROP", "PRAGMA", "ATTACH", "writefile"})
    EXPECT_FALSE(IsAllowedExpressionWord(w)) << w;
  for (const char* s : {"(", ")", ",", "+", "|", "=", "<", "."}) EXPECT_TRUE(IsAllowedExpressionSymbol(s)) << s;
  for (const char* s : {";", "[", "]", "{", "\\", "@", "&", "^", "~", ";;"})
    EXPECT_FALSE(IsAllowedExpressionSymbol(s)) << s;
  for (const char* n : {"P", "p_1", "a$b", "Лицо", "T#1", "Поле_2"}) EXPECT_TRUE(IsPlainName(n)) << n;
  for (const char* n : {"", "1a", "P OR 1=1", "a;b", "a-b", "a\"b", "a b"}) EXPECT_FALSE(IsPlainName(n)) << n;
  EXPECT_TRUE(IsValidParameterName("P_1$"));
  for (const char* n : {"", "P OR 1=1", "Имя", "1p", "p--", "p;"}) EXPECT_FALSE(IsValidParameterName(n)) << n;
}

TEST(OracleTypes, DictionaryTypesAndExpressions) {
  struct Case {
    const char* type;
    int size;
    const char* name;
    int sqlType;
    int expectedSize;
    TValueForm form;
  };
  const Case cases[] = {
      {"STRING", 50, "VARCHAR2", 12, 50, TValueForm::Plain}, {"INTEGER", 0, "NUMBER", 2, 0, TValueForm::Plain},
      {"LARGEINT", 0, "NUMBER", 2, 0, TValueForm::Plain},    {"FLOAT", 0, "NUMBER", 2, 0, TValueForm::Plain},
      {"BOOLEAN", 0, "NUMBER", 2, 0, TValueForm::Plain},     {"DATE", 0, "DATE", 93, 0, TValueForm::DateTime},
      {"TIME", 0, "DATE", 93, 0, TValueForm::DateTime},      {"DATETIME", 0, "DATE", 93, 0, TValueForm::DateTime},
      {"CODE", 4, "RAW", -3, 4, TValueForm::Code},           {"MEMO", 0, "CLOB", 2005, 0, TValueForm::Plain},
      {"BLOB", 0, "BLOB", 2004, 0, TValueForm::Blob},
  };
  for (const Case& c : cases) {
    TColumnType t = ColumnTypeOfField(c.type, c.size);
    EXPECT_EQ(t.Description.TypeName, c.name) << c.type;
    EXPECT_EQ(t.Description.SqlType, c.sqlType) << c.type;
    EXPECT_EQ(t.Description.Size, c.expectedSize) << c.type;
    EXPECT_EQ(t.Form, c.form) << c.type;
  }
  EXPECT_EQ(ColumnTypeOfStorageClass(SQLITE_INTEGER).Description.TypeName, "NUMBER");
  EXPECT_EQ(ColumnTypeOfStorageClass(SQLITE_BLOB).Description.TypeName, "BLOB");
  TColumnType text = ColumnTypeOfStorageClass(SQLITE_NULL);
  EXPECT_EQ(text.Description.TypeName, "VARCHAR2");
  EXPECT_EQ(text.Description.Size, 4000);
  // Eight values on the wire, in the order of the description record.
  TColumnDescription d = ColumnTypeOfField("STRING", 10).Description;
  d.ColumnName = "NAME";
  d.ColumnLabel = "Имя";
  const core::Variant wire = d.ToVariant();
  const auto& v = wire.AsArray();
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(v[0].AsString(), "NAME");
  EXPECT_EQ(v[1].AsString(), "Имя");
  EXPECT_EQ(v[2].AsInt(), 12);
  EXPECT_EQ(v[3].AsString(), "VARCHAR2");
  EXPECT_EQ(v[4].AsInt(), 10);
}

}  // namespace
}  // namespace appserver_test
