// What the payments browser's accrual-search plug-in asks of the administrative-practice
// area: whether the user may search the accrual of a payment, whether a payment is
// acknowledged already, and the recalculation of a protocol's collected fine from its
// acknowledged payments. That area fills the calls at Initialize(); an empty call means the
// area is not started, and the plug-in then offers nothing.
//
//   const auto& calls = qel::PaymentAcknowledgementCalls();
//   if (calls.PaymentHasAcknowledgement && calls.PaymentHasAcknowledgement(connection, key)) ...
#pragma once

#include <functional>

#include "core/variant.h"

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel {

struct TPaymentAcknowledgementCalls {
  // The payment (the current record of a dataset on AD_PAYS) belongs to the user's
  // territorial department or one below it.
  std::function<bool(ui::TDataSet& payment)> IsSearchAccrualForPaymentPossible;
  // AD_APAY links the payment ("КодПлатеж") to a protocol.
  std::function<bool(ui::TDravoConnection& connection, const core::Variant& paymentKey)> PaymentHasAcknowledgement;
  // Recomputes the protocol's collected amount and status from its linked payments and
  // saves it; starts no transaction of its own.
  std::function<void(ui::TDravoConnection& connection, const core::Variant& protocolKey)> RecalcYKPenaltyAndStatus;
};

TPaymentAcknowledgementCalls& PaymentAcknowledgementCalls();
void ClearPaymentAcknowledgementCalls();

}  // namespace qel
