// Reports run in the background: the ordering side logged in through the domain's test
// session orders reports stored in DSKSTRG, the real Nax_Bkg (a child process beside the
// tests, on the session's fixed clock) runs them in a read-only transaction, and the click
// on the success message shows the show file, which lies in this process's private temporary
// folder with the result's extension. Also: the kinds that do not run in background, the
// limit of five report tickets, a report whose query the server refuses (failure message
// with the reason, no ticket left), and the read-only transaction refusing a write.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "appserver/reports.h"
#include "bkgexecutor/bkgrwfreportjob.h"
#include "bkgtestwait.h"
#include "appserverbridge/embeddedserver.h"
#include "core/files.h"
#include "core/idle.h"
#include "os/opener.h"
#include "private_runtime_dir.h"
#include "qel/background/bkgcommonsupport.h"
#include "qel/background/bkgcomponents.h"
#include "qel/background/bkgcustomer.h"
#include "qel/admpractice/admprotocolcardslots.h"
#include "qel/background/installbkgrwfreportexecution.h"
#include "qel/background/rwfreportbkgorder.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "report/reportcontainer.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/params.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/store_json.h"
#include "ui/dataset.h"
#include "ui/deskmenureport.h"
#include "ui/selector.h"
#include "ui/messageservice.h"
#include "ui/progress.h"
#include "ui/scriptedinteraction.h"

namespace {

using namespace qel_test;

constexpr int kRWFListCode = 31;      // kind 3: persons as CSV
constexpr int kRWFTemplateCode = 32;  // kind 4: DOCX from a template with two fields
constexpr int kRWFPlainCode = 33;     // kind 1: not a background report
constexpr int kRWFRefusedCode = 34;   // kind 3 on a table the server does not know
constexpr int kRWFBrokenCode = 35;    // kind 3 whose bytes are no archive

// Persons from the code MIN_CODE on, by code.
std::unique_ptr<stmtree::TSqlObject> RWFPersonsQuery(const std::string& table = "O_LICO") {
  using namespace stmtree;
  return Cursor()
      ->SetSelect(QuerySelect()
                      ->Column(QRName("p", "КодЛица"))
                      ->Column(QRName("p", "Фамилия"))
                      ->From(table, "p")
                      ->Where(Compare(QRName("p", "КодЛица"), coGreatEqual,
                                      Parameter("MIN_CODE", Value(core::Variant::Null(), "INTEGER")))))
      ->OrderBy(OrderItem(QRName("p", "КодЛица"), odAsc))
      ->Build();
}

std::string RWFReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A DOCX template with the person's name in a paragraph and the parameter in a table cell.
std::string RWFMakeTemplate(const std::string& folder) {
  const std::string path = folder + "/TEMPLATE.docx";
  const std::string make = std::string("/usr/bin/python3.11 -c \"import docx,sys; d=docx.Document(); "
                                       "d.add_paragraph('Лицо: {{Фамилия}}'); t=d.add_table(rows=1, cols=1); "
                                       "t.cell(0,0).text='С кода {{MIN_CODE}}'; d.save(sys.argv[1])\" '") +
                           path + "'";
  if (std::system(make.c_str()) != 0) return {};
  return RWFReadFile(path);
}

bool RWFPumpUntil(const std::function<bool()>& done) { return bkgexec_test::PumpUntil(done, 30000); }

class BkgRWFReportTest : public QelSession {
 protected:
  void SeedDatabase() override {
    for (int code : {101, 102, 103})
      Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(code)},
                                {"КодОбъекта", SqlInt(code)},
                                {"Фамилия", SqlText("Фамилия" + std::to_string(code))}}));
    const std::vector<report::TReportParamDecl> params = {{"MIN_CODE", "integer", "С кода", "102"}};
    const std::string list =
        report::MakeReportContainer("csv", "Лица", stmtree::SerializeToJson(RWFPersonsQuery().get()), params);
    char pattern[] = "/tmp/nax_rwftpl_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string templateBytes = RWFMakeTemplate(pattern);
    std::filesystem::remove_all(pattern);
    ASSERT_FALSE(templateBytes.empty()) << "python-docx makes the template";
    const std::string byTemplate = report::MakeReportContainer(
        "docx", "Справка", stmtree::SerializeToJson(RWFPersonsQuery().get()), params, {{"TEMPLATE.docx", templateBytes}});
    const std::string refused = report::MakeReportContainer(
        "csv", "Неверный", stmtree::SerializeToJson(RWFPersonsQuery("NO_SUCH_TABLE").get()), params);
    const auto row = [this](int code, int kind, const std::string& bytes) {
      Exec(InsertSql("DSKSTRG", {{"КодХран", SqlInt(code)}, {"КодТипРес", SqlInt(kind)}, {"BinData", SqlBlob(bytes)}}));
    };
    row(kRWFListCode, 3, list);
    row(kRWFTemplateCode, 4, byTemplate);
    row(kRWFPlainCode, 1, list);
    row(kRWFRefusedCode, 3, refused);
    for (int kind : {2, 5, 6}) row(40 + kind, kind, list);
    row(kRWFBrokenCode, 3, "not a container");
  }
  void SetUp() override {
    runtimeDir_.emplace();
    const char* clock = getenv(core::kTestClockVariable);
    if (clock) previousClock_ = clock;
    // The executor redeems its ticket on the session's clock.
    setenv(core::kTestClockVariable, "2026-03-10 10:00:00", 1);
    QelSession::SetUp();
    if (HasFatalFailure()) return;
    qel::RegisterBkgExecutorComponentClasses(true);
    // The executor opens its own embedded server on the session's database file.
    previousConfig_ = apsbridge::EmbeddedConfigFolder();
    previousDatabase_ = apsbridge::EmbeddedDatabasePath();
    apsbridge::SetEmbeddedConfigFolder(dir_);
    apsbridge::SetEmbeddedDatabasePath(db_);
    ui::ResetMessageService();
    previousOpener_ = os::SetFileOpener([this](const std::string& path) {
      shown_.push_back(path);
      shownText_.push_back(RWFReadFile(path));
    });
  }
  void TearDown() override {
    os::SetFileOpener(previousOpener_);
    ui::ResetMessageService();
    qel::RegisterBkgExecutorComponentClasses(false);
    apsbridge::SetEmbeddedConfigFolder(previousConfig_);
    apsbridge::SetEmbeddedDatabasePath(previousDatabase_);
    QelSession::TearDown();
    if (previousClock_)
      setenv(core::kTestClockVariable, previousClock_->c_str(), 1);
    else
      unsetenv(core::kTestClockVariable);
    runtimeDir_.reset();
  }

  // The CSV the same query gives when the test runs it.
  std::string ExpectedCsv(int minCode) {
    std::unique_ptr<ui::TDataSet> data = Connection().CreateDataSet();
    std::unique_ptr<stmtree::TSqlObject> tree = RWFPersonsQuery();
    auto* cursor = static_cast<stmtree::TCursorSpecification*>(tree.release());
    data->SetRequest(std::unique_ptr<stmtree::TCursorSpecification>(cursor));
    static_cast<stmtree::TParamWithValue*>(data->GetParametrs()->FindParam("MIN_CODE"))->set_Value(minCode);
    data->Open();
    std::string csv = "КодЛица,Фамилия\r\n";
    for (; !data->Eof(); data->Next())
      csv += appserver::CsvField(data->Fields(0).get_Value(), false) + "," +
             appserver::CsvField(data->Fields(1).get_Value(), false) + "\r\n";
    return csv;
  }

  // The process the ordering side makes of the stored list report.
  std::unique_ptr<qel::TBkgRWFReportProcess> StoredListProcess() {
    std::unique_ptr<ui::TDataSet> stored =
        ui::CreateDataSetSelector(Connection(), "DSKSTRG", {"BinData"}, {{"КодХран", core::Variant(kRWFListCode)}});
    const core::Bytes container = stored->Fields(0).AsBytes();
    return qel::CreateBkgRWFReportProcess(Connection(), nullptr, std::string(container.begin(), container.end()),
                                          false, "Лица", true);
  }

  // Orders the stored report, clicks the success message and waits for the show.
  void RunAndShow(int storageCode, int ticketsLeft = 0) {
    port_->Expect(ui::TPromptKind::Popup, qel::SBkgMessagePopupText, ui::TScriptedAnswer::Click());
    qel::BkgRWFReportExecution(Connection(), nullptr, core::Variant(storageCode), "Лица\\Отчеты");
    ASSERT_TRUE(RWFPumpUntil([this] { return !shown_.empty(); })) << "the success message's click shows the file";
    EXPECT_TRUE(RWFPumpUntil([ticketsLeft] { return qel::LiveRWFReportTickets() == ticketsLeft; }))
        << "the ticket is over";
  }

  std::optional<TPrivateRuntimeDir> runtimeDir_;
  std::optional<std::string> previousClock_;
  os::TFileOpener previousOpener_;
  std::string previousConfig_;
  std::string previousDatabase_;
  std::vector<std::string> shown_;
  std::vector<std::string> shownText_;
};

TEST_F(BkgRWFReportTest, ListReportRunsInTheExecutorAndItsShowFileHoldsTheQuerysRows) {
  RunAndShow(kRWFListCode);
  ASSERT_EQ(shown_.size(), 1u);
  const std::filesystem::path show(shown_[0]);
  EXPECT_EQ(show.extension(), ".csv");
  EXPECT_EQ(show.parent_path(), std::filesystem::path(core::GetPrivateTempDir()))
      << "in the ordering program's private temporary folder";
  EXPECT_EQ(shownText_[0], ExpectedCsv(102)) << "the parameter's default, as filled in the ordering program";
  EXPECT_EQ(shownText_[0], "КодЛица,Фамилия\r\n102,Фамилия102\r\n103,Фамилия103\r\n");
  const std::vector<ui::TShownItem> popups = port_->Shown(ui::TPromptKind::Popup);
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].Caption, "Формирование отчета \"Лица\\Отчеты\" выполнен.");
  EXPECT_EQ(Scalar("SELECT group_concat(\"" + NativeField("AU_RPT", "КодВыполн") + "\", '|') FROM \"" +
                   NativeTable("AU_RPT") + "\""),
            "2")
      << "the report run's audit row: executed in the background";
  // Its result file is protocolled at once: a copy of the report run to a file.
  EXPECT_EQ(Scalar("SELECT group_concat(\"" + NativeField("AU_EXPRT", "ОткудКопир") + "\" || '/' || \"" +
                   NativeField("AU_EXPRT", "КудаКопир") + "\", '|') FROM \"" + NativeTable("AU_EXPRT") + "\""),
            "4/4");
}

TEST_F(BkgRWFReportTest, TemplateReportGivesADocxHoldingBothFields) {
  RunAndShow(kRWFTemplateCode);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(std::filesystem::path(shown_[0]).extension(), ".docx");
  const std::string textFile = core::GetTempFileName("rwf", ".txt");
  const std::string read = "/usr/bin/python3.11 -c \"import docx,sys; d=docx.Document(sys.argv[1]); "
                           "open(sys.argv[2],'w').write('|'.join([p.text for p in d.paragraphs] + "
                           "[d.tables[0].cell(0,0).text]))\" '" +
                           shown_[0] + "' '" + textFile + "'";
  ASSERT_EQ(std::system(read.c_str()), 0);
  EXPECT_EQ(RWFReadFile(textFile), "Лицо: Фамилия102|С кода 102");
  std::filesystem::remove(textFile);
}

TEST_F(BkgRWFReportTest, KindsOutsideTheBackgroundAMissingAndABrokenReportAreRefused) {
  for (int kind : {1, 2, 5, 6}) {
    SCOPED_TRACE(kind);
    const int code = kind == 1 ? kRWFPlainCode : 40 + kind;
    try {
      qel::BkgRWFReportExecution(Connection(), nullptr, core::Variant(code), "Лица");
      ADD_FAILURE() << "ordered";
    } catch (const qel::EBkgCustomerException& e) {
      EXPECT_EQ(std::string(e.what()), "Тип ресурса \"" + std::to_string(kind) + "\" не поддерживается.");
    }
    EXPECT_EQ(qel::LiveRWFReportTickets(), 0);
  }
  try {
    qel::BkgRWFReportExecution(Connection(), nullptr, core::Variant(999), "Лица");
    ADD_FAILURE() << "ordered";
  } catch (const qel::EBkgCustomerException& e) {
    EXPECT_EQ(std::string(e.what()), "Не удалось получить отчет с кодом хранения \"999\"");
  }
  // A stored container that is no archive is refused before anything is ordered or written.
  const auto tempFiles = [] {
    return std::distance(std::filesystem::directory_iterator(core::GetPrivateTempDir()), {});
  };
  const auto before = tempFiles();
  try {
    qel::BkgRWFReportExecution(Connection(), nullptr, core::Variant(kRWFBrokenCode), "Лица");
    ADD_FAILURE() << "ordered";
  } catch (const report::EReportError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Архив не прочитан: ", 0), 0u) << e.what();
  }
  EXPECT_EQ(tempFiles(), before) << "the work folder went with the refused process";
  EXPECT_EQ(qel::LiveRWFReportTickets(), 0) << "and the ticket with it";
}

TEST_F(BkgRWFReportTest, SixthReportShowsTheLimitAndASlotFreedLetsANewOneStart) {
  std::vector<std::shared_ptr<qel::TRWFReportBkgTicket>> held;
  for (int i = 0; i < 5; ++i) held.push_back(qel::TryGetRWFReportBkgTicket());
  for (const auto& ticket : held) ASSERT_NE(ticket, nullptr);
  EXPECT_EQ(qel::TryGetRWFReportBkgTicket(), nullptr);
  const std::string limit =
      "Количество одновременно выполняемых отчётов ограничено (максимум 5).\r\n"
      "Подождите окончания выполнения одного из отчетов и повторите попытку.";
  port_->Expect(ui::TPromptKind::MessageBox, limit, ui::TScriptedAnswer::Button(ui::mrOk));
  qel::BkgRWFReportExecution(Connection(), nullptr, core::Variant(kRWFListCode), "Лица");
  EXPECT_EQ(port_->Shown(ui::TPromptKind::MessageBox).size(), 1u);
  EXPECT_TRUE(shown_.empty()) << "nothing was ordered";

  held.front()->GameOver();  // one ended: its slot is free
  held.front()->GameOver();  // once per ticket
  EXPECT_EQ(qel::LiveRWFReportTickets(), 4);
  held.erase(held.begin());
  EXPECT_EQ(qel::LiveRWFReportTickets(), 4) << "a ticket whose job is over is not counted again when freed";
  held.pop_back();  // one freed without GameOver (a failed job's customer freed)
  EXPECT_EQ(qel::LiveRWFReportTickets(), 3);
  held.push_back(qel::TryGetRWFReportBkgTicket());
  held.push_back(qel::TryGetRWFReportBkgTicket());
  EXPECT_EQ(qel::LiveRWFReportTickets(), 5);
  held.pop_back();
  RunAndShow(kRWFListCode, 4);
  EXPECT_EQ(shown_.size(), 1u) << "a new report starts once a slot is free";
  EXPECT_EQ(qel::LiveRWFReportTickets(), 4) << "only the held tickets stay";
}

TEST_F(BkgRWFReportTest, RefusedQueryShowsTheFailureWithItsReasonAndLeavesNoTicket) {
  // The executor's connection refuses the tree before it reaches the engine.
  port_->Expect(ui::TPromptKind::Popup,
                "Причина: Поля (p.КодЛица, p.Фамилия, p.КодЛица, p.КодЛица), используемые в запросе, не удалось "
                "сопоставить с используемыми в запросе таблицами. Таблицы (NO_SUCH_TABLE), используемые в запросе, "
                "не найдены в описании базы данных.");
  qel::BkgRWFReportExecution(Connection(), nullptr, core::Variant(kRWFRefusedCode), "Неверный");
  ASSERT_TRUE(RWFPumpUntil([] { return !ui::ServiceMessages().empty(); }));
  const std::vector<ui::TShownItem> popups = port_->Shown(ui::TPromptKind::Popup);
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].Caption, "Формирование отчета \"Неверный\" не выполнен.");
  EXPECT_TRUE(RWFPumpUntil([] { return qel::LiveRWFReportTickets() == 0; })) << "the failed order frees its ticket";
  EXPECT_TRUE(shown_.empty());
}

// Parameters of the wrong shape reach the executor (a customer of another build, a stream
// tampered with): the job fails with the storage's text, the failure shows it, no show file is
// made in the private temporary folder, and the ticket is released.
TEST_F(BkgRWFReportTest, ParametersOfTheWrongShapeFailTheJobWithTheirText) {
  const auto topLevelFiles = [] {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(core::GetPrivateTempDir()))
      if (entry.is_regular_file()) ++files;
    return files;
  };
  const int before = topLevelFiles();
  std::unique_ptr<qel::TBkgRWFReportProcess> process = StoredListProcess();
  process->BkgRWFParamsCopy = "[1]";
  port_->Expect(ui::TPromptKind::Popup, "Причина: Параметры отчета повреждены: не объект JSON");
  qel::CreateBkgOrder(&Connection(), qel::TryGetRWFReportBkgTicket(),
                      qel::TBkgParams::Create(qel::CreateBkgDBCJavaServerParams(Connection()),
                                              qel::kBkgExecutorExeName, "", qel::kBkgFlagsReport, ""),
                      std::move(process));
  ASSERT_TRUE(RWFPumpUntil([] { return !ui::ServiceMessages().empty(); }));
  EXPECT_EQ(port_->Shown(ui::TPromptKind::Popup).size(), 1u);
  EXPECT_TRUE(RWFPumpUntil([] { return qel::LiveRWFReportTickets() == 0; }));
  EXPECT_EQ(topLevelFiles(), before);
  EXPECT_TRUE(shown_.empty());
}

// The report job in this process on the session's connection, cancelled through its
// progress: the cancel text comes back, no result file stays in the work folder, and the
// read-only transaction was committed all the same (the connection writes again).
TEST_F(BkgRWFReportTest, CancelledRunEndsItsReadOnlyTransactionAndLeavesNoResultFile) {
  std::unique_ptr<qel::TBkgRWFReportProcess> process = StoredListProcess();
  qel::TBkgParams params;
  params.BkgTempDir = core::GetPrivateTempDir();
  ui::TProgressWindow progress("Отчет", "");
  port_->Expect(ui::TPromptKind::Progress, "Отчет", ui::TScriptedAnswer::CancelAt(1));
  std::string text;
  try {
    bkgexec::RunBkgRWFReport(Connection(), &progress, params, *process);
  } catch (const ui::EAbort& e) {
    text = e.what();
  }
  EXPECT_EQ(text, "Выполнение отменено пользователем.\r\n");
  EXPECT_EQ(progress.Text(), "Формирование отчета");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(process->WorkFolder()))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"REPORT"}) << "only the container's copy";
  using namespace stmtree;
  EXPECT_EQ(CommandFailure(QueryInsertInto("O_LICO")
                               ->Field(NativeField("O_LICO", "КодЛица"))
                               ->Value(Value(301))
                               ->Field(NativeField("O_LICO", "КодОбъекта"))
                               ->Value(Value(301))
                               ->Build()),
            "")
      << "the read-only transaction was committed on the cancel";
}

// The callers the runtime serves once the domain library has started: the protocol card's
// receipt slot (a storage code as text), the desk-menu template print and the desk-menu
// event for a kind-3 item whose result is waited for; an item that need not be waited for is
// left to the ordering program.
TEST_F(BkgRWFReportTest, CardSlotDeskMenuPrintAndDeskMenuEventOrderInBackground) {
  std::unique_ptr<ui::TDataSet> persons = ui::CreateDataSetSelector(Connection(), "O_LICO", {}, {});
  const auto& receipt = qel::AdmProtocolCardSlots().BkgRWFReportExecution;
  ASSERT_TRUE(receipt) << "the receipt button is enabled by a filled slot";
  port_->Expect(ui::TPromptKind::Popup, qel::SBkgMessagePopupText, ui::TScriptedAnswer::Click());
  receipt(Connection(), *persons, std::to_string(kRWFListCode), "Квитанция\\Отчеты");
  ASSERT_TRUE(RWFPumpUntil([this] { return shown_.size() == 1; }));
  EXPECT_EQ(std::filesystem::path(shown_[0]).extension(), ".csv");

  ASSERT_TRUE(ui::HasDeskMenuReportRunner());
  port_->Expect(ui::TPromptKind::Popup, qel::SBkgMessagePopupText, ui::TScriptedAnswer::Click());
  ui::ExecReportByTemplateFromDeskMenuStorage(core::Variant(kRWFTemplateCode), *persons, "Протокол\\Отчеты");
  ASSERT_TRUE(RWFPumpUntil([this] { return shown_.size() == 2; }));
  EXPECT_EQ(std::filesystem::path(shown_[1]).extension(), ".docx");

  qel::TRWFDeskMenuReportEvent notWaited{&Connection(), nullptr, {core::Variant(kRWFListCode), "Лица", false}};
  core::SendEvent(nullptr, qel::evRWFDeskMenuReport, &notWaited);
  EXPECT_FALSE(notWaited.Handled) << "left to the ordering program";
  qel::TRWFDeskMenuReportEvent plain{&Connection(), nullptr, {core::Variant(kRWFPlainCode), "Лица", true}};
  core::SendEvent(nullptr, qel::evRWFDeskMenuReport, &plain);
  EXPECT_FALSE(plain.Handled) << "kind 1 runs in the ordering program";
  EXPECT_EQ(qel::LiveRWFReportTickets(), 0);
  port_->Expect(ui::TPromptKind::Popup, qel::SBkgMessagePopupText, ui::TScriptedAnswer::Click());
  qel::TRWFDeskMenuReportEvent waited{&Connection(), nullptr, {core::Variant(kRWFListCode), "Лица", true}};
  core::SendEvent(nullptr, qel::evRWFDeskMenuReport, &waited);
  EXPECT_TRUE(waited.Handled);
  ASSERT_TRUE(RWFPumpUntil([this] { return shown_.size() == 3; }));
  EXPECT_EQ(shownText_[2], ExpectedCsv(102));
}

// The session statement the report job opens: inside it every write is refused, and the
// commit ends it.
TEST_F(BkgRWFReportTest, ReadOnlyTransactionRefusesWritesUntilItsCommit) {
  const auto run = [this](stmtree::TTransactionCommand command, const std::string& text) {
    return CommandFailure(stmtree::CreateTransactionCommand(command, text));
  };
  const auto insert = [this](int code) {
    using namespace stmtree;
    return CommandFailure(QueryInsertInto("O_LICO")
                              ->Field(NativeField("O_LICO", "КодЛица"))
                              ->Value(Value(code))
                              ->Field(NativeField("O_LICO", "КодОбъекта"))
                              ->Value(Value(code))
                              ->Build());
  };
  ASSERT_EQ(run(stmtree::tcSetTransaction, "READ ONLY"), "");
  EXPECT_NE(insert(201).find("ORA-01456"), std::string::npos);
  ASSERT_EQ(run(stmtree::tcCommit, ""), "");
  EXPECT_EQ(insert(202), "") << "after the commit writes go again";
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + NativeTable("O_LICO") + "\" WHERE \"" +
                   NativeField("O_LICO", "КодЛица") + "\" IN (201, 202)"),
            "1");
  EXPECT_NE(run(stmtree::tcSetTransaction, "READ WRITE").find("не является запросом"), std::string::npos)
      << "other transaction texts stay refused";
}

}  // namespace
