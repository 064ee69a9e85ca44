// TIFF through libtiff over the bytes in memory; every directory is a page. libtiff's
// messages go to handlers that stay silent: a damaged file is reported by the result.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "decoders.h"

namespace image::detail {

namespace {

// The in-memory "file" that libtiff reads through the callbacks below; it borrows the bytes and
// keeps the read position.
struct TTiffSource {
  const core::Bytes* data;
  toff_t position = 0;
};

// Returns 0 at or past the end, which also covers a position that SeekProc moved beyond the data.
// A read across the end is shortened.
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* source = static_cast<TTiffSource*>(handle);
  const toff_t total = source->data->size();
  if (size <= 0 || source->position >= total) return 0;
  const toff_t count = std::min<toff_t>(static_cast<toff_t>(size), total - source->position);
  std::memcpy(buffer, source->data->data() + source->position, count);
  source->position += count;
  return static_cast<tmsize_t>(count);
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }
// SEEK_SET leaves base at 0. toff_t is unsigned, so a backward step arrives as a wrapped value and
// the addition wraps back: position 100 with offset -8 gives 92.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<TTiffSource*>(handle);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = source->position;
  if (whence == SEEK_END) base = source->data->size();
  source->position = base + offset;
  return source->position;
}
// Nothing to close, since the caller owns the bytes.
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<TTiffSource*>(handle)->data->size(); }
// Zero reports that mapping is not available, so libtiff fetches data through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// A nonzero result tells libtiff the message was handled, so its global handler is not called.
int SilentHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TTiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

}  // namespace

std::vector<TRasterImage> DecodeTiff(const core::Bytes& data) {
  TTiffSource source{&data};
  // The handlers are attached to this one open call, leaving libtiff's process-wide handlers
  // alone. The options can be freed right after opening, whether or not it succeeded.
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, &SilentHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, &SilentHandler, nullptr);
  std::unique_ptr<TIFF, TTiffCloser> tiff(TIFFClientOpenExt("memory", "rm", &source, &ReadProc, &WriteProc,
                                                            &SeekProc, &CloseProc, &SizeProc, &MapProc,
                                                            &UnmapProc, options));
  TIFFOpenOptionsFree(options);
  if (!tiff) throw EImageError("TIFF: файл повреждён");
  std::vector<TRasterImage> pages;
  // Opening has already loaded the first directory, so the body runs before TIFFReadDirectory
  // moves to the next.
  do {
    // The zeros matter: a missing size tag leaves its variable untouched, and CheckDimensions then
    // refuses the page before a buffer is made.
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    CheckDimensions(width, height);
    std::vector<std::uint32_t> rgba(static_cast<std::size_t>(width) * height);
    // Asks for the top-left origin, so rows come out top to bottom as TRasterImage expects.
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, rgba.data(), ORIENTATION_TOPLEFT, 0))
      throw EImageError("TIFF: страница повреждена");
    TRasterImage page;
    page.Width = static_cast<int>(width);
    page.Height = static_cast<int>(height);
    page.Rgb.reserve(rgba.size() * 3);
    // Each 32-bit value packs four channels; the macros pick out red, green and blue, and alpha is
    // dropped.
    for (std::uint32_t pixel : rgba) {
      page.Rgb.push_back(static_cast<std::uint8_t>(TIFFGetR(pixel)));
      page.Rgb.push_back(static_cast<std::uint8_t>(TIFFGetG(pixel)));
      page.Rgb.push_back(static_cast<std::uint8_t>(TIFFGetB(pixel)));
    }
    pages.push_back(std::move(page));
  } while (TIFFReadDirectory(tiff.get()));
  return pages;
}

}  // namespace image::detail
