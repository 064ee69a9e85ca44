// Payments and the protocols whose fines they pay. A payment (AD_PAYS) is acknowledged
// against a protocol by a link row in AD_APAY (one link per payment); the protocol's
// "ШтрВзыскЮК" then holds the sum of its linked payments (refunds subtracted) and
// "ШтрСостЮК" its status. The acknowledgement and the recalculation write on the
// server-side connection, as the domain's server functions: the sum is always read from
// the stored payments, never taken from a client.
//
//   if (!qel::AcknowledgePayment(connection, paymentKey, protocolKey)) ...  // linked before
#pragma once

#include "core/variant.h"

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel {

// Server functions: [protocol key] recalculates; [payment key, protocol key] acknowledges
// and answers false when the payment was linked already.
extern const char* const kRecalcYKPenaltyAndStatusFunc;  // "recalc_yk_penalty_and_status"
extern const char* const kAcknowledgePaymentFunc;        // "acknowledge_payment"
// The engine procedure that writes a protocol's collected amount and penalty status from its
// linked payments (one input, the protocol's key).
extern const char* const kRecalcFinePaymentsProcedure;  // "NAX_RECALC_FINE_PAYMENTS"

extern const char* const SPaymentAlreadyAcknowledged;
// The unique index that keeps a payment to one link.
extern const char* const kPaymentLinkIndex;  // "AD_APAY_PAYMENT"

// Recomputes "ШтрВзыскЮК" and "ШтрСостЮК" of the protocol from its linked payments and
// saves it without computing a payment identifier. Runs in the caller's transaction (on a
// client connection through the server function, on the server-side one directly); an
// unknown protocol raises core::EError.
void RecalcYKPenaltyAndStatus(ui::TDravoConnection& connection, const core::Variant& protocolKey);

// The payment (current record) lies in the user's territorial department or below it.
bool IsSearchAccrualForPaymentPossible(ui::TDataSet& payment);

// AD_APAY links the payment to a protocol.
bool PaymentHasAcknowledgement(ui::TDravoConnection& connection, const core::Variant& paymentKey);

// In one transaction: links the payment to the protocol and recalculates the protocol.
// False (nothing written) when the payment is linked already, also when another session
// linked it a moment before. A payment outside the user's territorial department, or an
// unknown payment or protocol, raises core::EError and writes nothing.
bool AcknowledgePayment(ui::TDravoConnection& connection, const core::Variant& paymentKey,
                        const core::Variant& protocolKey);

// The server functions and the calls of domain/core's payment registry.
void InstallFinePaymentFunctions(bool install);

}  // namespace qel
