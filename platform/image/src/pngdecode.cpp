// PNG through libpng's simplified API, which checks every chunk's length and checksum.
#include <png.h>

#include <string>

#include "decoders.h"

namespace image::detail {

TRasterImage DecodePng(const core::Bytes& data) {
  png_image png{};
  // libpng requires the version to be set before reading begins.
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data.data(), data.size()))
    throw EImageError(std::string("PNG: ") + png.message);
  CheckDimensions(png.width, png.height);
  // Set before the buffer is sized, since PNG_IMAGE_SIZE depends on the format.
  png.format = PNG_FORMAT_RGB;
  TRasterImage picture;
  picture.Width = static_cast<int>(png.width);
  picture.Height = static_cast<int>(png.height);
  picture.Rgb.resize(PNG_IMAGE_SIZE(png));
  // With no background given, transparent pixels are blended onto the zero-filled buffer, that is,
  // onto black. Stride 0 means tightly packed rows.
  if (!png_image_finish_read(&png, nullptr, picture.Rgb.data(), 0, nullptr)) {
    const std::string message = png.message;
    png_image_free(&png);
    throw EImageError("PNG: " + message);
  }
  return picture;
}

}  // namespace image::detail
