// A background report order carries the audit information of its run: in an identified session
// the audit writer answers "JJEKLPTAP" with its JSON text; unanswered, the report's caption
// stands for it.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/events.h"
#include "qel/background/rwfreportbkgorder.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "report/reportcontainer.h"
#include "report/rwfexecutor.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/store_json.h"

namespace {

class RWFReportAuditInfo : public qel_test::QelSession {
 protected:
  bool LoginInSetUp() const override { return false; }
  void SetUp() override {
    QelSession::SetUp();
    if (!HasFatalFailure()) SignIn();
  }
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
  }
  static std::string AuditInfoContainer() {
    using namespace stmtree;
    std::unique_ptr<TSqlObject> query =
        Cursor()->SetSelect(QuerySelect()->Column(QRName("p", "КодЛица"))->From("O_LICO", "p"))->Build();
    return report::MakeReportContainer("csv", "Лица", SerializeToJson(query.get()),
                                       {{"MIN_CODE", "integer", "С кода", "101"}});
  }
};

TEST_F(RWFReportAuditInfo, TheOrderCarriesTheAuditInformationOfTheRun) {
  std::unique_ptr<qel::TBkgRWFReportProcess> process =
      qel::CreateBkgRWFReportProcess(Connection(), nullptr, AuditInfoContainer(), false, "Лица", true);
  const nlohmann::json info = nlohmann::json::parse(process->AuditInfo);
  EXPECT_EQ(info.at("ver"), 2);
  EXPECT_EQ(info.at("BINDATA"), "Параметры отчёта:\r\nMIN_CODE = 101");
  EXPECT_EQ(info.at("local"), 0);
}

TEST_F(RWFReportAuditInfo, UnansweredTheCaptionStandsForIt) {
  // A handler in front that answers nothing and stops the chain.
  core::TEventHandler silent([](core::TComEvent& event) { event.Handled = true; });
  core::InstallAppEventHandler(report::evRWFGetAuditInfo, silent);
  std::unique_ptr<qel::TBkgRWFReportProcess> process =
      qel::CreateBkgRWFReportProcess(Connection(), nullptr, AuditInfoContainer(), false, "Лица", true);
  core::RemoveAppEventHandler(report::evRWFGetAuditInfo, silent);
  EXPECT_EQ(process->AuditInfo, "Отчет \"Лица\"");
}

}  // namespace
