// Format tests and JPEG conversion of picture streams, used by the photo card's checks and
// by photo exports. Every function starts at position 0 of its stream; the JPEG quality
// (1..100) is the caller's setting.
//
//   if (!image::IsImageFormatSupported(stream)) refuse();
//   if (!image::IsImageFormatJPEG(stream)) image::ConvertStreamToJPEG(stream, quality);
#pragma once

#include "core/streams.h"

namespace image {

// True when the stream holds a picture of a supported format that decodes whole.
bool IsImageFormatSupported(core::TStream& stream);
// True when the stream holds a JPEG picture that decodes whole.
bool IsImageFormatJPEG(core::TStream& stream);
// True when the picture decodes and has exactly one page; the position is 0 afterwards.
bool IsSinglePageImage(core::TStream& stream);
// Replaces the stream's picture by its JPEG form (first page), cuts the stream to the
// written size and rewinds it. EImageError, stream unchanged, when it holds no picture.
void ConvertStreamToJPEG(core::TStream& stream, int quality);
// Writes the first page of source as JPEG into target from position 0, cuts target to the
// written size and rewinds both. False, target unchanged, when source holds no picture.
bool ForceConvertToJPEG(core::TStream& source, core::TStream& target, int quality);

}  // namespace image
