// Report runs of the application server: runners by report kind, and the service that
// runs a report at once (express) or as a job whose result waits for one download.
//
//   appserver::RegisterReportRunner("csv", MakeCsvReportRunner());    // done by Initialize
//   appserver::TReportService& reports = server.Reports();
//   std::int64_t id = reports.StartJob(sessionId, request);            // checked, then runs
//   std::shared_ptr<appserver::TReportResult> r = reports.TakeResult(id, {"user"});
//
// A runner is made for one run under the caller's session (its checks, such as opening the
// query under the session's rights, happen there, so a refusal comes before a job id is
// given); it then writes the uncompressed result. The service compresses what it writes
// into a gzip file in the private temporary folder as it comes, never holding a result
// whole; the file is deleted when its result is freed.
//
// A job belongs to the account of the session that started it; its result is given out
// once, to that account only, and is dropped when it has waited longer than the setting.
// A cancel sets the run's flag and stops the engine request running under the run's
// request id; the run then fails with the cancel text. A job that fails keeps only its
// failure. Failures of the service raise EJavaSideError with the server's texts.
//
// The in-process route calls "run-report", "express-run-report", "download-report-result"
// and "cancel-report" with the call arguments of callargs.h (ProcessRequest).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/streams.h"
#include "core/variant.h"
#include "core/wbase.h"

namespace appserver {

class TAppServer;

// A report run as the client asks for it (the fields of "RunReport").
struct TReportRequest {
  std::string RequestId;
  std::string Kind;  // which runner; the job's T9
  std::string T10;
  bool ModeSet = false;  // the job's mode byte is not 0
  bool B12 = false;
  std::int64_t TimeJavaMs = 0;
  std::string W1, W2, W3, T4;
  std::int64_t MaxRecords = 0;
  std::string AuditOptions = "{}";
  std::int64_t LineCount = 0;      // as the client's job record holds it
  std::vector<std::string> Lines;  // the job's parameter lines
  bool Mode2 = false;              // the job's mode byte is 2
};

// What a runner sees of its run; it lives as long as the run.
struct TReportRunContext {
  TAppServer& Server;
  std::string SessionId;
  // Engine requests of the run carry it, so that a cancel can stop them.
  std::string RequestId;
  const std::atomic<bool>& Cancelled;
  int FetchRows = 1000;  // rows to read from the engine at a time
  // Raises the cancel text when the run was cancelled.
  void CheckCancelled() const;
};

// One run of a runner, made once its checks passed.
class IReportRun {
 public:
  virtual ~IReportRun() = default;
  // The result's bytes, uncompressed.
  virtual void Write(core::TStream& out) = 0;
  // The base name of the result's file; empty: the client names it.
  virtual std::string FileName() const = 0;
};

// Checks the request (raising EJavaSideError on a refusal) and makes the run.
using TReportRunner =
    std::function<std::unique_ptr<IReportRun>(const TReportRunContext& context, const TReportRequest& request)>;

// An empty runner removes the kind.
void RegisterReportRunner(const std::string& kind, TReportRunner runner);
// nullptr-like (empty) when none is registered.
TReportRunner FindReportRunner(const std::string& kind);

inline constexpr const char* kCsvReportKind = "csv";

// The "csv" runner: its parameter line "query=<JSON tree>" is opened under the session
// (checked like every tree), each line ":NAME=value" binding the tree's parameter NAME to
// the text value (converted to the parameter's declared type; an empty value is Null; a
// name given twice or a line without "=" is refused), and its rows are written as CSV into a file named by the
// report's title (W1, separators and control characters as "_", "report" when blank) and
// ".csv": UTF-8, comma, CRLF, a header
// row of the column names, a field quoted (quotes doubled) when it holds a comma, quote,
// CR or LF; Null empty, dates "YYYY-MM-DD hh:mm:ss", codes and bytes as upper-case hex.
TReportRunner MakeCsvReportRunner();
// One CSV field as the runner writes it.
std::string CsvField(const core::Variant& value, bool isDate);

// The result of a run: success, or the failure text; the uncompressed size; the gzip file.
class TReportResult {
 public:
  TReportResult() = default;
  ~TReportResult();
  TReportResult(const TReportResult&) = delete;
  TReportResult& operator=(const TReportResult&) = delete;

  bool Success = false;
  std::string Error;
  std::int64_t Size = 0;
  std::string FileName;
  // The gzip of the result from its start; nullptr when the run failed.
  core::TStream* Compressed();
  // Inflates the result into out (its position on); raises EJavaSideError on a fault.
  void InflateInto(core::TStream& out);

 private:
  friend class TReportService;
  std::unique_ptr<core::TFileStream> file_;
};

struct TReportSettings {
  std::size_t ChunkBytes = 64 * 1024;  // the size of one result chunk on the wire
  int KeepResultSeconds = 60 * 60;     // how long a job's result waits for its download
  int FetchRows = 1000;                // rows a runner reads at a time
};

// A caller's output stream as a framework object, so that it can travel in a middleware
// call as a Variant object handle (a safe weak reference).
class TReportOutputStream : public core::TWBaseClass {
 public:
  TReportOutputStream() : stream_(std::make_unique<core::TMemoryStream>()) {}
  explicit TReportOutputStream(std::unique_ptr<core::TStream> stream) : stream_(std::move(stream)) {}
  const char* ClassName() const override { return "TReportOutputStream"; }
  core::TStream& Stream() { return *stream_; }

 private:
  std::unique_ptr<core::TStream> stream_;
};

class TReportService {
 public:
  explicit TReportService(TAppServer& server, TReportSettings settings = {});
  // Cancels the running jobs and waits for them; kept results are deleted.
  ~TReportService();
  TReportService(const TReportService&) = delete;
  TReportService& operator=(const TReportService&) = delete;

  const TReportSettings& Settings() const { return settings_; }

  // Runs at once under the session. A refusal or failure is a failed result (never a
  // raise), except an unknown session.
  std::shared_ptr<TReportResult> RunExpress(const std::string& sessionId, const TReportRequest& request);
  // Checks and starts a job; its id. Raises EJavaSideError for an unknown session or
  // kind, or a refused request (nothing is kept then).
  std::int64_t StartJob(const std::string& sessionId, const TReportRequest& request);
  // The result of a job for one of the accounts (waiting while it runs), given out once.
  // Raises EJavaSideError for an unknown job, another account's job, or one given out.
  std::shared_ptr<TReportResult> TakeResult(std::int64_t reportId, const std::set<std::string>& accounts);
  // Cancels the job reportId, or when it is 0 the run of requestId, of the session's
  // account. An unknown one is ignored.
  void Cancel(const std::string& sessionId, std::int64_t reportId, const std::string& requestId);

  // The in-process route's report functions.
  static bool IsReportFunction(const std::string& funcName);
  core::Variant ProcessRequest(const std::string& funcName, const core::Variant& args);

 private:
  struct TImpl;
  TReportSettings settings_;
  std::unique_ptr<TImpl> impl_;
};

// The variant form of a client's report job (13 elements: W1, W2, W3, T4, line count,
// parameter file name, audit text, add-to-audit flag, T9, T10, mode, B12, date-time) as
// a request; the parameter file's lines up to the first empty one are read. Raises
// EJavaSideError for another shape or a file that cannot be read.
TReportRequest ReportRequestFromVariant(const core::Variant& job, const std::string& requestId);

}  // namespace appserver
