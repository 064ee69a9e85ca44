// GIF through giflib; every frame is a page, drawn on its own with the frame's (or the
// global) colour table.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "decoders.h"

namespace image::detail {

namespace {

struct TGifSource {
  const core::Bytes* data;
  std::size_t position = 0;
};

// giflib's read callback. Near the end it copies what is left and returns that smaller count,
// which is how giflib learns that the data ran out.
int ReadGif(GifFileType* gif, GifByteType* buffer, int length) {
  auto* source = static_cast<TGifSource*>(gif->UserData);
  const std::size_t left = source->data->size() - source->position;
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(length), left);
  std::memcpy(buffer, source->data->data() + source->position, count);
  source->position += count;
  return static_cast<int>(count);
}

struct TGifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

}  // namespace

std::vector<TRasterImage> DecodeGif(const core::Bytes& data) {
  // Declared before the handle, so it is destroyed after it; giflib keeps this pointer as
  // UserData.
  TGifSource source{&data};
  int error = 0;
  // The owning pointer closes the file on the throws below as well as on normal return.
  std::unique_ptr<GifFileType, TGifCloser> gif(DGifOpen(&source, &ReadGif, &error));
  if (!gif || DGifSlurp(gif.get()) != GIF_OK || gif->ImageCount < 1) throw EImageError("GIF: файл повреждён");
  std::vector<TRasterImage> pages;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& frame = gif->SavedImages[i];
    // A frame's own colour table takes precedence over the global one; a frame with neither is
    // refused below.
    const ColorMapObject* colours = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    const int width = frame.ImageDesc.Width, height = frame.ImageDesc.Height;
    CheckDimensions(width, height);
    if (!colours || !frame.RasterBits) throw EImageError("GIF: нет таблицы цветов");
    TRasterImage page;
    page.Width = width;
    page.Height = height;
    page.Rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t p = 0; p < static_cast<std::size_t>(width) * height; ++p) {
      const int index = frame.RasterBits[p];
      // An index past the table's end becomes black instead of failing the page. With 4 colours,
      // index 3 is looked up and index 4 gives 0, 0, 0.
      const GifColorType colour = index < colours->ColorCount ? colours->Colors[index] : GifColorType{0, 0, 0};
      page.Rgb.insert(page.Rgb.end(), {colour.Red, colour.Green, colour.Blue});
    }
    pages.push_back(std::move(page));
  }
  return pages;
}

}  // namespace image::detail
