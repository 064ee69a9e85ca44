/*
 * Hands out one process-wide slots object, built on first use, and two string ids.
 */
#include "qel/core/accobjectsections.h"

namespace qel {

const char* const evCollectLinkSections = "27E7NQE3J";
const char* const evCollectPropertySections = "2AYKSFAW0";

TAccObjectSectionSlots& AccObjectSectionSlots() {
  static TAccObjectSectionSlots slots;
  return slots;
}

}  // namespace qel
