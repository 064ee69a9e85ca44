// The report result's gzip writer: results of every size around its block boundaries,
// written in pieces of any size, come back whole through the report inflation and through
// plain zlib as one gzip member with nothing after it; repeated text still compresses
// across blocks; a damaged file is refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "core/exceptions.h"
#include "core/streams.h"
#include "reports/reportgzip.h"

namespace {

using appserver::reports::InflateGzip;
using appserver::reports::TGzipWriteStream;

constexpr std::size_t kBlock = 128 * 1024;  // the writer's block

// Text with long repeats and noise, so that matches cross block ends.
std::string Sample(std::size_t size) {
  std::mt19937 random(7);
  std::string text;
  while (text.size() < size) {
    text += "строка отчета, ";
    text += std::to_string(random() % 1000);
    text += (random() % 4 == 0) ? "\r\n" : ";";
  }
  text.resize(size);
  return text;
}

std::string Compressed(const std::string& text, std::size_t piece) {
  core::TMemoryStream file;
  TGzipWriteStream gzip(file);
  for (std::size_t at = 0; at < text.size(); at += piece)
    gzip.WriteBuffer(text.data() + at, std::min(piece, text.size() - at));
  EXPECT_EQ(gzip.UncompressedSize(), static_cast<std::int64_t>(text.size()));
  gzip.Finish();
  const core::Bytes& bytes = file.Data();
  return std::string(bytes.begin(), bytes.end());
}

// zlib's own reading: one member, its checks passed, no byte left over.
std::string ZlibInflate(const std::string& gz, bool& wholeMember) {
  z_stream z{};
  inflateInit2(&z, 31);
  std::string out;
  char buf[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  wholeMember = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return out;
}

TEST(ReportGzip, EverySizeComesBackWholeAsOneMember) {
  struct TCase {
    std::size_t size;
    std::size_t piece;
  } cases[] = {
      {0, 1},
      {1, 1},
      {1000, 7},
      {kBlock - 1, 4096},
      {kBlock, kBlock},
      {kBlock + 1, 3},
      {kBlock + kBlock / 2 + 3, 1000},
      {2 * kBlock - 1, 65536},
      {3 * kBlock, 65536},
      {3 * kBlock + 5, 1 << 20},
      {11 * kBlock + 77, 100000},
  };
  for (const TCase& k : cases) {
    const std::string text = Sample(k.size);
    const std::string gz = Compressed(text, k.piece);
    bool wholeMember = false;
    const std::string zlib = ZlibInflate(gz, wholeMember);
    EXPECT_TRUE(wholeMember) << k.size;
    EXPECT_TRUE(zlib == text) << k.size;
    core::TMemoryStream source(core::Bytes(gz.begin(), gz.end()));
    core::TMemoryStream out;
    InflateGzip(source, out);
    EXPECT_EQ(out.Size(), static_cast<std::int64_t>(text.size())) << k.size;
    EXPECT_TRUE(std::string(out.Data().begin(), out.Data().end()) == text) << k.size;
  }
}

TEST(ReportGzip, RepeatedTextCompressesAcrossBlocks) {
  // Noise of 20 KB over and over, 1 MB in 8 blocks: the first copy costs 20 KB and the
  // matches of the rest little more when every block is primed with the end of the one
  // before; unprimed, each block would pay a copy again (over 160 KB).
  std::string unit(20 * 1024, '\0');
  std::mt19937 random(3);
  for (char& c : unit) c = static_cast<char>(random());
  std::string text;
  while (text.size() < 8 * kBlock) text += unit;
  const std::string gz = Compressed(text, 65536);
  EXPECT_LT(gz.size(), 4 * unit.size());
  bool wholeMember = false;
  EXPECT_TRUE(ZlibInflate(gz, wholeMember) == text);
  EXPECT_TRUE(wholeMember);
}

TEST(ReportGzip, ADamagedFileIsRefused) {
  const std::string gz = Compressed(Sample(3 * kBlock), 65536);
  std::string badCrc = gz;
  badCrc[gz.size() - 6] ^= 0x55;
  struct TCase {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a changed checksum", badCrc},
      {"cut short", gz.substr(0, gz.size() / 2)},
  };
  for (const TCase& k : cases) {
    core::TMemoryStream source(core::Bytes(k.bytes.begin(), k.bytes.end()));
    core::TMemoryStream out;
    EXPECT_THROW(InflateGzip(source, out), core::EError) << k.what;
  }
}

}  // namespace
