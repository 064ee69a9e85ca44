/*
 * Handles report replies that come as a header followed by compressed chunks, with an empty chunk
 * as the end mark. OnReply returns true when the exchange is over, hence the negated Append. A
 * decompression fault is held while the remaining chunks are drained, and surfaces in Check, which
 * has to follow the last chunk.
 */
#include "websocket/wsreporthandlers.h"

#include <unistd.h>

#include "appserverbridge/wsmsgpack.h"
#include "appserverbridge/wsreports.h"
#include "core/files.h"
#include "core/strutils.h"

namespace apsbridge::websocket {

void TReportChunkInflater::Expect(std::int64_t size) {
  auto* memory = dynamic_cast<core::TMemoryStream*>(&output_);
  // Reserving helps only when output is appended at the end; a size outside 1..maxSize_ is
  // ignored.
  if (!memory || size <= 0 || size > maxSize_ || memory->Position() != memory->Size()) return;
  try {
    memory->Data().reserve(memory->Data().size() + static_cast<std::size_t>(size));
  } catch (const std::exception&) {  // only a hint: the stream still grows as it is written
  }
}

bool TReportChunkInflater::Append(const std::string& chunk) {
  if (chunk.empty()) return false;
  // Later chunks are dropped after a fault, but true still asks for more until the empty one
  // arrives.
  if (fault_) return true;
  try {
    inflater_.Feed(chunk.data(), chunk.size());
  } catch (...) {
    fault_ = std::current_exception();
  }
  return true;
}

void TReportChunkInflater::Check() {
  if (fault_) std::rethrow_exception(fault_);
  inflater_.End();
}

bool TRunReportResponseHandler::OnReply(std::unique_ptr<core::TStream> reply) {
  // Without a result_ the first reply holds just the report id and ends the wait.
  if (!result_ && !haveReportId_) {
    reportId_ = ReadInt64FromStrm(*reply);
    haveReportId_ = true;
    return true;
  }
  if (state_ == 1) return !result_->Append(ReadBinaryFromStrm(*reply));
  const bool success = ReadBooleanFromStrm(*reply);
  if (!success) errorText_ = ReadStringFromStrm(*reply);
  expressValue_ = ReadInt64FromStrm(*reply);
  state_ = success ? 1 : 2;
  if (success) result_->Expect(expressValue_);
  // A failure ends the exchange here, with no chunks awaited.
  return !success;
}

TDownloadReportResultHandler::~TDownloadReportResultHandler() {
  // Removes the file made for a nameless result unless madeFile_ was emptied before.
  if (!madeFile_.empty()) ::unlink(madeFile_.c_str());
}

bool TDownloadReportResultHandler::OnReply(std::unique_ptr<core::TStream> reply) {
  if (haveHeader_) return !result_.Append(ReadBinaryFromStrm(*reply));
  success_ = ReadBooleanFromStrm(*reply);
  const std::string name = ReadStringFromStrm(*reply);
  flag_ = ReadBooleanFromStrm(*reply);
  bool second = false;
  const bool haveSecond = TryReadBooleanFromStrm(*reply, second);
  openMode_ = !success_                ? mwhost::TReportOpenMode::None
              : (haveSecond && second) ? mwhost::TReportOpenMode::OpenFlagged
                                       : mwhost::TReportOpenMode::Open;
  haveHeader_ = true;
  if (!success_) return false;  // the empty chunk still ends the exchange
  if (name.empty()) {
    madeFile_ = core::CreateExclusiveFileIn(targetFolder_, "rpt", ".rpt");
    fileName_ = madeFile_.substr(madeFile_.rfind('/') + 1);
  } else {
    fileName_ = ReportBaseName(name);
  }
  return false;
}

std::string ReportBaseName(const std::string& serverName) {
  const std::string name = core::Trim(serverName);
  bool plain = !name.empty() && name != "." && name != "..";
  // Bytes are compared unsigned, so UTF-8 letters pass; " r.xls " becomes "r.xls", while "a/r.xls"
  // raises.
  for (const unsigned char ch : name)
    if (ch == '/' || ch == '\\' || ch < 0x20 || ch == 0x7f) plain = false;
  if (!plain) throw EReportResultError("Недопустимое имя файла результата отчета: \"" + serverName + "\"");
  return name;
}

}  // namespace apsbridge::websocket
