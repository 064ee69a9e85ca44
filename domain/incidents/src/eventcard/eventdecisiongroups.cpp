/*
 * Opens or locks groups of fields on an event's card according to the decision recorded on it. The
 * base handler catches the controller's record-prepare event and calls Evaluate, which hands an
 * active dataset to the Apply of the derived handler. Each Apply works out one or more flags from
 * the record, in one case with database lookups, and passes them with its lock key to Enable. No
 * flag is cached, so a newly prepared record is judged afresh.
 */
#include "qel/incidents/eventdecisiongroups.h"

#include "../decisions/decisionrows.h"
#include "core/clock.h"
#include "core/events.h"
#include "dataschema/codecompare.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/qeldbc.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

using namespace stmtree;
using decisions::OpenRows;
using decisions::ValueOf;

const char* const fDecisionKind = "КодРешения";
constexpr int kAlgIncomingRegistration = 52;

}  // namespace

bool DecisionKindHasAlgorithm(ui::TDravoConnection& connection, const core::Variant& kind, int algorithm) {
  // A decision kind that is not filled in has no algorithms, so it answers false without a query.
  if (kind.IsNull()) return false;
  auto rows = OpenRows(connection, snRESH_ALG,
                       And({Compare(QRName("t", fDecisionKind), coEqual, Value(kind, "INTEGER")),
                            Compare(QRName("t", "КодАлг."), coEqual, Value(core::Variant(algorithm), "INTEGER"))}));
  return !rows->IsEmpty();
}

TFHEnableRecordFields::TFHEnableRecordFields(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::InstallEventHandler(controller, ui::evPrepareRecord,
                              core::EventMethod(this, &TFHEnableRecordFields::OnPrepareRecord));
}

TFHEnableRecordFields::~TFHEnableRecordFields() {
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::RemoveEventHandler(controller, ui::evPrepareRecord,
                             core::EventMethod(this, &TFHEnableRecordFields::OnPrepareRecord));
}

void TFHEnableRecordFields::OnPrepareRecord(core::TComEvent& event) {
  // The event goes on first, so the fields are judged after the handlers further along the chain
  // have run.
  core::PassEvent(event);
  Evaluate();
}

void TFHEnableRecordFields::Evaluate() {
  ui::TDataSet* event = GetDataSet();
  // Enable uses the dataset and the controller without testing them; this check is what lets Apply
  // call it.
  if (event && event->Active() && GetRecordController()) Apply(*event);
}

void TFHEnableRecordFields::Enable(const char* lockKey, const char* field, bool enabled) {
  // A dataset that does not carry the field is passed over, so one handler can serve cards with
  // different field sets.
  if (GetDataSet()->FindField(field)) GetRecordController()->SetFieldEnabled(this, lockKey, field, enabled);
}

void TFHEvent_DeclarerNotification::Apply(ui::TDataSet& event) {
  const bool decided = !ValueOf(event, fDecisionKind).IsNull();
  Enable(kDeclarerNotificationLockKey, "УвИсходN", decided);
  Enable(kDeclarerNotificationLockKey, "КодСпУвед", decided);
  if (!event.FindField("УведомДата")) return;
  const core::Variant notified = ValueOf(event, "УведомДата");
  const core::Variant decidedOn = event.FindField("ДатаРешен") ? ValueOf(event, "ДатаРешен") : core::Variant::Null();
  // Open while no date is set, when the decision is later than the notification, or when the
  // notification lies in the future. With a decision on 10 March and a notification on 12 March
  // the date is open on 11 March and closed on 12 March, because 12 < 12 is false.
  const bool dateOpen = decided && (notified.IsNull() ||
                                    (!decidedOn.IsNull() && decidedOn.AsDateTime() > notified.AsDateTime()) ||
                                    core::Today() < core::DateOf(notified.AsDateTime()));
  Enable(kDeclarerNotificationLockKey, "УведомДата", dateOpen);
}

void TFHIncomingRegisterDataEnabled::Apply(ui::TDataSet& event) {
  ui::TDravoConnection& connection = *GetConnection();
  const core::Variant kind = ValueOf(event, fDecisionKind);
  // The dataset without the destination field cannot tell a material sent out: closed.
  bool open = !kind.IsNull() && event.FindField("КодОМКуда");
  if (open) {
    // Only a material sent outside the region: not below the region's organ nor that organ.
    const int relation = dataschema::CompareCodeValues(
        dataschema::TCodeValue::FromVariant(ValueOf(event, "КодОМКуда")), GetRegionTerrCode());
    open = relation != dataschema::kFirstIsChild && relation != dataschema::kFirstIsDescendant &&
           relation != dataschema::kCodesEqual;
  }
  // The record's own values are tested first; the two database lookups run only while the flag is
  // still true.
  open = open && DecisionKindHasAlgorithm(connection, kind, kAlgIncomingRegistration);
  if (open) {
    const core::Variant lastDecision = event.FindField("ПоследнРеш") ? ValueOf(event, "ПоследнРеш") : core::Variant::Null();
    // The latest decision must also have a transfer row whose КодСобКуда is 0; without a latest
    // decision the fields stay closed.
    open = !lastDecision.IsNull() &&
           !OpenRows(connection, snSB_TRANS,
                     And({Compare(QRName("t", "id_SB_RESH"), coEqual, Value(lastDecision, "LARGEINT")),
                          Compare(QRName("t", "КодСобКуда"), coEqual, Value(core::Variant(0), "LARGEINT"))}))
                ->IsEmpty();
  }
  for (const char* name : {"N рег.прин", "ДатаПрин.", "КемПринят"}) Enable(kIncomingRegisterLockKey, name, open);
}

}  // namespace qel
