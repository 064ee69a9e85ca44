/*
 * Ties handler objects to a card and defers the opening of its main dataset. The tfhAFormHandler
 * constructor collects facts about the card; Attach then registers the handler, hooks the
 * new-record event and runs PrepareHandler before PresetDefaults. IdlePrepareForm either announces
 * an already open card at once or leaves a tIdlePrepareForm, which opens the dataset from an idle
 * callback and then deletes itself.
 */
#include "cards/comformh.h"

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/log.h"
#include "qel/core/qeldbo.h"
#include "ui/application.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/idleblocker.h"
#include "ui/recordcontroller.h"

namespace qel {

tfhAFormHandler::tfhAFormHandler(ui::tCommonViewEditForm& form, ui::TRowCommand command)
    : Form(&form), RowCommand(command) {
  core::CloseSelf(this, &form);
  ui::TDataSet* main = GetMainData();
  Connection = main ? main->GetDBConnection() : nullptr;
  IsViewForm = dynamic_cast<ui::tViewForm*>(&form) != nullptr;
  MainTableName = main ? ui::GetTableName(*main) : std::string();
  PhysicalTableName = MainTableName;
  // The physical name differs from the main one only if the table is among the listed objects and
  // its lookup gives a non-empty name; otherwise the main name stands.
  for (const std::string& object : GetAccObjectDBObjectNames()) {
    if (!core::SameText(object, MainTableName)) continue;
    std::string table;
    if (TryGetTableNameByDBObjectName(MainTableName, table) && !table.empty()) PhysicalTableName = table;
    break;
  }
}

tfhAFormHandler::~tfhAFormHandler() = default;

// Kept apart from the constructor because virtual calls made there would not reach the overrides
// of the subclass.
void tfhAFormHandler::Attach() {
  // One reference per class: a second handler of the class replaces the first's.
  Form->set_Attr(ClassName(), this, false);
  if (ui::TDataSet* main = GetMainData())
    core::InstallEventHandler(main, ui::evDataSetNewRecord, core::EventMethod(this, &tfhAFormHandler::hnd_NewRecord));
  PrepareHandler();
  PresetDefaults();
}

tfhAFormHandler* tfhAFormHandler::FindAttached(ui::tCommonViewEditForm& form, const char* className) {
  auto* handler = dynamic_cast<tfhAFormHandler*>(form.get_AttrObject(className));
  if (!handler) {
    core::EError error(core::Format("Не найден обработчик формы: %s.", {std::string(className)}));
    core::LogException(error);
    throw error;
  }
  return handler;
}

ui::TDataSet* tfhAFormHandler::GetMainData() const {
  ui::TDataSourceComponent* source = Form->MainDataSource();
  return source ? source->DataSet() : nullptr;
}

void tfhAFormHandler::PresetDefaults() {
  if (IsViewForm) return;
  ui::TDataSet* main = GetMainData();
  if (RowCommand == ui::rcInsert || (RowCommand == ui::rcModify && main && main->State() == ui::dsInsert))
    SetFieldOnInsert();
}

void tfhAFormHandler::hnd_NewRecord(core::TComEvent& event) {
  // The event is passed on first, so values from SetFieldOnInsert are set after those of the
  // handlers it reaches and can replace them.
  core::PassEvent(event);
  ui::TDataSet* main = GetMainData();
  if (main && ui::IsInsertByAlg(*main)) return;
  SetFieldOnInsert();
}

// ---- tIdlePrepareForm

tIdlePrepareForm::tIdlePrepareForm(ui::tCommonViewEditForm& form, ui::TRowCommand command)
    : form_(&form), command_(command) {
  core::CloseSelf(this, &form);
  core::InstallEventHandler(&form, ui::evFormShow, core::EventMethod(this, &tIdlePrepareForm::OnFormShow));
  client_ = std::make_unique<core::tIdleClient>([this] { OnIdle(); }, false);
  if (ui::TDataSet* main = form.DataSet())
    if (ui::TDravoConnection* connection = main->GetDBConnection()) ui::BlockWhileAsyncRequest(*client_, *connection);
  // Enabled last, once the hold for asynchronous requests is in place.
  client_->SetEnabled(true);
}

tIdlePrepareForm::~tIdlePrepareForm() = default;

void tIdlePrepareForm::OnFormShow(core::TComEvent& event) {
  ui::SetScreenCursor(ui::crHourGlass);
  // The handler removes itself, so only the first show of the form sets the cursor here.
  core::RemoveEventHandler(form_, ui::evFormShow, core::EventMethod(this, &tIdlePrepareForm::OnFormShow));
  core::PassEvent(event);
}

void tIdlePrepareForm::OnIdle() {
  busy_ = true;
  // Switched off before the opening, so an idle moment during Open cannot start a second one.
  client_->SetEnabled(false);
  ui::SetScreenCursor(ui::crHourGlass);
  try {
    if (ui::TDataSet* main = form_->DataSet()) main->Open();
  } catch (...) {
    // The opener stays with the card, which frees it; the idle pump reports the error.
    ui::SetScreenCursor(ui::crDefault);
    // The client remains disabled, so a failed opening is not tried again.
    busy_ = false;
    throw;
  }
  ui::SetScreenCursor(ui::crDefault);
  busy_ = false;
  // Must stay the last statement, as the members are gone after it.
  delete this;
}

void IdlePrepareForm(ui::tCommonViewEditForm& form, ui::TRowCommand command) {
  ui::TDataSet* main = form.DataSet();
  if (main && main->Active()) {
    ui::TPrepareFormEvent prepare{&form, command};
    core::SendEvent(nullptr, ui::evPrepareForm, &prepare);
    return;
  }
  // No pointer is kept here: the constructor ties the object to the form with CloseSelf, and
  // OnIdle deletes it after a successful opening.
  new tIdlePrepareForm(form, command);
}

}  // namespace qel
