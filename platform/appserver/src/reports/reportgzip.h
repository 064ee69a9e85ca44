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
// in memory; a result of one block is compressed on the caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

// Read-only: the gzip member of source (from its position), compressed as it is read, by
// a TGzipWriteStream whose output waits in memory only until it is read; so a reader that
// sends what it reads gets the compression pipelined with its sending, at most a few
// blocks ahead. Read fills the buffer whole except at the end; 0 after the end. The
// source must outlive the stream.
class TGzipReadStream : public core::TStream {
 public:
  explicit TGzipReadStream(core::TStream& source);
  ~TGzipReadStream() override;
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, core::SeekOrigin origin) override;

 private:
  class TPending;
  core::TStream& source_;
  std::unique_ptr<TPending> pending_;  // compressed bytes not yet read
  std::unique_ptr<TGzipWriteStream> gzip_;
  std::string input_;  // one read of the source
  std::int64_t position_ = 0;
  bool finished_ = false;
};

// Inflates the gzip of source (from its position) into out; raises core::EError on a
// corrupt or truncated member.
void InflateGzip(core::TStream& source, core::TStream& out);

}  // namespace appserver::reports
