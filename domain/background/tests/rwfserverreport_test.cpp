// A report container run by the application server's report commands through the
// middleware client (kind "rwf": "express-run-report", and "run-report" with its download),
// on both routes (the engine in process and nax_appserver over the websocket): the rows are
// those the executor's CSV holds for the same container and parameter; a line that is no
// container is refused with its text.
#include <gtest/gtest.h>

#include <fstream>

#include "appserver/reports.h"
#include "core/files.h"
#include "core/hex.h"
#include "mwclient/connection.h"
#include "mwclient/reportjobs.h"
#include "mwhost/reportjob.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "report/reportcontainer.h"
#include "report/reportserverrunner.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/store_json.h"

namespace {

using namespace qel_test;

class RWFServerReportTest : public QelSession, public ::testing::WithParamInterface<TRoute> {
 protected:
  TRoute Route() const override { return GetParam(); }
  void SeedDatabase() override {
    for (int code : {101, 102, 103})
      Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(code)},
                                {"КодОбъекта", SqlInt(code)},
                                {"Фамилия", SqlText("Фамилия" + std::to_string(code))}}));
  }

  static std::string PersonsContainer() {
    using namespace stmtree;
    std::unique_ptr<TSqlObject> query =
        Cursor()
            ->SetSelect(QuerySelect()
                            ->Column(QRName("p", "КодЛица"))
                            ->Column(QRName("p", "Фамилия"))
                            ->From("O_LICO", "p")
                            ->Where(Compare(QRName("p", "КодЛица"), coGreatEqual,
                                            Parameter("MIN_CODE", Value(core::Variant::Null(), "INTEGER")))))
            ->OrderBy(OrderItem(QRName("p", "КодЛица"), odAsc))
            ->Build();
    return report::MakeReportContainer("csv", "Лица", SerializeToJson(query.get()),
                                       {{"MIN_CODE", "integer", "С кода", "101"}});
  }

  // A job of the kind "rwf" whose parameter lines are in file.
  static mwhost::TReportJob Job(const std::string& file, const std::vector<std::string>& lines) {
    {
      std::ofstream out(file, std::ios::binary);
      for (const std::string& line : lines) out << line << "\n";
    }
    mwhost::TReportJob job;
    job.W1 = "Лица";
    job.T9 = report::kRWFReportKind;
    job.ParamFileName = file;
    job.LineCount = static_cast<std::int32_t>(lines.size());
    return job;
  }

  // The express run of a job whose parameter lines are given; the result's text.
  std::string Express(const std::vector<std::string>& lines) {
    const std::string file = core::GetTempFileName("rwfjob", ".txt");
    const mwhost::TReportJob job = Job(file, lines);
    appserver::TReportOutputStream stream;
    std::int64_t resultId = 0;
    try {
      mwclient::RunReportAtAppServerAndWaitResult(static_cast<mwclient::TDravoDBkbmMW_Connection&>(Connection()), job,
                                                  stream, resultId);
    } catch (...) {
      core::DeleteFileE(file);
      throw;
    }
    core::DeleteFileE(file);
    core::TStream& result = stream.Stream();
    std::string text(static_cast<std::size_t>(result.Size()), '\0');
    result.SetPosition(0);
    if (!text.empty()) result.Read(text.data(), text.size());
    return text;
  }
};

TEST_P(RWFServerReportTest, ContainerRunsOnTheServerWithTheExecutorsRows) {
  const std::string hex = "container=" + core::HexEncode(PersonsContainer());
  const std::string csv = Express({hex, ":MIN_CODE=102"});
  // The rows are the executor's; the server's header names the database's columns.
  EXPECT_EQ(csv.substr(csv.find("\r\n") + 2), "102,Фамилия102\r\n103,Фамилия103\r\n");
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            NativeField("O_LICO", "КодЛица") + "," + NativeField("O_LICO", "Фамилия"));
  const std::string defaulted = Express({hex});
  EXPECT_EQ(defaulted.substr(defaulted.find("\r\n") + 2), "101,Фамилия101\r\n102,Фамилия102\r\n103,Фамилия103\r\n")
      << "a parameter not given takes its declared default";

  // The same as a job ("run-report"), its result downloaded into a folder.
  const std::string file = core::GetTempFileName("rwfjob", ".txt");
  auto& connection = static_cast<mwclient::TDravoDBkbmMW_Connection&>(Connection());
  std::int64_t jobId = 0;
  mwclient::StartReportAtAppServer(connection, Job(file, {hex, ":MIN_CODE=103"}), jobId);
  core::DeleteFileE(file);
  std::string resultFile;
  std::uint8_t openMode = 0;
  bool flag = false;
  mwclient::DownloadRWFResult(connection, jobId, dir_, resultFile, openMode, flag);
  EXPECT_EQ(resultFile, dir_ + "/Лица.csv");
  std::ifstream in(resultFile, std::ios::binary);
  const std::string downloaded((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(downloaded.substr(downloaded.find("\r\n") + 2), "103,Фамилия103\r\n");

  try {
    Express({"container=" + core::HexEncode(std::string("no zip"))});
    ADD_FAILURE() << "ran";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Архив не прочитан"), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, RWFServerReportTest, kBothRoutes, RouteName);

}  // namespace
