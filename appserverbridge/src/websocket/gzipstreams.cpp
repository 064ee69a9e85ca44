/*
 * Moves gzip data both ways between callers and core streams. Writing pushes each piece through
 * one deflater into the target, and a closing flush, run at most once, ends the gzip data. Reading
 * either returns the whole content from one call or goes piece by piece through an inflater that
 * writes into a target, where End must follow the last Feed to detect truncated data. Both ways of
 * reading turn inflate faults into EWebSocketDataError, with separate texts for content over the
 * cap and for corrupt data.
 */
#include "websocket/gzipstreams.h"

#include <algorithm>
#include <vector>

#include "appserverbridge/wsmsgpack.h"

#include "core/format.h"

namespace apsbridge::websocket {

TGZCompressionStream::TGZCompressionStream(core::TStream& target) : target_(target) {}

TGZCompressionStream::~TGZCompressionStream() {
  // An exception must not leave a destructor, so a failure to write the last bytes is lost here. A
  // caller that needs to learn of it calls Finish first.
  try {
    Finish();
  } catch (...) {
  }
}

std::size_t TGZCompressionStream::Read(void*, std::size_t) {
  throw core::EReadError("Поток сжатия доступен только для записи");
}

void TGZCompressionStream::Pump(const void* data, std::size_t size, core::TFlush flush) {
  deflater_.Write(data, size, flush,
                  [this](const std::uint8_t* out, std::size_t n) { target_.WriteBuffer(out, n); });
}

std::size_t TGZCompressionStream::Write(const void* buffer, std::size_t count) {
  core::Contract(!finished_, "gzip stream already finished");
  Pump(buffer, count, core::TFlush::None);
  written_ += static_cast<std::int64_t>(count);
  return count;
}

std::int64_t TGZCompressionStream::Seek(std::int64_t offset, core::SeekOrigin origin) {
  // Allows just the position query: offset 0 from an origin other than Begin. The answer counts
  // the uncompressed bytes accepted, not the bytes that reached the target.
  core::Contract(offset == 0 && origin != core::SeekOrigin::Begin, "gzip stream cannot seek");
  return written_;
}

void TGZCompressionStream::Finish() {
  if (finished_) return;
  // Set before the flush, so that if the target throws, the destructor does not flush a second
  // time.
  finished_ = true;
  Pump(nullptr, 0, core::TFlush::Finish);
}

core::Bytes InflateGzip(const std::uint8_t* data, std::size_t size, std::int64_t maxSize) {
  // A negative cap becomes 0. Cast directly, -1 would turn into 2^64-1, which is no cap in
  // practice.
  core::TInflater inflater(core::TZlibFormat::Gzip, static_cast<std::uint64_t>(std::max<std::int64_t>(maxSize, 0)));
  core::Bytes out;
  const core::TBytesSink append = [&](const std::uint8_t* piece, std::size_t n) { out.insert(out.end(), piece, piece + n); };
  try {
    inflater.Feed(data, size, append);
    inflater.Finish(append);
  } catch (const core::EInflateError& e) {
    if (e.Fault() == core::TInflateFault::TooBig)
      throw EWebSocketDataError(
          core::Format("Размер распакованного сообщения превышает %d байт", {core::Variant(maxSize)}));
    throw EWebSocketDataError("Повреждены сжатые данные сообщения");
  }
  return out;
}

namespace {
const char* const kCorruptReport = "Повреждены сжатые данные результата отчета";
}  // namespace

TGzipInflater::TGzipInflater(core::TStream& target, std::int64_t maxSize)
    : target_(target),
      maxSize_(maxSize),
      inflater_(core::TZlibFormat::Gzip, static_cast<std::uint64_t>(std::max<std::int64_t>(maxSize, 0)),
                kReportInflateStep) {}

namespace {

// The report's own texts for the helper's faults.
template <typename TCall>
void AsReportFault(std::int64_t maxSize, TCall call) {
  try {
    call();
  } catch (const core::EInflateError& e) {
    if (e.Fault() == core::TInflateFault::TooBig)
      throw EWebSocketDataError(
          core::Format("Размер распакованного результата отчета превышает %d байт", {core::Variant(maxSize)}));
    throw EWebSocketDataError(kCorruptReport);
  }
}

}  // namespace

void TGzipInflater::Feed(const void* data, std::size_t size) {
  AsReportFault(maxSize_, [&] {
    inflater_.Feed(data, size, [this](const std::uint8_t* out, std::size_t n) { target_.WriteBuffer(out, n); });
  });
}

std::int64_t TGzipInflater::End() {
  AsReportFault(maxSize_, [&] {
    inflater_.Finish([this](const std::uint8_t* out, std::size_t n) { target_.WriteBuffer(out, n); });
  });
  return static_cast<std::int64_t>(inflater_.Total());
}

std::int64_t InflateGzipStream(core::TStream& source, core::TStream& target, std::int64_t maxSize) {
  TGzipInflater inflater(target, maxSize);
  std::vector<unsigned char> in(kReportInflateStep);
  // Read may fill less than the buffer, so n bytes are fed, not the buffer's size; 0 ends the
  // loop.
  for (std::size_t n; (n = source.Read(in.data(), in.size())) > 0;) inflater.Feed(in.data(), n);
  return inflater.End();
}

}  // namespace apsbridge::websocket
