/*
 * Turns a file's bytes into decoded pages, picking the decoder by signature and wrapping
 * single-picture formats in a one-element vector.
 */
#include "image/raster.h"

#include "decoders.h"

namespace image {

namespace detail {

void CheckDimensions(std::int64_t width, std::int64_t height) {
  // Dividing avoids an overflowing product, and height is known to be positive by then. At height
  // 5000, width 20000 passes and 20001 fails.
  if (width <= 0 || height <= 0 || width > kMaxPixels / height)
    throw EImageError("Недопустимый размер изображения");
}

}  // namespace detail

std::vector<TRasterImage> DecodePages(const core::Bytes& data) {
  switch (DetectImageFormat(data)) {
    case ImageFormat::Jpeg: return {detail::DecodeJpeg(data)};
    case ImageFormat::Png: return {detail::DecodePng(data)};
    case ImageFormat::Bmp: return {detail::DecodeBmp(data)};
    case ImageFormat::Gif: return detail::DecodeGif(data);
    case ImageFormat::Tiff: return detail::DecodeTiff(data);
    case ImageFormat::Unknown: break;
  }
  throw EImageError("Неизвестный формат изображения");
}

}  // namespace image
