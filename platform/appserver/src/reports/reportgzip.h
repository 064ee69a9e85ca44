// The gzip form of report results (zlib window bits 31): a stream that compresses what is
// written to it into a file as it comes, counting the uncompressed bytes, and the inflation
// of such a file into a stream in 32768-byte steps.
//
// Compression is the costly step of a run that the client waits for, so the writer cuts
// the result into blocks and deflates them on helper threads while the run goes on, in the
// way of parallel gzip tools: each block is a raw deflate run ended by a sync flush (byte
// aligned, so the blocks join), primed with the last 32 KiB of the block before it; the
// member ends with an empty final block and the trailer of the whole result (CRC-32 joined
// from the blocks', size). The file is one ordinary gzip member. At most a few blocks wait
// in memory; a result of one block is compressed on the caller's thread, and the rest of a
// longer one after its last byte in quarter blocks side by side.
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
  struct TState;
  std::unique_ptr<TState> state_;
  std::int64_t written_ = 0;
  bool finished_ = false;
};

// Inflates the gzip of source (from its position) into out; raises core::EError on a
// corrupt or truncated member.
void InflateGzip(core::TStream& source, core::TStream& out);

}  // namespace appserver::reports
