// Reports run by the application server for a middleware connection: each function is
// one asynchronous server function ("JAVA_run-report", "JAVA_express-run-report",
// "JAVA_download-report-result") waited for through the connection
// (StartAndWaitAsyncServiceFunc). The job travels in its variant form
// (mwhost::ReportJobToVariant). Errors of the server reach the caller.
//
//   std::int64_t jobId = 0;
//   mwclient::StartReportAtAppServer(connection, job, jobId);
//   ...
//   mwclient::DownloadRWFResult(connection, jobId, folder, fileName, openMode, flag);
#pragma once

#include <cstdint>
#include <string>

namespace mwhost {
struct TReportJob;
}
namespace appserver {
class TReportOutputStream;
}

namespace mwclient {

class TDravoDBkbmMW_Connection;

// Starts the job on the server; jobId: the server's id of it.
void StartReportAtAppServer(TDravoDBkbmMW_Connection& connection, const mwhost::TReportJob& job, std::int64_t& jobId);
// Runs the job and waits: the server writes the report into stream (of this process,
// handed over as an object handle); resultId: the server's answer.
void RunReportAtAppServerAndWaitResult(TDravoDBkbmMW_Connection& connection, const mwhost::TReportJob& job,
                                       appserver::TReportOutputStream& stream, std::int64_t& resultId);
// Downloads a started job's result: text is the server's argument with it (the folder
// the result goes to); resultText, openMode and flag are the three elements of the answer.
void DownloadRWFResult(TDravoDBkbmMW_Connection& connection, std::int64_t jobId, const std::string& text,
                       std::string& resultText, std::uint8_t& openMode, bool& flag);

}  // namespace mwclient
