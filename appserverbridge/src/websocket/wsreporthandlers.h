// The reply filters of the report commands. Each takes the replies of one exchange in
// order and says when it is complete; each frees every reply after reading it. The result
// chunks are inflated into the caller's output as they come, while the server is still
// sending, never held whole.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "core/streams.h"
#include "mwhost/reportjob.h"
#include "websocket/gzipstreams.h"

namespace apsbridge::websocket {

// The chunks of a gzip result inflated into an output as they come, under a size cap. A
// fault (corrupt data, the cap) is kept and the chunks after it are only counted, so that
// the exchange still runs to its empty chunk; Check raises it.
class TReportChunkInflater {
 public:
  TReportChunkInflater(core::TStream& output, std::int64_t maxSize)
      : output_(output), maxSize_(maxSize), inflater_(output, maxSize) {}
  // The size the header announced: a memory output written at its end gets its room at
  // once instead of growing (and copying) step by step.
  void Expect(std::int64_t size);
  // Inflates a non-empty chunk; false for the empty chunk that ends the result.
  bool Append(const std::string& chunk);
  // After the empty chunk: raises the kept fault, or EWebSocketDataError when no whole gzip came.
  void Check();

 private:
  core::TStream& output_;
  std::int64_t maxSize_;
  TGzipInflater inflater_;
  std::exception_ptr fault_;
};

// "RunReport": a job run's report id, or an express run's header and result chunks, which
// go into output (nullptr for a job run).
class TRunReportResponseHandler {
 public:
  TRunReportResponseHandler(core::TStream* output, std::int64_t maxSize) {
    if (output) result_ = std::make_unique<TReportChunkInflater>(*output, maxSize);
  }
  bool OnReply(std::unique_ptr<core::TStream> reply);

  std::int64_t ReportId() const { return reportId_; }
  int State() const { return state_; }  // 0 header expected, 1 receiving chunks, 2 failed
  const std::string& ErrorText() const { return errorText_; }
  std::int64_t ExpressValue() const { return expressValue_; }
  TReportChunkInflater& Result() { return *result_; }

 private:
  std::int64_t reportId_ = 0;
  int state_ = 0;
  std::string errorText_;
  bool haveReportId_ = false;
  std::int64_t expressValue_ = 0;
  std::unique_ptr<TReportChunkInflater> result_;
};

// "GetReportResult": the header (success, file name, flag, optional second flag), then
// the result chunks.
class TDownloadReportResultHandler {
 public:
  // The header's file name is checked at once (EReportResultError); an empty one is
  // replaced by a new ".rpt" file made in targetFolder, which the handler deletes when
  // it is freed unless Keep was called.
  // The chunks go into output.
  TDownloadReportResultHandler(std::string targetFolder, core::TStream& output, std::int64_t maxSize)
      : targetFolder_(std::move(targetFolder)), result_(output, maxSize) {}
  ~TDownloadReportResultHandler();
  bool OnReply(std::unique_ptr<core::TStream> reply);

  const std::string& FileName() const { return fileName_; }
  mwhost::TReportOpenMode OpenMode() const { return openMode_; }
  bool Success() const { return success_; }
  bool Flag() const { return flag_; }
  TReportChunkInflater& Result() { return result_; }
  // The made ".rpt" file now holds the result.
  void Keep() { madeFile_.clear(); }

 private:
  std::string targetFolder_;
  std::string fileName_;
  mwhost::TReportOpenMode openMode_ = mwhost::TReportOpenMode::None;
  bool flag_ = false;
  bool success_ = false;
  bool haveHeader_ = false;
  std::string madeFile_;  // the ".rpt" file made for an empty name
  TReportChunkInflater result_;
};

// The plain file name a server's name stands for in the target folder; EReportResultError
// for a name holding '/', '\', NUL or another control character, "." or "..", or blank.
std::string ReportBaseName(const std::string& serverName);

}  // namespace apsbridge::websocket
