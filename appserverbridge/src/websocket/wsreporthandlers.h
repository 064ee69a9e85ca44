// The reply filters of the report commands. Each takes the replies of one exchange in
// order and says when it is complete; each frees every reply after reading it, and its
// temporary result file (compressed chunks, in the private temporary folder) is deleted
// when the filter is freed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "appserverbridge/reportjob.h"
#include "core/streams.h"

namespace apsbridge::websocket {

// The chunks of a gzip result appended to a temporary file as they come.
class TReportChunkFile {
 public:
  ~TReportChunkFile();
  // Appends a non-empty chunk; false for the empty chunk that ends the result.
  bool Append(const std::string& chunk);
  // The file from its start; nullptr when no chunk came.
  core::TStream* Rewound();

 private:
  std::unique_ptr<core::TFileStream> file_;
};

// "RunReport": a job run's report id, or an express run's header and result chunks.
class TRunReportResponseHandler {
 public:
  explicit TRunReportResponseHandler(bool express) : express_(express) {}
  bool OnReply(std::unique_ptr<core::TStream> reply);

  std::int64_t ReportId() const { return reportId_; }
  int State() const { return state_; }  // 0 header expected, 1 receiving chunks, 2 failed
  const std::string& ErrorText() const { return errorText_; }
  std::int64_t ExpressValue() const { return expressValue_; }
  TReportChunkFile& Result() { return result_; }

 private:
  std::int64_t reportId_ = 0;
  int state_ = 0;
  std::string errorText_;
  bool express_;
  bool haveReportId_ = false;
  std::int64_t expressValue_ = 0;
  TReportChunkFile result_;
};

// "GetReportResult": the header (success, file name, flag, optional second flag), then
// the result chunks.
class TDownloadReportResultHandler {
 public:
  // The header's file name is checked at once (EReportResultError); an empty one is
  // replaced by a new ".rpt" file made in targetFolder, which the handler deletes when
  // it is freed unless Keep was called.
  explicit TDownloadReportResultHandler(std::string targetFolder) : targetFolder_(std::move(targetFolder)) {}
  ~TDownloadReportResultHandler();
  bool OnReply(std::unique_ptr<core::TStream> reply);

  const std::string& FileName() const { return fileName_; }
  TReportOpenMode OpenMode() const { return openMode_; }
  bool Success() const { return success_; }
  bool Flag() const { return flag_; }
  TReportChunkFile& Result() { return result_; }
  // The made ".rpt" file now holds the result.
  void Keep() { madeFile_.clear(); }

 private:
  std::string targetFolder_;
  std::string fileName_;
  TReportOpenMode openMode_ = TReportOpenMode::None;
  bool flag_ = false;
  bool success_ = false;
  bool haveHeader_ = false;
  std::string madeFile_;  // the ".rpt" file made for an empty name
  TReportChunkFile result_;
};

// The plain file name a server's name stands for in the target folder; EReportResultError
// for a name holding '/', '\', NUL or another control character, "." or "..", or blank.
std::string ReportBaseName(const std::string& serverName);

}  // namespace apsbridge::websocket
