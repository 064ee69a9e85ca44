// Sample pictures that tests write with the same libraries the decoders read: a flat
// colour per page, so a test can tell which page came out. Test code only.
//
//   core::Bytes tiff = image_samples::SampleTiff({{255, 0, 0}, {0, 0, 255}}, 8, 6);
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/variant.h"

namespace image_samples {

using TColour = std::array<std::uint8_t, 3>;

core::Bytes SampleJpeg(int width, int height, TColour colour = {200, 30, 30});
core::Bytes SamplePng(int width, int height, TColour colour = {30, 200, 30});
// One TIFF directory per colour (an empty list writes a header without directories).
core::Bytes SampleTiff(const std::vector<TColour>& pages, int width, int height);
// A 24-bit uncompressed bitmap.
core::Bytes SampleBmp(int width, int height, TColour colour = {10, 20, 250});
// A one-pixel GIF of white.
core::Bytes SampleGif();

}  // namespace image_samples
