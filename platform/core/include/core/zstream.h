// Gzip and raw deflate streams over zlib: one deflater, one inflater with a size cap, and the
// one-call forms of both.
//
//   std::string gz = core::GzipCompress(text);
//   std::string back = core::GzipDecompress(gz, 64 << 20);   // EInflateError: corrupt, truncated, over the cap
//   core::TInflater in(core::TZlibFormat::Gzip, cap); in.Feed(data, size, sink); in.Finish(sink);
//
// An inflater hands out only what it inflated before a fault, and nothing past the cap: the
// caller learns of every fault by EInflateError, whose Fault() says which one (callers raise
// their own error types with their own texts from it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/exceptions.h"

namespace core {

enum class TZlibFormat { Gzip, RawDeflate };
enum class TFlush { None, Sync, Finish };
enum class TInflateFault { Corrupt, Truncated, TooBig };

constexpr int kDefaultDeflateLevel = -1;  // zlib's Z_DEFAULT_COMPRESSION
constexpr std::size_t kZlibStep = 16384;

class EInflateError : public EError {
 public:
  EInflateError(TInflateFault fault, const std::string& message) : EError(message), fault_(fault) {}
  const char* ClassName() const override { return "EInflateError"; }
  TInflateFault Fault() const { return fault_; }

 private:
  TInflateFault fault_;
};

// Receives each piece of output; the data is valid only during the call.
using TBytesSink = std::function<void(const std::uint8_t* data, std::size_t size)>;

class TDeflater {
 public:
  explicit TDeflater(TZlibFormat format, int level = kDefaultDeflateLevel);
  ~TDeflater();
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;

  // Compresses data and hands the output to sink in pieces of at most kZlibStep bytes;
  // Sync ends the output on a byte boundary, Finish ends the stream.
  void Write(const void* data, std::size_t size, TFlush flush, const TBytesSink& sink);
  // The whole input at once, appended to out (sized by zlib's bound, no copying by pieces).
  void Compress(std::string_view input, TFlush flush, std::string& out);
  // Begins a new stream of the same kind, primed with the dictionary (raw deflate only);
  // the tables stay allocated, so a deflater serves many streams cheaply.
  void Reset(std::string_view dictionary = {});

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

class TInflater {
 public:
  // cap: the most bytes the stream may inflate to; step: the size of the pieces handed out.
  TInflater(TZlibFormat format, std::uint64_t cap, std::size_t step = kZlibStep);
  ~TInflater();
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  // Inflates data; data after the stream's end is Corrupt.
  void Feed(const void* data, std::size_t size, const TBytesSink& sink);
  // The input is over: hands out what zlib still holds; Truncated before the stream's end.
  void Finish(const TBytesSink& sink);
  bool Ended() const;
  std::uint64_t Total() const;

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

std::string GzipCompress(std::string_view plain, int level = kDefaultDeflateLevel);
std::string GzipDecompress(std::string_view gz, std::uint64_t cap);

}  // namespace core
