/*
 * Holds one process-wide slots object, created on first use and cleared by assigning defaults.
 */
#include "qel/admpractice/admprotocolcardslots.h"

namespace qel {

TAdmProtocolCardSlots& AdmProtocolCardSlots() {
  static TAdmProtocolCardSlots slots;
  return slots;
}

void ClearAdmProtocolCardSlots() { AdmProtocolCardSlots() = TAdmProtocolCardSlots(); }

}  // namespace qel
