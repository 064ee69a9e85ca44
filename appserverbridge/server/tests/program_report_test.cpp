// Report runs end to end through "JavaService", the same cases on both routes: the
// websocket route (the service over a container to nax_appserver, on either engine) and
// the in-process route (the service over the application server in this process). A
// fixture table of several MB of rows, copied to the PostgreSQL database; the expected CSV
// is made here from the rows read with SQLite, the same for both engines.
// Express runs (result exactly the CSV, failures with the server's text), job runs with
// one download by the account that ran them, cancels of a long job, the configuration
// functions of the websocket service, and a result without a name (a runner of this
// process behind a front started here).
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "appserver/init.h"
#include "appserver/reports.h"
#include "appserver/server.h"
#include "appserver/wsfront.h"
#include "appserverbridge/init.h"
#include "appserverbridge/javaservice.h"
#include "appserverbridge/wsreports.h"
#include "core/files.h"
#include "core/strutils.h"
#include "middleware/server.h"
#include "mwhost/reportjob.h"
#include "program_fixture.h"
#include "websocket/wsconfig.h"
#include "websocket/wsservice.h"

namespace program_test {
namespace {

using core::Variant;
using core::VariantArray;

constexpr int kBigRows = 40000;
const char* const kBigRowsText =
    "SELECT s.КлючНастр, s.ЗначТекст FROM SETTINGS s WHERE s.КлючНастр >= 'big' AND s.КлючНастр < 'bih' "
    "ORDER BY s.КлючНастр";
// A job's result of a few hundred kB: still many chunks, without two runs of several MB.
const char* const kJobRowsText =
    "SELECT s.КлючНастр, s.ЗначТекст FROM SETTINGS s WHERE s.КлючНастр >= 'big' AND s.КлючНастр < 'big002' "
    "ORDER BY s.КлючНастр";
const char* const kReportRowsText =
    "SELECT s.КлючНастр, s.ЗначТекст FROM SETTINGS s WHERE s.КлючНастр >= 'r' ORDER BY s.КлючНастр";
const char* const kReportTitle = "Настройки: выгрузка";  // the server's file is "Настройки: выгрузка.csv"
const char* const kKeptTimeoutLine = "ws.responseWaitTimeout = 7200000";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

// The files of this process's private temporary folder (chunks and results wait there).
std::set<std::string> PrivateTempFiles() {
  const std::string probe = core::GetTempFileName("probe");
  core::DeleteFileE(probe);
  return Listing(probe.substr(0, probe.rfind('/')));
}

// The test's own RFC 4180 writer of the fixture's rows.
std::string CsvText(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// One client program: a middleware server with "JavaService" and the session it logged in.
struct TClient {
  mw::TkbmMWServer Server;
  std::unique_ptr<apsbridge::TWebSocketContainer> Container;  // the websocket route only
  std::string Session;

  Variant Call(const std::string& function, VariantArray args, const std::string& requestId = "REQ-1") {
    mw::TkbmMWRequest request;
    request.ServiceName = "JavaService";
    request.ServiceVersion = "1.0";
    request.FunctionName = function;
    request.Args = std::move(args);
    request.SessionText = Session;
    request.RequestId = Variant(requestId);
    return Server.ServeRequest(request).Result;
  }
  ~TClient() { Server.SetActive(false); }
};

// The text of the failure of call; empty when it succeeded.
std::string Failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// The routes by parameter: "sqlite" and "pg" the websocket route to the program on that
// engine (the PostgreSQL database holds the suite's rows, copied), "in-process" the
// embedded default.
class ReportRoutes : public ProgramWithEngine, public ::testing::WithParamInterface<std::string> {
 protected:
  static void SetUpTestSuite() {
    ProgramWithEngine::SetUpTestSuite();
    // Values with commas, quotes, line breaks, Cyrillic and hex noise, so that the result
    // needs quoting and compresses into many chunks.
    Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kBigRows) +
        ") INSERT INTO SETTINGS(KLYUCHNASTR, ZNACHTEKST) SELECT printf('big%06d', i), "
        "printf('значение %d, \"в кавычках\"%sи дальше %s', i, char(13) || char(10), hex(randomblob(48))) FROM n");
  }

  void SetUp() override {
    ProgramWithEngine::SetUp();
    if (HasFatalFailure()) return;
    if (GetParam() == "pg") {
      NAX_PGTEST_SERVER(server);
      MakePgDatabase(server, 250);
      CopySuiteRowsToPg("KLYUCHNASTR >= 'big' AND KLYUCHNASTR < 'bih'");
    }
    folder_ = dir_ + "/target-" + std::to_string(::getpid()) + "-" + std::to_string(++made_);
    std::filesystem::create_directories(folder_);
    if (InProcess()) {
      appserver::Initialize();
      apsbridge::Initialize();
      appserver::TAppServerSettings settings;
      settings.Engine.DatabasePath = db_;
      settings.Reports.ChunkBytes = 16 * 1024;
      inProcess_ = std::make_shared<appserver::TAppServer>(settings);
    } else {
      program_ = StartOnEngine();
    }
  }
  void TearDown() override {
    clients_.clear();
    inProcess_.reset();
    program_.reset();
    if (InProcess()) {
      apsbridge::Finalize();
      appserver::Finalize();
    }
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
    ProgramWithEngine::TearDown();
  }

  bool InProcess() const { return GetParam() == "in-process"; }

  TClient& Client(const std::string& login, const std::string& password) {
    auto client = std::make_unique<TClient>();
    if (InProcess()) {
      apsbridge::RegisterJavaDBService(client->Server, "first", "second", "lib", inProcess_);
      client->Server.SetActive(true);
      client->Session =
          client->Call("auth-with-options", {Variant(login), Variant(password), Variant("NAX"), Variant("{}")})
              .AsString();
    } else {
      client->Container = Container();
      apsbridge::RegisterWebsocketJavaDBService(client->Server, client->Container.get());
      client->Server.SetActive(true);
      client->Session = apsbridge::ConnectToAppServer(*client->Container, login, password, "NAX");
    }
    clients_.push_back(std::move(client));
    return *clients_.back();
  }
  TClient& User() { return Client(kUserLogin, kUserPassword); }

  // A job of the kind whose parameter file holds the lines.
  Variant Job(const std::string& kind, const std::string& lines) {
    const std::string file = folder_ + "/../params-" + std::to_string(++made_) + ".txt";
    std::ofstream(file, std::ios::binary) << lines;
    mwhost::TReportJob job;
    job.W1 = kReportTitle;
    job.T9 = kind;
    job.LineCount = 2;
    job.ParamFileName = file;
    return mwhost::ReportJobToVariant(job);
  }
  Variant CsvJob(const std::string& tree) { return Job("csv", "query=" + tree + "\nkind=csv\n\nignored\n"); }

  // The CSV of the fixture's rows below the key upTo, as the report must give it.
  static std::string ExpectedCsv(const std::string& upTo = "bih") {
    // The header row holds the column names of the cursor (the storage names).
    std::string csv = "KLYUCHNASTR,ZNACHTEKST\r\n";
    sqlite3* db = nullptr;
    sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       ("SELECT KLYUCHNASTR, ZNACHTEKST FROM SETTINGS WHERE KLYUCHNASTR >= 'big' AND "
                        "KLYUCHNASTR < '" +
                        upTo + "' ORDER BY KLYUCHNASTR")
                           .c_str(),
                       -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
      csv += CsvText(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) + "," +
             CsvText(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))) + "\r\n";
    sqlite3_finalize(s);
    sqlite3_close(db);
    return csv;
  }

  std::string folder_;
  std::shared_ptr<appserver::TAppServer> inProcess_;
  std::unique_ptr<TServerProcess> program_;
  std::vector<std::unique_ptr<TClient>> clients_;
  static inline int made_ = 0;
};

TEST_P(ReportRoutes, ExpressRunStreamsExactlyTheCsvOfTheRows) {
  TClient& c = User();
  const std::string expected = ExpectedCsv();
  ASSERT_GT(expected.size(), 5u << 20) << "several MB of rows";
  const std::set<std::string> tempBefore = PrivateTempFiles();
  appserver::TReportOutputStream output;
  const Variant value =
      c.Call("express-run-report", {CsvJob(Tree(kBigRowsText)), Variant::FromObject(&output)}, "REQ-EXPRESS");
  const core::Bytes& bytes = static_cast<core::TMemoryStream&>(output.Stream()).Data();
  const std::string got(bytes.begin(), bytes.end());
  EXPECT_EQ(value.AsInt64(), static_cast<std::int64_t>(expected.size()));
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the stream holds exactly the CSV";
  EXPECT_EQ(PrivateTempFiles(), tempBefore) << "a temporary file was left";
}

TEST_P(ReportRoutes, FailingExpressRunsRaiseTheServersTextAndWriteNothing) {
  TClient& c = User();
  std::string missingTable = Tree("SELECT s.КлючНастр FROM SETTINGS s");
  const std::size_t at = missingTable.find("\"SETTINGS\"");
  ASSERT_NE(at, std::string::npos);
  missingTable.replace(at, 10, "\"NOSUCHTABLE\"");
  struct TCase {
    const char* what;
    Variant job;
    const char* text;
  } cases[] = {
      {"unknown kind", Job("нет-такого", "query={}\n"), "Неизвестный вид отчета \"нет-такого\""},
      {"no query line", Job("csv", "other=1\n"), "нет строки query="},
      {"table outside the dictionary", CsvJob(missingTable), "ORA-00942"},
      {"not a tree", CsvJob("SELECT 1 FROM DUAL"), "Сервер выполняет только деревья запросов"},
  };
  const std::set<std::string> tempBefore = PrivateTempFiles();
  for (const TCase& k : cases) {
    appserver::TReportOutputStream output;
    const std::string failure = Failure([&] { c.Call("express-run-report", {k.job, Variant::FromObject(&output)}); });
    EXPECT_NE(failure.find(k.text), std::string::npos) << k.what << ": " << failure;
    EXPECT_EQ(output.Stream().Size(), 0) << k.what;
  }
  EXPECT_EQ(PrivateTempFiles(), tempBefore);
  // A freed stream is refused before anything runs.
  Variant gone;
  {
    appserver::TReportOutputStream output;
    gone = Variant::FromObject(&output);
  }
  EXPECT_NE(Failure([&] { c.Call("express-run-report", {CsvJob(Tree(kReportRowsText)), gone}); }), "");
}

// Parameter lines give the tree's parameters their values, bound: a value holding SQL
// stays a value.
TEST_P(ReportRoutes, ParameterLinesAreBoundToTheTreesParameters) {
  TClient& c = User();
  const std::string tree = Tree(
      "SELECT s.КлючНастр FROM SETTINGS s WHERE s.КлючНастр >= :FROMKEY AND s.КлючНастр < :TOKEY "
      "ORDER BY s.КлючНастр");
  const std::string query = "query=" + core::Trim(tree) + "\n";  // the tree's line break would end the lines
  struct TCase {
    const char* what;
    std::string lines;
    const char* csv;      // the result, or nullptr when the run fails
    const char* failure;  // a part of the failure's text
  } cases[] = {
      {"a range", query + ":FROMKEY=big000010\n:TOKEY=big000013\n",
       "KLYUCHNASTR\r\nbig000010\r\nbig000011\r\nbig000012\r\n", nullptr},
      {"names in any case, lines in any order", ":tokey=big000002\n" + query + ":FromKey=big000001\n",
       "KLYUCHNASTR\r\nbig000001\r\n", nullptr},
      {"SQL in a value is a value", query + ":FROMKEY=x' OR '1'='1\n:TOKEY=x' OR '1'='1\n", "KLYUCHNASTR\r\n", nullptr},
      {"an empty value is Null", query + ":FROMKEY=\n:TOKEY=bih\n", "KLYUCHNASTR\r\n", nullptr},
      {"a name given twice", query + ":FROMKEY=a\n:fromkey=b\n", nullptr, "Параметр отчета \"fromkey\" задан дважды"},
      {"no \"=\"", query + ":FROMKEY\n", nullptr, "нет знака \"=\""},
      {"a bad name", query + ":FROM KEY=a\n", nullptr, "Недопустимое имя параметра \"FROM KEY\""},
  };
  for (const TCase& k : cases) {
    appserver::TReportOutputStream output;
    const std::string failure = Failure([&] {
      c.Call("express-run-report", {Job("csv", k.lines), Variant::FromObject(&output)});
    });
    const core::Bytes& bytes = static_cast<core::TMemoryStream&>(output.Stream()).Data();
    if (k.csv) {
      EXPECT_EQ(failure, "") << k.what;
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), k.csv) << k.what;
    } else {
      EXPECT_NE(failure.find(k.failure), std::string::npos) << k.what << ": " << failure;
      EXPECT_TRUE(bytes.empty()) << k.what;
    }
  }
}

TEST_P(ReportRoutes, AJobsResultIsDownloadedOnceByItsAccountOnly) {
  TClient& user = User();
  TClient& admin = Client(kAdminLogin, kAdminPassword);
  const Variant job = CsvJob(Tree(kJobRowsText));
  const std::string expected = ExpectedCsv("big002");
  ASSERT_GT(expected.size(), 200u << 10);
  const std::int64_t first = user.Call("run-report", {job}).AsInt64();
  const std::int64_t second = user.Call("run-report", {job}).AsInt64();
  EXPECT_GT(first, 0);
  EXPECT_NE(first, second);

  // Another account's download is refused and leaves the result to its owner.
  EXPECT_NE(Failure([&] {
              admin.Call("download-report-result", {Variant(first), Variant(folder_)});
            }).find("не найден"),
            std::string::npos);
  EXPECT_TRUE(Listing(folder_).empty());

  // An existing file of the server's name is replaced by the whole result.
  const std::string target = folder_ + "/" + kReportTitle + ".csv";
  std::ofstream(target) << "старое";
  const Variant r = user.Call("download-report-result", {Variant(first), Variant(folder_)});
  const VariantArray& out = r.AsArray();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].AsString(), target);
  EXPECT_EQ(out[1].AsInt64(), 1) << "opened as a result";
  EXPECT_TRUE(ReadFile(target) == expected);
  EXPECT_EQ(Listing(folder_), (std::set<std::string>{std::string(kReportTitle) + ".csv"}));

  const std::string again = Failure([&] { user.Call("download-report-result", {Variant(first), Variant(folder_)}); });
  EXPECT_NE(again.find("уже получен"), std::string::npos) << again;
  EXPECT_NE(Failure([&] { user.Call("download-report-result", {Variant(first + 1000), Variant(folder_)}); }), "");
  EXPECT_TRUE(ReadFile(target) == expected) << "a refused download leaves the file";
  // The second job is still there for its owner.
  std::filesystem::remove(target);
  user.Call("download-report-result", {Variant(second), Variant(folder_)});
  EXPECT_TRUE(ReadFile(target) == expected);
}

TEST_P(ReportRoutes, ARefusedJobGetsNoIdAndKeepsNothing) {
  TClient& c = User();
  const std::string failure = Failure([&] { c.Call("run-report", {Job("нет-такого", "query={}\n")}); });
  EXPECT_NE(failure.find("Неизвестный вид отчета"), std::string::npos) << failure;
  // The next job gets the next id of a run that was kept.
  const std::int64_t id = c.Call("run-report", {CsvJob(Tree(kReportRowsText))}).AsInt64();
  c.Call("download-report-result", {Variant(id), Variant(folder_)});
  EXPECT_EQ(Listing(folder_).size(), 1u);
}

TEST_P(ReportRoutes, CancelStopsALongJobWhoseDownloadThenFails) {
  TClient& c = User();
  // Three copies of the fixture joined: far more rows than any test could wait for.
  const std::int64_t id =
      c.Call("run-report", {CsvJob(Tree("SELECT a.КлючНастр, b.КлючНастр FROM SETTINGS a, SETTINGS b, SETTINGS d"))})
          .AsInt64();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  c.Call("cancel-report", {Variant(id), Variant("")});
  const std::string failure = Failure([&] { c.Call("download-report-result", {Variant(id), Variant(folder_)}); });
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the query stopped";
  EXPECT_NE(failure.find(std::to_string(id)), std::string::npos) << failure;
  EXPECT_NE(failure.find("не выполнен"), std::string::npos) << failure;
  EXPECT_TRUE(Listing(folder_).empty());
  // The session goes on.
  appserver::TReportOutputStream output;
  EXPECT_GT(c.Call("express-run-report", {CsvJob(Tree(kReportRowsText)), Variant::FromObject(&output)}).AsInt64(), 0);
}

std::string RouteName(const ::testing::TestParamInfo<std::string>& info) {
  return info.param == "in-process" ? std::string("InProcess") : "Websocket_" + info.param;
}

INSTANTIATE_TEST_SUITE_P(Routes, ReportRoutes, ::testing::Values("sqlite", "pg", "in-process"), RouteName);

// The websocket service's own configuration functions (the in-process one has none).
class WebsocketServiceConfig : public ReportRoutes {};

TEST_P(WebsocketServiceConfig, ReadTimeoutIsChangedAndWrittenBackThenLaterCallsRun) {
  TClient& c = User();
  std::filesystem::create_directories(folder_ + "/conf");
  std::ofstream(apsbridge::WebSocketsConfigPath(folder_), std::ios::binary)
      << "remote.service.url = ws://127.0.0.1:1/ws\r\n"
      << kKeptTimeoutLine << "\r\n";
  c.Container->SetConfigFolder(folder_);
  EXPECT_TRUE(c.Call("set-config-param", {Variant("http.readTimeout"), Variant(60000)}).IsNull());
  EXPECT_EQ(c.Container->ResponseWaitTimeout(), 60000);
  EXPECT_EQ(c.Call("get-config-param", {Variant("http.readTimeout")}), Variant("60000"));
  EXPECT_EQ(c.Call("get-config-param", {Variant("http.other")}), Variant(""));
  const std::string text = ReadFile(apsbridge::WebSocketsConfigPath(folder_));
  EXPECT_NE(text.find("ws.responseWaitTimeout = 60000\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(kKeptTimeoutLine), std::string::npos);
  // Later calls run under the new wait.
  appserver::TReportOutputStream output;
  EXPECT_GT(c.Call("express-run-report", {CsvJob(Tree(kReportRowsText)), Variant::FromObject(&output)}).AsInt64(), 0);
}

INSTANTIATE_TEST_SUITE_P(Routes, WebsocketServiceConfig, ::testing::Values("sqlite", "pg"), RouteName);

// A result without a file name, from a runner of this process: the websocket route
// through a front started here, and the in-process route, each write a new ".rpt" file.
class UnnamedReport : public ProgramOnEngine {};

class TFixedRun : public appserver::IReportRun {
 public:
  void Write(core::TStream& out) override { out.WriteString("без имени\r\n"); }
  std::string FileName() const override { return {}; }
};

TEST_P(UnnamedReport, AResultWithoutANameGoesToANewRptFileOnBothRoutes) {
  appserver::Initialize();
  apsbridge::Initialize();
  appserver::RegisterReportRunner("unnamed", [](const appserver::TReportRunContext&, const appserver::TReportRequest&) {
    return std::make_unique<TFixedRun>();
  });
  auto server = std::make_shared<appserver::TAppServer>(EngineSettings());
  const std::string folder = dir_ + "/unnamed-" + GetParam();
  std::filesystem::create_directories(folder);
  const std::string params = dir_ + "/unnamed.txt";
  std::ofstream(params) << "x=1\n";
  mwhost::TReportJob job;
  job.T9 = "unnamed";
  job.ParamFileName = params;
  {
    appserver::TWebSocketFront front(*server, {});
    port_ = front.Port();
    TClient ws;
    ws.Container = Container();
    apsbridge::RegisterWebsocketJavaDBService(ws.Server, ws.Container.get());
    ws.Server.SetActive(true);
    ws.Session = apsbridge::ConnectToAppServer(*ws.Container, kUserLogin, kUserPassword, "NAX");
    TClient local;
    apsbridge::RegisterJavaDBService(local.Server, "first", "second", "lib", server);
    local.Server.SetActive(true);
    local.Session =
        local.Call("auth-with-options", {Variant(kUserLogin), Variant(kUserPassword), Variant("NAX"), Variant("{}")})
            .AsString();
    for (TClient* c : {&ws, &local}) {
      const std::int64_t id = c->Call("run-report", {mwhost::ReportJobToVariant(job)}).AsInt64();
      const std::string name =
          c->Call("download-report-result", {Variant(id), Variant(folder)}).AsArray()[0].AsString();
      EXPECT_TRUE(name.starts_with(folder + "/rpt") && name.ends_with(".rpt")) << name;
      EXPECT_EQ(ReadFile(name), "без имени\r\n");
    }
    EXPECT_EQ(Listing(folder).size(), 2u) << "two new files, nothing else";
  }
  server.reset();
  appserver::RegisterReportRunner("unnamed", nullptr);
  apsbridge::Finalize();
  appserver::Finalize();
}

NAX_ON_BOTH_ENGINES(UnnamedReport);

}  // namespace
}  // namespace program_test
