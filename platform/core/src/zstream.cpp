/*
 * Compresses and decompresses gzip or raw deflate data through zlib, handing output to a sink one
 * step buffer at a time or appending it to a string. A deflater keeps its history between calls
 * until Reset. An inflater keeps a running total that is held against a cap before output is
 * delivered, and its Finish must follow the last Feed, since that is where a cut-off stream is
 * noticed. The two Gzip functions run one whole string through these classes.
 */
#include "core/zstream.h"

#include <zlib.h>

#include <vector>

#include "core/format.h"
#include "core/variant.h"

namespace core {

namespace {

// A 15-bit window is the base of both values: adding 16 tells zlib to use a gzip header and
// trailer, and a negative value means raw deflate with neither.
constexpr int kGzipWindowBits = 31;
constexpr int kRawWindowBits = -15;

int WindowBits(TZlibFormat format) { return format == TZlibFormat::Gzip ? kGzipWindowBits : kRawWindowBits; }

int ZlibFlush(TFlush flush) {
  switch (flush) {
    case TFlush::None: return Z_NO_FLUSH;
    case TFlush::Sync: return Z_SYNC_FLUSH;
    case TFlush::Finish: break;
  }
  return Z_FINISH;
}

// The cast serves zlib's next_in, which is not const by default; zlib only reads the input.
Bytef* In(const void* data) { return static_cast<Bytef*>(const_cast<void*>(data)); }

}  // namespace

// ---- deflate ----

struct TDeflater::TState {
  z_stream z{};
  std::vector<std::uint8_t> step = std::vector<std::uint8_t>(kZlibStep);
};

TDeflater::TDeflater(TZlibFormat format, int level) : state_(std::make_unique<TState>()) {
  Contract(deflateInit2(&state_->z, level, Z_DEFLATED, WindowBits(format), 8, Z_DEFAULT_STRATEGY) == Z_OK,
           "deflateInit2");
}

TDeflater::~TDeflater() { deflateEnd(&state_->z); }

// Output can exceed one step, so deflate is called until it has nothing more to give. The sink
// gets a pointer into the step buffer, which the next round overwrites, so it must use or copy the
// bytes at once.
void TDeflater::Write(const void* data, std::size_t size, TFlush flush, const TBytesSink& sink) {
  z_stream& z = state_->z;
  z.next_in = In(data);
  z.avail_in = static_cast<uInt>(size);
  const int zflush = ZlibFlush(flush);
  for (;;) {
    z.next_out = state_->step.data();
    z.avail_out = static_cast<uInt>(state_->step.size());
    const int rc = deflate(&z, zflush);
    Contract(rc != Z_STREAM_ERROR, "deflate");
    const std::size_t produced = state_->step.size() - z.avail_out;
    if (produced > 0) sink(state_->step.data(), produced);
    // Finishing is done only at Z_STREAM_END. For the other flushes, space left in the step shows
    // that no output is pending; an exactly full step may hide more, so the loop goes round again.
    if (flush == TFlush::Finish ? rc == Z_STREAM_END : z.avail_out != 0) return;
  }
}

// Appends to out and keeps what it already held. The buffer is enlarged first because everything
// must fit in a single deflate call.
void TDeflater::Compress(std::string_view input, TFlush flush, std::string& out) {
  z_stream& z = state_->z;
  const std::size_t start = out.size();
  // A sync flush adds an empty stored block beyond zlib's bound.
  out.resize(start + deflateBound(&z, static_cast<uLong>(input.size())) + 16);
  z.next_in = In(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data() + start);
  z.avail_out = static_cast<uInt>(out.size() - start);
  const int rc = deflate(&z, ZlibFlush(flush));
  // Spare room after the call proves that the flush was complete, not cut short by a full buffer.
  Contract(z.avail_in == 0 && z.avail_out > 0 && (flush == TFlush::Finish ? rc == Z_STREAM_END : rc == Z_OK),
           "deflate");
  out.resize(out.size() - z.avail_out);
}

// Resetting keeps the level and format but forgets the history, so the dictionary has to be set
// again after it and before any data. Whoever inflates the result needs the same dictionary.
void TDeflater::Reset(std::string_view dictionary) {
  z_stream& z = state_->z;
  Contract(deflateReset(&z) == Z_OK, "deflateReset");
  if (!dictionary.empty())
    Contract(deflateSetDictionary(&z, In(dictionary.data()), static_cast<uInt>(dictionary.size())) == Z_OK,
             "deflateSetDictionary");
}

std::string GzipCompress(std::string_view plain, int level) {
  TDeflater deflater(TZlibFormat::Gzip, level);
  std::string out;
  deflater.Compress(plain, TFlush::Finish, out);
  return out;
}

// ---- inflate ----

struct TInflater::TState {
  z_stream z{};
  std::uint64_t cap = 0;
  std::uint64_t total = 0;
  bool ended = false;
  std::vector<std::uint8_t> step;

  void Deliver(std::size_t produced, const TBytesSink& sink) {
    // Since total never passes cap, the subtraction cannot wrap, whereas total + produced could.
    // With cap 100 and total 90, 10 more bytes pass and 11 throw before the sink sees any of that
    // step.
    if (produced > cap - total)
      throw EInflateError(TInflateFault::TooBig,
                          Format("Распакованные данные превышают %d байт", {Variant(static_cast<std::int64_t>(cap))}));
    total += produced;
    if (produced > 0) sink(step.data(), produced);
  }
};

TInflater::TInflater(TZlibFormat format, std::uint64_t cap, std::size_t step) : state_(std::make_unique<TState>()) {
  state_->cap = cap;
  state_->step.resize(step);
  Contract(inflateInit2(&state_->z, WindowBits(format)) == Z_OK, "inflateInit2");
}

TInflater::~TInflater() { inflateEnd(&state_->z); }

void TInflater::Feed(const void* data, std::size_t size, const TBytesSink& sink) {
  // An empty chunk is accepted even after the stream has ended, because this return precedes the
  // ended check.
  if (size == 0) return;
  TState& s = *state_;
  const char* const kCorrupt = "Сжатые данные повреждены";
  if (s.ended) throw EInflateError(TInflateFault::Corrupt, kCorrupt);  // more data after the stream's end
  s.z.next_in = In(data);
  s.z.avail_in = static_cast<uInt>(size);
  while (s.z.avail_in > 0 && !s.ended) {
    s.z.next_out = s.step.data();
    s.z.avail_out = static_cast<uInt>(s.step.size());
    const int rc = inflate(&s.z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) throw EInflateError(TInflateFault::Corrupt, kCorrupt);
    s.Deliver(s.step.size() - s.z.avail_out, sink);
    s.ended = rc == Z_STREAM_END;
  }
  // Input is left here only if the stream ended inside this chunk, so trailing bytes, a second
  // gzip member included, count as corrupt. Output before them has already reached the sink.
  if (s.z.avail_in != 0) throw EInflateError(TInflateFault::Corrupt, kCorrupt);
}

void TInflater::Finish(const TBytesSink& sink) {
  TState& s = *state_;
  // The input may have ended with output still held back by a full step.
  while (!s.ended) {
    s.z.next_in = nullptr;
    s.z.avail_in = 0;
    s.z.next_out = s.step.data();
    s.z.avail_out = static_cast<uInt>(s.step.size());
    const int rc = inflate(&s.z, Z_NO_FLUSH);
    const std::size_t produced = s.step.size() - s.z.avail_out;
    // With no input to offer, a call that makes no progress means the stream lacks its end. Empty
    // input to GzipDecompress arrives here too, as Feed returns at once.
    if (rc == Z_BUF_ERROR || (rc == Z_OK && produced == 0))
      throw EInflateError(TInflateFault::Truncated, "Сжатые данные оборваны");
    if (rc != Z_OK && rc != Z_STREAM_END) throw EInflateError(TInflateFault::Corrupt, "Сжатые данные повреждены");
    s.Deliver(produced, sink);
    s.ended = rc == Z_STREAM_END;
  }
}

bool TInflater::Ended() const { return state_->ended; }

std::uint64_t TInflater::Total() const { return state_->total; }

std::string GzipDecompress(std::string_view gz, std::uint64_t cap) {
  TInflater inflater(TZlibFormat::Gzip, cap);
  std::string out;
  const TBytesSink append = [&](const std::uint8_t* data, std::size_t size) {
    out.append(reinterpret_cast<const char*>(data), size);
  };
  inflater.Feed(gz.data(), gz.size(), append);
  inflater.Finish(append);
  return out;
}

}  // namespace core
