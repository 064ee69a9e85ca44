/*
 * Enables or locks the field "N протокол" of the practice entry dataset according to the decision
 * kind held in the form's own dataset. The constructor finds the entry dataset, hooks the
 * preparation of its records and its opening, and evaluates once. Both hooks end in Evaluate,
 * which works out the state afresh each time. When the form has no entry dataset nothing is
 * hooked, and the destructor then has nothing to undo.
 */
#include "qel/incidents/eventprotocolnumber.h"

#include "../decisions/decisionrows.h"
#include "core/events.h"
#include "qel/incidents/eventdecisiongroups.h"
#include "ui/dataset.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

const char* const fProtocolNumber = "N протокол";
constexpr int kAlgProtocolNumber = 23;

}  // namespace

TFHEvent_ProtocolNumber::TFHEvent_ProtocolNumber(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  auto* source = form.FindComponentAs<ui::TDataSourceComponent>(kAdmPracticeEntrySource);
  ui::TDataSet* entry = source ? source->DataSet() : nullptr;
  if (!entry) return;
  entry_ = core::TSafeRef<ui::TDataSet>(entry);
  core::InstallEventHandler(&ui::CreateRecordController(*entry), ui::evPrepareRecord,
                            core::EventMethod(this, &TFHEvent_ProtocolNumber::OnChanged));
  core::InstallEventHandler(entry, ui::evDataSetAfterOpen, core::EventMethod(this, &TFHEvent_ProtocolNumber::OnChanged));
  Evaluate();
}

TFHEvent_ProtocolNumber::~TFHEvent_ProtocolNumber() {
  ui::TDataSet* entry = entry_.Get();
  if (!entry) return;
  // The constructor created the controller if need be, but here it is only looked up, so that none
  // is made just to remove a handler.
  if (ui::TDataSetRecordController* controller = ui::GetRecordController(entry))
    core::RemoveEventHandler(controller, ui::evPrepareRecord, core::EventMethod(this, &TFHEvent_ProtocolNumber::OnChanged));
  core::RemoveEventHandler(entry, ui::evDataSetAfterOpen, core::EventMethod(this, &TFHEvent_ProtocolNumber::OnChanged));
}

void TFHEvent_ProtocolNumber::OnChanged(core::TComEvent& event) {
  core::PassEvent(event);
  Evaluate();
}

void TFHEvent_ProtocolNumber::Evaluate() {
  ui::TDataSet* entry = entry_.Get();
  ui::TDataSet* event = GetDataSet();
  // With either dataset closed the field keeps its last state; the opening of the entry brings the
  // call back through evDataSetAfterOpen.
  if (!entry || !entry->Active() || !event || !event->Active() || !entry->FindField(fProtocolNumber)) return;
  const bool open = DecisionKindHasAlgorithm(*GetConnection(), decisions::ValueOf(*event, "КодРешения"), kAlgProtocolNumber);
  ui::CreateRecordController(*entry).SetFieldEnabled(this, kProtocolNumberLockKey, fProtocolNumber, open);
}

}  // namespace qel
