/*
 * Answers format questions about a stream and converts its first page to JPEG. Streams are read
 * whole and rewound, then decoded from memory; the tests treat a decoding error as an empty page
 * list.
 */
#include "image/qelimageutils.h"

#include "image/raster.h"

namespace image {

namespace {

core::Bytes ReadAll(core::TStream& stream) {
  stream.SetPosition(0);
  core::Bytes data = stream.ReadToEnd();
  stream.SetPosition(0);
  return data;
}

// The pages of the stream's picture; empty when it is no picture we can decode.
std::vector<TRasterImage> PagesOrNone(const core::Bytes& data) {
  try {
    return DecodePages(data);
  } catch (const EImageError&) {
    return {};
  }
}

// The size is set after writing to cut off what remains of a longer old picture.
void Replace(core::TStream& stream, const core::Bytes& data) {
  stream.SetPosition(0);
  stream.WriteBuffer(data.data(), data.size());
  stream.SetSize(static_cast<std::int64_t>(data.size()));
  stream.SetPosition(0);
}

}  // namespace

bool IsImageFormatSupported(core::TStream& stream) { return !PagesOrNone(ReadAll(stream)).empty(); }

bool IsImageFormatJPEG(core::TStream& stream) {
  const core::Bytes data = ReadAll(stream);
  // The cheap signature test comes first, so other formats are not decoded.
  return DetectImageFormat(data) == ImageFormat::Jpeg && !PagesOrNone(data).empty();
}

bool IsSinglePageImage(core::TStream& stream) { return PagesOrNone(ReadAll(stream)).size() == 1; }

void ConvertStreamToJPEG(core::TStream& stream, int quality) {
  const std::vector<TRasterImage> pages = DecodePages(ReadAll(stream));
  // Decoding and encoding finish before Replace touches the stream, so an EImageError from either
  // leaves its content as it was.
  Replace(stream, EncodeJpeg(pages.front(), quality));
}

bool ForceConvertToJPEG(core::TStream& source, core::TStream& target, int quality) {
  const std::vector<TRasterImage> pages = PagesOrNone(ReadAll(source));
  if (pages.empty()) return false;
  Replace(target, EncodeJpeg(pages.front(), quality));
  return true;
}

}  // namespace image
