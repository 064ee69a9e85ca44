#include "reports/reportgzip.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "core/zstream.h"

namespace appserver::reports {

namespace {

constexpr std::size_t kGzipStep = 32768;
constexpr std::size_t kWindow = 32768;           // the dictionary a block is primed with
// Uncompressed bytes of one block: small enough that the blocks still compressing when
// the result ends are done soon after it.
constexpr std::size_t kBlockBytes = 128 * 1024;
constexpr std::size_t kLastPieceBytes = kBlockBytes / 4;
// Level 1 deflates about 65 MB/s on one core, several times slower than the engine reads
// rows and makes them CSV: enough helpers to keep up, leaving the run's own threads a
// core each.
std::size_t MaxHelpers() {
  static const std::size_t helpers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 3, 10) - 2;
  return helpers;
}
// Blocks handed and not yet written to the file before the writer waits: one for each
// helper and one (with their compressed forms, what a run holds in memory).
std::size_t BlocksInFlight() { return MaxHelpers() + 1; }
// Results are large and compressed once, on the way out: the fastest level.
constexpr int kLevel = Z_BEST_SPEED;

// A gzip header without name, time or extra fields (system Unix, as zlib writes it).
constexpr unsigned char kGzipHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
// An empty final block of fixed codes: the raw deflate stream's end.
constexpr unsigned char kFinalBlock[2] = {0x03, 0x00};

struct TBlock {
  std::string Input;
  std::string Dictionary;  // the end of the block before, empty for the first
  std::string Output;
  uLong Crc = 0;
  bool Claimed = false;
  bool Done = false;
  std::exception_ptr Failure;
};

// A raw deflate stream kept by one thread for all the blocks it compresses: reset between
// blocks instead of made anew, so its window and hash tables are allocated once.
class TBlockDeflater {
 public:
  // One block as raw deflate ending on a byte boundary (sync flush), and its CRC-32.
  void Compress(TBlock& block) {
    deflater_.Reset(block.Dictionary);
    block.Output.clear();
    deflater_.Compress(block.Input, core::TFlush::Sync, block.Output);
    block.Crc = crc32(0, reinterpret_cast<const Bytef*>(block.Input.data()), static_cast<uInt>(block.Input.size()));
  }

 private:
  core::TDeflater deflater_{core::TZlibFormat::RawDeflate, kLevel};
};

}  // namespace

struct TGzipWriteStream::TState {
  explicit TState(core::TStream& target) : Target(target) {}
  ~TState() {
    {
      std::lock_guard lock(Mutex);
      Stopping = true;
    }
    WorkReady.notify_all();
    for (std::thread& t : Helpers) t.join();
  }

  core::TStream& Target;
  std::string Current;  // the block being filled
  std::string Tail;     // the end of the block handed last: the next one's dictionary
  uLong Crc = crc32(0, nullptr, 0);
  std::uint32_t Size = 0;  // modulo 2^32, as the trailer holds it

  std::mutex Mutex;
  // Apart, so that a block handed wakes one idle helper and a block done wakes only the
  // writer: with one for both, every change woke every thread to find the lock taken.
  std::condition_variable WorkReady;  // helpers wait here for a block to claim
  std::condition_variable BlockDone;  // the writer waits here for the oldest block
  std::deque<std::shared_ptr<TBlock>> Pending;  // in result order
  std::vector<std::thread> Helpers;
  bool Stopping = false;

  void HelperLoop() {
    std::optional<TBlockDeflater> deflater;
    std::unique_lock lock(Mutex);
    for (;;) {
      std::shared_ptr<TBlock> block;
      WorkReady.wait(lock, [&] {
        if (Stopping) return true;
        for (const auto& b : Pending)
          if (!b->Claimed) return true;
        return false;
      });
      if (Stopping) return;
      for (const auto& b : Pending)
        if (!b->Claimed) {
          block = b;
          break;
        }
      block->Claimed = true;
      lock.unlock();
      try {
        if (!deflater) deflater.emplace();
        deflater->Compress(*block);
      } catch (...) {
        block->Failure = std::current_exception();
      }
      lock.lock();
      block->Done = true;
      BlockDone.notify_one();
    }
  }

  // Hands the next block of the result to the helpers, started as the result grows.
  void Hand(std::string input) {
    auto block = std::make_shared<TBlock>();
    block->Input = std::move(input);
    block->Dictionary = std::move(Tail);
    const std::size_t tail = std::min(block->Input.size(), kWindow);
    Tail.assign(block->Input, block->Input.size() - tail, tail);
    {
      std::lock_guard lock(Mutex);
      Pending.push_back(block);
      if (Helpers.size() < MaxHelpers() && Helpers.size() < Pending.size())
        Helpers.emplace_back([this] { HelperLoop(); });
    }
    WorkReady.notify_one();
    Drain(BlocksInFlight());
  }

  // Writes the compressed blocks in order until at most `keep` wait.
  void Drain(std::size_t keep) {
    std::unique_lock lock(Mutex);
    while (!Pending.empty()) {
      std::shared_ptr<TBlock> front = Pending.front();
      if (!front->Done) {
        if (Pending.size() <= keep) return;
        BlockDone.wait(lock, [&] { return front->Done; });
      }
      Pending.pop_front();
      lock.unlock();
      if (front->Failure) std::rethrow_exception(front->Failure);
      Target.WriteBuffer(front->Output.data(), front->Output.size());
      Crc = crc32_combine(Crc, front->Crc, static_cast<z_off_t>(front->Input.size()));
      lock.lock();
    }
  }
};

TGzipWriteStream::TGzipWriteStream(core::TStream& target) : state_(std::make_unique<TState>(target)) {
  state_->Current.reserve(kBlockBytes);
  target.WriteBuffer(kGzipHeader, sizeof kGzipHeader);
}

TGzipWriteStream::~TGzipWriteStream() = default;

std::size_t TGzipWriteStream::Read(void*, std::size_t) {
  throw core::EStreamError("Поток сжатия результата отчета только для записи");
}

std::int64_t TGzipWriteStream::Seek(std::int64_t offset, core::SeekOrigin origin) {
  if (offset == 0 && origin != core::SeekOrigin::Begin) return written_;
  throw core::EStreamError("Поток сжатия результата отчета не перемещается");
}

std::size_t TGzipWriteStream::Write(const void* buffer, std::size_t count) {
  core::Contract(!finished_, "Сжатие результата отчета уже завершено");
  const char* p = static_cast<const char*>(buffer);
  std::size_t left = count;
  while (left > 0) {
    const std::size_t part = std::min(left, kBlockBytes - std::min(kBlockBytes, state_->Current.size()));
    state_->Current.append(p, part);
    p += part;
    left -= part;
    if (state_->Current.size() >= kBlockBytes) {
      state_->Hand(std::exchange(state_->Current, {}));
      state_->Current.reserve(kBlockBytes);
    }
  }
  state_->Size += static_cast<std::uint32_t>(count);
  written_ += static_cast<std::int64_t>(count);
  return count;
}

void TGzipWriteStream::Finish() {
  if (finished_) return;
  TState& s = *state_;
  if (s.Helpers.empty() && !s.Current.empty()) {  // one block: no thread for it
    TBlock block;
    block.Input.swap(s.Current);
    TBlockDeflater().Compress(block);
    s.Target.WriteBuffer(block.Output.data(), block.Output.size());
    s.Crc = block.Crc;
  } else {
    // The rest goes in smaller pieces that the helpers compress side by side: the result
    // is complete sooner after its last byte.
    const std::string rest = std::exchange(s.Current, {});
    for (std::size_t at = 0; at < rest.size(); at += kLastPieceBytes) s.Hand(rest.substr(at, kLastPieceBytes));
  }
  s.Drain(0);
  unsigned char trailer[8];
  for (int i = 0; i < 4; ++i) {
    trailer[i] = static_cast<unsigned char>(s.Crc >> (8 * i));
    trailer[4 + i] = static_cast<unsigned char>(s.Size >> (8 * i));
  }
  s.Target.WriteBuffer(kFinalBlock, sizeof kFinalBlock);
  s.Target.WriteBuffer(trailer, sizeof trailer);
  finished_ = true;
}

void InflateGzip(core::TStream& source, core::TStream& out) {
  // The file was written here, so its size bounds nothing the caller has not already kept.
  core::TInflater inflater(core::TZlibFormat::Gzip, UINT64_MAX, kGzipStep);
  const core::TBytesSink write = [&](const std::uint8_t* data, std::size_t n) { out.WriteBuffer(data, n); };
  unsigned char in[kGzipStep];
  try {
    for (std::size_t n; !inflater.Ended() && (n = source.Read(in, sizeof in)) > 0;) inflater.Feed(in, n, write);
    inflater.Finish(write);
  } catch (const core::EInflateError& e) {
    if (e.Fault() == core::TInflateFault::Truncated)
      throw core::EError("Результат отчета поврежден: сжатые данные оборваны");
    throw core::EError("Результат отчета поврежден: неверные сжатые данные");
  }
}

}  // namespace appserver::reports
