// The report service: express runs, jobs with their results kept for one download by the
// account that ran them, cancels, and the in-process route's report functions.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "appserver/callargs.h"
#include "appserver/javaerrors.h"
#include "appserver/passwords.h"
#include "appserver/reports.h"
#include "appserver/server.h"
#include "core/clock.h"
#include "core/files.h"
#include "core/format.h"
#include "core/strutils.h"
#include "reports/reportgzip.h"

namespace appserver {

namespace reports {

// Request ids of the engine requests of runs: unique, so a cancel reaches only its run.
constexpr int kRunRequestIdBytes = 12;

// One run, express or job: whose it is and how to stop it.
struct TRun {
  std::string Account;
  std::string SessionId;
  std::string ClientRequestId;
  std::string EngineRequestId = "report-" + RandomHex(kRunRequestIdBytes);
  std::atomic<bool> Cancelled{false};
};

struct TJob {
  // Freed only after its run is done, outside the service's lock.
  ~TJob() {
    if (Thread.joinable()) Thread.join();
  }
  std::int64_t Id = 0;
  TRun Run;
  std::unique_ptr<TReportRunContext> Context;
  std::unique_ptr<IReportRun> Work;
  std::thread Thread;
  // Under the service's mutex.
  bool Done = false;
  bool Taken = false;
  std::uint64_t DoneTick = 0;
  std::shared_ptr<TReportResult> Result;
};

}  // namespace reports

namespace {

using reports::TJob;
using reports::TRun;

// A failure as the server reports it: "<class>: <message>".
std::string FailureText(const std::exception& e) {
  if (dynamic_cast<const EJavaSideError*>(&e)) return e.what();
  return ServiceErrorText(e.what());
}

// The base name a runner gave, refused when it is none.
std::string PlainReportName(const std::string& name) {
  bool plain = name != "." && name != "..";
  for (const unsigned char ch : name)
    if (ch == '/' || ch == '\\' || ch < 0x20 || ch == 0x7f) plain = false;
  if (!plain) RaiseJava(ServiceErrorText("Недопустимое имя файла результата отчета: \"" + name + "\""));
  return name;
}

}  // namespace

TReportResult::~TReportResult() = default;  // the stream deletes its file

core::TStream* TReportResult::Compressed() {
  if (!file_) return nullptr;
  file_->SetPosition(0);
  return file_.get();
}

void TReportResult::InflateInto(core::TStream& out) {
  core::TStream* compressed = Compressed();
  if (!compressed) RaiseJava(ServiceErrorText("Результата отчета нет"));
  const std::int64_t start = out.Position();
  try {
    reports::InflateGzip(*compressed, out);
  } catch (const std::exception& e) {
    try {
      out.SetSize(start);
      out.SetPosition(start);
    } catch (...) {  // a stream that cannot be cut keeps what came; the fault is what counts
    }
    RaiseJava(FailureText(e));
  }
}

struct TReportService::TImpl {
  TAppServer& Server;
  const TReportSettings& Settings;
  std::mutex Mutex;
  std::condition_variable JobDone;
  std::map<std::int64_t, std::shared_ptr<TJob>> Jobs;
  std::vector<TRun*> ExpressRuns;
  std::int64_t LastId = 0;

  TImpl(TAppServer& server, const TReportSettings& settings) : Server(server), Settings(settings) {}

  std::string AccountOf(const std::string& sessionId) {
    std::optional<TSessionInfo> info = Server.FindSessionInfo(sessionId);
    if (!info) RaiseJava(ConnectionClosedText(sessionId));
    return info->Login;
  }

  TReportRunner RunnerOf(const TReportRequest& request) {
    TReportRunner runner = FindReportRunner(request.Kind);
    if (!runner) RaiseJava(ServiceErrorText(core::Format("Неизвестный вид отчета \"%s\"", {request.Kind})));
    return runner;
  }

  std::unique_ptr<TReportRunContext> ContextOf(TRun& run) {
    return std::make_unique<TReportRunContext>(
        TReportRunContext{Server, run.SessionId, run.EngineRequestId, run.Cancelled, Settings.FetchRows});
  }

  // The run's result compressed into a new temporary file; a failure is a failed result.
  static std::shared_ptr<TReportResult> Produce(IReportRun& work) {
    auto result = std::make_shared<TReportResult>();
    try {
      auto file = core::CreateTempFileStream();
      reports::TGzipWriteStream gzip(*file);
      work.Write(gzip);
      gzip.Finish();
      result->Size = gzip.UncompressedSize();
      result->FileName = work.FileName();
      result->file_ = std::move(file);
      result->Success = true;
    } catch (const std::exception& e) {
      result->Error = FailureText(e);
    }
    return result;
  }

  // Stops what the engine runs for the run now.
  void Interrupt(TRun& run) {
    run.Cancelled = true;
    try {
      Server.ProcessRequest("cancel-request", MakeCallArgs(run.SessionId, "", {run.EngineRequestId}));
    } catch (const std::exception&) {  // the session is gone, and its requests with it
    }
  }

  // Results waiting longer than the setting go (with the ids given out, which then read
  // as unknown); the threads of the jobs taken out are joined outside the lock.
  void Purge(std::vector<std::shared_ptr<TJob>>& gone) {
    const std::uint64_t now = core::TickCount64();
    const std::uint64_t keep = static_cast<std::uint64_t>(Settings.KeepResultSeconds) * 1000;
    for (auto it = Jobs.begin(); it != Jobs.end();) {
      if (it->second->Done && now - it->second->DoneTick >= keep) {
        gone.push_back(it->second);
        it = Jobs.erase(it);
      } else {
        ++it;
      }
    }
  }

  static void Join(std::vector<std::shared_ptr<TJob>>& gone) {
    for (auto& job : gone)
      if (job->Thread.joinable()) job->Thread.join();
    gone.clear();
  }
};

TReportService::TReportService(TAppServer& server, TReportSettings settings)
    : settings_(settings), impl_(std::make_unique<TImpl>(server, settings_)) {}

TReportService::~TReportService() {
  std::vector<std::shared_ptr<TJob>> all;
  {
    std::lock_guard lock(impl_->Mutex);
    for (auto& [id, job] : impl_->Jobs) all.push_back(job);
    impl_->Jobs.clear();
  }
  for (auto& job : all)
    if (!job->Done) impl_->Interrupt(job->Run);
  TImpl::Join(all);
}

std::shared_ptr<TReportResult> TReportService::RunExpress(const std::string& sessionId, const TReportRequest& request) {
  TRun run;
  run.SessionId = sessionId;
  run.ClientRequestId = request.RequestId;
  run.Account = impl_->AccountOf(sessionId);
  {
    std::lock_guard lock(impl_->Mutex);
    impl_->ExpressRuns.push_back(&run);
  }
  struct TUnlist {
    TImpl& impl;
    TRun* run;
    ~TUnlist() {
      std::lock_guard lock(impl.Mutex);
      std::erase(impl.ExpressRuns, run);
    }
  } unlist{*impl_, &run};
  std::unique_ptr<TReportRunContext> context = impl_->ContextOf(run);
  try {
    std::unique_ptr<IReportRun> work = impl_->RunnerOf(request)(*context, request);
    return TImpl::Produce(*work);
  } catch (const std::exception& e) {
    auto failed = std::make_shared<TReportResult>();
    failed->Error = FailureText(e);
    return failed;
  }
}

std::int64_t TReportService::StartJob(const std::string& sessionId, const TReportRequest& request) {
  auto job = std::make_shared<TJob>();
  job->Run.SessionId = sessionId;
  job->Run.ClientRequestId = request.RequestId;
  job->Run.Account = impl_->AccountOf(sessionId);
  TReportRunner runner = impl_->RunnerOf(request);
  job->Context = impl_->ContextOf(job->Run);
  job->Work = runner(*job->Context, request);  // a refusal raises here: nothing is kept
  std::vector<std::shared_ptr<TJob>> gone;
  {
    std::lock_guard lock(impl_->Mutex);
    impl_->Purge(gone);
    job->Id = ++impl_->LastId;
    impl_->Jobs[job->Id] = job;
    job->Thread = std::thread([impl = impl_.get(), raw = job.get()] {
      std::shared_ptr<TReportResult> result = TImpl::Produce(*raw->Work);
      raw->Work.reset();  // its cursor is closed before the result is offered
      std::lock_guard lock(impl->Mutex);
      raw->Result = std::move(result);
      raw->Done = true;
      raw->DoneTick = core::TickCount64();
      impl->JobDone.notify_all();
    });
  }
  TImpl::Join(gone);
  return job->Id;
}

std::shared_ptr<TReportResult> TReportService::TakeResult(std::int64_t reportId,
                                                          const std::set<std::string>& accounts) {
  std::vector<std::shared_ptr<TJob>> gone;
  std::shared_ptr<TReportResult> result;
  {
    std::unique_lock lock(impl_->Mutex);
    impl_->Purge(gone);
    auto it = impl_->Jobs.find(reportId);
    // Another account's job reads as an unknown one.
    if (it == impl_->Jobs.end() || !accounts.contains(it->second->Run.Account))
      RaiseJava(ServiceErrorText(core::Format("Результат отчета %d не найден", {core::Variant(reportId)})));
    std::shared_ptr<TJob> job = it->second;
    if (job->Taken)
      RaiseJava(ServiceErrorText(core::Format("Результат отчета %d уже получен", {core::Variant(reportId)})));
    job->Taken = true;
    impl_->JobDone.wait(lock, [&] { return job->Done; });
    result = std::move(job->Result);
  }
  TImpl::Join(gone);
  return result;
}

void TReportService::Cancel(const std::string& sessionId, std::int64_t reportId, const std::string& requestId) {
  std::optional<TSessionInfo> info = impl_->Server.FindSessionInfo(sessionId);
  if (!info) return;
  std::vector<TRun*> runs;
  std::shared_ptr<TJob> keep;  // alive while it is interrupted
  std::unique_lock lock(impl_->Mutex);
  if (reportId != 0) {
    auto it = impl_->Jobs.find(reportId);
    if (it == impl_->Jobs.end() || it->second->Done || it->second->Run.Account != info->Login) return;
    keep = it->second;
    runs.push_back(&keep->Run);
  } else {
    for (TRun* run : impl_->ExpressRuns)
      if (run->ClientRequestId == requestId && run->Account == info->Login) runs.push_back(run);
    for (auto& [id, job] : impl_->Jobs)
      if (!job->Done && job->Run.ClientRequestId == requestId && job->Run.Account == info->Login)
        runs.push_back(&job->Run);
  }
  // An express run stays listed (and alive) while the lock is held.
  for (TRun* run : runs) impl_->Interrupt(*run);
}

bool TReportService::IsReportFunction(const std::string& funcName) {
  return funcName == "run-report" || funcName == "express-run-report" || funcName == "download-report-result" ||
         funcName == "cancel-report";
}

core::Variant TReportService::ProcessRequest(const std::string& funcName, const core::Variant& args) {
  auto refuse = [&] { RaiseJava(ServiceErrorText(core::Format("Неверные аргументы функции %s", {funcName}))); };
  if (args.Type() != core::VarType::Array) refuse();
  const core::VariantArray& all = args.AsArray();
  const std::size_t own = all.size() < kCallFirstFunctionArg ? 0 : all.size() - kCallFirstFunctionArg;
  if (own != 2 && funcName != "run-report") refuse();
  if (own != 1 && funcName == "run-report") refuse();
  for (int i : {kCallSessionArg, kCallRequestArg})
    if (!all[i].IsEmptyOrNull() && all[i].Type() != core::VarType::String) refuse();
  const std::string sessionId = all[kCallSessionArg].AsString();
  const std::string requestId = all[kCallRequestArg].IsEmptyOrNull() ? "" : all[kCallRequestArg].AsString();
  const core::Variant& first = all[kCallFirstFunctionArg];

  if (funcName == "run-report") return core::Variant(StartJob(sessionId, ReportRequestFromVariant(first, requestId)));

  const core::Variant& second = all[kCallFirstFunctionArg + 1];
  if (funcName == "express-run-report") {
    const TReportRequest request = ReportRequestFromVariant(first, requestId);
    auto* target =
        dynamic_cast<TReportOutputStream*>(second.Type() == core::VarType::Object ? second.AsObject() : nullptr);
    if (!target) RaiseJava(ServiceErrorText("Поток для результата отчета не задан или уже освобожден"));
    std::shared_ptr<TReportResult> result = RunExpress(sessionId, request);
    if (!result->Success) RaiseJava(result->Error);
    // The handle is weak: the stream may have gone while the report ran.
    target = dynamic_cast<TReportOutputStream*>(second.AsObject());
    if (!target) RaiseJava(ServiceErrorText("Поток для результата отчета не задан или уже освобожден"));
    result->InflateInto(target->Stream());
    return core::Variant(result->Size);
  }
  if (funcName == "cancel-report") {
    if (!first.IsNumeric() || (!second.IsEmptyOrNull() && second.Type() != core::VarType::String)) refuse();
    Cancel(sessionId, first.AsInt64(), second.IsEmptyOrNull() ? "" : second.AsString());
    return core::Variant::Null();
  }
  // download-report-result: written into the folder as the websocket client writes it.
  if (!first.IsNumeric() || second.Type() != core::VarType::String) refuse();
  const std::int64_t reportId = first.AsInt64();
  const std::string folder = second.AsString();
  std::shared_ptr<TReportResult> result = TakeResult(reportId, {impl_->AccountOf(sessionId)});
  if (!result->Success)
    RaiseJava(ServiceErrorText(
        core::Format("Отчет %d не выполнен на сервере приложений: %s", {core::Variant(reportId), result->Error})));
  std::string made;  // the ".rpt" file made for a result without a name
  std::string target;
  if (result->FileName.empty()) {
    made = core::CreateExclusiveFileIn(folder, "rpt", ".rpt");
    target = made;
  } else {
    target = core::AddBackSlash(folder) + PlainReportName(result->FileName);
  }
  // Inflated beside its final name, then put in place whole.
  const std::string part = core::CreateExclusiveFileIn(folder, ".rpt", ".part");
  try {
    {
      core::TFileStream out(part, core::FileMode::OpenWrite);
      result->InflateInto(out);
    }
    if (std::rename(part.c_str(), target.c_str()) != 0)
      RaiseJava(ServiceErrorText("Не удается записать результат отчета в файл \"" + target + "\""));
  } catch (...) {
    ::unlink(part.c_str());
    if (!made.empty()) ::unlink(made.c_str());
    throw;
  }
  return core::Variant(core::VariantArray{core::Variant(target), core::Variant(1), core::Variant(false)});
}

}  // namespace appserver
