// JPEG through libjpeg-turbo. libjpeg reports errors through a callback that must not
// return, so the callback throws; a warning (a truncated or corrupt stream, which libjpeg
// would otherwise fill with grey) counts as an error too.
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <string>

#include "decoders.h"

namespace image {

namespace {

// Installed as error_exit, which must not return to libjpeg. The exception unwinds to the caller,
// and the wrapper structs release the codec state on the way.
[[noreturn]] void ThrowJpegError(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX] = {};
  (*info->err->format_message)(info, text);
  throw EImageError(std::string("JPEG: ") + text);
}

// libjpeg passes -1 for a warning and 0 or more for trace messages, so traces are dropped
// silently.
void TreatWarningsAsErrors(j_common_ptr info, int level) {
  if (level < 0) ThrowJpegError(info);
}

// Ties the codec state to a scope. The error handlers are set before the create call, because that
// call may already report an error. info.err points into the same object, so it must not be copied
// or moved.
struct TDecompress {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  TDecompress() {
    info.err = jpeg_std_error(&errors);
    errors.error_exit = &ThrowJpegError;
    errors.emit_message = &TreatWarningsAsErrors;
    jpeg_create_decompress(&info);
  }
  ~TDecompress() { jpeg_destroy_decompress(&info); }
};

struct TCompress {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // jpeg_mem_dest allocates this with malloc and may replace it as the output grows, hence
  // std::free in the destructor.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  TCompress() {
    info.err = jpeg_std_error(&errors);
    errors.error_exit = &ThrowJpegError;
    jpeg_create_compress(&info);
  }
  ~TCompress() {
    jpeg_destroy_compress(&info);
    std::free(buffer);
  }
};

}  // namespace

namespace detail {

TRasterImage DecodeJpeg(const core::Bytes& data) {
  TDecompress d;
  jpeg_mem_src(&d.info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&d.info, TRUE);
  // Has to stand between reading the header, which sets the default output colour space, and
  // starting decompression, which fixes it.
  d.info.out_color_space = JCS_RGB;
  CheckDimensions(d.info.image_width, d.info.image_height);
  jpeg_start_decompress(&d.info);
  TRasterImage picture;
  picture.Width = static_cast<int>(d.info.output_width);
  picture.Height = static_cast<int>(d.info.output_height);
  const std::size_t stride = static_cast<std::size_t>(picture.Width) * 3;
  picture.Rgb.resize(stride * static_cast<std::size_t>(picture.Height));
  // libjpeg advances output_scanline itself, so it serves as both loop counter and row offset.
  while (d.info.output_scanline < d.info.output_height) {
    JSAMPROW row = picture.Rgb.data() + stride * d.info.output_scanline;
    jpeg_read_scanlines(&d.info, &row, 1);
  }
  jpeg_finish_decompress(&d.info);
  return picture;
}

}  // namespace detail

core::Bytes EncodeJpeg(const TRasterImage& picture, int quality) {
  // The exact size check guarantees that the row pointers below stay inside Rgb.
  if (picture.Width <= 0 || picture.Height <= 0 ||
      picture.Rgb.size() != static_cast<std::size_t>(picture.Width) * picture.Height * 3)
    throw EImageError("Пустое изображение");
  TCompress c;
  jpeg_mem_dest(&c.info, &c.buffer, &c.size);
  c.info.image_width = static_cast<JDIMENSION>(picture.Width);
  c.info.image_height = static_cast<JDIMENSION>(picture.Height);
  c.info.input_components = 3;
  // Must be set before jpeg_set_defaults, which derives its settings from the input colour space.
  c.info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c.info);
  jpeg_set_quality(&c.info, std::clamp(quality, 1, 100), TRUE);
  jpeg_start_compress(&c.info, TRUE);
  const std::size_t stride = static_cast<std::size_t>(picture.Width) * 3;
  while (c.info.next_scanline < c.info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.Rgb.data() + stride * c.info.next_scanline);
    jpeg_write_scanlines(&c.info, &row, 1);
  }
  jpeg_finish_compress(&c.info);
  // size is final only after jpeg_finish_compress; the bytes are copied out before c frees its
  // buffer.
  return core::Bytes(c.buffer, c.buffer + c.size);
}

}  // namespace image
