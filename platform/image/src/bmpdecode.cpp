// Uncompressed Windows bitmaps (BITMAPINFOHEADER and later headers): 24 and 32 bits per
// pixel, and 1, 4 or 8 bits with a colour table. Every offset and size is checked against
// the file before it is read; compressed bitmaps other than BI_BITFIELDS are refused.
#include <cstring>

#include "decoders.h"

namespace image::detail {

namespace {

// The top byte is widened to unsigned before the shift, because a byte promotes to int and a value
// of 128 or more shifted by 24 would reach the sign bit.
std::uint32_t Le32(const core::Bytes& d, std::size_t at) {
  if (at + 4 > d.size()) throw EImageError("BMP: файл обрезан");
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<std::uint32_t>(d[at + 3]) << 24);
}
std::uint16_t Le16(const core::Bytes& d, std::size_t at) {
  if (at + 2 > d.size()) throw EImageError("BMP: файл обрезан");
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

}  // namespace

TRasterImage DecodeBmp(const core::Bytes& d) {
  const std::uint32_t pixelsAt = Le32(d, 10);
  const std::uint32_t headerSize = Le32(d, 14);
  // The fields read below sit at the offsets of the 40-byte header; a shorter header lays them out
  // differently.
  if (headerSize < 40) throw EImageError("BMP: заголовок не поддерживается");
  const auto width = static_cast<std::int32_t>(Le32(d, 18));
  const auto rawHeight = static_cast<std::int32_t>(Le32(d, 22));
  const std::uint16_t bits = Le16(d, 28);
  const std::uint32_t compression = Le32(d, 30);
  if (compression != 0 && !(compression == 3 && bits == 32)) throw EImageError("BMP: сжатие не поддерживается");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    throw EImageError("BMP: глубина цвета не поддерживается");
  const bool topDown = rawHeight < 0;
  // Negative height marks rows stored top to bottom. It is widened to 64 bits before negation,
  // since the smallest 32-bit value has no positive counterpart.
  const std::int64_t height = topDown ? -static_cast<std::int64_t>(rawHeight) : rawHeight;
  CheckDimensions(width, height);
  // Rows are padded to 4 bytes: 5 pixels at 24 bits give (120 + 31) / 32 * 4 = 16 bytes for 15
  // bytes of colour.
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  // The first test must come first, as it keeps the subtraction in the second from wrapping below
  // zero.
  if (pixelsAt > d.size() || stride * static_cast<std::size_t>(height) > d.size() - pixelsAt)
    throw EImageError("BMP: файл обрезан");
  std::vector<std::uint8_t> palette;
  if (bits <= 8) {
    std::uint32_t used = Le32(d, 46);
    // Zero stands for a full table, for example 256 entries at 8 bits.
    if (used == 0 || used > (1u << bits)) used = 1u << bits;
    const std::size_t tableAt = 14 + headerSize;
    if (tableAt + used * 4 > pixelsAt) throw EImageError("BMP: таблица цветов повреждена");
    palette.assign(d.begin() + static_cast<std::ptrdiff_t>(tableAt),
                   d.begin() + static_cast<std::ptrdiff_t>(tableAt + used * 4));
  }
  TRasterImage picture;
  picture.Width = width;
  picture.Height = static_cast<int>(height);
  picture.Rgb.resize(static_cast<std::size_t>(width) * height * 3);
  for (std::int64_t y = 0; y < height; ++y) {
    const std::uint8_t* row = d.data() + pixelsAt + stride * static_cast<std::size_t>(topDown ? y : height - 1 - y);
    std::uint8_t* out = picture.Rgb.data() + static_cast<std::size_t>(y) * width * 3;
    for (std::int32_t x = 0; x < width; ++x, out += 3) {
      if (bits >= 24) {
        const std::uint8_t* px = row + static_cast<std::size_t>(x) * (bits / 8);
        // The file stores blue first, so the bytes are swapped into RGB order.
        out[0] = px[2], out[1] = px[1], out[2] = px[0];
        continue;
      }
      const std::size_t bit = static_cast<std::size_t>(x) * bits;
      // Leftmost pixels occupy the high bits. At 4 bits, x = 2 gives bit 8, so byte 1 is shifted
      // by 4; x = 3 gives bit 12 and shift 0.
      const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      // A table may hold fewer colours than the depth can address, so the index is checked per
      // pixel.
      if (index * 4 + 2 >= palette.size()) throw EImageError("BMP: индекс цвета вне таблицы");
      out[0] = palette[index * 4 + 2], out[1] = palette[index * 4 + 1], out[2] = palette[index * 4];
    }
  }
  return picture;
}

}  // namespace image::detail
