/*
 * Builds small pictures as bytes in memory, with no state kept between calls. Flat fills a raster
 * with one colour for the JPEG, PNG and TIFF writers, which hand it to EncodeJpeg, libpng and
 * libtiff; the BMP is written field by field and the GIF is a fixed array. The TIFF goes through a
 * temporary file that is read back and removed.
 */
#include "sampleimages.h"

#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "image/raster.h"

namespace image_samples {

namespace {

image::TRasterImage Flat(int width, int height, TColour colour) {
  image::TRasterImage picture;
  picture.Width = width;
  picture.Height = height;
  for (int i = 0; i < width * height; ++i) picture.Rgb.insert(picture.Rgb.end(), colour.begin(), colour.end());
  return picture;
}

// Lowest byte first, as BMP headers want it: PutLe(out, 54, 4) appends 54, 0, 0, 0. Bits above the
// given number of bytes are dropped.
void PutLe(core::Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

core::Bytes SampleJpeg(int width, int height, TColour colour) {
  return image::EncodeJpeg(Flat(width, height, colour), 90);
}

core::Bytes SamplePng(int width, int height, TColour colour) {
  const image::TRasterImage picture = Flat(width, height, colour);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only works out the size; the second call then writes into a buffer
  // of that size. A row stride of 0 means the rows are packed without padding, as Flat makes them.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, picture.Rgb.data(), 0, nullptr))
    throw std::runtime_error("png size");
  core::Bytes out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, picture.Rgb.data(), 0, nullptr))
    throw std::runtime_error("png write");
  out.resize(size);
  return out;
}

core::Bytes SampleTiff(const std::vector<TColour>& pages, int width, int height) {
  // mkstemp replaces the X's in the string itself, so path names the real file only after that
  // call.
  std::string path = (std::filesystem::temp_directory_path() / "nax_sample_XXXXXX").string();
  const int fd = mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("mkstemp");
  close(fd);
  if (pages.empty()) {
    // The bare header of a little-endian TIFF whose first directory offset is 0.
    std::remove(path.c_str());
    return core::Bytes{'I', 'I', 42, 0, 0, 0, 0, 0};
  }
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) throw std::runtime_error("tiff open");
  for (const TColour& colour : pages) {
    const image::TRasterImage page = Flat(width, height, colour);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    for (int y = 0; y < height; ++y)
      TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(page.Rgb.data() + y * width * 3), y, 0);
    // Ends the page and starts an empty directory, which is why the tags are set again for each
    // colour.
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
  std::ifstream in(path, std::ios::binary);
  core::Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return out;
}

core::Bytes SampleBmp(int width, int height, TColour colour) {
  // Rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, (15 + 3) & ~3 = 16, so one
  // zero byte follows each row.
  const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  const std::uint32_t pixels = stride * static_cast<std::uint32_t>(height);
  core::Bytes out{'B', 'M'};
  // 54 is the 14-byte file header plus the 40-byte info header; a 5 by 3 picture makes 54 + 16 * 3
  // = 102 bytes.
  PutLe(out, 54 + pixels, 4);
  PutLe(out, 0, 4);
  PutLe(out, 54, 4);
  PutLe(out, 40, 4);
  PutLe(out, static_cast<std::uint32_t>(width), 4);
  PutLe(out, static_cast<std::uint32_t>(height), 4);
  PutLe(out, 1, 2);
  PutLe(out, 24, 2);
  for (int i = 0; i < 6; ++i) PutLe(out, 0, 4);
  for (int y = 0; y < height; ++y) {
    // A bitmap stores blue, green, red, the reverse of TColour.
    for (int x = 0; x < width; ++x) out.insert(out.end(), {colour[2], colour[1], colour[0]});
    for (std::uint32_t pad = static_cast<std::uint32_t>(width) * 3; pad < stride; ++pad) out.push_back(0);
  }
  return out;
}

core::Bytes SampleGif() {
  static const unsigned char kGif[] = {
      'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, ',', 0, 0, 0, 0,
      1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
  return core::Bytes(std::begin(kGif), std::end(kGif));
}

}  // namespace image_samples
