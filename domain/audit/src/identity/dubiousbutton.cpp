// The card button "Установить сомнительность" of persons and documents, offered while the
// record has no assessment yet. The administrator utility installs it for its run.
#include <cstdint>
#include <memory>

#include "core/casefold.h"
#include "core/events.h"
#include "identity/assessmentrows.h"
#include "qel/audit/recordassessment.h"
#include "qel/core/buttonspanel.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"

namespace qel {

const char* const SSetDubiousButton = "Установить сомнительность";

namespace {

// Shows itself while the current record has no assessment, and hides after its own click has given
// it one.
class TFHSetDubious_Button : public TFHBottomButton {
 public:
  explicit TFHSetDubious_Button(ui::tCommonViewEditForm& card) : TFHBottomButton(card, SSetDubiousButton) {}
  const char* ClassName() const override { return "TFHSetDubious_Button"; }

  void UpdateButtonState() override {
    ui::TDataSet* data = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    // A record still being inserted is excluded, as it is not stored yet. IsUnknownReliableRecord
    // stands last, so it is reached with a connection and a current row.
    Button().Visible = data && connection && data->Active() && !data->IsEmpty() && !data->Eof() &&
                       data->State() != ui::dsInsert && IsUnknownReliableRecord(*connection, *data);
  }
  void DoClick() override {
    ui::TDataSet* data = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    if (!data || !connection) return;
    // The order counts: the mark is set first, then the card's indicators are told, and last the
    // button's state is worked out again, which needs the new mark to hide it.
    SetRecordDubious(*connection, *data);
    // Must be a std::uint8_t, the type the indicators' handler reads; the event carries its
    // address, not a copy made here.
    std::uint8_t changed = ra_Dubious;
    core::SendEvent(&Form(), evRecordAssessmentChanged, &changed);
    UpdateButtonState();
  }
};

// A card's dataset is matched by OBJECT_PERSON and OBJECT_DOCUMENT, whereas the browser command
// tests O_LICO and O_DOC.
bool IsPersonOrDocumentObject(const ui::TDataSet* data) {
  return data && (core::SameText(data->GetTableName(), "OBJECT_PERSON") ||
                  core::SameText(data->GetTableName(), "OBJECT_DOCUMENT"));
}

void OnPrepareFormForDubiousButton(core::TComEvent& event) {
  core::PassEvent(event);
  auto* prepared = event.DataAs<ui::TPrepareFormEvent>();
  if (!prepared || !prepared->Form || !IsPersonOrDocumentObject(prepared->Form->DataSet())) return;
  TFHBottomButton::Create<TFHSetDubious_Button>(*prepared->Form);
}

core::TEventHandler& DubiousButtonHandler() {
  static core::TEventHandler handler(&OnPrepareFormForDubiousButton);
  return handler;
}

}  // namespace

// Calls with true and false are counted, so each installer should pair its own two calls.
void InstallSetDubiousButtons(bool install) {
  static int installs = 0;
  detail::SetupCountedAppHandler(installs, ui::evPrepareForm, DubiousButtonHandler(), install);
}

}  // namespace qel
