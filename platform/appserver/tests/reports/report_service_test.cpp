// The report service on the engine: a running express run cancelled by its request id
// (only by its own account), and a job's result dropped once it has waited longer than
// the setting.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "appserver/init.h"
#include "appserver/javaerrors.h"
#include "appserver/reports.h"
#include "appserver/server.h"
#include "core/clock.h"
#include "engine_fixture.h"

namespace appserver_test {
namespace {

using namespace appserver;

// Set on the thread that runs the report and polled by the test, hence atomic. It is global
// because the registered factory creates the run and the test never holds the object.
std::atomic<bool> g_running{false};

// Writes until its run is cancelled.
class TEndlessRun : public IReportRun {
 public:
  explicit TEndlessRun(const TReportRunContext& context) : context_(context) {}
  // The loop has no exit of its own: it ends only when CheckCancelled throws. The check stands
  // before each write, and the 5 ms pause keeps the output small while bounding how long a cancel
  // goes unnoticed.
  void Write(core::TStream& out) override {
    g_running = true;
    for (;;) {
      context_.CheckCancelled();
      out.WriteString("строка\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::string FileName() const override { return {}; }

 private:
  // Held by reference, so the context must outlive the run.
  const TReportRunContext& context_;
};

class TShortRun : public IReportRun {
 public:
  void Write(core::TStream& out) override { out.WriteString("готово"); }
  std::string FileName() const override { return "r.txt"; }
};

class ReportService : public ::testing::Test {
 protected:
  // The fixed clock goes in before the server is built, so nothing in the server starts on real
  // time. Tick 1000 is the base from which the expiry test counts.
  void SetUp() override {
    Initialize();
    clock_ = std::make_shared<core::FixedClock>(core::EncodeDateTime({2026, 3, 1, 10, 0, 0, 0}));
    clock_->SetTick(1000);
    previous_ = core::SetClock(clock_);
    TAppServerSettings s = ServerSettings(db_);
    s.Reports.KeepResultSeconds = 60;
    server_ = std::make_unique<TAppServer>(s);
    AddAccount(server_->Engine(), "user", "пароль", 1, 1000);
    AddAccount(server_->Engine(), "other", "пароль", 1, 1000);
    RegisterReportRunner(
        "endless", [](const TReportRunContext& c, const TReportRequest&) { return std::make_unique<TEndlessRun>(c); });
    RegisterReportRunner("short",
                         [](const TReportRunContext&, const TReportRequest&) { return std::make_unique<TShortRun>(); });
  }
  // The server goes first, while the runners and the fixed clock it may still use are in place.
  // The runners are registered outside the server object, so destroying it does not clear them.
  void TearDown() override {
    server_.reset();
    RegisterReportRunner("endless", nullptr);
    RegisterReportRunner("short", nullptr);
    core::SetClock(previous_);
    Finalize();
  }
  std::string LoginAs(const std::string& login) {
    return Call(*server_, "auth-with-options", "", {login, "пароль", "NAX", "{}"}).AsString();
  }
  static TReportRequest Request(const std::string& kind, const std::string& requestId) {
    TReportRequest r;
    r.Kind = kind;
    r.RequestId = requestId;
    return r;
  }

  TTempDatabase db_;
  std::shared_ptr<core::FixedClock> clock_;
  std::shared_ptr<core::IClock> previous_;
  std::unique_ptr<TAppServer> server_;
};

TEST_F(ReportService, AnExpressRunIsCancelledByItsRequestIdFromItsOwnAccountOnly) {
  const std::string user = LoginAs("user"), other = LoginAs("other");
  // The flag is global and may still be set by an earlier run in the same process.
  g_running = false;
  // RunExpress returns only when the run ends, so it needs a thread of its own while the test
  // sends the cancels.
  auto run =
      std::async(std::launch::async, [&] { return server_->Reports().RunExpress(user, Request("endless", "REQ-X")); });
  while (!g_running) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // Each of these two calls has one half right: first the request id with a foreign session, then
  // the own session with another id. In the 200 ms waited below, the run could check for a cancel
  // dozens of times.
  server_->Reports().Cancel(other, 0, "REQ-X");
  server_->Reports().Cancel(user, 0, "REQ-OTHER");
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "not stopped by those";

  server_->Reports().Cancel(user, 0, "REQ-X");
  ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::shared_ptr<TReportResult> result = run.get();
  // A cancelled run comes back as an ordinary result with an error text; run.get() does not throw.
  EXPECT_FALSE(result->Success);
  EXPECT_EQ(result->Error, CancelledText());
  EXPECT_EQ(result->Compressed(), nullptr);
}

TEST_F(ReportService, AResultWaitingLongerThanTheSettingIsDropped) {
  const std::string user = LoginAs("user");
  TReportService& reports = server_->Reports();
  const std::int64_t kept = reports.StartJob(user, Request("short", "A"));
  const std::int64_t dropped = reports.StartJob(user, Request("short", "B"));
  // Both finished before the clock moves.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Ticks are milliseconds: 60000 is 59 s after the jobs finished at tick 1000, still within the
  // 60 s setting. The later 62000 is 61 s after and past it.
  clock_->SetTick(1000 + 59 * 1000);
  std::shared_ptr<TReportResult> early = reports.TakeResult(kept, {"user"});
  ASSERT_TRUE(early->Success);
  core::TMemoryStream out;
  early->InflateInto(out);
  EXPECT_EQ(std::string(out.Data().begin(), out.Data().end()), "готово");
  EXPECT_EQ(early->FileName, "r.txt");

  clock_->SetTick(1000 + 61 * 1000);
  // The second job was never taken, so only its age can have removed it; an expired result is
  // reported as not found.
  EXPECT_TRUE(Contains(Failure([&] { reports.TakeResult(dropped, {"user"}); }), "не найден"));
}

}  // namespace
}  // namespace appserver_test
