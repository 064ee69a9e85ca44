#include "reports/reportgzip.h"

#include <zlib.h>

#include "core/exceptions.h"

namespace appserver::reports {

namespace {

constexpr std::size_t kGzipStep = 32768;
constexpr int kGzipWindowBits = 31;
// Results are large and compressed once, on the way out: the fastest level.

}  // namespace

struct TGzipWriteStream::TState {
  z_stream z{};
  unsigned char out[kGzipStep];
};

TGzipWriteStream::TGzipWriteStream(core::TStream& target) : state_(std::make_unique<TState>()), target_(target) {
  if (deflateInit2(&state_->z, Z_BEST_SPEED, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw core::EError("Не удалось начать сжатие результата отчета");
}

TGzipWriteStream::~TGzipWriteStream() { deflateEnd(&state_->z); }

std::size_t TGzipWriteStream::Read(void*, std::size_t) {
  throw core::EStreamError("Поток сжатия результата отчета только для записи");
}

std::int64_t TGzipWriteStream::Seek(std::int64_t offset, core::SeekOrigin origin) {
  if (offset == 0 && origin != core::SeekOrigin::Begin) return written_;
  throw core::EStreamError("Поток сжатия результата отчета не перемещается");
}

std::size_t TGzipWriteStream::Write(const void* buffer, std::size_t count) {
  core::Contract(!finished_, "Сжатие результата отчета уже завершено");
  const auto* p = static_cast<const unsigned char*>(buffer);
  std::size_t left = count;
  while (left > 0) {
    // avail_in is 32 bits wide.
    const std::size_t part = std::min<std::size_t>(left, 1u << 30);
    state_->z.next_in = const_cast<unsigned char*>(p);
    state_->z.avail_in = static_cast<uInt>(part);
    Pump(Z_NO_FLUSH);
    p += part;
    left -= part;
  }
  written_ += static_cast<std::int64_t>(count);
  return count;
}

void TGzipWriteStream::Pump(int flush) {
  z_stream& z = state_->z;
  int rc = Z_OK;
  do {
    z.next_out = state_->out;
    z.avail_out = sizeof state_->out;
    rc = deflate(&z, flush);
    core::Contract(rc != Z_STREAM_ERROR, "deflate");
    target_.WriteBuffer(state_->out, sizeof state_->out - z.avail_out);
  } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
}

void TGzipWriteStream::Finish() {
  if (finished_) return;
  state_->z.next_in = nullptr;
  state_->z.avail_in = 0;
  Pump(Z_FINISH);
  finished_ = true;
}

void InflateGzip(core::TStream& source, core::TStream& out) {
  z_stream z{};
  if (inflateInit2(&z, kGzipWindowBits) != Z_OK) throw core::EError("Не удалось начать распаковку результата отчета");
  struct TEnd {
    z_stream& z;
    ~TEnd() { inflateEnd(&z); }
  } end{z};
  unsigned char in[kGzipStep], buf[kGzipStep];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const std::size_t n = source.Read(in, sizeof in);
    if (n == 0) throw core::EError("Результат отчета поврежден: сжатые данные оборваны");
    z.next_in = in;
    z.avail_in = static_cast<uInt>(n);
    while (z.avail_in > 0 && rc != Z_STREAM_END) {
      z.next_out = buf;
      z.avail_out = sizeof buf;
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        throw core::EError("Результат отчета поврежден: неверные сжатые данные");
      out.WriteBuffer(buf, sizeof buf - z.avail_out);
    }
  }
}

}  // namespace appserver::reports
