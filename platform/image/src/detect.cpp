/*
 * Recognises a picture format from its leading bytes and computes a proportional size for a
 * bounding box.
 */
#include "image/raster.h"

#include <cstring>

namespace image {

namespace {

// The length is passed in because the TIFF signatures contain a zero byte, where strlen would
// stop.
bool StartsWith(const core::Bytes& data, const char* signature, std::size_t length) {
  return data.size() >= length && std::memcmp(data.data(), signature, length) == 0;
}

}  // namespace

ImageFormat DetectImageFormat(const core::Bytes& data) {
  if (StartsWith(data, "\xFF\xD8\xFF", 3)) return ImageFormat::Jpeg;
  if (StartsWith(data, "\x89PNG\r\n\x1A\n", 8)) return ImageFormat::Png;
  if (StartsWith(data, "BM", 2)) return ImageFormat::Bmp;
  if (StartsWith(data, "GIF87a", 6) || StartsWith(data, "GIF89a", 6)) return ImageFormat::Gif;
  if (StartsWith(data, "II*\0", 4) || StartsWith(data, "MM\0*", 4)) return ImageFormat::Tiff;
  return ImageFormat::Unknown;
}

TImageSize FitIntoBox(TImageSize picture, TImageSize box) {
  if (picture.Width <= 0 || picture.Height <= 0 || box.Width <= 0 || box.Height <= 0) return {};
  // Compare the two aspect ratios in 64 bits: picture.W / picture.H against box.W / box.H.
  const auto pw = static_cast<std::int64_t>(picture.Width), ph = static_cast<std::int64_t>(picture.Height);
  if (pw * box.Height >= ph * box.Width) {  // width-bound
    // Adding half the divisor rounds to nearest: 400x300 into 100x100 gives (30000 + 200) / 400 =
    // 75. A very flat picture could round to 0, so the side is raised to 1.
    const std::int64_t h = (ph * box.Width + pw / 2) / pw;
    return {box.Width, static_cast<int>(h < 1 ? 1 : h)};
  }
  const std::int64_t w = (pw * box.Height + ph / 2) / ph;
  return {static_cast<int>(w < 1 ? 1 : w), box.Height};
}

}  // namespace image
