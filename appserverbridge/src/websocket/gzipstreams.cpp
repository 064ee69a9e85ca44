#include "websocket/gzipstreams.h"

#include "appserverbridge/wsmsgpack.h"
#include <vector>

#include "core/format.h"

namespace apsbridge::websocket {

namespace {
constexpr int kGzipWindowBits = 31;
constexpr std::size_t kChunk = 16384;
}  // namespace

TGZCompressionStream::TGZCompressionStream(core::TStream& target) : target_(target) {
  core::Contract(deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK,
                 "deflateInit2");
}

TGZCompressionStream::~TGZCompressionStream() {
  try {
    Finish();
  } catch (...) {
  }
  deflateEnd(&z_);
}

std::size_t TGZCompressionStream::Read(void*, std::size_t) {
  throw core::EReadError("Поток сжатия доступен только для записи");
}

void TGZCompressionStream::Pump(int flush) {
  unsigned char out[kChunk];
  for (;;) {
    z_.next_out = out;
    z_.avail_out = sizeof out;
    const int rc = deflate(&z_, flush);
    core::Contract(rc != Z_STREAM_ERROR, "deflate");
    target_.WriteBuffer(out, sizeof out - z_.avail_out);
    if (flush == Z_FINISH ? rc == Z_STREAM_END : z_.avail_out != 0) return;
  }
}

std::size_t TGZCompressionStream::Write(const void* buffer, std::size_t count) {
  core::Contract(!finished_, "gzip stream already finished");
  z_.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
  z_.avail_in = static_cast<uInt>(count);
  Pump(Z_NO_FLUSH);
  written_ += static_cast<std::int64_t>(count);
  return count;
}

std::int64_t TGZCompressionStream::Seek(std::int64_t offset, core::SeekOrigin origin) {
  core::Contract(offset == 0 && origin != core::SeekOrigin::Begin, "gzip stream cannot seek");
  return written_;
}

void TGZCompressionStream::Finish() {
  if (finished_) return;
  finished_ = true;
  z_.next_in = nullptr;
  z_.avail_in = 0;
  Pump(Z_FINISH);
}

core::Bytes InflateGzip(const std::uint8_t* data, std::size_t size, std::int64_t maxSize) {
  z_stream z{};
  core::Contract(inflateInit2(&z, kGzipWindowBits) == Z_OK, "inflateInit2");
  core::Bytes out;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  int rc = Z_OK;
  unsigned char chunk[kChunk];
  while (rc != Z_STREAM_END) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = sizeof chunk - z.avail_out;
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      throw EWebSocketDataError("Повреждены сжатые данные сообщения");
    }
    if (static_cast<std::int64_t>(out.size() + produced) > maxSize) {
      inflateEnd(&z);
      throw EWebSocketDataError(
          core::Format("Размер распакованного сообщения превышает %d байт", {core::Variant(maxSize)}));
    }
    out.insert(out.end(), chunk, chunk + produced);
    if (rc == Z_OK && produced == 0 && z.avail_in == 0) {  // input ended before the gzip trailer
      inflateEnd(&z);
      throw EWebSocketDataError("Повреждены сжатые данные сообщения");
    }
  }
  inflateEnd(&z);
  return out;
}

namespace {
const char* const kCorruptReport = "Повреждены сжатые данные результата отчета";
}  // namespace

TGzipInflater::TGzipInflater(core::TStream& target, std::int64_t maxSize)
    : target_(target), maxSize_(maxSize), out_(kReportInflateStep) {
  core::Contract(inflateInit2(&z_, kGzipWindowBits) == Z_OK, "inflateInit2");
}

TGzipInflater::~TGzipInflater() { inflateEnd(&z_); }

void TGzipInflater::Feed(const void* data, std::size_t size) {
  if (size == 0) return;
  if (ended_) throw EWebSocketDataError(kCorruptReport);  // more data after the gzip's end
  z_.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  z_.avail_in = static_cast<uInt>(size);
  while (z_.avail_in > 0 && !ended_) {
    z_.next_out = out_.data();
    z_.avail_out = static_cast<uInt>(out_.size());
    const int rc = inflate(&z_, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw EWebSocketDataError(kCorruptReport);
    const std::size_t produced = out_.size() - z_.avail_out;
    Deliver(produced);
    ended_ = rc == Z_STREAM_END;
  }
  if (z_.avail_in != 0) throw EWebSocketDataError(kCorruptReport);
}

void TGzipInflater::Deliver(std::size_t produced) {
  if (total_ + static_cast<std::int64_t>(produced) > maxSize_)
    throw EWebSocketDataError(
        core::Format("Размер распакованного результата отчета превышает %d байт", {core::Variant(maxSize_)}));
  target_.WriteBuffer(out_.data(), produced);
  total_ += static_cast<std::int64_t>(produced);
}

std::int64_t TGzipInflater::End() {
  // The input may have ended with output still held back by a full step.
  while (!ended_) {
    z_.next_out = out_.data();
    z_.avail_out = static_cast<uInt>(out_.size());
    const int rc = inflate(&z_, Z_NO_FLUSH);
    const std::size_t produced = out_.size() - z_.avail_out;
    if ((rc != Z_OK && rc != Z_STREAM_END) || (rc == Z_OK && produced == 0)) throw EWebSocketDataError(kCorruptReport);
    Deliver(produced);
    ended_ = rc == Z_STREAM_END;
  }
  return total_;
}

std::int64_t InflateGzipStream(core::TStream& source, core::TStream& target, std::int64_t maxSize) {
  TGzipInflater inflater(target, maxSize);
  std::vector<unsigned char> in(kReportInflateStep);
  for (std::size_t n; (n = source.Read(in.data(), in.size())) > 0;) inflater.Feed(in.data(), n);
  return inflater.End();
}

}  // namespace apsbridge::websocket
