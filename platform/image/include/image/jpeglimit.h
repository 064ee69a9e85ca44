// Limiting a JPEG picture to a byte size: it is recompressed at falling quality and, when
// even the lowest quality is too large, made smaller step by step, until it fits.
//
//   core::Bytes jpeg = ...;
//   if (!image::LimitJpegSize(jpeg, 66560)) refuse();  // jpeg.size() <= 66560 afterwards
#pragma once

#include <cstddef>

#include "core/streams.h"
#include "core/variant.h"

namespace image {

// True when the picture fits the limit, as it was or recompressed (then jpeg holds the new
// bytes). False, jpeg unchanged, when the bytes are no JPEG that decodes whole or no size
// of the picture fits.
bool LimitJpegSize(core::Bytes& jpeg, std::size_t limit);
// The same on a stream from position 0: replaced, cut and rewound on success.
bool LimitJpegSize(core::TStream& stream, std::size_t limit);

}  // namespace image
