// One decoder per format, each over the whole file's bytes; the front (DecodePages)
// picks one by the signature. Each raises EImageError for a damaged file.
#pragma once

#include <vector>

#include "image/raster.h"

namespace image::detail {

// Pictures larger than this are refused before any pixel buffer is made.
constexpr std::int64_t kMaxPixels = 100'000'000;
void CheckDimensions(std::int64_t width, std::int64_t height);

TRasterImage DecodeJpeg(const core::Bytes& data);
TRasterImage DecodePng(const core::Bytes& data);
TRasterImage DecodeBmp(const core::Bytes& data);
std::vector<TRasterImage> DecodeGif(const core::Bytes& data);
std::vector<TRasterImage> DecodeTiff(const core::Bytes& data);

}  // namespace image::detail
