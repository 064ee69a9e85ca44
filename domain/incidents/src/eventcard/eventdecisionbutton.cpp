/*
 * Controls the button that starts a decision on the card's event. The button is re-evaluated when
 * the event's record scrolls or one of three duty data sets opens, and its state combines open
 * data, the right to change the card and a table right of the user. A click saves pending edits,
 * takes the decision and, if one was taken, has the record prepared again.
 */
#include "qel/incidents/eventdecisionbutton.h"

#include "core/events.h"
#include "qel/core/checkerrights.h"
#include "qel/core/domainpredicates.h"
#include "qel/core/qeldbc.h"
#include "qel/incidents/decisionmaker.h"
#include "qel/incidents/dutycontrols.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"

namespace qel {

TFHEvent_DecisionButton::TFHEvent_DecisionButton(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form), button_(form.FindComponentAs<ui::TWActionsButton>(kDecisionButton)) {
  ui::TWActionsButton* button = button_.Get();
  // Without the button nothing is hooked and duties_ stays empty.
  if (!button) return;
  core::InstallEventHandler(button, ui::evControlClick, core::EventMethod(this, &TFHEvent_DecisionButton::OnClick));
  if (ui::TDataSet* event = GetDataSet())
    core::InstallEventHandler(event, ui::evDataSetAfterScroll, core::EventMethod(this, &TFHEvent_DecisionButton::OnChanged));
  for (const char* name : {kDutySourceDistrict, kDutySourceMunicipal, kDutySourceRegion}) {
    auto* source = form.FindComponentAs<ui::TDataSourceComponent>(name);
    ui::TDataSet* duty = source ? source->DataSet() : nullptr;
    // A missing duty set is stored as an empty reference too, so the list reaches three entries
    // and Evaluate sees the gap as a reason to disable.
    duties_.emplace_back(duty);
    if (duty)
      core::InstallEventHandler(duty, ui::evDataSetAfterOpen, core::EventMethod(this, &TFHEvent_DecisionButton::OnChanged));
  }
  Evaluate();
}

TFHEvent_DecisionButton::~TFHEvent_DecisionButton() {
  if (ui::TWActionsButton* button = button_.Get())
    core::RemoveEventHandler(button, ui::evControlClick, core::EventMethod(this, &TFHEvent_DecisionButton::OnClick));
  if (ui::TDataSet* event = GetDataSet())
    core::RemoveEventHandler(event, ui::evDataSetAfterScroll, core::EventMethod(this, &TFHEvent_DecisionButton::OnChanged));
  for (auto& ref : duties_)
    if (ui::TDataSet* duty = ref.Get())
      core::RemoveEventHandler(duty, ui::evDataSetAfterOpen, core::EventMethod(this, &TFHEvent_DecisionButton::OnChanged));
}

void TFHEvent_DecisionButton::OnChanged(core::TComEvent& event) {
  core::PassEvent(event);
  Evaluate();
}

void TFHEvent_DecisionButton::Evaluate() {
  ui::TWActionsButton* button = button_.Get();
  if (!button) return;
  ui::TDataSet* event = GetDataSet();
  bool enabled = event && event->Active() && duties_.size() == 3;
  // Each duty set must exist and be open; two open sets out of three still leave the button off.
  for (auto& ref : duties_) enabled = enabled && ref.Get() && ref.Get()->Active();
  if (enabled) {
    ui::TDataSetRecordController* controller = GetRecordController();
    // Two ways in: a card that may be changed, or a non-empty event already added to another KUSP.
    // The second holds even for a card opened read-only.
    enabled = (!Form().ReadOnly() && controller && controller->CanChangeRecord()) || (!event->IsEmpty() && IsEventAddedToAnotherKUSP(*event));
  }
  ui::TDravoConnection* connection = GetConnection();
  // The table right is checked last, so a button already ruled out costs no rights lookup.
  enabled = enabled && connection && HoldsUserTableRight(*connection, std::string(snO_SOBIT), kEventDecisionTableRight);
  button->Enabled = enabled;
}

void TFHEvent_DecisionButton::OnClick(core::TComEvent&) {
  // Dereferenced without a check, relying on Evaluate, which enables the button only when the data
  // set exists and is open.
  ui::TDataSet& event = *GetDataSet();
  // Pending edits are saved first; a refused save is shown by the controller, a failed one
  // raises: no decision is started either way.
  if (event.State() == ui::dsEdit || event.State() == ui::dsInsert) {
    ui::TDataSetRecordController* controller = GetRecordController();
    // The comma expression covers a card without a controller: Post either raises or succeeds, and
    // the false lets the decision go ahead.
    if (controller ? !controller->Post() : (event.Post(), false)) return;
  }
  // A decision changes the fields the colouring's editability and the decision groups
  // depend on: the record is prepared again.
  if (TakeDecision(event))
    if (ui::TDataSetRecordController* controller = GetRecordController()) controller->PrepareRecord();
}

}  // namespace qel
