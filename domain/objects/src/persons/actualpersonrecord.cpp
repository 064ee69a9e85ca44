/*
 * Leads from the card of a person whose record is superseded to the record that holds the actual
 * data. UpdateState runs at construction, on each record prepare and after each scroll, and sets
 * both the visibility of the button and a pending hint; ShowHint holds that hint back until the
 * form has been shown. A click goes to GoToActualRecord, which queries the candidates through a
 * table browser in choice mode, lets the user pick if there are several, and moves the card's own
 * dataset to the result.
 */
#include "core/events.h"
#include "core/exceptions.h"
#include "qel/core/qeldbmsspec.h"
#include "qel/objects/personcard.h"
#include "sqlmodel/fluent.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace qel {

const char* const SActualPersonRecord = "Актуальная запись";
const char* const SActualPersonRecordHint =
    "Лицо изменило установочные данные, корректировка данной записи невозможна. Нажмите кнопку, чтобы перейти к "
    "записи, содержащей актуальные сведения.";
const char* const SActualPersonsFound = "Найденые актуальные записи";
const char* const SActualPersonNotFound = "Актуальная запись не найдена.";

namespace {

constexpr std::uint32_t kActualRecordHintMilliseconds = 5000;
constexpr const char* kPersonKey = "КодЛица";
constexpr const char* kPersonTable = "O_LICO";

// The card's rows are searched first: an object dataset is not re-read by one of its keys.
void MoveToPerson(ui::TDataSet& data, const core::Variant& person) {
  // Returning from inside the loop leaves the dataset standing on the matching row. SyncByKeyValue
  // is reached only when no loaded row has the key.
  for (data.First(); !data.Eof(); data.Next())
    if (data.FieldByName(kPersonKey).get_Value() == person) return;
  data.SyncByKeyValue(kPersonKey, person);
}

}  // namespace

TFHPerson_ChangedPassportData::TFHPerson_ChangedPassportData(ui::tCommonViewEditForm& form)
    : TCommonViewEditFormHandler(form), button_(&TButtonsPanel::GetButtonsPanel(form).AddButton(SActualPersonRecord)) {
  core::CloseSelf(this, &form);
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::InstallEventHandler(controller, ui::evPrepareRecord,
                              core::EventMethod(this, &TFHPerson_ChangedPassportData::OnPrepareRecord));
  // The rule holds for the record the card stands on, also after a move without a prepare.
  if (ui::TDataSet* data = GetDataSet())
    core::InstallEventHandler(data, ui::evDataSetAfterScroll,
                              core::EventMethod(this, &TFHPerson_ChangedPassportData::OnPrepareRecord));
  core::InstallEventHandler(button_, ui::evControlClick, core::EventMethod(this, &TFHPerson_ChangedPassportData::OnClick));
  core::InstallEventHandler(&form, ui::evFormShow, core::EventMethod(this, &TFHPerson_ChangedPassportData::OnShow));
  UpdateState();
}

void TFHPerson_ChangedPassportData::UpdateState() {
  ui::TDataSet* data = GetDataSet();
  bool superseded = false;
  // A record in edit or insert state does not count as superseded, so neither button nor hint
  // invites the user to leave it halfway.
  if (data && data->Active() && !data->IsEmpty() && data->State() != ui::dsEdit && data->State() != ui::dsInsert) {
    const ui::TField& whereabouts = data->FieldByName("ТекущПреб.");
    superseded = !whereabouts.IsNull() && whereabouts.AsInteger() == kPersonSuperseded;
  }
  button_->Visible = superseded;
  // Set for each record afresh: if the card moves on to a record that is not superseded before the
  // form shows, the hint of the earlier one is dropped.
  hintPending_ = superseded;
  ShowHint();
}

// The hint points at the button: it waits until the card is on screen.
void TFHPerson_ChangedPassportData::ShowHint() {
  if (!shown_ || !hintPending_) return;
  // Cleared before the message, so one call of UpdateState gives at most one hint, whichever of
  // UpdateState and OnShow gets to show it.
  hintPending_ = false;
  ui::HintMessage(button_->Name(), SActualPersonRecordHint, 0, true, kActualRecordHintMilliseconds);
}

void TFHPerson_ChangedPassportData::OnPrepareRecord(core::TComEvent& event) {
  core::PassEvent(event);
  UpdateState();
}

void TFHPerson_ChangedPassportData::OnShow(core::TComEvent& event) {
  core::PassEvent(event);
  // Stays set from here on; later calls of UpdateState show their hint at once.
  shown_ = true;
  ShowHint();
}

void TFHPerson_ChangedPassportData::OnClick(core::TComEvent& event) {
  // Unlike the other handlers here, this one does not pass the event on; the click ends with the
  // move.
  event.Handled = true;
  GoToActualRecord();
}

void TFHPerson_ChangedPassportData::GoToActualRecord() {
  ui::TDataSet* data = GetDataSet();
  ui::TDravoConnection* connection = GetConnection();
  if (!data || !connection) return;
  const ui::TField& key = data->FieldByName(kPersonKey);
  stmtree::ISqlQueryPtr request =
      GetActualPersonReq(*connection, dataschema::TFieldValue(key.DataType(), key.get_Value()));
  // The request comes back as a general query, but only a select can take the column list added
  // below.
  auto select = std::dynamic_pointer_cast<stmtree::ISelect>(request);
  core::Contract(select != nullptr, "The actual-record request is no select");
  // The request names the persons' table by its own name and leaves the columns to us.
  select->Column(stmtree::QName(kPersonTable, "*"));
  std::unique_ptr<ui::TTableBrowserForm> browser = ui::CreateTableBrowserForm(*connection, kPersonTable, ui::kChoiceMode);
  browser->Caption = SActualPersonsFound;
  // The dataset belongs to the browser form, so the reference holds only as long as browser lives,
  // here to the end of the method.
  ui::TDataSet& found = *browser->Browser()->DataSet();
  // Closed before the request is replaced and opened again after it, so that the rows come from
  // the actual-record query and not from the browser's own.
  found.Close();
  found.SetRequest(stmtree::Cursor()->SetSelect(select));
  found.Open();
  if (found.IsEmpty()) throw core::EError(SActualPersonNotFound);
  // A single row is taken without showing the form. With two or more the user decides, and any
  // result but mrOk aborts before the card has moved.
  if (found.RecordCount() > 1 && browser->ShowModal() != ui::mrOk) throw ui::EAbort();
  MoveToPerson(*data, found.FieldByName(kPersonKey).get_Value());
}

}  // namespace qel
