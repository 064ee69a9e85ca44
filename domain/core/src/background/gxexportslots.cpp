/*
 * Keeps one shared TGXExportSlots, never destroyed; clearing overwrites it in place, so references
 * stay valid.
 */
#include "qel/core/gxexportslots.h"

namespace qel {

TGXExportSlots& GXExportSlots() {
  static auto* slots = new TGXExportSlots;
  return *slots;
}

void ClearGXExportSlots() { GXExportSlots() = TGXExportSlots(); }

}  // namespace qel
