// The framework's settings of scanned and loaded pictures: the JPEG quality (1..100) with
// which a picture is stored when it is converted to JPEG. Process-wide.
#pragma once

namespace ui {

inline constexpr int kDefaultScanJpegQuality = 80;

int ScanJpegQuality();
// Values outside 1..100 are clipped.
void SetScanJpegQuality(int quality);

}  // namespace ui
