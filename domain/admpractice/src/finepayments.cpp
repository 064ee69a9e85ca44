/*
 * Links incoming payments to protocols and recomputes the collected fine and its status from those
 * links. The public functions run the work directly on the server side of a connection; on the
 * client side they send a named request, which OnServerFunction answers with the same server
 * routines. Sums are compared as whole kopecks, which avoids rounding differences between
 * fractions. A new link and the recalculation that follows it share one transaction, so they are
 * stored together or not at all.
 */
#include "qel/admpractice/finepayments.h"

#include <string>

#include "core/events.h"
#include "core/exceptions.h"
#include "dataschema/codecompare.h"
#include "dataschema/codevalue.h"
#include "mwhost/queryservice.h"
#include "qel/admpractice/penaltystatus.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/paymentacknowledgement.h"
#include "qel/core/qeldbc.h"
#include "sqlmodel/fluent.h"
#include "triggerdatasets.h"
#include "triggerkit.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interfaces.h"
#include "ui/oraerror.h"
#include "ui/selector.h"
#include "ui/transaction.h"
#include "ui/triggers.h"

namespace qel {

const char* const kRecalcYKPenaltyAndStatusFunc = "recalc_yk_penalty_and_status";
const char* const kAcknowledgePaymentFunc = "acknowledge_payment";
const char* const SPaymentAlreadyAcknowledged =
    "Квитирование невозможно! Данный платеж уже квитирован с постановлением";
const char* const kPaymentLinkIndex = "AD_APAY_PAYMENT";

namespace {

const char* const fPaymentKey = "КодПлатеж";
const char* const fProtocolKey = "КодАдмНар.";
const char* const fAmount = "Сумма";
const char* const fDirection = "НапрПлатеж";
const char* const fDepart = "КодОМ";
// Attribute of a protocol's dataset: whether its trigger computes the payment identifier.
const char* const kAttrComputeUIN = "64WWA3WPA";
constexpr int kIncoming = 1;
constexpr int kOutgoing = 2;

// The trigger registry is what only the server side of a connection offers.
bool IsServerSide(ui::TDravoConnection& connection) {
  return ui::Supports<ui::ITriggerRegistry>(&connection) != nullptr;
}

// Incoming payments less refunds of the protocol's links, in kopecks.
std::int64_t CollectedKopecks(ui::TDravoConnection& connection, const core::Variant& protocolKey) {
  using namespace stmtree;
  const std::string pays = std::string(snAD_PAYS) + "_0";
  const std::string links = std::string(snAD_APAY) + "_0";
  // Incoming amounts are added and the others subtracted; the filter lets in the two directions
  // alone, so the ELSE branch covers refunds. 500.00 received and 120.50 refunded give 379.50,
  // returned as 37950. The condition on the link's protocol also drops payments without a link,
  // although the join is a left one.
  ISelectPtr select =
      QuerySelect()
          ->Column(Expression("ROUND(SUM(CASE WHEN ?? = 1 THEN ?? ELSE -?? END), 2)",
                              TListArgs{QRName(pays, fDirection), QRName(pays, fAmount), QRName(pays, fAmount)}),
                   "S")
          ->From(std::string(snAD_PAYS), pays)
          ->LeftJoin(std::string(snAD_APAY), links)
          ->On(Compare(QRName(links, fPaymentKey), coEqual, QRName(pays, fPaymentKey)))
          ->Where(And({QRName(pays, fDirection)
                           ->In({Value(core::Variant(std::int64_t{kIncoming}), "INTEGER"),
                                 Value(core::Variant(std::int64_t{kOutgoing}), "INTEGER")}),
                       Compare(QRName(links, fProtocolKey), coEqual, Parameter("P", Value(protocolKey, "LARGEINT")))}));
  std::unique_ptr<ui::TDataSet> sum = connection.CreateDataSet();
  sum->SetRequest(Cursor()->SetSelect(select));
  sum->Open();
  // SUM over no rows still yields one row holding NULL, so the value is tested as well as the row.
  // No linked payments means 0.
  if (sum->IsEmpty() || sum->Fields(0).get_Value().IsEmptyOrNull()) return 0;
  return MoneyToKopecks(sum->Fields(0).AsFloat());
}

// Recomputes from the full set of links rather than adding to the stored sum, so repeating the
// call does no harm to the total.
void RecalcOnServer(ui::TDravoConnection& connection, const core::Variant& protocolKey) {
  std::unique_ptr<ui::TDataSet> protocol = detail::OpenRows(connection, snSU_ADM, {{fProtocolKey, protocolKey}});
  if (protocol->IsEmpty()) throw core::EError("Адмпротокол с кодом " + protocolKey.AsString() + " не найден");
  const std::int64_t collected = CollectedKopecks(connection, protocolKey);
  const ui::TField& fine = protocol->FieldByName("СуммаШтраф");
  // An empty fine counts as 0 when the status is worked out.
  const std::int64_t fineKopecks = fine.IsNull() ? 0 : MoneyToKopecks(fine.AsFloat());
  protocol->Edit();
  // The field holds roubles, so 37950 kopecks are written as 379.5.
  protocol->FieldByName("ШтрВзыскЮК").set_Value(core::Variant(static_cast<double>(collected) / 100.0));
  protocol->FieldByName("ШтрСостЮК")
      .set_Value(core::Variant(static_cast<std::int64_t>(PenaltyStatusOfPayments(fineKopecks, collected))));
  // Set before Post, because the trigger that reads the attribute works during the post. This
  // update then leaves the payment identifier uncomputed.
  protocol->set_Attr(kAttrComputeUIN, core::Variant(false));
  protocol->ForceModified();
  protocol->Post();
}

// Code 1 is ORA-00001, Oracle's unique constraint violation.
bool IsPaymentLinkViolation(const std::exception& e) {
  // Both the link's key and its unique index hold the payment: any repeat of either means
  // the payment is linked already.
  return ui::GetOracleErrorCode(e.what()) == 1;
}

// Returns false for one outcome, a payment that is linked already. A missing payment or protocol,
// a department out of reach and other database errors are thrown.
bool AcknowledgeOnServer(ui::TDravoConnection& connection, const core::Variant& paymentKey,
                         const core::Variant& protocolKey) {
  // The row is selected without a column list because the access check below reads its department.
  std::unique_ptr<ui::TDataSet> payment =
      ui::CreateDataSetSelector(connection, std::string(snAD_PAYS), {}, {{fPaymentKey, paymentKey}});
  if (payment->IsEmpty()) throw core::EError("Платёж с кодом " + paymentKey.AsString() + " не найден");
  if (!IsSearchAccrualForPaymentPossible(*payment))
    throw core::EError("Платёж принадлежит подразделению вне вашего территориального органа");
  if (ui::CreateDataSetSelector(connection, std::string(snSU_ADM), {fProtocolKey}, {{fProtocolKey, protocolKey}})
          ->IsEmpty())
    throw core::EError("Адмпротокол с кодом " + protocolKey.AsString() + " не найден");
  // Opened once the checks have passed. Leaving the scope without Commit undoes the link, also
  // when the recalculation throws.
  ui::TTransaction transaction(connection);
  std::unique_ptr<ui::TDataSet> link = detail::OpenEmptyTable(connection, snAD_APAY);
  link->Append();
  link->FieldByName(fPaymentKey).set_Value(paymentKey);
  link->FieldByName(fProtocolKey).set_Value(protocolKey);
  // The database's unique key decides whether the payment is free. A query beforehand could not,
  // since two sessions might both find no link and then both insert one.
  try {
    link->Post();
  } catch (const std::exception& e) {
    if (IsPaymentLinkViolation(e)) return false;  // the scope rolls back
    throw;
  }
  // Must come after the link is posted and before the commit: the sum then includes the new
  // payment, and a failure takes the link back with it.
  RecalcOnServer(connection, protocolKey);
  transaction.Commit();
  return true;
}

// Throws if the argument list is absent, too short or holds an empty value at this place. The
// reference points into the event's own list, so it is good for as long as that data lives.
const core::Variant& Arg(const mwhost::TServerFunctionData& data, std::size_t i) {
  if (!data.Args || data.Args->size() <= i || (*data.Args)[i].IsEmptyOrNull())
    throw core::EError("Функции " + data.FuncName + " не передан обязательный аргумент");
  return (*data.Args)[i];
}

void OnServerFunction(void*, core::TComEvent& event) {
  auto* data = event.DataAs<mwhost::TServerFunctionData>();
  // Without a connection the event stays unhandled.
  if (!data->Connection) return;
  if (data->FuncName == kRecalcYKPenaltyAndStatusFunc) {
    RecalcOnServer(*data->Connection, Arg(*data, 0));
    data->Result = core::Variant::Null();
  } else if (data->FuncName == kAcknowledgePaymentFunc) {
    data->Result = core::Variant(AcknowledgeOnServer(*data->Connection, Arg(*data, 0), Arg(*data, 1)));
  } else {
    // A function name not known here leaves Done and Handled untouched, so another handler can
    // still answer it.
    return;
  }
  // Reached after the work has succeeded; an exception skips both marks.
  data->Done = true;
  event.Handled = true;
}

}  // namespace

void RecalcYKPenaltyAndStatus(ui::TDravoConnection& connection, const core::Variant& protocolKey) {
  if (IsServerSide(connection))
    RecalcOnServer(connection, protocolKey);
  else
    connection.RequestService(kRecalcYKPenaltyAndStatusFunc, {protocolKey});
}

// Tells whether the payment's department is the user's territorial department or lies below it. A
// closed or empty dataset, or a department missing on either side, gives false.
bool IsSearchAccrualForPaymentPossible(ui::TDataSet& payment) {
  if (!payment.Active() || payment.IsEmpty()) return false;
  const ui::TField& depart = payment.FieldByName(fDepart);
  if (depart.IsNull()) return false;
  const core::Variant user = GetCurrentUserTerritorialDepartCode(detail::ConnectionOf(payment)).AsVariant();
  if (user.IsEmptyOrNull()) return false;
  // The order of arguments matters: the user's code goes first, so the "second is child" results
  // mean that the payment belongs lower down. A payment of a department above the user's is
  // refused.
  const int relation = dataschema::CompareCodeValues(dataschema::TCodeValue::FromVariant(user),
                                                     dataschema::TCodeValue::FromVariant(depart.get_Value()));
  return relation == dataschema::kCodesEqual || relation == dataschema::kSecondIsChild ||
         relation == dataschema::kSecondIsDescendant;
}

// An empty key gives false without a query.
bool PaymentHasAcknowledgement(ui::TDravoConnection& connection, const core::Variant& paymentKey) {
  if (paymentKey.IsEmptyOrNull()) return false;
  return !ui::CreateDataSetSelector(connection, std::string(snAD_APAY), {fPaymentKey}, {{fPaymentKey, paymentKey}})
              ->IsEmpty();
}

bool AcknowledgePayment(ui::TDravoConnection& connection, const core::Variant& paymentKey,
                        const core::Variant& protocolKey) {
  // On both sides false means that the payment was linked before, and failures arrive as
  // exceptions.
  if (IsServerSide(connection)) return AcknowledgeOnServer(connection, paymentKey, protocolKey);
  return connection.RequestService(kAcknowledgePaymentFunc, {paymentKey, protocolKey}).AsBool();
}

void InstallFinePaymentFunctions(bool install) {
  // The same call adds or removes the event handler, depending on the flag.
  core::SetupAppEventHandler(mwhost::evServerFunction, core::ProcToEventHandler(&OnServerFunction), install);
  if (install) {
    // Other code reaches these functions through this shared table, so removal has to empty it
    // again.
    TPaymentAcknowledgementCalls& calls = PaymentAcknowledgementCalls();
    calls.IsSearchAccrualForPaymentPossible = IsSearchAccrualForPaymentPossible;
    calls.PaymentHasAcknowledgement = PaymentHasAcknowledgement;
    calls.RecalcYKPenaltyAndStatus = RecalcYKPenaltyAndStatus;
  } else {
    ClearPaymentAcknowledgementCalls();
  }
}

}  // namespace qel
