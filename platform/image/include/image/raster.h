// Decoded pictures and the decoders behind them. A picture is 8-bit RGB, rows top to
// bottom; a file holds one or more pages (TIFF directories, GIF frames), every other
// format exactly one. The decoders read bytes only, never a file name, and raise
// image::EImageError for anything they cannot decode whole: a truncated JPEG or a PNG
// whose chunk lengths or checksums do not match is an error, not a grey picture.
//
//   auto pages = image::DecodePages(bytes);       // every page
//   core::Bytes jpeg = image::EncodeJpeg(pages[0], 85);
#pragma once

#include <cstdint>
#include <vector>

#include "core/exceptions.h"
#include "core/variant.h"

namespace image {

class EImageError : public core::EWException {
 public:
  using EWException::EWException;
  const char* ClassName() const override { return "EImageError"; }
};

enum class ImageFormat { Unknown, Jpeg, Png, Bmp, Gif, Tiff };

struct TRasterImage {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Rgb;  // Width * Height * 3 bytes
};

// The format the leading bytes announce (signature only; nothing is decoded).
ImageFormat DetectImageFormat(const core::Bytes& data);

// Every page of the picture; EImageError for an unknown format, a damaged file or a file
// without pages.
std::vector<TRasterImage> DecodePages(const core::Bytes& data);

// JPEG of the picture at quality 1..100 (values outside are clipped).
core::Bytes EncodeJpeg(const TRasterImage& picture, int quality);

// The largest size with the picture's proportions that fits into boxWidth x boxHeight
// (both at least 1 when the picture and the box are not empty).
struct TImageSize {
  int Width = 0;
  int Height = 0;
};
TImageSize FitIntoBox(TImageSize picture, TImageSize box);

}  // namespace image
