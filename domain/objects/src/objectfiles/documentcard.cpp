/*
 * Warns that a document is in a locked state and enables the issuing office field according to the
 * document type. The state is checked at construction and after each scroll; a message found
 * before the card is on screen stays in pending_ until the show event. Both the locked states and
 * the types with an issuing office are found as rows of group tables, so membership is data and
 * only the group numbers are fixed here.
 */
#include "qel/objects/documentcard.h"

#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "ui/dataset.h"
#include "ui/dependentfields.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/selector.h"

namespace qel {

const char* const SDocumentStateForbidsEditing =
    "Состояние данного документа \"%s\"!\r\nЗапрещена операция редактирования такого документа!";

namespace {

constexpr const char* kDocumentFrame = "Frame_DOC";
constexpr int kLockedStatesGroup = 155;
constexpr int kTypesWithIssuingOffice = 46;
constexpr std::uint32_t kDocumentHintMilliseconds = 5000;

// Only the presence of a row counts; no column is read.
bool DocumentDirectoryHasRow(ui::TDravoConnection& connection, const std::string& table, std::vector<ui::TSelectorCondition> where) {
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSetSelector(connection, table, {}, where);
  return !rows->IsEmpty();
}

}  // namespace

bool IsDocumentStateLocked(ui::TDravoConnection& connection, const core::Variant& state) {
  // A document without a state is not locked, and no query is made for it.
  if (state.IsEmptyOrNull()) return false;
  // State 7, for example, is locked when GRDOCSTS holds a row that pairs group 155 with state 7.
  return DocumentDirectoryHasRow(connection, "GRDOCSTS", {{"ГруппаЗап", core::Variant(kLockedStatesGroup)}, {"КодСостоян", state}});
}

TFHDocument_CheckStatus::TFHDocument_CheckStatus(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
  // The hint addresses this frame by name, so a card without it is refused before any handler is
  // installed.
  if (!form.FindComponent(kDocumentFrame))
    throw core::EError(core::Format("Поле ввода %s не найдено на карточке", {kDocumentFrame}));
  core::CloseSelf(this, &form);
  if (ui::TDataSet* data = GetDataSet())
    core::InstallEventHandler(data, ui::evDataSetAfterScroll, core::EventMethod(this, &TFHDocument_CheckStatus::OnScroll));
  core::InstallEventHandler(&form, ui::evFormShow, core::EventMethod(this, &TFHDocument_CheckStatus::OnShow));
  // The record the card opens on may have been scrolled to before the handler existed, so it is
  // checked here.
  Check();
}

void TFHDocument_CheckStatus::Check() {
  ui::TDataSet* data = GetDataSet();
  ui::TDravoConnection* connection = GetConnection();
  // Cleared before the early returns, or a message about the previous record could appear over the
  // next one.
  pending_.clear();
  if (!data || !connection || !data->Active() || data->IsEmpty()) return;
  const core::Variant state = data->FieldByName("КодСостоян").get_Value();
  if (data->FieldByName("КодСостоян").IsNull() || !IsDocumentStateLocked(*connection, state)) return;
  std::unique_ptr<ui::TDataSet> names = ui::CreateDataSetSelector(*connection, "SPR031", {}, {{"КодСостоян", state}});
  // A state missing from SPR031 still gives the warning, with empty quotes in place of the name.
  const std::string name = names->IsEmpty() ? std::string() : names->FieldByName("НазвСост.").AsString();
  pending_ = core::Format(SDocumentStateForbidsEditing, {name});
  ShowPending();
}

// The hint points at a control of the card: it waits until the card is on screen.
void TFHDocument_CheckStatus::ShowPending() {
  if (!shown_ || pending_.empty()) return;
  ui::HintMessage(kDocumentFrame, pending_, 0, true, kDocumentHintMilliseconds);
  // Emptied once shown, so that a second show event does not repeat the hint.
  pending_.clear();
}

void TFHDocument_CheckStatus::OnScroll(core::TComEvent& event) {
  core::PassEvent(event);
  Check();
}

void TFHDocument_CheckStatus::OnShow(core::TComEvent& event) {
  core::PassEvent(event);
  shown_ = true;
  ShowPending();
}

void InstallFormHandlers_Document(ui::tCommonViewEditForm& form) {
  new TFHDocument_CheckStatus(form);
  ui::TDataSet* data = form.DataSet();
  if (!data) return;
  ui::TDravoConnection* connection = data->GetDBConnection();
  // КодПодрПВС depends on ТипДокум: the condition holds when GR_DOC pairs the type with group 46.
  // An empty type or a missing connection counts as no.
  auto* issuingOffice = form.AddHandler(std::make_unique<ui::TFHBaseDependentFieldsEnable>(
      form, *data, "ТипДокум", std::vector<ui::TDependentField>{{data, "КодПодрПВС"}},
      [connection](const ui::TField& type) {
        return connection && !type.IsNull() &&
               DocumentDirectoryHasRow(*connection, "GR_DOC",
                      {{"ТипДокум", type.get_Value()}, {"КодГрупДок", core::Variant(kTypesWithIssuingOffice)}});
      },
      false));
  issuingOffice->SetEnabled(true);
}

}  // namespace qel
