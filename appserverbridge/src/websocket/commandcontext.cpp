// The message envelope: prefix, the command context, frames, and the opening of a
// received body.
#include <cstring>

#include "appserverbridge/wsmsgpack.h"
#include "websocket/gzipstreams.h"

namespace apsbridge {

void WriteCommandPrefix(core::TStream& stream) { stream.WriteBuffer(kPlainPrefix, 3); }

TWebSocketCommandContext::TWebSocketCommandContext(bool compressed) {
  if (compressed) {
    // The prefix goes into memory_ uncompressed, ahead of the gzip data, because OpenMessageBody
    // must read it before it knows whether to inflate.
    memory_.WriteBuffer(kCompressedPrefix, 3);
    gzip_ = std::make_unique<websocket::TGZCompressionStream>(memory_);
  } else {
    WriteCommandPrefix(memory_);
  }
}

TWebSocketCommandContext::~TWebSocketCommandContext() = default;

core::TStream& TWebSocketCommandContext::GetOutputStream() {
  core::Contract(!ready_, "Command context already closed");
  if (gzip_) return *gzip_;
  return memory_;
}

// Works once: afterwards both this method and GetOutputStream fail their contract.
core::TMemoryStream& TWebSocketCommandContext::GetReadyForSendStream() {
  core::Contract(!ready_, "Command context already closed");
  ready_ = true;
  if (gzip_) {
    // Finishing comes before the rewind, since the compressor may still have output to put into
    // memory_.
    static_cast<websocket::TGZCompressionStream&>(*gzip_).Finish();
    gzip_.reset();
    finished_compressed_ = true;
  }
  memory_.SetPosition(0);
  return memory_;
}

std::vector<TFramePlan> PlanFrames(std::size_t messageSize, std::size_t bufferSize) {
  core::Contract(bufferSize > 0, "Buffer size must be positive");
  std::vector<TFramePlan> frames;
  std::size_t offset = 0;
  // The body runs at least once, so an empty message still yields one frame, both first and last.
  // A size of 10 with a buffer of 4 gives frames of 4, 4 and 2 bytes at offsets 0, 4 and 8.
  do {
    const std::size_t size = std::min(bufferSize, messageSize - offset);
    frames.push_back({offset, size, offset == 0, offset + size == messageSize});
    offset += size;
  } while (offset < messageSize);
  return frames;
}

// Returns null for fewer than three bytes or an unknown prefix, so callers must test the result.
std::unique_ptr<core::TStream> OpenMessageBody(core::Bytes message, std::int64_t maxInflatedSize) {
  if (message.size() < 3) return nullptr;
  if (std::memcmp(message.data(), kPlainPrefix, 3) == 0) {
    auto body = std::make_unique<core::TMemoryStream>(std::move(message));
    body->SetPosition(3);
    return body;
  }
  if (std::memcmp(message.data(), kCompressedPrefix, 3) == 0)
    return std::make_unique<core::TMemoryStream>(
        websocket::InflateGzip(message.data() + 3, message.size() - 3, maxInflatedSize));
  return nullptr;
}

}  // namespace apsbridge
