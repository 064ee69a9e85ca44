/*
 * Brings a JPEG under a byte limit by decoding it once and encoding it repeatedly. Qualities 90
 * down to 10 are tried at one size, then the picture shrinks and the series restarts. The stream
 * form reads the bytes, runs the same search and writes back only a changed result.
 */
#include "image/jpeglimit.h"

#include <algorithm>

#include "image/raster.h"

namespace image {

namespace {

constexpr int kFirstQuality = 90;
constexpr int kLowestQuality = 10;
constexpr int kQualityStep = 10;

// The picture at three quarters of its width and height (box average of the source pixels).
TRasterImage Shrunk(const TRasterImage& picture) {
  TRasterImage out;
  // Integer division makes a side of 2 or more strictly smaller (400 to 300, 2 to 1), so repeated
  // shrinking reaches 1x1 and the search ends.
  out.Width = std::max(1, picture.Width * 3 / 4);
  out.Height = std::max(1, picture.Height * 3 / 4);
  out.Rgb.resize(static_cast<std::size_t>(out.Width) * out.Height * 3);
  for (int y = 0; y < out.Height; ++y) {
    const int y0 = y * picture.Height / out.Height;
    // Source rows y0 up to but not including y1 feed one output row. From 4 rows to 3 the ranges
    // are 0-1, 1-2 and 2-4.
    const int y1 = std::max(y0 + 1, (y + 1) * picture.Height / out.Height);
    for (int x = 0; x < out.Width; ++x) {
      const int x0 = x * picture.Width / out.Width;
      const int x1 = std::max(x0 + 1, (x + 1) * picture.Width / out.Width);
      for (int c = 0; c < 3; ++c) {
        unsigned sum = 0;
        for (int sy = y0; sy < y1; ++sy)
          for (int sx = x0; sx < x1; ++sx)
            sum += picture.Rgb[(static_cast<std::size_t>(sy) * picture.Width + sx) * 3 + c];
        out.Rgb[(static_cast<std::size_t>(y) * out.Width + x) * 3 + c] =
            static_cast<std::uint8_t>(sum / static_cast<unsigned>((y1 - y0) * (x1 - x0)));
      }
    }
  }
  return out;
}

}  // namespace

bool LimitJpegSize(core::Bytes& jpeg, std::size_t limit) {
  if (DetectImageFormat(jpeg) != ImageFormat::Jpeg) return false;
  TRasterImage picture;
  try {
    picture = DecodePages(jpeg).front();
  } catch (const EImageError&) {
    return false;
  }
  // Tested after decoding, so a damaged JPEG is refused even when it is small enough.
  if (jpeg.size() <= limit) return true;
  while (true) {
    for (int quality = kFirstQuality; quality >= kLowestQuality; quality -= kQualityStep) {
      core::Bytes encoded = EncodeJpeg(picture, quality);
      if (encoded.size() <= limit) {
        jpeg = std::move(encoded);
        return true;
      }
    }
    if (picture.Width <= 1 && picture.Height <= 1) return false;
    picture = Shrunk(picture);
  }
}

bool LimitJpegSize(core::TStream& stream, std::size_t limit) {
  stream.SetPosition(0);
  core::Bytes bytes = stream.ReadToEnd();
  stream.SetPosition(0);
  const std::size_t before = bytes.size();
  if (!LimitJpegSize(bytes, limit)) return false;
  // Comparing sizes is enough: bytes are replaced only when the old size exceeded the limit and
  // the new one does not.
  if (bytes.size() != before) {
    stream.SetSize(0);
    stream.WriteBuffer(bytes.data(), bytes.size());
    stream.SetPosition(0);
  }
  return true;
}

}  // namespace image
