// The assessment indicators of a card: the group "Характеристика записи:" shows whether the
// record is dubious or reliable, recomputed whenever another record becomes current and
// when a button of the card changes the assessment. A card without the group shows nothing.
#include <memory>
#include <string>

#include "core/events.h"
#include "identity/assessmentrows.h"
#include "qel/audit/recordassessment.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"

namespace qel {

// The sender passes the address of a std::uint8_t holding a TRecordAssessment value, and
// OnAssessmentChanged reads it back as the same type, so both sides must change together.
const char* const evRecordAssessmentChanged = "GUAHFZQGD";

namespace {

// Finds its components by name when the card is prepared. A card may lack some or all of them,
// which is why each reference is tested before use.
class TFHAssessmentControls : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHAssessmentControls(ui::tCommonViewEditForm& card)
      : ui::TCommonViewEditFormHandler(card),
        group_(card.FindComponent("RecordAssessment")),
        dubious_(card.FindComponent("DubiousRecord")),
        reliable_(card.FindComponent("ReliableRecord")),
        source_(dynamic_cast<ui::TDataSourceComponent*>(card.FindComponent(detail::kAssessmentTable))) {
    core::InstallEventHandler(&card, evRecordAssessmentChanged,
                              core::EventMethod(this, &TFHAssessmentControls::OnAssessmentChanged));
    // Subscribes to record replacement alone, so a reload follows a move to another record and not
    // an ordinary edit of the field.
    if (ui::TDataSet* data = GetDataSet(); data && data->FindField(detail::kObjectIdField))
      new ui::TFHDataSetFieldValueChangeNotifier(
          *this, *data, detail::kObjectIdField, ui::FieldChangeKinds({ui::fvcRecordReplaced}),
          [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) { ShowFromDatabase(); });
    // The notifier reports later changes, so the record already current when the card opens needs
    // this first reading.
    ShowFromDatabase();
  }
  const char* ClassName() const override { return "TFHAssessmentControls"; }

 private:
  // For values other than dubious and reliable the group is hidden and the two indicators keep
  // their last state. Going from dubious to reliable leaves the group visible, sets reliable_ to
  // true and dubious_ to false.
  void Show(TRecordAssessment assessment) {
    if (group_) group_->Visible = assessment == ra_Dubious || assessment == ra_Reliable;
    if (dubious_ && assessment == ra_Dubious) dubious_->Visible = true;
    if (reliable_ && assessment == ra_Dubious) reliable_->Visible = false;
    if (reliable_ && assessment == ra_Reliable) reliable_->Visible = true;
    if (dubious_ && assessment == ra_Reliable) dubious_->Visible = false;
  }

  void ShowFromDatabase() {
    ui::TDataSet* data = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    // The order matters: the pointers are tested before they are used, and FindField proves the
    // field exists before FieldByName reads it. Any failed test ends in ra_Unknown, which hides
    // the group.
    if (!data || !connection || !data->Active() || data->IsEmpty() || data->Eof() ||
        !data->FindField(detail::kObjectIdField) || data->FieldByName(detail::kObjectIdField).IsNull()) {
      Show(ra_Unknown);
      return;
    }
    Show(GetRecordAssessment(*connection, *data));
  }

  void OnAssessmentChanged(core::TComEvent& event) {
    core::PassEvent(event);
    // The card's own OBJ_ASSE rows were read before the change, so they are queried again; a
    // source that is missing or not open is skipped.
    if (ui::TDataSet* rows = source_ ? source_->DataSet() : nullptr; rows && rows->Active())
      if (auto* requery = dynamic_cast<ui::IRequeryDataSet*>(rows)) requery->Requery();
    // The new value comes from the event, without another reading of the database; an event
    // without data counts as unknown.
    const auto* value = event.DataAs<std::uint8_t>();
    Show(value ? static_cast<TRecordAssessment>(*value) : ra_Unknown);
  }

  core::TSafeRef<ui::TComponent> group_;
  core::TSafeRef<ui::TComponent> dubious_;
  core::TSafeRef<ui::TComponent> reliable_;
  core::TSafeRef<ui::TDataSourceComponent> source_;
};

void OnPrepareFormForAssessmentControls(core::TComEvent& event) {
  core::PassEvent(event);
  auto* prepared = event.DataAs<ui::TPrepareFormEvent>();
  std::string table;
  if (!prepared || !prepared->Form || !ui::TryGetTableName(prepared->Form->DataSet(), table) || table.empty()) return;
  // The form takes ownership of the handler.
  prepared->Form->AddHandler(std::make_unique<TFHAssessmentControls>(*prepared->Form));
}

core::TEventHandler& AssessmentControlsHandler() {
  // One static object serves both installing and removing, so the removal names the same handler
  // that was installed.
  static core::TEventHandler handler(&OnPrepareFormForAssessmentControls);
  return handler;
}

}  // namespace

void InstallShowAssessmentControlHandlers(bool install) {
  static int installs = 0;
  detail::SetupCountedAppHandler(installs, ui::evPrepareForm, AssessmentControlsHandler(), install);
}

}  // namespace qel
