// CSV fields of the "csv" report runner (RFC 4180: quoted only when needed, quotes
// doubled; Null empty; dates from Java milliseconds; bytes as hex; doubles exact), and the
// client's job in its variant form read as a report request.
#include <gtest/gtest.h>

#include <fstream>

#include "appserver/javacaller.h"
#include "appserver/javatime.h"
#include "appserver/reports.h"
#include "core/datetime.h"
#include "core/files.h"

namespace {

using core::Variant;

// Each row calls CsvField on its own, so the expected text is one bare field without separator or
// line end. For "quotes only", the two quote characters of the value are doubled to four and the
// enclosing pair makes six.
TEST(ReportCsv, FieldsAreWrittenAsRfc4180WantsThem) {
  // The expected text shows the same wall time that is encoded here, so DateTimeToJavaMillis and
  // CsvField must agree on the time zone; a shift in only one of them breaks the date row.
  const std::int64_t millis =
      appserver::DateTimeToJavaMillis(core::EncodeDateTime(core::DateParts{2024, 2, 29, 13, 5, 9, 0}));
  struct TCase {
    const char* what;
    Variant value;
    // The Variant type cannot tell a date: the milliseconds arrive as a plain integer, and only
    // this flag separates them from a number such as -42.
    bool isDate;
    std::string text;
  } cases[] = {
      {"plain text", Variant("abc"), false, "abc"},
      {"Cyrillic", Variant("Иванов"), false, "Иванов"},
      {"comma", Variant("a,b"), false, "\"a,b\""},
      {"quote", Variant("say \"hi\""), false, "\"say \"\"hi\"\"\""},
      {"quotes only", Variant("\"\""), false, "\"\"\"\"\"\""},
      {"quote first, comma last", Variant("\"a,"), false, "\"\"\"a,\""},
      {"empty text", Variant(""), false, ""},
      {"line feed", Variant("a\nb"), false, "\"a\nb\""},
      {"carriage return", Variant("a\rb"), false, "\"a\rb\""},
      {"blank kept", Variant(" "), false, " "},
      {"null", Variant::Null(), false, ""},
      {"integer", Variant(-42), false, "-42"},
      {"date column", Variant(millis), true, "2024-02-29 13:05:09"},
      {"double", Variant(0.1), false, "0.1"},
      {"bytes", Variant(core::Bytes{0x0a, 0xff, 0x00}), false, "0AFF00"},
      {"boolean", Variant(true), false, "1"},
  };
  for (const TCase& k : cases) EXPECT_EQ(appserver::CsvField(k.value, k.isDate), k.text) << k.what;
}

class ReportRequestVariant : public ::testing::Test {
 protected:
  // The file is written in binary so that the CRLF pairs reach the reader unchanged on any
  // platform. The stream is a temporary, closed at the end of the statement, so the text is on
  // disk before a test reads it.
  void SetUp() override {
    params_ = core::GetTempFileName("params", ".txt");
    std::ofstream(params_, std::ios::binary) << "query={\"a\":1}\r\nsecond\r\n\r\nafter the empty line\r\n";
  }
  void TearDown() override { core::DeleteFileE(params_); }
  // The fields are known by position alone, and the tests below replace them by index, so a field
  // added or moved here shifts those indexes too. A new array is built on each call, which lets a
  // test spoil its own copy.
  core::VariantArray Job() {
    return {Variant("W1"),
            Variant("W2"),
            Variant("W3"),
            Variant("T4"),
            Variant(9),
            Variant(params_),
            Variant("{\"x\":1}"),
            Variant(true),
            Variant("csv"),
            Variant("T10"),
            Variant(2),
            Variant(false),
            Variant::FromDateTime(25569.5)};
  }
  std::string params_;
};

TEST_F(ReportRequestVariant, TheJobsFieldsAndItsLinesUpToTheFirstEmptyOne) {
  const appserver::TReportRequest r = appserver::ReportRequestFromVariant(Variant(Job()), "REQ");
  EXPECT_EQ(r.RequestId, "REQ");
  EXPECT_EQ(r.Kind, "csv");
  EXPECT_EQ(r.T10, "T10");
  EXPECT_EQ(r.W1 + r.W2 + r.W3 + r.T4, "W1W2W3T4");
  // The count is taken from field 4 and is not checked against the file, which yields only two
  // lines here.
  EXPECT_EQ(r.LineCount, 9) << "as the record holds it";
  EXPECT_EQ(r.Lines, (std::vector<std::string>{"query={\"a\":1}", "second"}));
  EXPECT_TRUE(r.ModeSet);
  EXPECT_TRUE(r.Mode2);
  // Day 25569 is 1970-01-01 counted from 1899-12-30, so 25569.5 is noon of that day: half of
  // 86400000 ms.
  EXPECT_EQ(r.TimeJavaMs, 43200000);
  EXPECT_EQ(r.AuditOptions, "{\"add_to_audit\":1, \"audit\": {\"x\":1}}");

  core::VariantArray noAudit = Job();
  // An empty audit text must become an empty object, or the JSON built around it would be
  // malformed.
  noAudit[6] = Variant("");
  EXPECT_EQ(appserver::ReportRequestFromVariant(Variant(noAudit), "").AuditOptions,
            "{\"add_to_audit\":1, \"audit\": {}}");
}

TEST_F(ReportRequestVariant, AnotherShapeOrAnUnreadableFileIsRefused) {
  struct TCase {
    const char* what;
    int index;  // -1: the array cut short
    Variant value;
  } cases[] = {
      {"short", -1, Variant()},
      {"text as integer", 0, Variant(1)},
      {"count as text", 4, Variant("9")},
      {"flag as integer", 7, Variant(1)},
      {"mode out of range", 10, Variant(256)},
      {"time as text", 12, Variant("2020-01-01")},
      {"missing file", 5, Variant("/nonexistent/params.txt")},
  };
  // One field is spoiled per pass in an otherwise valid job, so a refusal can only come from that
  // field.
  for (const TCase& k : cases) {
    core::VariantArray job = Job();
    if (k.index < 0)
      job.pop_back();
    else
      job[k.index] = k.value;
    EXPECT_THROW(appserver::ReportRequestFromVariant(Variant(job), ""), appserver::EJavaSideError) << k.what;
  }
}

}  // namespace
