// Report runs over the websocket link: the writers of "RunReport", "GetReportResult" and
// "CancelReport", and the operations that run a report as a job (its id answered at
// once, the result downloaded later), run one at once with the result streamed back
// (express), download a job's result into a folder, and cancel a run.
//
// A result travels as a gzip file in chunks (bin values, an empty one ends it); each
// chunk is inflated in 32768-byte steps as it comes, while the server still sends, never
// held whole, up to the container's MaxReportResultSize. An express result goes straight
// into the caller's stream, which is cut back to where it was on any failure. A
// downloaded result is inflated into a temporary file in the target folder and renamed
// over the final name only when complete, so a failed transfer leaves an existing file
// as it was; the temporary file is deleted in every case. The server's file name is taken as a plain name in the
// target folder; a name with a separator, "." or ".." (or blank) is refused.
//
//   TReportOutputStream output;                     // a memory stream by default
//   std::int64_t size = 0;
//   wsExpressRunReport(container, session, "", job, output.Stream(), size);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "appserver/reports.h"
#include "appserverbridge/wscontainer.h"
#include "core/streams.h"
#include "core/variant.h"
#include "core/wbase.h"
#include "mwhost/reportjob.h"

namespace apsbridge {

// A failed report run, a refused result or file name.
class EReportResultError : public core::EWException {
 public:
  using core::EWException::EWException;
  const char* ClassName() const override { return "EReportResultError"; }
};

// A caller's output stream as a framework object, so that it can travel in a middleware
// call as a Variant object handle; the in-process route's server takes the same class.
using TReportOutputStream = appserver::TReportOutputStream;

// The audit options of a run: "{}" when the flag is clear, else
// {"add_to_audit":1, "audit": <audit text>} with "{}" for an empty audit text.
std::string ReportAuditOptions(const mwhost::TReportJob& job);

// Writers (each writes the command name and the counter first). RunReport writes the
// fields up to the audit options; the operations add the parameter lines and the
// mode-2 flag.
void RunReport(std::int64_t counter, const std::string& requestId, bool jobRun, const mwhost::TReportJob& job,
               core::TStream& out);
void GetReportResult(std::int64_t counter, std::int64_t reportId, core::TStream& out);
// The request id goes only when the report id is 0.
void CancelReport(const std::string& sessionId, std::int64_t counter, std::int64_t reportId,
                  const std::string& requestId, core::TStream& out);

// The job's line count, then the parameter file's lines from its start up to the first
// empty one. A file that cannot be opened raises core::EFOpenError.
void WriteReportParamLines(const mwhost::TReportJob& job, core::TStream& out);

// A job run: the report id the server answers. An empty request id gets a new one.
std::int64_t wsRunReport(TWebSocketContainer& c, const std::string& sessionId, std::string requestId,
                         const mwhost::TReportJob& job);
// An express run: value := the header's value (also when the run failed); a failed run
// raises the server's text translated as a Java error of "RunReport"; otherwise the
// result is inflated into output (from its position; on a fault output is cut back).
void wsExpressRunReport(TWebSocketContainer& c, const std::string& sessionId, std::string requestId,
                        const mwhost::TReportJob& job, core::TStream& output, std::int64_t& value);
// Downloads a job's result into targetFolder: fileName := the full name written, openMode
// and flag from the header. A header without a file name gets a new ".rpt" file. A run
// that failed on the server sets openMode None and raises EReportResultError.
void wsDownloadReportResult(TWebSocketContainer& c, const std::string& sessionId, std::string requestId,
                            std::int64_t reportId, const std::string& targetFolder, std::string& fileName,
                            mwhost::TReportOpenMode& openMode, bool& flag);
// args: report id (64-bit), request id text. Sent without waiting.
void wsCancelReport(TWebSocketContainer& c, const std::string& sessionId, const core::VariantArray& args);

}  // namespace apsbridge
