// The gzip form of report results (zlib window bits 31): a stream that compresses what is
// written to it into a file as it comes, counting the uncompressed bytes, and the inflation
// of such a file into a stream in 32768-byte steps.
#pragma once

#include <cstdint>
#include <memory>

#include "core/streams.h"

namespace appserver::reports {

// Write-only; Finish completes the gzip member. The target must outlive the stream.
class TGzipWriteStream : public core::TStream {
 public:
  explicit TGzipWriteStream(core::TStream& target);
  ~TGzipWriteStream() override;
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, core::SeekOrigin origin) override;
  void Finish();
  std::int64_t UncompressedSize() const { return written_; }

 private:
  void Pump(int flush);
  struct TState;
  std::unique_ptr<TState> state_;
  core::TStream& target_;
  std::int64_t written_ = 0;
  bool finished_ = false;
};

// Inflates the gzip of source (from its position) into out; raises core::EError on a
// corrupt or truncated member.
void InflateGzip(core::TStream& source, core::TStream& out);

}  // namespace appserver::reports
