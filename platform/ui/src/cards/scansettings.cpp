/*
 * Keeps the process-wide scan JPEG quality in an atomic; the setter clamps to 1..100, so 150
 * becomes 100.
 */
#include "ui/scansettings.h"

#include <algorithm>
#include <atomic>

namespace ui {

namespace {
std::atomic<int> g_scanJpegQuality{kDefaultScanJpegQuality};
}

int ScanJpegQuality() { return g_scanJpegQuality.load(); }

void SetScanJpegQuality(int quality) { g_scanJpegQuality.store(std::clamp(quality, 1, 100)); }

}  // namespace ui
