// The report executors on the small SQLite connection: the CSV and TXT files with their
// header rows and the parameters bound; the events of a run in order (the storage filled by
// "2KNVSVBH", the data work inside "25ZOES4CT", the run record of "D8N3ELRIM", the show of
// "F0FS4LARW" through the opener); a cancel through the progress leaves no result file; a
// DOCX made from a template holds both fields (read back with python-docx).
#include "report/rwfexecutor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/events.h"
#include "os/opener.h"
#include "report/docxtemplate.h"
#include "report_test_support.h"
#include "ui/application.h"
#include "ui/progress.h"
#include "ui/scriptedinteraction.h"

namespace {

// Replaces the file opener with one that records paths, so tests can tell whether a result was
// shown without starting a viewer. The opener captures this, which is why TearDown has to put the
// earlier one back before the fixture is destroyed.
class RWFExecutorTest : public report_test::ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    previousOpener_ = os::SetFileOpener([this](const std::string& path) { shown_.push_back(path); });
  }
  void TearDown() override {
    os::SetFileOpener(previousOpener_);
    ReportFixture::TearDown();
  }
  std::vector<std::string> shown_;
  os::TFileOpener previousOpener_;
};

TEST_F(RWFExecutorTest, CsvAndTxtHoldTheHeaderAndTheRowsOfTheBoundParameter) {
  // The two kinds differ in separator and line ending: comma with CRLF for CSV, tab with LF for
  // TXT.
  struct TCase {
    const char* Kind;
    std::string Expected;
  } cases[] = {
      {"csv", "ID,Фамилия\r\n2,Л2\r\n3,Л3\r\n"},
      {"txt", "ID\tФамилия\n2\tЛ2\n3\tЛ3\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Kind);
    report::TRWFReportWrapper wrapper(report::TReportContainer::FromBytes(PersonsContainer(c.Kind)), *connection_);
    report::TRWFExecutor run(*connection_, true, wrapper, "Лица", folder_ + "/REPORT", nullptr, nullptr);
    run.Execute(false);
    ASSERT_FALSE(run.ResultFileName().empty());
    EXPECT_EQ(run.ResultFileName().rfind(folder_ + "/RESULT", 0), 0u) << "beside the report copy";
    // Both extensions are four characters long with the dot, so the last four characters are
    // compared.
    EXPECT_EQ(run.ResultFileName().substr(run.ResultFileName().size() - 4), std::string(".") + c.Kind);
    EXPECT_EQ(ReadFile(run.ResultFileName()), c.Expected);
    EXPECT_EQ(run.RecordCount(), 2u);
  }
  EXPECT_TRUE(shown_.empty()) << "a run that need not be shown is not";
}

TEST_F(RWFExecutorTest, EventsOfARunComeInOrderAndTheStorageIsFilledByItsHandler) {
  report::TRWFReportWrapper wrapper(report::TReportContainer::FromBytes(PersonsContainer()), *connection_);
  report::TRWFExecutor run(*connection_, true, wrapper, "Лица", folder_ + "/REPORT", nullptr, nullptr);
  std::vector<std::string> seen;
  // Installed on this run alone. Setting MIN_H to 153 before the data work leaves just person 3,
  // which the count of 1 and the single CSV row below rest on.
  core::InstallEventHandler(&run, report::evRWFFillParams, core::TEventHandler([&](core::TComEvent& e) {
                              auto* fill = e.DataAs<report::TRWFFillParamsEvent>();
                              fill->Storage->RestoreFromJson("{\"MIN_H\":153}", false);
                              fill->Filled = true;
                              e.Handled = true;
                              seen.push_back("fill");
                            }));
  // PassEvent hands the event on to the default work and returns when that is done, so RecordCount
  // read after it already holds the run's 1 row.
  core::InstallEventHandler(&run, report::evRWFDataWork, core::TEventHandler([&](core::TComEvent& e) {
                              seen.push_back("work before");
                              core::PassEvent(e);
                              seen.push_back("work after: " + std::to_string(run.RecordCount()));
                            }));
  std::uint32_t recorded = 0;
  std::string recordedParams;
  // Kept in a named object because the same handler is given to RemoveAppEventHandler. It captures
  // locals by reference and is installed for the application, not for one run, so it has to be
  // removed before this test returns.
  const core::TEventHandler executed([&](core::TComEvent& e) {
    auto* record = e.DataAs<report::TRWFExecutorResultParams>();
    recorded = record->SourceRecordCount;
    recordedParams = record->ParamsStorage->ToJson();
    EXPECT_EQ(record->Sender, &run);
    EXPECT_LE(record->StartExecute, record->FinishExecute);
    seen.push_back("executed");
    core::PassEvent(e);
  });
  core::InstallAppEventHandler(report::evRWFExecuted, executed);
  run.Execute(true);
  core::RemoveAppEventHandler(report::evRWFExecuted, executed);
  EXPECT_EQ(seen, (std::vector<std::string>{"fill", "work before", "work after: 1", "executed"}));
  EXPECT_EQ(recorded, 1u);
  EXPECT_EQ(recordedParams, "{\"MIN_H\":153}");
  EXPECT_EQ(ReadFile(run.ResultFileName()), "ID,Фамилия\r\n3,Л3\r\n");
  EXPECT_EQ(shown_, std::vector<std::string>{run.ResultFileName()}) << "F0FS4LARW's default shows the file";

  // A handler of F0FS4LARW that marks it handled keeps the file from being shown.
  report::TRWFExecutor quiet(*connection_, true, wrapper, "Лица", folder_ + "/REPORT", nullptr, nullptr);
  core::InstallEventHandler(&quiet, report::evRWFShowResult,
                            core::TEventHandler([](core::TComEvent& e) { e.Handled = true; }));
  quiet.Execute(true);
  // Still 1: that entry comes from the first run, and the quiet run added none.
  EXPECT_EQ(shown_.size(), 1u);
}

TEST_F(RWFExecutorTest, CancelThroughTheProgressLeavesNoResultFile) {
  // The second poll falls after 200 rows, so the table has to hold more than that for the cancel
  // to happen; ids 4 to 250 add 247 persons.
  for (int i = 4; i <= 250; ++i) AddPerson(i, "X", 160);
  report::TRWFReportWrapper wrapper(report::TReportContainer::FromBytes(PersonsContainer()), *connection_);
  auto port = std::make_shared<ui::TScriptedInteraction>();
  // The earlier port is kept and put back after the run; the abort is caught below so that the
  // line restoring it is reached.
  std::shared_ptr<ui::IInteractionPort> previous = ui::SetInteractionPort(port);
  // The second poll, after 200 of the 250 rows, is cancelled.
  port->Expect(ui::TPromptKind::Progress, "Отчет", ui::TScriptedAnswer::CancelAt(2));
  ui::TProgressWindow progress("Отчет", "");
  report::TRWFExecutor run(*connection_, true, wrapper, "Лица", folder_ + "/REPORT", nullptr, &progress);
  std::string text;
  // If the run is not cancelled, text stays empty and the comparison below fails.
  try {
    run.Execute(true);
  } catch (const ui::EAbort& e) {
    text = e.what();
  }
  ui::SetInteractionPort(previous);
  EXPECT_EQ(text, "Выполнение отменено пользователем.\r\n");
  // The window was made with an empty text, so this one was set by the run.
  EXPECT_EQ(progress.Text(), "Формирование отчета");
  EXPECT_EQ(FilesInFolder(), 0u) << "the half-written result is removed";
  EXPECT_TRUE(shown_.empty());
}

TEST_F(RWFExecutorTest, TemplateReportGivesADocxWithBothFields) {
  const std::string templateFile = folder_ + "/TEMPLATE.docx";
  // The template puts a data column in a paragraph and a parameter in a table cell, so both
  // sources of fields and both places in the document are tested together.
  const std::string make = std::string(NAX_TEST_PYTHON) +
                           " -c \"import docx,sys; d=docx.Document(); d.add_paragraph('Лицо: {{Фамилия}}'); "
                           "t=d.add_table(rows=1, cols=1); t.cell(0,0).text='Рост от {{MIN_H}}'; d.save(sys.argv[1])\" '" +
                           templateFile + "'";
  // Nothing below can work without the template file, so a failed script ends the test here.
  ASSERT_EQ(std::system(make.c_str()), 0);
  report::TRWFReportWrapper wrapper(
      report::TReportContainer::FromBytes(PersonsContainer("docx", "152", {{"TEMPLATE.docx", ReadFile(templateFile)}})),
      *connection_);
  ASSERT_TRUE(report::CheckOpenedRwf(wrapper, true));
  report::TRWFByTemplateExecutor run(*connection_, templateFile, wrapper, "Лица", folder_ + "/REPORT", nullptr,
                                     nullptr);
  std::string extension;
  const core::TEventHandler executed([&](core::TComEvent& e) {
    // The event data is asked for as the base record type and then cast down to the template
    // variant. The cast holds because the one run made while the handler is installed is a
    // template run.
    extension = static_cast<report::TRWFByTemplateExecutorResultParams*>(e.DataAs<report::TRWFExecutorResultParams>())
                    ->TemplateFileExt;
  });
  core::InstallAppEventHandler(report::evRWFExecuted, executed);
  run.Execute(false);
  core::RemoveAppEventHandler(report::evRWFExecuted, executed);
  EXPECT_EQ(extension, ".docx");
  const std::string textFile = folder_ + "/text.txt";
  // Joins the paragraphs and the table cell with "|", so one string comparison checks both places
  // and also that the document has exactly one paragraph.
  const std::string read = std::string(NAX_TEST_PYTHON) +
                           " -c \"import docx,sys; d=docx.Document(sys.argv[1]); "
                           "open(sys.argv[2],'w').write('|'.join([p.text for p in d.paragraphs] + "
                           "[d.tables[0].cell(0,0).text]))\" '" +
                           run.ResultFileName() + "' '" + textFile + "'";
  ASSERT_EQ(std::system(read.c_str()), 0);
  EXPECT_EQ(ReadFile(textFile), "Лицо: Л2|Рост от 152");

  // A container of the template kind without a template fails the check.
  report::TRWFReportWrapper bare(report::TReportContainer::FromBytes(PersonsContainer("docx")), *connection_);
  // The second argument picks how a failed check is reported: false returns false, true raises
  // EReportError.
  EXPECT_FALSE(report::CheckOpenedRwf(bare, false));
  EXPECT_THROW(report::CheckOpenedRwf(bare, true), report::EReportError);
}

}  // namespace
