/*
 * Hooks the row commands of a table browser so that a decision on an event can add a matching
 * operation row to CR_OPR for a criminal case. OnRowCommand reads the decision's code, finds the
 * case, from a dialog or from the browser's current row, and hands it to TryOperation, which
 * checks for an earlier operation, asks for confirmation and opens the insert form. Commands not
 * dealt with here are passed on. The object ties itself to the browser: it installs its handlers
 * when built and deletes itself when the browser is destroyed.
 */
#include "qel/incidents/crimeoperations.h"

#include "decisions/decisionrows.h"

#include <memory>
#include <string>

#include "core/format.h"
#include "dataschema/codevalue.h"
#include "qel/core/dialogrecordselector.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "sqlmodel/fluent.h"
#include "ui/application.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"

namespace qel {

using namespace stmtree;
using decisions::ValueOf;

const char* const SCaseAlreadyOpenedOnEvent = "Данное УД заведено на это событие.";
const char* const SEventAlreadyCaseEpisode = "Событие уже является эпизодом данного УД.";
const char* const SCaseAlreadyTerminated = "УД уже было прекращено.";
const char* const SCaseAlreadySuspended = "Данное УД уже было приостановлено.";
const char* const SCaseAlreadyResumed = "По данному УД уже было возобновлено предварительное следствие.";
const char* const SEventCaseAlreadyOpened = "По этому событию уже возбуждено УД.";
const char* const SConfirmCaseOperation = "Выполнить операцию \"%s\"?";
const char* const SChooseCriminalCase = "Выберите уголовное дело";

namespace {

const char* const fTemplate = "КодШаблона";
const char* const fCase = "КодУгДела";
const char* const fObject = "КодОбъекта";
const char* const fId = "id_CR_OPR";

// Templates of S_ATTACH by their decimal levels.
dataschema::TCodeValue Template(std::uint8_t second) { return dataschema::TCodeValue(core::Bytes{3, second, 0, 0}); }
const dataschema::TCodeValue kOpening = Template(1);       // 003.001.000.000
const dataschema::TCodeValue kEpisode = Template(170);     // 003.170.000.000
const dataschema::TCodeValue kTermination = Template(10);  // 003.010.000.000
const dataschema::TCodeValue kSuspension = Template(40);   // 003.040.000.000
const dataschema::TCodeValue kResumption = Template(60);   // 003.060.000.000

// Whether CR_OPR has a row of the template for the case (and, given, the object).
bool HasOperation(ui::TDravoConnection& connection, const dataschema::TCodeValue& code, const core::Variant* crimeCase,
                  const core::Variant* object) {
  // A null pointer leaves its condition out, which widens the question: the opening template with
  // an object but no case asks whether any case was opened on that event. Only emptiness matters,
  // so a single column is selected.
  TPredicateArray where = {Compare(QRName("t", fTemplate), coEqual, Value(code))};
  if (crimeCase) where.push_back(Compare(QRName("t", fCase), coEqual, Value(*crimeCase, "LARGEINT")));
  if (object) where.push_back(Compare(QRName("t", fObject), coEqual, Value(*object, "LARGEINT")));
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(
      Cursor()->SetSelect(QuerySelect()->Column(QRName("t", fTemplate))->From(std::string(snCR_OPR), "t")->Where(And(where))));
  rows->Open();
  return !rows->IsEmpty();
}

}  // namespace

// Must be created with new, because OnDestroying ends in delete this; the caller must not delete
// it a second time.
TTabBrHCrimOperList::TTabBrHCrimOperList(ui::TTableBrowser& browser, ui::TDataSet& decision, ui::TDataSet& event)
    : browser_(&browser), decision_(&decision), event_(&event) {
  core::InstallEventHandler(&browser, ui::evPerformRowCommand, core::EventMethod(this, &TTabBrHCrimOperList::OnRowCommand));
  core::InstallEventHandler(&browser, core::evObjectDestroying, core::EventMethod(this, &TTabBrHCrimOperList::OnDestroying));
}

TTabBrHCrimOperList::~TTabBrHCrimOperList() {
  // The browser may already be gone here, in which case there is nothing to unhook.
  if (ui::TTableBrowser* browser = browser_.Get()) {
    core::RemoveEventHandler(browser, ui::evPerformRowCommand, core::EventMethod(this, &TTabBrHCrimOperList::OnRowCommand));
    core::RemoveEventHandler(browser, core::evObjectDestroying, core::EventMethod(this, &TTabBrHCrimOperList::OnDestroying));
  }
}

// The event is passed on first, since no member may be touched once the object has deleted itself.
void TTabBrHCrimOperList::OnDestroying(core::TComEvent& event) {
  core::PassEvent(event);
  delete this;
}

void TTabBrHCrimOperList::OnRowCommand(core::TComEvent& event) {
  auto* command = event.DataAs<ui::TPerformRowCommandEvent>();
  ui::TDataSet* decision = decision_.Get();
  ui::TTableBrowser* browser = browser_.Get();
  if (!command || !decision || !browser || decision->FieldByName("КодРешения").IsNull()) {
    core::PassEvent(event);
    return;
  }
  const std::int64_t kind = decision->FieldByName("КодРешения").AsInteger();
  ui::TDravoConnection& connection = *decision->GetDBConnection();
  if (command->RowCommand == ui::rcInsert && kind == 16) {
    // Marked before the dialog opens, so each way out below, the EAbort for a cancelled choice
    // included, leaves the command handled.
    event.Handled = true;
    std::unique_ptr<ui::TDataSet> chosen;
    if (!CreateDialogRecordSelector(&connection, std::string(snSU_CRIME))->SetCaption(SChooseCriminalCase).Choice(chosen))
      throw ui::EAbort();
    if (TryOperation(ValueOf(*chosen, fCase))) return;
    // Not an operation to add: the case itself is opened for changing.
    chosen->AddAttr(kNoSearchContextAttr, core::Variant(true));
    ui::PerformRowCommand(*chosen, ui::rcModify);
    if (ui::TDataSet* rows = browser->DataSet(); rows && rows->Active()) rows->Requery();
    return;
  }
  // A decision of kind 1 is stopped if any case was already opened on this event; otherwise the
  // insert goes on to the next handler.
  if (command->RowCommand == ui::rcInsert && kind == 1) {
    const core::Variant object = ValueOf(*event_.Get(), "КодСобытия");
    if (HasOperation(connection, kOpening, nullptr, &object)) throw core::EError(SEventCaseAlreadyOpened);
  }
  if (command->RowCommand == ui::rcModify) {
    ui::TDataSet* rows = browser->DataSet();
    // The case comes from the browser's current row. If TryOperation returns false, the event
    // stays unhandled and the ordinary change command follows.
    if (rows && rows->Active() && !rows->IsEmpty() && TryOperation(ValueOf(*rows, fCase))) {
      event.Handled = true;
      return;
    }
  }
  core::PassEvent(event);
}

// Returns true once the user has confirmed the operation, even if the insert form is then
// cancelled. False means that the kind has no operation, data is missing, the operation was
// refused with a warning, or the user declined; the callers then fall back to opening a record for
// change.
bool TTabBrHCrimOperList::TryOperation(const core::Variant& crimeCase) {
  ui::TDataSet* decision = decision_.Get();
  ui::TDataSet* event = event_.Get();
  if (!decision || !event || crimeCase.IsEmptyOrNull()) return false;
  ui::TDravoConnection& connection = *decision->GetDBConnection();
  const std::int64_t kind = decision->FieldByName("КодРешения").AsInteger();
  const core::Variant object = ValueOf(*event, "КодСобытия");
  dataschema::TCodeValue code;
  const char* refusal = nullptr;
  // Picks the template and looks for an earlier operation. Kind 16 is checked for the pair of case
  // and event, so one case can take several events as episodes. Kinds 13, 14 and 22 are checked
  // for the case alone: a case that already has a termination row refuses kind 13 whatever the
  // event.
  switch (kind) {
    case 16:
      code = kEpisode;
      if (HasOperation(connection, kOpening, &crimeCase, &object))
        refusal = SCaseAlreadyOpenedOnEvent;
      else if (HasOperation(connection, kEpisode, &crimeCase, &object))
        refusal = SEventAlreadyCaseEpisode;
      break;
    case 13:
      code = kTermination;
      if (HasOperation(connection, code, &crimeCase, nullptr)) refusal = SCaseAlreadyTerminated;
      break;
    case 14:
      code = kSuspension;
      if (HasOperation(connection, code, &crimeCase, nullptr)) refusal = SCaseAlreadySuspended;
      break;
    case 22:
      code = kResumption;
      if (HasOperation(connection, code, &crimeCase, nullptr)) refusal = SCaseAlreadyResumed;
      break;
    default:
      return false;
  }
  if (refusal) {
    ui::MessageDlg(ui::mtWarning, refusal);
    return false;
  }
  auto names = ui::CreateDataSetSelector(connection, std::string(snS_ATTACH), {"Название"}, {{fTemplate, code.AsVariant()}});
  // A template without a row in S_ATTACH still gets its question, with an empty name between the
  // quotes.
  const std::string name = names->IsEmpty() ? std::string() : names->Fields(0).AsString();
  if (ui::MessageDlg(ui::mtConfirmation, core::Format(SConfirmCaseOperation, {name}), {ui::mrYes, ui::mrNo}, ui::mrNo) !=
      ui::mrYes)
    return false;
  std::unique_ptr<ui::TDataSet> operations = ui::CreateDataSet(connection, std::string(snCR_OPR));
  operations->AddAttr(kNoSearchContextAttr, core::Variant(true));
  // The id is drawn before the insert so that the saved row can be looked up by it in the browser
  // afterwards.
  const core::Variant id(connection.GetNextTableSequenceValue(std::string(snCR_OPR)));
  std::vector<ui::TFieldPreset> presets = {
      {fId, id, ui::fpkFixed},
      {fTemplate, code.AsVariant(), ui::fpkFixed},
      {fCase, crimeCase, ui::fpkFixed}};
  // Only an episode names the event; the other three operations concern the case as a whole.
  if (kind == 16) presets.push_back({fObject, object, ui::fpkFixed});
  operations->OpenEmpty();
  // The controller exists before the insert, so its presets fill the new record.
  ui::TDataSetRecordController& controller = ui::CreateRecordController(*operations);
  for (const ui::TFieldPreset& preset : presets) controller.AddPreset(preset);
  const int answer = ui::PerformRowCommand(*operations, ui::rcInsert);
  if (answer == ui::mrOk) {
    // The browser stands on the saved operation.
    if (ui::TTableBrowser* browser = browser_.Get(); browser && browser->DataSet() && browser->DataSet()->Active()) {
      ui::TDataSet& rows = *browser->DataSet();
      rows.Requery();
      // Requery loses the old position, so the new id is searched for row by row; if the browser's
      // own selection does not include it, the first row is taken.
      for (rows.First(); !rows.Eof(); rows.Next())
        if (ValueOf(rows, fId) == id) break;
      if (rows.Eof()) rows.First();
    }
  }
  return true;
}

}  // namespace qel
