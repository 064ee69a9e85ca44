// The report operations: "RunReport" as a job or an express run, "GetReportResult" into
// a folder, "CancelReport".
#include "appserverbridge/wsreports.h"

#include <cstdio>

#include "core/files.h"
#include "core/strutils.h"
#include "servercalls/functionutils.h"
#include "servercalls/javaerrors.h"
#include "websocket/gzipstreams.h"
#include "websocket/wsreporthandlers.h"

namespace apsbridge {

namespace {

const char* const kRunReportCaption = "Выполнение отчета на сервере";
const char* const kReportResultCaption = "Получение результата отчета";
const char* const kReportServerErrorText = "Ошибка выполнения на сервере приложений";

// The counter written here is the number the wait for replies is given as well, so a caller takes
// it from GetNextCounter once and passes the same value to both.
void WriteReportHead(const char* name, std::int64_t counter, core::TStream& out) {
  WriteString(name, out);
  WriteInt64(counter, out);
}

// Builds and sends "RunReport", passing every reply to the handler.
void SendRunReport(TWebSocketContainer& c, const std::string& sessionId, const std::string& requestId,
                   const mwhost::TReportJob& job, websocket::TRunReportResponseHandler& handler, bool jobRun) {
  auto ctx = c.BuildCommandContext(true);
  const std::int64_t counter = c.GetNextCounter();
  core::TStream& out = ctx->GetOutputStream();
  RunReport(counter, requestId, jobRun, job, out);
  WriteReportParamLines(job, out);
  // Mode is sent in two parts: RunReport has already written Mode != 0, and this closes the
  // message with Mode == 2. Mode 0 gives false and false, 1 gives true and false, 2 gives true and
  // true.
  WriteBoolean(job.Mode == 2, out);
  c.SendAndWaitForResponse(
      ctx->GetReadyForSendStream(), counter, sessionId, requestId, kRunReportCaption, "", core::Variant::Null(),
      [&handler](std::unique_ptr<core::TStream> reply) { return handler.OnReply(std::move(reply)); });
}

// Cuts output back to where the result began, after a fault.
void CutBack(core::TStream& output, std::int64_t start) {
  // Runs inside a catch block that rethrows afterwards, so nothing may escape from here: a second
  // exception would replace the one the caller has to see.
  try {
    output.SetSize(start);
    output.SetPosition(start);
  } catch (...) {  // a stream that cannot be cut keeps what came; the fault is what counts
  }
}

}  // namespace

// AuditText is pasted in as it stands, without quoting or escaping, so it has to be a JSON value
// itself. The text {"a":1} gives {"add_to_audit":1, "audit": {"a":1}}, and an empty text gives an
// empty object in its place.
std::string ReportAuditOptions(const mwhost::TReportJob& job) {
  if (!job.AddToAudit) return "{}";
  return std::string(R"({"add_to_audit":1, "audit": )") + (job.AuditText.empty() ? "{}" : job.AuditText) + "}";
}

// Only fills out and sends nothing. The fields carry no names, so their order is the message
// format; SendRunReport appends the parameter lines and the last mode flag to the same stream.
void RunReport(std::int64_t counter, const std::string& requestId, bool jobRun, const mwhost::TReportJob& job,
               core::TStream& out) {
  WriteReportHead("RunReport", counter, out);
  WriteString(requestId, out);
  WriteBoolean(jobRun, out);
  WriteString(job.T9, out);
  WriteString(job.T10, out);
  WriteBoolean(job.Mode != 0, out);
  WriteBoolean(job.B12, out);
  WriteInt64(DateTimeToJavaTime(job.Time), out);
  WriteString(job.W1, out);
  WriteString(job.W2, out);
  WriteString(job.W3, out);
  WriteString(job.T4, out);
  WriteInt64(mwhost::MaxRecordsInScrollableSQLDataSet(), out);
  WriteString(ReportAuditOptions(job), out);
}

void GetReportResult(std::int64_t counter, std::int64_t reportId, core::TStream& out) {
  WriteReportHead("GetReportResult", counter, out);
  WriteInt64(reportId, out);
}

// The request id is a fifth field that is present only for report id 0. Report 57 is named by its
// id alone; with 0 the request id follows to say which run is meant.
void CancelReport(const std::string& sessionId, std::int64_t counter, std::int64_t reportId,
                  const std::string& requestId, core::TStream& out) {
  WriteReportHead("CancelReport", counter, out);
  WriteString(sessionId, out);
  WriteInt64(reportId, out);
  if (reportId == 0) WriteString(requestId, out);
}

// Reading stops at the first empty line as well as at the end of the file: of the lines "a", "b",
// "", "c" only "a" and "b" are sent.
void WriteReportParamLines(const mwhost::TReportJob& job, core::TStream& out) {
  auto file = core::CreateFileStream(job.ParamFileName, core::FileMode::OpenRead);
  // Read first: a file that cannot be read sends nothing.
  std::vector<std::string> lines;
  std::string line;
  while (core::ReadLine(*file, line) && !line.empty()) lines.push_back(line);
  WriteInt64(job.LineCount, out);
  for (const std::string& l : lines) WriteString(l, out);
}

std::int64_t wsRunReport(TWebSocketContainer& c, const std::string& sessionId, std::string requestId,
                         const mwhost::TReportJob& job) {
  if (requestId.empty()) requestId = GetJavaRequestId();
  // Without an output the handler makes no inflater, so the size cap of 0 is not used and Result()
  // must not be called on this handler.
  websocket::TRunReportResponseHandler handler(nullptr, 0);
  SendRunReport(c, sessionId, requestId, job, handler, true);
  return handler.ReportId();
}

void wsExpressRunReport(TWebSocketContainer& c, const std::string& sessionId, std::string requestId,
                        const mwhost::TReportJob& job, core::TStream& output, std::int64_t& value) {
  if (requestId.empty()) requestId = GetJavaRequestId();
  // The chunks are inflated into output as they come; on any fault it is cut back.
  const std::int64_t start = output.Position();
  // The output may already hold data. If it stands at 100 and the chunks bring it to 5000 before a
  // fault, CutBack returns it to size and position 100.
  websocket::TRunReportResponseHandler handler(&output, c.MaxReportResultSize());
  try {
    SendRunReport(c, sessionId, requestId, job, handler, false);
    // Set before the outcome is checked, so value may have changed even when the call ends in an
    // exception.
    value = handler.ExpressValue();
    // The server's own failure is raised before Check. A failed run may have brought no whole
    // gzip, and Check would then hide the server's text behind a data error.
    if (handler.State() == 2) {
      const core::EWException failure(handler.ErrorText().empty() ? std::string(kReportServerErrorText)
                                                                  : handler.ErrorText());
      TryTranslateJavaException(failure, "", "", "RunReport", "")->Raise();
    }
    // The end of the exchange does not prove the result good: corrupt data or an exceeded cap was
    // only kept while the chunks ran out, and surfaces here.
    handler.Result().Check();
  } catch (...) {
    CutBack(output, start);
    throw;
  }
}

void wsDownloadReportResult(TWebSocketContainer& c, const std::string& sessionId, std::string requestId,
                            std::int64_t reportId, const std::string& targetFolder, std::string& fileName,
                            mwhost::TReportOpenMode& openMode, bool& flag) {
  if (requestId.empty()) requestId = GetJavaRequestId();
  // Inflated as it comes beside its final name, then put in place whole.
  const std::string part = core::CreateExclusiveFileIn(targetFolder, ".rpt", ".part");
  // Entered only once the part file exists, so that a fault from here on removes it.
  try {
    auto out = std::make_unique<core::TFileStream>(part, core::FileMode::OpenWrite);
    websocket::TDownloadReportResultHandler handler(targetFolder, *out, c.MaxReportResultSize());
    auto ctx = c.BuildCommandContext(false);
    const std::int64_t counter = c.GetNextCounter();
    GetReportResult(counter, reportId, ctx->GetOutputStream());
    c.SendAndWaitForResponse(
        ctx->GetReadyForSendStream(), counter, sessionId, requestId, kReportResultCaption, "", core::Variant::Null(),
        [&handler](std::unique_ptr<core::TStream> reply) { return handler.OnReply(std::move(reply)); });
    // Handed over before the success test, so the caller gets the mode and the flag even when the
    // report has no result.
    openMode = handler.OpenMode();
    flag = handler.Flag();
    // Tested before Check, so that a run without a result is reported as such and not as a missing
    // gzip.
    if (!handler.Success()) {
      fileName.clear();
      throw EReportResultError(
          core::Format("Отчет %d не выполнен на сервере приложений: результата нет", {core::Variant(reportId)}));
    }
    handler.Result().Check();
    // Closes the part file before it is renamed. The handler still refers to this stream, so its
    // Result() must not be used after this line.
    out.reset();
    const std::string target = core::AddBackSlash(targetFolder) + handler.FileName();
    // On POSIX, rename replaces an existing target in one step. That covers the ".rpt" file the
    // handler makes when the header's name is empty.
    if (std::rename(part.c_str(), target.c_str()) != 0)
      throw EReportResultError("Не удается записать результат отчета в файл \"" + target + "\"");
    // Only after the rename: until then a fault should still let the handler delete the file it
    // made, while afterwards that same name holds the result.
    handler.Keep();
    fileName = target;
  } catch (...) {
    std::remove(part.c_str());
    throw;
  }
}

// Takes the report id and the request id, in that order. The message is sent without waiting for a
// reply, so a return does not mean that the run has stopped.
void wsCancelReport(TWebSocketContainer& c, const std::string& sessionId, const core::VariantArray& args) {
  core::Contract(args.size() == 2, "Неверное число аргументов");
  auto ctx = c.BuildCommandContext(false);
  CancelReport(sessionId, c.GetNextCounter(), args[0].AsInt64(), args[1].AsString(), ctx->GetOutputStream());
  c.SendStream(ctx->GetReadyForSendStream());
}

}  // namespace apsbridge
