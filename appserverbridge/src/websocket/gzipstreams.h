// gzip (zlib window bits 31) for the websocket link's "mpg" messages: a write-only stream
// that compresses into a target stream, and the inflation of a received body under a
// size cap.
#pragma once

#include <cstdint>

#include "core/streams.h"
#include "core/zstream.h"

namespace apsbridge::websocket {

// Compresses everything written into the target; Finish (or the destructor) completes
// the gzip data. The target must outlive the stream.
class TGZCompressionStream : public core::TStream {
 public:
  explicit TGZCompressionStream(core::TStream& target);
  ~TGZCompressionStream() override;
  std::size_t Read(void* buffer, std::size_t count) override;  // raises EReadError
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, core::SeekOrigin origin) override;
  void Finish();

 private:
  void Pump(const void* data, std::size_t size, core::TFlush flush);
  core::TStream& target_;
  core::TDeflater deflater_{core::TZlibFormat::Gzip};
  std::int64_t written_ = 0;
  bool finished_ = false;
};

// The inflated content of a gzip stream; EWebSocketDataError when the data is corrupt or
// truncated, or inflates past maxSize bytes.
core::Bytes InflateGzip(const std::uint8_t* data, std::size_t size, std::int64_t maxSize);

// Inflates one gzip stream given in pieces, as they come, into target in steps of
// kReportInflateStep bytes, never holding the whole. EWebSocketDataError when the data is
// corrupt, goes on past the gzip's end, ends before it (End), or inflates past maxSize
// bytes; target then holds what came before the fault.
constexpr std::size_t kReportInflateStep = 32768;
class TGzipInflater {
 public:
  TGzipInflater(core::TStream& target, std::int64_t maxSize);
  TGzipInflater(const TGzipInflater&) = delete;
  TGzipInflater& operator=(const TGzipInflater&) = delete;
  void Feed(const void* data, std::size_t size);
  // Checks that the gzip ended; the inflated size.
  std::int64_t End();

 private:
  core::TStream& target_;
  std::int64_t maxSize_;
  core::TInflater inflater_;
};

// The gzip stream read from source (from its position to its end) through TGzipInflater;
// returns the inflated size.
std::int64_t InflateGzipStream(core::TStream& source, core::TStream& target, std::int64_t maxSize);

}  // namespace apsbridge::websocket
