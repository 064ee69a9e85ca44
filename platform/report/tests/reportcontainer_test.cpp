// Report containers and their parameter storage: a good container read whole; every kind of
// bad container refused with its text; the parameters' JSON form round trip, and a JSON of
// the wrong shape refused with the storage unchanged.
#include "report/reportcontainer.h"

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "report/paramsstorage.h"
#include "report_test_support.h"

namespace {

using report_test::ReportFixture;

// Only EReportError is turned into text; an exception of another type escapes and fails the test.
// The "(read)" answer matches none of the expected texts, so a bad container that gets accepted
// shows up as a failed comparison.
std::string ContainerError(const std::string& bytes) {
  try {
    report::TReportContainer::FromBytes(bytes);
  } catch (const report::EReportError& e) {
    return e.what();
  }
  return "(read)";
}

// The description goes into the archive as given, without a JSON check, so a broken text such as
// "{kind" can reach the reader.
std::string ContainerOf(const std::string& description,
                        const std::vector<std::pair<std::string, std::string>>& more = {}) {
  std::vector<std::pair<std::string, std::string>> members = {{"report.json", description}};
  members.insert(members.end(), more.begin(), more.end());
  return archives::WriteZipArchive(members);
}

TEST(ReportContainerTest, ContainerIsReadWithItsParametersAndTemplate) {
  const std::string bytes = report::MakeReportContainer(
      "docx", "Справка", "{\"class\":\"x\"}", {{"D", "date", "Дата", "\"2026-03-01\""}, {"N", "string", "Имя", ""}},
      {{"TEMPLATE.docx", "t"}, {"scripts/fill.py", "pass"}});
  const report::TReportContainer c = report::TReportContainer::FromBytes(bytes);
  EXPECT_EQ(c.Kind(), "docx");
  EXPECT_EQ(c.Title(), "Справка");
  EXPECT_EQ(c.QueryJson(), "{\"class\":\"x\"}");
  // ASSERT rather than EXPECT here and for the template below, because the next lines index the
  // list and dereference the pointer.
  ASSERT_EQ(c.Parameters().size(), 2u);
  EXPECT_EQ(c.Parameters()[0].Caption, "Дата");
  // N was declared with an empty default, which reads back as the JSON null.
  EXPECT_EQ(c.Parameters()[1].DefaultJson, "null");
  ASSERT_NE(c.TemplateItem(), nullptr);
  EXPECT_EQ(c.TemplateItem()->Name, "TEMPLATE.docx");
  EXPECT_EQ(c.ResultExtension(), ".docx");
  // The template and the script are the two items; report.json is not counted among them.
  EXPECT_EQ(c.Items().size(), 2u);
}

TEST(ReportContainerTest, BadContainersAreRefusedWithTheirText) {
  const std::string query = "\"query\":{\"a\":1}";
  struct TCase {
    const char* What;
    std::string Bytes;
    std::string Error;
  };
  // An expected text that ends in ": " is the fixed start of a message; the detail that follows it
  // is left unchecked.
  const std::vector<TCase> cases = {
      {"no archive", "plain text", "Архив не прочитан: "},
      {"no description", archives::WriteZipArchive({{"other.json", "{}"}}),
       "В контейнере отчета нет описания \"report.json\""},
      {"not JSON", ContainerOf("{kind"), "Описание отчета повреждено: "},
      {"no kind", ContainerOf("{" + query + "}"), "Описание отчета повреждено: kind"},
      {"unknown kind", ContainerOf("{\"kind\":\"pdf\"," + query + "}"), "Неизвестный вид отчета \"pdf\""},
      {"no query", ContainerOf("{\"kind\":\"csv\"}"), "Описание отчета повреждено: query"},
      {"unknown parameter kind",
       ContainerOf("{\"kind\":\"csv\"," + query + ",\"parameters\":[{\"name\":\"A\",\"kind\":\"blob\"}]}"),
       "Неизвестный тип параметра \"blob\" отчета"},
      {"parameters not a list", ContainerOf("{\"kind\":\"csv\"," + query + ",\"parameters\":{}}"),
       "Описание отчета повреждено: parameters"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // rfind with position 0 can match at the start alone: it gives 0 when the message begins with
    // the expected text and npos otherwise.
    EXPECT_EQ(ContainerError(c.Bytes).rfind(c.Error, 0), 0u) << ContainerError(c.Bytes);
  }
}

TEST(ReportParamsStorageTest, JsonRoundTripAndWrongShapesChangeNothing) {
  report::TRWFParamsStorage storage({{"FROM", "date", "С", "\"2026-01-02\""},
                                     {"N", "integer", "Число", "5"},
                                     {"ON", "boolean", "Да", "true"},
                                     {"T", "string", "Текст", ""}});
  EXPECT_EQ(storage.ToJson(), "{\"FROM\":\"2026-01-02\",\"N\":5,\"ON\":true,\"T\":null}");
  storage.RestoreFromJson("{\"n\":7,\"T\":\"абв\"}", false);
  EXPECT_EQ(storage.Find("N")->Value.AsInt64(), 7) << "names without regard to case";
  EXPECT_EQ(storage.Find("T")->Value.AsString(), "абв");

  const std::string before = storage.ToJson();
  // In the fourth text N is valid and comes before the undeclared NEW, so a restore that wrote
  // values as it went would leave N at 1 instead of 7.
  for (const char* bad : {"[1]", "{\"N\":\"seven\"}", "{\"FROM\":\"2026-13-40\"}", "{\"N\":1,\"NEW\":2}", "{\"N\":"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(storage.RestoreFromJson(bad, false), report::EReportError);
    EXPECT_EQ(storage.ToJson(), before) << "a refusal changes nothing";
  }
  storage.RestoreFromJson("{\"NEW\":2}", true);
  ASSERT_NE(storage.Find("NEW"), nullptr) << "created when asked";
  // NEW had no declaration, so its kind comes from the JSON value: the number 2 makes it an
  // integer.
  EXPECT_EQ(storage.Find("NEW")->Decl.Kind, "integer");
}

}  // namespace
