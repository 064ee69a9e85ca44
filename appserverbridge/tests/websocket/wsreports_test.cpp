// Report runs against a scripted peer: the "RunReport" fields on the wire, express runs
// (result inflated into the caller's stream as it comes, no temporary file left), job runs, downloads
// into a folder (the server's name kept as a plain name, a new ".rpt" file for an empty
// one, an existing file replaced only by a whole result), cancels, and the bad input that
// must end in a clear error with nothing written outside the target folder, an existing
// file intact and no temporary file left.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "appserverbridge/wsreports.h"
#include "core/files.h"
#include "mwhost/errors.h"
#include "mwhost/reportjob.h"
#include "servercalls/functionutils.h"
#include "websocket/ws_report_server.h"

using namespace apsbridge;
using core::Variant;
using core::VariantArray;

namespace {

std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The process's private temporary folder, where temporary report files would be left.
std::string PrivateTemp() {
  const std::string probe = core::GetTempFileName("probe");
  core::DeleteFileE(probe);
  return probe.substr(0, probe.rfind('/'));
}

std::size_t ChunkFilesLeft() {
  std::size_t n = 0;
  for (const std::string& name : Listing(PrivateTemp()))
    if (name.starts_with("rpt")) ++n;
  return n;
}

// Rows of a CSV result, large enough for several chunks.
std::string CsvRows(int rows) {
  std::string csv = "ID,NAME\n";
  for (int i = 0; i < rows; ++i) csv += std::to_string(i) + ",Имя " + std::to_string(i * 7919 % 1000) + "\n";
  return csv;
}

class WsReports : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = core::GetTempFileName("wsrep");
    core::DeleteFileE(root_);
    folder_ = root_ + "/target";
    core::ForceDirectories(folder_);
    paramFile_ = root_ + "/params.txt";
    Write(paramFile_, "query={\"x\":1}\r\nkind=csv\r\n\r\nignored\r\n");
    job_.W1 = "Отчет";
    job_.W2 = "w2";
    job_.W3 = "w3";
    job_.T4 = "t4";
    job_.LineCount = 7;
    job_.ParamFileName = paramFile_;
    job_.T9 = "csv";
    job_.T10 = "t10";
    job_.Mode = 2;
    job_.B12 = true;
    job_.Time = 25569.5;
    chunksBefore_ = ChunkFilesLeft();
  }
  void TearDown() override {
    EXPECT_EQ(ChunkFilesLeft(), chunksBefore_) << "a temporary file was left";
    EXPECT_EQ(Listing(root_), (std::set<std::string>{"params.txt", "target"})) << "written outside the target";
    for (const std::string& name : Listing(folder_)) ::unlink((folder_ + "/" + name).c_str());
    ::rmdir(folder_.c_str());
    ::unlink(paramFile_.c_str());
    ::rmdir(root_.c_str());
  }
  TWebSocketContainer& Container() {
    if (!container_)
      container_ = std::make_unique<TWebSocketContainer>("127.0.0.1", server_.Port(), "/ws", "", 8192, 5000, false);
    return *container_;
  }
  std::string Download(std::int64_t id, mwhost::TReportOpenMode& mode, bool& flag) {
    std::string name;
    wsDownloadReportResult(Container(), "S", "REQ", id, folder_, name, mode, flag);
    return name;
  }

  std::string root_, folder_, paramFile_;
  mwhost::TReportJob job_;
  std::size_t chunksBefore_ = 0;
  wstest::ReportServer server_;
  std::unique_ptr<TWebSocketContainer> container_;
};

wstest::ReplyWriter ExpressHeader(bool success, const std::string& error, std::int64_t value) {
  return [=](core::TStream& o) {
    WriteBoolean(success, o);
    if (!success) WriteString(error, o);
    WriteInt64(value, o);
  };
}

wstest::ReplyWriter DownloadHeader(bool success, const std::string& name, bool flag) {
  return [=](core::TStream& o) {
    WriteBoolean(success, o);
    WriteString(name, o);
    WriteBoolean(flag, o);
  };
}

std::vector<wstest::ReplyWriter> Then(wstest::ReplyWriter first, std::vector<wstest::ReplyWriter> rest) {
  rest.insert(rest.begin(), std::move(first));
  return rest;
}

}  // namespace

TEST_F(WsReports, ExpressRunWritesTheInflatedResultAndSendsTheJobFields) {
  const std::string csv = CsvRows(20000);
  const std::string gz = wstest::Gzip(csv);
  ASSERT_GT(gz.size(), 3 * 8192u);
  server_.Queue(Then(ExpressHeader(true, "", static_cast<std::int64_t>(csv.size())), wstest::Chunks(gz, 8192)));
  TReportOutputStream output;
  std::int64_t value = 0;
  mwhost::SetMaxRecordsInScrollableSQLDataSet(500);
  wsExpressRunReport(Container(), "S", "REQ-1", job_, output.Stream(), value);
  EXPECT_EQ(value, static_cast<std::int64_t>(csv.size()));
  const core::Bytes& got = dynamic_cast<core::TMemoryStream&>(output.Stream()).Data();
  EXPECT_TRUE(std::string(got.begin(), got.end()) == csv);

  // The request, field by field.
  core::TMemoryStream in(server_.Requests(1).at(0));
  EXPECT_EQ(ReadStringFromStrm(in), "RunReport");
  EXPECT_EQ(ReadInt64FromStrm(in), 1);
  EXPECT_EQ(ReadStringFromStrm(in), "REQ-1");
  EXPECT_FALSE(ReadBooleanFromStrm(in));  // an express run is no job run
  EXPECT_EQ(ReadStringFromStrm(in), "csv");
  EXPECT_EQ(ReadStringFromStrm(in), "t10");
  EXPECT_TRUE(ReadBooleanFromStrm(in));  // mode 2 is not 0
  EXPECT_TRUE(ReadBooleanFromStrm(in));  // B12
  EXPECT_EQ(ReadInt64FromStrm(in), 43200000);
  EXPECT_EQ(ReadStringFromStrm(in), "Отчет");
  EXPECT_EQ(ReadStringFromStrm(in), "w2");
  EXPECT_EQ(ReadStringFromStrm(in), "w3");
  EXPECT_EQ(ReadStringFromStrm(in), "t4");
  EXPECT_EQ(ReadInt64FromStrm(in), 500);
  EXPECT_EQ(ReadStringFromStrm(in), "{}");
  EXPECT_EQ(ReadInt64FromStrm(in), 7);  // the job's count, whatever follows
  EXPECT_EQ(ReadStringFromStrm(in), "query={\"x\":1}");
  EXPECT_EQ(ReadStringFromStrm(in), "kind=csv");  // up to the first empty line
  EXPECT_TRUE(ReadBooleanFromStrm(in));           // mode = 2
  EXPECT_EQ(in.Position(), in.Size());
  mwhost::SetMaxRecordsInScrollableSQLDataSet(1000);
}

TEST_F(WsReports, FailedExpressRunGivesTheValueAndRaisesTheServerText) {
  server_.Queue({ExpressHeader(false, "java.lang.IllegalStateException: нет такого вида отчета", 9)});
  TReportOutputStream output;
  std::int64_t value = 0;
  try {
    wsExpressRunReport(Container(), "S", "", job_, output.Stream(), value);
    FAIL() << "no failure";
  } catch (const mwhost::EServerDBException& e) {
    EXPECT_NE(std::string(e.what()).find("нет такого вида отчета"), std::string::npos) << e.what();
  }
  EXPECT_EQ(value, 9);
  EXPECT_EQ(output.Stream().Size(), 0);

  server_.Queue({ExpressHeader(false, "", 0)});
  try {
    wsExpressRunReport(Container(), "S", "", job_, output.Stream(), value);
    FAIL() << "no failure";
  } catch (const mwhost::EServerDBException& e) {
    EXPECT_NE(std::string(e.what()).find("Ошибка выполнения на сервере приложений"), std::string::npos) << e.what();
  }
}

// The chunks are inflated into the caller's stream as they come: a result that stops
// half-way (the wait for the next chunk runs out) still leaves the stream as it was.
TEST_F(WsReports, AnExpressResultThatStopsHalfWayLeavesTheStreamAsItWas) {
  const std::string csv = CsvRows(20000);
  const std::string gz = wstest::Gzip(csv);
  std::vector<wstest::ReplyWriter> chunks = wstest::Chunks(gz, 8192);
  chunks.resize(chunks.size() / 2);
  server_.Queue(Then(ExpressHeader(true, "", static_cast<std::int64_t>(csv.size())), chunks));
  TWebSocketContainer container("127.0.0.1", server_.Port(), "/ws", "", 8192, 1000, false);
  TReportOutputStream output;
  output.Stream().WriteString("kept");
  std::int64_t value = 0;
  EXPECT_THROW(wsExpressRunReport(container, "S", "", job_, output.Stream(), value), std::exception);
  const core::Bytes& got = dynamic_cast<core::TMemoryStream&>(output.Stream()).Data();
  EXPECT_EQ(std::string(got.begin(), got.end()), "kept");
}

TEST_F(WsReports, JobRunAnswersTheReportIdAndReadsNothingMore) {
  server_.Queue({[](core::TStream& o) { WriteInt64(57, o); }, ExpressHeader(false, "never read", 1)});
  EXPECT_EQ(wsRunReport(Container(), "S", "REQ", job_), 57);
  core::TMemoryStream in(server_.Requests(1).at(0));
  ReadStringFromStrm(in);
  ReadInt64FromStrm(in);
  EXPECT_EQ(ReadStringFromStrm(in), "REQ");
  EXPECT_TRUE(ReadBooleanFromStrm(in));  // job run
}

TEST_F(WsReports, AParameterFileThatCannotBeOpenedSendsNothing) {
  job_.ParamFileName = root_ + "/missing.txt";
  EXPECT_THROW(wsRunReport(Container(), "S", "REQ", job_), core::EFOpenError);
  EXPECT_TRUE(server_.Requests(0).empty());
}

TEST_F(WsReports, DownloadKeepsTheServerNameReplacesAnExistingFileAndMakesRptForNoName) {
  const std::string csv = CsvRows(3000);
  Write(folder_ + "/result.csv", "old");
  server_.Queue(Then(DownloadHeader(true, "result.csv", true), wstest::Chunks(wstest::Gzip(csv), 1000)));
  mwhost::TReportOpenMode mode = mwhost::TReportOpenMode::None;
  bool flag = false;
  EXPECT_EQ(Download(4, mode, flag), folder_ + "/result.csv");
  EXPECT_EQ(mode, mwhost::TReportOpenMode::Open);
  EXPECT_TRUE(flag);
  EXPECT_TRUE(Read(folder_ + "/result.csv") == csv);
  core::TMemoryStream in(server_.Requests(1).at(0));
  EXPECT_EQ(ReadStringFromStrm(in), "GetReportResult");
  ReadInt64FromStrm(in);
  EXPECT_EQ(ReadInt64FromStrm(in), 4);
  EXPECT_EQ(in.Position(), in.Size());

  // No name: a new ".rpt" file; the optional fourth value true gives the second mode.
  server_.Queue(Then(
      [](core::TStream& o) {
        DownloadHeader(true, "", false)(o);
        WriteBoolean(true, o);
      },
      wstest::Chunks(wstest::Gzip("abc"), 1000)));
  const std::string rpt = Download(5, mode, flag);
  EXPECT_EQ(mode, mwhost::TReportOpenMode::OpenFlagged);
  EXPECT_EQ(rpt.substr(0, folder_.size() + 1), folder_ + "/");
  EXPECT_TRUE(rpt.ends_with(".rpt"));
  EXPECT_EQ(Read(rpt), "abc");
  EXPECT_EQ(Listing(folder_).size(), 2u);
}

TEST_F(WsReports, DownloadOfAFailedRunIsAClearError) {
  server_.Queue({DownloadHeader(false, "", false), wstest::Chunk("")});
  mwhost::TReportOpenMode mode = mwhost::TReportOpenMode::Open;
  bool flag = true;
  EXPECT_THROW(Download(6, mode, flag), EReportResultError);
  EXPECT_EQ(mode, mwhost::TReportOpenMode::None);
  EXPECT_TRUE(Listing(folder_).empty());
}

TEST_F(WsReports, CancelSendsTheRequestIdOnlyForReportIdZero) {
  wsCancelReport(Container(), "S", {Variant(0), Variant("REQ-9")});
  wsCancelReport(Container(), "S", {Variant(std::int64_t{12}), Variant("REQ-9")});
  const auto requests = server_.Requests(2);
  ASSERT_EQ(requests.size(), 2u);
  core::TMemoryStream first(requests[0]), second(requests[1]);
  for (core::TMemoryStream* in : {&first, &second}) {
    EXPECT_EQ(ReadStringFromStrm(*in), "CancelReport");
    ReadInt64FromStrm(*in);
    EXPECT_EQ(ReadStringFromStrm(*in), "S");
  }
  EXPECT_EQ(ReadInt64FromStrm(first), 0);
  EXPECT_EQ(ReadStringFromStrm(first), "REQ-9");
  EXPECT_EQ(ReadInt64FromStrm(second), 12);
  EXPECT_EQ(second.Position(), second.Size());
  EXPECT_THROW(wsCancelReport(Container(), "S", {Variant(1)}), core::EContractFailed);
}

// Bad input, for a download over an existing file and for an express run into a stream
// that already holds data: each a clear error and nothing changed.
TEST_F(WsReports, BadInputIsAClearErrorAndChangesNothing) {
  const std::string gz = wstest::Gzip(CsvRows(2000));
  std::string corrupt = gz;
  corrupt[corrupt.size() / 2] ^= 0x5a;
  corrupt[corrupt.size() / 2 + 1] ^= 0x33;
  const std::string bomb = wstest::Gzip(std::string(200000, '0'));
  struct BadCase {
    const char* what;
    std::string name;                       // the server's file name
    std::vector<wstest::ReplyWriter> body;  // what follows the header
    std::int64_t cap;
    bool badHeader;
    const char* message;  // part of the error's text
  };
  const char* const kCorrupt = "Повреждены сжатые данные результата отчета";
  const char* const kName = "Недопустимое имя файла результата отчета";
  const std::vector<BadCase> cases = {
      {"corrupt gzip", "existing.txt", wstest::Chunks(corrupt, 1000), kDefaultMaxReportResultSize, false, kCorrupt},
      {"truncated gzip", "existing.txt", wstest::Chunks(gz.substr(0, gz.size() - 9), 1000), kDefaultMaxReportResultSize,
       false, kCorrupt},
      {"no chunk at all", "existing.txt", {wstest::Chunk("")}, kDefaultMaxReportResultSize, false, kCorrupt},
      {"past the cap", "existing.txt", wstest::Chunks(bomb, 1000), 100000, false, "превышает 100000 байт"},
      {"header kinds", "existing.txt", {}, kDefaultMaxReportResultSize, true, "Неверный тип значения MessagePack"},
      {"../x", "../x", wstest::Chunks(gz, 1000), kDefaultMaxReportResultSize, false, kName},
      {"/etc/x", "/etc/x", wstest::Chunks(gz, 1000), kDefaultMaxReportResultSize, false, kName},
      {"a/b", "a/b", wstest::Chunks(gz, 1000), kDefaultMaxReportResultSize, false, kName},
      {"a\\b", "a\\b", wstest::Chunks(gz, 1000), kDefaultMaxReportResultSize, false, kName},
      {"..", "..", wstest::Chunks(gz, 1000), kDefaultMaxReportResultSize, false, kName},
      {"blank", "  ", wstest::Chunks(gz, 1000), kDefaultMaxReportResultSize, false, kName},
  };
  const auto wrongKinds = [](core::TStream& o) {  // success flag and name as integers
    WriteInt64(1, o);
    WriteInt64(2, o);
    WriteBoolean(false, o);
  };
  for (const BadCase& k : cases) {
    Write(folder_ + "/existing.txt", "old");
    Container().SetMaxReportResultSize(k.cap);
    server_.Queue(k.badHeader ? std::vector<wstest::ReplyWriter>{wrongKinds}
                              : Then(DownloadHeader(true, k.name, false), k.body));
    mwhost::TReportOpenMode mode;
    bool flag;
    try {
      Download(1, mode, flag);
      ADD_FAILURE() << k.what << ": no failure";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << k.what << ": " << e.what();
    }
    EXPECT_EQ(Listing(folder_), (std::set<std::string>{"existing.txt"})) << k.what;
    EXPECT_EQ(Read(folder_ + "/existing.txt"), "old") << k.what;
    EXPECT_EQ(ChunkFilesLeft(), chunksBefore_) << k.what;

    if (k.name != "existing.txt") continue;  // names are the download's alone
    TReportOutputStream output;
    output.Stream().WriteString("kept");
    std::int64_t value = 0;
    server_.Queue(k.badHeader ? std::vector<wstest::ReplyWriter>{wrongKinds}
                              : Then(ExpressHeader(true, "", 1), k.body));
    try {
      wsExpressRunReport(Container(), "S", "", job_, output.Stream(), value);
      ADD_FAILURE() << k.what << ": no failure";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << k.what << ": " << e.what();
    }
    const core::Bytes& got = dynamic_cast<core::TMemoryStream&>(output.Stream()).Data();
    EXPECT_EQ(std::string(got.begin(), got.end()), "kept") << k.what;
  }
}

TEST(WsReportJob, AuditOptionsStayValidJson) {
  mwhost::TReportJob job;
  EXPECT_EQ(ReportAuditOptions(job), "{}");
  job.AuditText = "{\"x\":1}";
  EXPECT_EQ(ReportAuditOptions(job), "{}");  // the flag decides
  job.AddToAudit = true;
  EXPECT_EQ(ReportAuditOptions(job), R"({"add_to_audit":1, "audit": {"x":1}})");
  job.AuditText.clear();
  EXPECT_EQ(ReportAuditOptions(job), R"({"add_to_audit":1, "audit": {}})");
  EXPECT_TRUE(nlohmann::json::parse(ReportAuditOptions(job))["audit"].is_object());
}

TEST(WsReportJob, VariantFormRoundTripsAndRefusesOtherShapes) {
  mwhost::TReportJob job;
  job.W1 = "а";
  job.T9 = "csv";
  job.LineCount = 3;
  job.AddToAudit = true;
  job.Mode = 2;
  job.Time = 45000.25;
  const Variant v = mwhost::ReportJobToVariant(job);
  ASSERT_EQ(v.AsArray().size(), static_cast<std::size_t>(mwhost::kReportJobVariantSize));
  const mwhost::TReportJob back = mwhost::VariantToReportJob(v);
  EXPECT_EQ(back.W1, "а");
  EXPECT_EQ(back.T9, "csv");
  EXPECT_EQ(back.LineCount, 3);
  EXPECT_TRUE(back.AddToAudit);
  EXPECT_EQ(back.Mode, 2);
  EXPECT_DOUBLE_EQ(back.Time, 45000.25);

  const auto with = [&](std::size_t i, Variant value) {
    Variant copy = v;
    copy.AsArray()[i] = std::move(value);
    return copy;
  };
  const std::vector<std::pair<const char*, Variant>> bad = {
      {"not an array", Variant("x")},
      {"short", Variant(VariantArray(12, Variant("")))},
      {"text as number", with(0, Variant(1))},
      {"count as text", with(4, Variant("3"))},
      {"flag as number", with(7, Variant(1))},
      {"mode past a byte", with(10, Variant(256))},
      {"time as text", with(12, Variant("today"))},
  };
  for (const auto& [what, value] : bad)
    EXPECT_THROW(mwhost::VariantToReportJob(value), mwhost::EReportJobError) << what;
}
