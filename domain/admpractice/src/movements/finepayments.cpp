/*
 * Links payments to protocols and keeps each protocol's collected amount and penalty status in
 * step with its links. The public functions work on either side of a connection: on the server
 * they act directly, elsewhere they request a server function by name, which
 * FinePaymentOnServerFunction answers. Acknowledging a payment inserts the link and then
 * recalculates; the recalculation goes through a session procedure that sums the linked payments
 * and writes the result as an engine change. InstallFinePaymentFunctions must have run before
 * either the server functions or the procedure can be reached.
 */
#include "qel/admpractice/finepayments.h"

#include <string>

#include "appserver/procedures.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "dataschema/codecompare.h"
#include "dataschema/codevalue.h"
#include "mwhost/queryservice.h"
#include "qel/admpractice/penaltystatus.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/enginereads.h"
#include "qel/core/paymentacknowledgement.h"
#include "qel/core/qeldbc.h"
#include "qel/core/sessionprocedure.h"
#include "sqlmodel/fluent.h"
#include "triggers/triggerdatasets.h"
#include "triggers/triggerkit.h"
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
const char* const kRecalcFinePaymentsProcedure = "NAX_RECALC_FINE_PAYMENTS";

namespace {

const char* const fFinePaymentPaymentKey = "КодПлатеж";
const char* const fFinePaymentProtocolKey = "КодАдмНар.";
const char* const fAmount = "Сумма";
const char* const fDirection = "НапрПлатеж";
const char* const fFinePaymentDepart = "КодОМ";
// CollectedQuery spells this value as a literal 1 inside its SQL expression, so the two must
// change together.
constexpr int kIncoming = 1;
constexpr int kOutgoing = 2;

// The trigger registry is what only the server side of a connection offers.
bool IsServerSide(ui::TDravoConnection& connection) {
  return ui::Supports<ui::ITriggerRegistry>(&connection) != nullptr;
}

// Incoming payments less refunds of the protocol's links: one row, the sum.
stmtree::ICursorSpecificationPtr CollectedQuery(const core::Variant& protocolKey) {
  using namespace stmtree;
  const std::string pays = std::string(snAD_PAYS) + "_0";
  const std::string links = std::string(snAD_APAY) + "_0";
  ISelectPtr select =
      QuerySelect()
          ->Column(Expression("ROUND(SUM(CASE WHEN ?? = 1 THEN ?? ELSE -?? END), 2)",
                              TListArgs{QRName(pays, fDirection), QRName(pays, fAmount), QRName(pays, fAmount)}),
                   "S")
          ->From(std::string(snAD_PAYS), pays)
          ->LeftJoin(std::string(snAD_APAY), links)
          ->On(Compare(QRName(links, fFinePaymentPaymentKey), coEqual, QRName(pays, fFinePaymentPaymentKey)))
          ->Where(And({QRName(pays, fDirection)
                           ->In({Value(core::Variant(std::int64_t{kIncoming}), "INTEGER"),
                                 Value(core::Variant(std::int64_t{kOutgoing}), "INTEGER")}),
                       Compare(QRName(links, fFinePaymentProtocolKey), coEqual, Value(protocolKey, "LARGEINT"))}));
  return Cursor()->SetSelect(select);
}

// SUM over no rows is null, so a protocol without linked payments comes out here as 0.
std::int64_t FinePaymentKopecks(const core::Variant& amount) {
  return amount.IsEmptyOrNull() ? 0 : MoneyToKopecks(amount.AsDouble());
}

// The protocol's collected amount and penalty status follow its linked payments. The engine
// writes them (the procedure's write is the system's: the protocol may belong to a
// department whose records the user may not change); any caller only makes them true again.
std::vector<core::Variant> RecalcFinePaymentsProcedure(const appserver::TProcedureCall& call) {
  using namespace stmtree;
  core::Contract(call.Db != nullptr, "Процедура выполняется только в сеансе");
  core::Variant key;
  // The first parameter that is not an output is the protocol key; later ones are ignored. If
  // there is none, key stays unset and the type check below refuses the call.
  for (const appserver::TProcParam& p : call.Params)
    if (p.Direction != appserver::TProcParamDirection::Output) {
      key = p.Value;
      break;
    }
  // RecalcOnServer sends the key as text, while the queries below bind it as a number.
  if (key.Type() == core::VarType::String) key = core::Variant(static_cast<std::int64_t>(std::stoll(key.AsString())));
  if (key.Type() != core::VarType::Int)
    throw core::EError(std::string("Процедуре ") + kRecalcFinePaymentsProcedure + " не передан код адмпротокола");
  const std::string protocols(snSU_ADM);
  const std::vector<core::VariantArray> fine = detail::ReadEngineRows(
      call.Engine, *call.Db,
      Cursor()->SetSelect(QuerySelect()
                              ->Column(QRName("p", "СуммаШтраф"))
                              ->From(protocols, "p")
                              ->Where(Compare(QRName("p", fFinePaymentProtocolKey), coEqual, Value(key, "LARGEINT")))));
  // No row means no such protocol and is an error; a row with an empty fine is valid and counts as
  // a fine of 0.
  if (fine.empty()) throw core::EError("Адмпротокол с кодом " + key.AsString() + " не найден");
  const std::vector<core::VariantArray> sum = detail::ReadEngineRows(call.Engine, *call.Db, CollectedQuery(key));
  const std::int64_t collected = sum.empty() || sum[0].empty() ? 0 : FinePaymentKopecks(sum[0][0]);
  const std::int64_t fineKopecks = fine[0].empty() ? 0 : FinePaymentKopecks(fine[0][0]);
  // The status is derived from whole kopecks, so no floating-point remainder can tip a comparison
  // of fine and collected sum. Only the stored amount goes back to a fraction: 60050 is written as
  // 600.5. Both fields are computed anew from the links, so repeating the call with unchanged data
  // writes the same values.
  detail::ExecuteEngineChange(
      call.Engine, *call.Db,
      QueryUpdate(protocols)
          ->SetR("ШтрВзыскЮК", Value(core::Variant(static_cast<double>(collected) / 100.0), "FLOAT"))
          ->SetR("ШтрСостЮК",
                 Value(core::Variant(static_cast<std::int64_t>(PenaltyStatusOfPayments(fineKopecks, collected))),
                       "INTEGER"))
          ->Where(Compare(QRName("", fFinePaymentProtocolKey), coEqual, Value(key, "LARGEINT"))));
  return {core::Variant(std::int64_t{0})};
}

void RecalcOnServer(ui::TDravoConnection& connection, const core::Variant& protocolKey) {
  // If the procedure throws, Commit is skipped and the scope ends uncommitted.
  ui::TTransaction transaction(connection);
  CallSessionProcedure(connection, kRecalcFinePaymentsProcedure, {protocolKey.AsString()}, "INTEGER");
  transaction.Commit();
}

// Oracle error 1 is ORA-00001, the unique constraint violation.
bool IsPaymentLinkViolation(const std::exception& e) {
  // Both the link's key and its unique index hold the payment: any repeat of either means
  // the payment is linked already.
  return ui::GetOracleErrorCode(e.what()) == 1;
}

// Returns false only when the payment is already linked; a missing payment or protocol, or a
// payment outside the user's territorial organ, throws. These checks come before the transaction,
// so a refusal there has written nothing.
bool AcknowledgeOnServer(ui::TDravoConnection& connection, const core::Variant& paymentKey,
                         const core::Variant& protocolKey) {
  std::unique_ptr<ui::TDataSet> payment =
      ui::CreateDataSetSelector(connection, std::string(snAD_PAYS), {}, {{fFinePaymentPaymentKey, paymentKey}});
  if (payment->IsEmpty()) throw core::EError("Платёж с кодом " + paymentKey.AsString() + " не найден");
  if (!IsSearchAccrualForPaymentPossible(*payment))
    throw core::EError("Платёж принадлежит подразделению вне вашего территориального органа");
  if (ui::CreateDataSetSelector(connection, std::string(snSU_ADM), {fFinePaymentProtocolKey},
                                {{fFinePaymentProtocolKey, protocolKey}})
          ->IsEmpty())
    throw core::EError("Адмпротокол с кодом " + protocolKey.AsString() + " не найден");
  ui::TTransaction transaction(connection);
  std::unique_ptr<ui::TDataSet> link = detail::OpenEmptyTable(connection, snAD_APAY);
  link->Append();
  link->FieldByName(fFinePaymentPaymentKey).set_Value(paymentKey);
  link->FieldByName(fFinePaymentProtocolKey).set_Value(protocolKey);
  // The database decides whether the payment is free. Querying for a link beforehand would leave a
  // gap in which two sessions could both find none and go on to insert.
  try {
    link->Post();
  } catch (const std::exception& e) {
    if (IsPaymentLinkViolation(e)) return false;  // the scope rolls back
    throw;
  }
  // Must follow Post, because the sum counts only payments that have a link row, and must precede
  // Commit, so that a failed recalculation keeps this scope from committing the link.
  RecalcOnServer(connection, protocolKey);
  transaction.Commit();
  return true;
}

// A missing list, a short list and an empty value are all refused with the same error. The
// returned reference points into data.Args and lives no longer than it.
const core::Variant& Arg(const mwhost::TServerFunctionData& data, std::size_t i) {
  if (!data.Args || data.Args->size() <= i || (*data.Args)[i].IsEmptyOrNull())
    throw core::EError("Функции " + data.FuncName + " не передан обязательный аргумент");
  return (*data.Args)[i];
}

// Arguments are positional: the recalculation takes the protocol key, the acknowledgement takes
// the payment key and then the protocol key. RequestService callers must keep that order.
void FinePaymentOnServerFunction(void*, core::TComEvent& event) {
  auto* data = event.DataAs<mwhost::TServerFunctionData>();
  if (!data->Connection) return;
  if (data->FuncName == kRecalcYKPenaltyAndStatusFunc) {
    RecalcOnServer(*data->Connection, Arg(*data, 0));
    data->Result = core::Variant::Null();
  } else if (data->FuncName == kAcknowledgePaymentFunc) {
    data->Result = core::Variant(AcknowledgeOnServer(*data->Connection, Arg(*data, 0), Arg(*data, 1)));
  } else {
    // An unknown name leaves Done and Handled untouched, so the event isn't claimed for a function
    // this handler doesn't know.
    return;
  }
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

// True when the payment's department is the user's territorial department or lies below it. A
// closed or empty data set, a payment without a department and a user without a territorial
// department all give false.
bool IsSearchAccrualForPaymentPossible(ui::TDataSet& payment) {
  if (!payment.Active() || payment.IsEmpty()) return false;
  const ui::TField& depart = payment.FieldByName(fFinePaymentDepart);
  if (depart.IsNull()) return false;
  const core::Variant user = GetCurrentUserTerritorialDepartCode(detail::ConnectionOf(payment)).AsVariant();
  if (user.IsEmptyOrNull()) return false;
  // The user's code must stay the first operand; swapped, the test would accept departments above
  // the user's instead of those below.
  const int relation = dataschema::CompareCodeValues(dataschema::TCodeValue::FromVariant(user),
                                                     dataschema::TCodeValue::FromVariant(depart.get_Value()));
  return relation == dataschema::kCodesEqual || relation == dataschema::kSecondIsChild ||
         relation == dataschema::kSecondIsDescendant;
}

// An empty key gives false without a query. The result is a snapshot, so AcknowledgePayment can
// still return false after it.
bool PaymentHasAcknowledgement(ui::TDravoConnection& connection, const core::Variant& paymentKey) {
  if (paymentKey.IsEmptyOrNull()) return false;
  return !ui::CreateDataSetSelector(connection, std::string(snAD_APAY), {fFinePaymentPaymentKey},
                                    {{fFinePaymentPaymentKey, paymentKey}})
              ->IsEmpty();
}

bool AcknowledgePayment(ui::TDravoConnection& connection, const core::Variant& paymentKey,
                        const core::Variant& protocolKey) {
  if (IsServerSide(connection)) return AcknowledgeOnServer(connection, paymentKey, protocolKey);
  return connection.RequestService(kAcknowledgePaymentFunc, {paymentKey, protocolKey}).AsBool();
}

void InstallFinePaymentFunctions(bool install) {
  core::SetupAppEventHandler(mwhost::evServerFunction, core::ProcToEventHandler(&FinePaymentOnServerFunction), install);
  // Uninstalling registers an empty TProcedure under the same name.
  appserver::AddProcessProcedure(kRecalcFinePaymentsProcedure,
                                 install ? appserver::TProcedure(&RecalcFinePaymentsProcedure) : appserver::TProcedure());
  // Publishes three of these functions through the shared call table, for code that reaches them
  // by pointer.
  if (install) {
    TPaymentAcknowledgementCalls& calls = PaymentAcknowledgementCalls();
    calls.IsSearchAccrualForPaymentPossible = IsSearchAccrualForPaymentPossible;
    calls.PaymentHasAcknowledgement = PaymentHasAcknowledgement;
    calls.RecalcYKPenaltyAndStatus = RecalcYKPenaltyAndStatus;
  } else {
    ClearPaymentAcknowledgementCalls();
  }
}

}  // namespace qel
