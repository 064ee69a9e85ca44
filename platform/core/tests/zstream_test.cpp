/*
 * Checks compression and decompression, both in one call and in streamed pieces, with a cap on the
 * unpacked size. Sample supplies repeatable text, and FaultOf turns a failed unpacking into its
 * fault kind so that cases can be compared in a table. The streaming tests collect output through
 * a sink that appends to a string.
 */
#include "core/zstream.h"

#include <gtest/gtest.h>

namespace core {
namespace {

// Builds the same text for the same size, with numbers that vary so it is not one plain repeat: 0,
// 919, 838 and so on. The final cut is by bytes and may split a Cyrillic letter.
std::string Sample(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) text += "строка " + std::to_string(i * 7919 % 1000) + ";";
  text.resize(size);
  return text;
}

TInflateFault FaultOf(std::string_view gz, std::uint64_t cap) {
  try {
    GzipDecompress(gz, cap);
  } catch (const EInflateError& e) {
    return e.Fault();
  }
  // Reached when unpacking succeeded. The failure is recorded here, and the value returned next is
  // there just to satisfy the return type.
  ADD_FAILURE() << "no fault";
  return TInflateFault::Corrupt;
}

TEST(CoreZstream, GzipRoundTrips) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{16384}, std::size_t{300000}}) {
    const std::string text = Sample(size);
    const std::string gz = GzipCompress(text);
    // A gzip stream has at least a 10-byte header and an 8-byte trailer, even for empty text.
    ASSERT_GE(gz.size(), 18u);
    EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
    EXPECT_EQ(GzipDecompress(gz, size), text) << size;  // exactly at the cap
  }
}

TEST(CoreZstream, TruncatedCorruptAndOverTheCapAreRefused) {
  const std::string text = Sample(100000);
  const std::string gz = GzipCompress(text);
  std::string flipped = gz;
  flipped[gz.size() / 2] = static_cast<char>(flipped[gz.size() / 2] ^ 0x55);
  std::string badCrc = gz;
  // The trailer holds a 4-byte checksum and then a 4-byte length, so the sixth byte from the end
  // lies in the checksum.
  badCrc[gz.size() - 6] = static_cast<char>(badCrc[gz.size() - 6] ^ 1);
  struct Case {
    const char* what;
    std::string gz;
    std::uint64_t cap;
    TInflateFault fault;
  };
  // The cap of 1000000 is well above the 100000 bytes of text, so the first eight cases cannot
  // fail for size. Input that stops early is Truncated; wrong or surplus bytes are Corrupt.
  const Case cases[] = {
      {"empty", "", 1000000, TInflateFault::Truncated},
      {"header only", gz.substr(0, 10), 1000000, TInflateFault::Truncated},
      {"half", gz.substr(0, gz.size() / 2), 1000000, TInflateFault::Truncated},
      {"no trailer", gz.substr(0, gz.size() - 8), 1000000, TInflateFault::Truncated},
      {"not gzip", "plain text, not compressed", 1000000, TInflateFault::Corrupt},
      {"flipped byte", flipped, 1000000, TInflateFault::Corrupt},
      {"bad checksum", badCrc, 1000000, TInflateFault::Corrupt},
      {"data after the end", gz + "x", 1000000, TInflateFault::Corrupt},
      {"one byte over the cap", gz, text.size() - 1, TInflateFault::TooBig},
  };
  for (const Case& c : cases) EXPECT_EQ(FaultOf(c.gz, c.cap), c.fault) << c.what;
}

TEST(CoreZstream, StreamedPiecesNeverPassTheCap) {
  const std::string text = Sample(200000);
  const std::string gz = GzipCompress(text);
  TInflater inflater(TZlibFormat::Gzip, 50000, 4096);
  std::string out;
  const TBytesSink sink = [&](const std::uint8_t* d, std::size_t n) { out.append(reinterpret_cast<const char*>(d), n); };
  EXPECT_THROW(
      {
        for (std::size_t i = 0; i < gz.size(); i += 1000) inflater.Feed(gz.data() + i, std::min<std::size_t>(1000, gz.size() - i), sink);
        inflater.Finish(sink);
      },
      EInflateError);
  // Output delivered before the exception stays in the string. It must be within the cap and match
  // the start of the text.
  EXPECT_LE(out.size(), 50000u);
  EXPECT_EQ(out, text.substr(0, out.size()));
}

// Raw blocks each ended by a sync flush and primed with the text before them join into one
// stream, as the parallel report writer makes it.
TEST(CoreZstream, RawBlocksWithDictionariesJoinIntoOneStream) {
  const std::string text = Sample(90000);
  TDeflater deflater(TZlibFormat::RawDeflate, 1);
  std::string raw;
  for (std::size_t at = 0; at < text.size(); at += 30000) {
    // The first block has no dictionary; the later ones get the 30000 bytes before them. The
    // reader needs no dictionary, since it has just unpacked those same bytes.
    deflater.Reset(at == 0 ? std::string_view() : std::string_view(text).substr(at - 30000, 30000));
    // A sync flush ends on a byte boundary without closing the stream, so the next block can
    // simply be appended.
    deflater.Compress(std::string_view(text).substr(at, 30000), TFlush::Sync, raw);
  }
  deflater.Reset();
  // Empty input with Finish adds the closing block, without which the reader would not see the
  // end.
  deflater.Compress({}, TFlush::Finish, raw);
  TInflater inflater(TZlibFormat::RawDeflate, text.size());
  std::string out;
  const TBytesSink sink = [&](const std::uint8_t* d, std::size_t n) { out.append(reinterpret_cast<const char*>(d), n); };
  inflater.Feed(raw.data(), raw.size(), sink);
  inflater.Finish(sink);
  EXPECT_EQ(out, text);
  EXPECT_TRUE(inflater.Ended());
}

TEST(CoreZstream, StreamingDeflateMatchesTheWholeText) {
  const std::string text = Sample(70000);
  TDeflater deflater(TZlibFormat::Gzip);
  std::string gz;
  const TBytesSink sink = [&](const std::uint8_t* d, std::size_t n) { gz.append(reinterpret_cast<const char*>(d), n); };
  for (std::size_t i = 0; i < text.size(); i += 9999)
    deflater.Write(text.data() + i, std::min<std::size_t>(9999, text.size() - i), TFlush::None, sink);
  // The loop leaves the stream open, its last piece being 70000 - 7 * 9999 = 7 bytes. This call
  // adds no data and closes it.
  deflater.Write(nullptr, 0, TFlush::Finish, sink);
  EXPECT_EQ(GzipDecompress(gz, text.size()), text);
}

}  // namespace
}  // namespace core
