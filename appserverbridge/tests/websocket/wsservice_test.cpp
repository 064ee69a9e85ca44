// The websocket route's "JavaService": its configuration functions, the set-up hook and
// the order in which instances get what it adds, the inherited handling of an unknown
// name, the report functions with the caller's stream as an object handle, and the call
// log that hides the identity texts of "notify-shutdown".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "appserverbridge/wsreports.h"
#include "core/files.h"
#include "middleware/exceptions.h"
#include "mwhost/reportjob.h"
#include "test_support.h"
#include "websocket/ws_report_server.h"
#include "websocket/wsconfig.h"
#include "websocket/wsservice.h"

using namespace apsbridge;
using core::Variant;
using core::VariantArray;

namespace {

class WsService : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = core::GetTempFileName("wssvc");
    std::filesystem::remove(folder_);
    std::filesystem::create_directories(folder_ + "/conf");
    std::ofstream(WebSocketsConfigPath(folder_), std::ios::binary)
        << "remote.service.url = ws://127.0.0.1:1/ws\r\nws.responseWaitTimeout = 7200000\r\nws.compression = false\r\n";
    std::ofstream(folder_ + "/params.txt") << "query={}\n";
    container_ = std::make_unique<TWebSocketContainer>("127.0.0.1", peer_.Port(), "/ws", "", 8192, 7200000, false);
    definition_ = &RegisterWebsocketJavaDBService(server_, container_.get());
    server_.SetActive(true);
  }
  void TearDown() override {
    server_.SetActive(false);
    std::filesystem::remove_all(folder_);
  }
  Variant Call(const std::string& function, VariantArray args, const std::string& session = "SESS",
               const Variant& requestId = Variant("REQ-7")) {
    mw::TkbmMWRequest request;
    request.ServiceName = "JavaService";
    request.ServiceVersion = "1.0";
    request.FunctionName = function;
    request.Args = std::move(args);
    request.SessionText = session;
    request.RequestId = requestId;
    return server_.ServeRequest(request).Result;
  }
  std::string ConfigText() {
    std::ifstream in(WebSocketsConfigPath(folder_), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  Variant Job() {
    mwhost::TReportJob job;
    job.T9 = "csv";
    job.ParamFileName = folder_ + "/params.txt";
    return mwhost::ReportJobToVariant(job);
  }

  std::string folder_;
  wstest::ReportServer peer_;
  std::unique_ptr<TWebSocketContainer> container_;
  mw::TkbmMWServer server_;
  TkbmMWWebSocketServiceDefinition* definition_ = nullptr;
};

TEST_F(WsService, ReadTimeoutIsReadChangedAndWrittenBackToTheContainersFile) {
  EXPECT_EQ(Call("get-config-param", {Variant("http.readTimeout")}), Variant("7200000"));
  EXPECT_EQ(Call("get-config-param", {Variant("http.other")}), Variant(""));

  container_->SetConfigFolder(folder_);
  EXPECT_TRUE(Call("set-config-param", {Variant("http.readTimeout"), Variant(60000)}).IsNull());
  EXPECT_EQ(container_->ResponseWaitTimeout(), 60000);
  EXPECT_EQ(Call("get-config-param", {Variant("http.readTimeout")}), Variant("60000"));
  EXPECT_NE(ConfigText().find("ws.responseWaitTimeout = 60000\r\n"), std::string::npos) << ConfigText();
  EXPECT_EQ(ConfigText().find("7200000"), std::string::npos);

  // The client sends the value as text; another name changes nothing.
  Call("set-config-param", {Variant("http.readTimeout"), Variant("45000")});
  EXPECT_EQ(container_->ResponseWaitTimeout(), 45000);
  Call("set-config-param", {Variant("http.other"), Variant(1)});
  EXPECT_EQ(container_->ResponseWaitTimeout(), 45000);
  EXPECT_NE(ConfigText().find("ws.responseWaitTimeout = 45000\r\n"), std::string::npos);
  EXPECT_THROW(Call("get-config-param", {}), core::EContractFailed);
}

// The hooks a package chains: the one set first, and the one that keeps and calls it.
int g_firstHookCalls = 0;
bool g_instanceFreed = false;
TServiceSetupProc g_previousHook = nullptr;

void FirstHook(TkbmMWWebsocketService&) { ++g_firstHookCalls; }

struct Tracked : core::TWBaseClass {
  ~Tracked() override { g_instanceFreed = true; }
};

void AddPing(TkbmMWWebsocketService& service) {
  if (g_previousHook) g_previousHook(service);
  service.RegisterFunction("ping", [](mw::TkbmMWRequestContext&, const VariantArray& a) {
    return Variant("pong " + std::to_string(a.size()));
  });
  service.RegisterInstance(std::make_unique<Tracked>());
}

TEST_F(WsService, SetupHookReachesInstancesMadeAfterItAndUnknownNamesGetTheInheritedHandling) {
  auto before = definition_->Acquire();
  ServiceSetupProc = &FirstHook;
  g_previousHook = ServiceSetupProc.exchange(&AddPing);
  auto after = definition_->Acquire();
  ServiceSetupProc = nullptr;

  auto& early = static_cast<TkbmMWWebsocketService&>(*before);
  auto& late = static_cast<TkbmMWWebsocketService&>(*after);
  TWebsocketServiceFunction found;
  EXPECT_FALSE(early.FindFunction("ping", found));
  EXPECT_TRUE(late.FindFunction("ping", found));
  EXPECT_TRUE(late.FindFunction("run-report", found));
  EXPECT_EQ(g_firstHookCalls, 1);

  mw::TkbmMWRequest request;
  mw::TkbmMWRequestContext context(request);
  EXPECT_EQ(late.ProcessRequest(context, "ping", {Variant(1), Variant(2)}), Variant("pong 2"));
  try {
    early.ProcessRequest(context, "ping", {});
    FAIL() << "no failure";
  } catch (const mw::EkbmMWException& e) {
    EXPECT_EQ(e.ErrorCode(), mw::kMWErrUnknownFunction);
  }
  EXPECT_THROW(Call("never-registered", {}), mw::EkbmMWException);

  definition_->Release(std::move(before));
  definition_->Release(std::move(after));
  EXPECT_FALSE(g_instanceFreed);
  definition_->DestroyInstances();  // the service frees what it was given
  EXPECT_TRUE(g_instanceFreed);
}

TEST_F(WsService, ReportFunctionsForwardWithTheCallersIdentity) {
  peer_.Queue({[](core::TStream& o) { WriteInt64(57, o); }});
  EXPECT_EQ(Call("run-report", {Job()}), Variant(std::int64_t{57}));
  core::TMemoryStream runReport(peer_.Requests(1).at(0));
  EXPECT_EQ(ReadStringFromStrm(runReport), "RunReport");
  ReadInt64FromStrm(runReport);
  EXPECT_EQ(ReadStringFromStrm(runReport), "REQ-7");

  // Express: the stream travels as an object handle.
  const std::string csv = "ID,NAME\n1,a\n2,b\n";
  std::vector<wstest::ReplyWriter> replies{[&](core::TStream& o) {
    WriteBoolean(true, o);
    WriteInt64(static_cast<std::int64_t>(csv.size()), o);
  }};
  for (auto& chunk : wstest::Chunks(wstest::Gzip(csv), 7)) replies.push_back(chunk);
  peer_.Queue(replies);
  TReportOutputStream output;
  EXPECT_EQ(Call("express-run-report", {Job(), Variant::FromObject(&output)}),
            Variant(static_cast<std::int64_t>(csv.size())));
  const core::Bytes& got = dynamic_cast<core::TMemoryStream&>(output.Stream()).Data();
  EXPECT_EQ(std::string(got.begin(), got.end()), csv);

  // A handle whose object is gone, of another class, or no handle at all: refused before
  // anything is sent.
  auto gone = std::make_unique<TReportOutputStream>();
  const Variant goneHandle = Variant::FromObject(gone.get());
  gone.reset();
  core::TWBaseClass other;
  const std::size_t sent = peer_.Requests(2).size();
  for (const Variant& handle : {goneHandle, Variant::FromObject(&other), Variant(12345)})
    EXPECT_THROW(Call("express-run-report", {Job(), handle}), EReportResultError);
  EXPECT_EQ(peer_.Requests(0).size(), sent);

  // Download: [full name, open mode, flag].
  const std::string target = folder_ + "/out";
  std::filesystem::create_directories(target);
  std::vector<wstest::ReplyWriter> download{[](core::TStream& o) {
    WriteBoolean(true, o);
    WriteString("r.csv", o);
    WriteBoolean(true, o);
  }};
  for (auto& chunk : wstest::Chunks(wstest::Gzip(csv), 1000)) download.push_back(chunk);
  peer_.Queue(download);
  EXPECT_EQ(Call("download-report-result", {Variant(std::int64_t{57}), Variant(target)}),
            Variant(VariantArray{Variant(target + "/r.csv"), Variant(1), Variant(true)}));

  // The scheduler state goes with its argument's session id and the caller's request id.
  peer_.Queue({[](core::TStream& o) { WriteBoolean(true, o); }});
  EXPECT_EQ(Call("get-scheduler-state", {Variant("OTHER-SESSION")}), Variant(0));
  core::TMemoryStream scheduler(peer_.Requests(4).back());
  EXPECT_EQ(ReadStringFromStrm(scheduler), "GetSchedulerState");
  ReadInt64FromStrm(scheduler);
  EXPECT_EQ(ReadStringFromStrm(scheduler), "OTHER-SESSION");
  EXPECT_EQ(ReadStringFromStrm(scheduler), "REQ-7");
}

TEST_F(WsService, CallLogHidesTheShutdownIdentityTexts) {
  container_->SetResponseWaitTimeout(5000);
  container_->SetLogLevel("DEBUG");
  apsbridge_test::LogCapture log;
  const core::TDateTime start = core::EncodeDate(2031, 5, 6);
  Call("notify-shutdown",
       {Variant("Работы"), Variant::FromDateTime(start), Variant("admin-login"), Variant("Sekret-Pass-1")});
  ASSERT_EQ(peer_.Requests(1).size(), 1u);  // unanswered; the next reply is get-job-count's
  peer_.Queue({[](core::TStream& o) { WriteInt64(3, o); }});
  EXPECT_EQ(Call("get-job-count", {}), Variant(3));
  const std::string text = log.Text();
  EXPECT_NE(text.find("notify-shutdown. "), std::string::npos) << text;
  EXPECT_NE(text.find("Работы"), std::string::npos) << text;
  EXPECT_NE(text.find("notify-shutdown end."), std::string::npos) << text;
  EXPECT_NE(text.find("get-job-count end. 3"), std::string::npos) << text;
  EXPECT_EQ(text.find("admin-login"), std::string::npos) << text;
  EXPECT_EQ(text.find("Sekret-Pass-1"), std::string::npos) << text;
  // The secrets still reach the server.
  core::TMemoryStream sent(peer_.Requests(1).at(0));
  ReadStringFromStrm(sent);
  ReadInt64FromStrm(sent);
  ReadStringFromStrm(sent);
  ReadStringFromStrm(sent);
  EXPECT_EQ(ReadStringFromStrm(sent), "admin-login");

  container_->SetLogLevel("OFF");
  apsbridge_test::LogCapture quiet;
  peer_.Queue({[](core::TStream& o) { WriteInt64(4, o); }});
  EXPECT_EQ(Call("get-job-count", {}), Variant(4));
  EXPECT_EQ(quiet.Text().find("get-job-count"), std::string::npos);
}

}  // namespace
