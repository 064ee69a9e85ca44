/*
 * Adds the accept-by-territoriality controls to an event card and runs the chosen way of
 * accepting. The constructor loads the buttons, hooks the update and execute events of two actions
 * and re-evaluates the button whenever the record is prepared. Availability comes from CanAccept
 * on the card's data set; execution first saves pending changes, with the user's consent, and then
 * picks the routine by the action's name.
 */
#include "qel/incidents/eventacceptbuttons.h"

#include "core/events.h"
#include "qel/core/buttonspanel.h"
#include "qel/incidents/acceptkuspbyterritoriality.h"
#include "ui/actions.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"

namespace qel {

const char* const SAcceptSavesTheEventFirst =
    "Перед приёмом КУСП, поступившего по территориальности, \r\nвсе данные КУСП будут автоматически сохранены в базу "
    "данных.\r\nВы действительно хотите запустить приём поступившего КУСП?";

namespace {

bool IsInput(const ui::TDataSet& data) { return data.State() == ui::dsEdit || data.State() == ui::dsInsert; }

// A record being inserted counts as modified even with no field touched, since it has no saved row
// yet. In edit state one changed field is enough.
bool IsRecordModified(const ui::TDataSet& data) {
  if (data.State() == ui::dsInsert) return true;
  for (int i = 0; i < data.FieldCount(); ++i)
    if (data.Fields(i).FieldChanged()) return true;
  return false;
}

}  // namespace

TFHAcceptKUSPByTerritoriality_Button::TFHAcceptKUSPByTerritoriality_Button(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {
  // The frame has to be added before the lookups below, which search the form for components the
  // frame brings.
  TButtonsPanel::GetButtonsPanel(form).AddFromResource(kAcceptButtonsFrame);
  button_ = form.FindComponentAs<ui::TWActionsButton>(kAcceptByTerritorialityButton);
  registerNew_ = ui::FindAction(form.Root(), kAcceptRegisterNewAction);
  linkToExisting_ = ui::FindAction(form.Root(), kAcceptLinkToExistingAction);
  for (ui::TActionComponent* action : {registerNew_.Get(), linkToExisting_.Get()}) {
    // A card may lack either action; the null is skipped here and again in the destructor, so
    // installs and removals stay paired.
    if (!action) continue;
    core::InstallEventHandler(action, ui::evActionUpdate,
                              core::EventMethod(this, &TFHAcceptKUSPByTerritoriality_Button::OnActionUpdate));
    core::InstallEventHandler(action, ui::evActionExecute,
                              core::EventMethod(this, &TFHAcceptKUSPByTerritoriality_Button::OnActionExecute));
  }
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::InstallEventHandler(controller, ui::evPrepareRecord,
                              core::EventMethod(this, &TFHAcceptKUSPByTerritoriality_Button::OnPrepareRecord));
  UpdateButton();
}

TFHAcceptKUSPByTerritoriality_Button::~TFHAcceptKUSPByTerritoriality_Button() {
  for (ui::TActionComponent* action : {registerNew_.Get(), linkToExisting_.Get()}) {
    if (!action) continue;
    core::RemoveEventHandler(action, ui::evActionUpdate,
                             core::EventMethod(this, &TFHAcceptKUSPByTerritoriality_Button::OnActionUpdate));
    core::RemoveEventHandler(action, ui::evActionExecute,
                             core::EventMethod(this, &TFHAcceptKUSPByTerritoriality_Button::OnActionExecute));
  }
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::RemoveEventHandler(controller, ui::evPrepareRecord,
                             core::EventMethod(this, &TFHAcceptKUSPByTerritoriality_Button::OnPrepareRecord));
}

bool TFHAcceptKUSPByTerritoriality_Button::CanAccept() {
  ui::TDataSet* data = GetDataSet();
  // The checks run from cheap to specific: the territoriality predicate is reached only with an
  // open data set that has a current record.
  return data && data->Active() && !data->IsEmpty() && CanEventBeAcceptedByTerritoriality(*data);
}

void TFHAcceptKUSPByTerritoriality_Button::UpdateButton() {
  ui::TWActionsButton* button = button_.Get();
  ui::TDataSet* data = GetDataSet();
  // The button is stricter than its actions: it also goes off while the record is being edited or
  // inserted, whereas OnActionUpdate asks CanAccept alone.
  if (button) button->Enabled = data && !IsInput(*data) && CanAccept();
}

void TFHAcceptKUSPByTerritoriality_Button::OnPrepareRecord(core::TComEvent& event) {
  core::PassEvent(event);
  UpdateButton();
}

void TFHAcceptKUSPByTerritoriality_Button::OnActionUpdate(core::TComEvent& event) {
  if (auto* data = event.DataAs<ui::TActionEvent>(); data && data->Action) data->Action->Enabled = CanAccept();
  event.Handled = true;
}

void TFHAcceptKUSPByTerritoriality_Button::OnActionExecute(core::TComEvent& event) {
  auto* executed = event.DataAs<ui::TActionEvent>();
  ui::TDataSet* data = GetDataSet();
  if (!executed || !executed->Action || !data) return;
  event.Handled = true;
  // The name is copied before the dialog and the save, so the choice at the end doesn't depend on
  // the action object.
  const std::string name = executed->Action->Name();
  // An edit state without changes skips both the question and the save, and acceptance goes
  // straight on.
  if (IsInput(*data) && IsRecordModified(*data)) {
    if (ui::MessageDlg(ui::mtConfirmation, SAcceptSavesTheEventFirst, {ui::mrYes, ui::mrNo}, ui::mrNo) != ui::mrYes)
      return;
    ui::TDataSetRecordController* controller = GetRecordController();
    // A controller reports refusal by returning false, which stops acceptance. Without one the
    // data set posts directly, and the comma expression yields false, so the code continues unless
    // Post raises.
    if (controller ? !controller->Post() : (data->Post(), false)) return;
  }
  if (name == kAcceptRegisterNewAction)
    AcceptKUSPByTerritory_RegisterNew(*data);
  else if (name == kAcceptLinkToExistingAction)
    AcceptKUSPByTerritory_LinkToExisting(*data);
}

}  // namespace qel
