/*
 * Runs report functions on the application server, waits for their answers and unpacks them into
 * the caller's output parameters. A report can be started for a job number, run with an output
 * stream for a result number, or have its result downloaded by job number.
 */
#include "mwclient/reportjobs.h"

#include "appserver/reports.h"
#include "core/format.h"
#include "mwclient/connection.h"
#include "mwhost/reportjob.h"

namespace mwclient {

namespace {
const char* const SBadReportAnswer = "Сервер приложений вернул ответ неверного вида на %s";
}  // namespace

void StartReportAtAppServer(TDravoDBkbmMW_Connection& connection, const mwhost::TReportJob& job, std::int64_t& jobId) {
  // Assigned once the answer has arrived, so a call that raises leaves the caller's value alone.
  jobId = connection.StartAndWaitAsyncServiceFunc("JAVA_run-report", {mwhost::ReportJobToVariant(job)}).AsInt64();
}

void RunReportAtAppServerAndWaitResult(TDravoDBkbmMW_Connection& connection, const mwhost::TReportJob& job,
                                       appserver::TReportOutputStream& stream, std::int64_t& resultId) {
  // The stream is passed by address and has to live until the wait is over.
  resultId = connection
                 .StartAndWaitAsyncServiceFunc("JAVA_express-run-report",
                                               {mwhost::ReportJobToVariant(job), core::Variant::FromObject(&stream)})
                 .AsInt64();
}

void DownloadRWFResult(TDravoDBkbmMW_Connection& connection, std::int64_t jobId, const std::string& text,
                       std::string& resultText, std::uint8_t& openMode, bool& flag) {
  const core::Variant answer = connection.StartAndWaitAsyncServiceFunc("JAVA_download-report-result",
                                                                       {core::Variant(jobId), core::Variant(text)});
  // Tested before any output is set, so a malformed answer leaves the caller's variables
  // unchanged. Elements beyond the third are ignored.
  if (answer.Type() != core::VarType::Array || answer.AsArray().size() < 3)
    throw core::EError(core::Format(SBadReportAnswer, {"download-report-result"}));
  const core::VariantArray& a = answer.AsArray();
  resultText = a[0].IsEmptyOrNull() ? std::string() : a[0].AsString();
  openMode = static_cast<std::uint8_t>(a[1].AsInt64());
  flag = a[2].AsBool();
}

}  // namespace mwclient
