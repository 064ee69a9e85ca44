/*
 * Holds one process-wide set of calls, handed out by reference and reset to a default-constructed
 * value.
 */
#include "qel/core/paymentacknowledgement.h"

namespace qel {

TPaymentAcknowledgementCalls& PaymentAcknowledgementCalls() {
  static TPaymentAcknowledgementCalls calls;
  return calls;
}

void ClearPaymentAcknowledgementCalls() { PaymentAcknowledgementCalls() = TPaymentAcknowledgementCalls(); }

}  // namespace qel
