/*
 * Shows the one panel of a thing's card that fits its kind: weapon, antique or standard. The kind
 * is looked up in reference tables when the handler is created and again whenever the kind field
 * is edited or the record is replaced. The last result is remembered, so the panels change only
 * when the classification does.
 */
#include "qel/incidents/thingkind.h"

#include "core/events.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace qel {

namespace {

constexpr const char* kThingKindField = "Окраска";
constexpr int kAntiqueGroup = 124;
constexpr const char* kUnitOfMeasureFrame = "DBEditFrame_Antique_UnitOfMeasure";

bool IsWeaponKind(ui::TDravoConnection& connection, const core::Variant& kind) {
  bool found = false;
  detail::SelectFirstRow(connection, snOK_VD_OR, {kThingKindField}, kThingKindField, kind, &found);
  return found;
}

// The kind counts as antique when a row pairs it with group 124.
bool IsAntiqueKind(ui::TDravoConnection& connection, const core::Variant& kind) {
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSetSelector(
      connection, std::string(snS_GROKR), {kThingKindField},
      {{"ГруппаЗап", core::Variant(kAntiqueGroup)}, {kThingKindField, kind}});
  return !rows->IsEmpty();
}

// A panel absent from the form is skipped.
void Show(ui::tCommonViewEditForm& form, const char* panel, bool visible) {
  if (ui::TComponent* component = form.FindComponent(panel)) component->Visible = visible;
}

}  // namespace

tfhThingKind::tfhThingKind(ui::tCommonViewEditForm& form) : form_(form) {
  core::CloseSelf(this, &form);
  if (ui::TDataSet* data = form.DataSet())
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *data, kThingKindField, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) { CheckThingKind(false); });
  CheckThingKind(true);
}

// A null kind, a closed dataset or a missing connection all give the standard panel.
void tfhThingKind::CheckThingKind(bool initial) {
  ui::TDataSet* data = form_.DataSet();
  ui::TField* field = data && data->Active() ? data->FindField(kThingKindField) : nullptr;
  ui::TDravoConnection* connection = data ? data->GetDBConnection() : nullptr;
  TKind kind = tkStandard;
  if (field && !field->IsNull() && connection) {
    const core::Variant value = field->get_Value();
    // The weapon test comes first, so a kind found in both tables is shown as a weapon.
    if (IsWeaponKind(*connection, value))
      kind = tkWeapon;
    else if (IsAntiqueKind(*connection, value))
      kind = tkAntique;
  }
  // The first call must go through even if the kind equals the stored one, because the panels have
  // not been set yet.
  if (!initial && kind == kind_) return;
  kind_ = kind;
  // Opening a card that already holds an antique marks nothing; only a change of kind does.
  if (!initial && kind == tkAntique) MarkUnitOfMeasureModified();
  Show(form_, "pnlAntiqueFields", kind == tkAntique);
  Show(form_, "pnlStandartFields", kind == tkStandard);
  Show(form_, "pnlWeaponFields", kind == tkWeapon);
}

void tfhThingKind::MarkUnitOfMeasureModified() {
  // The thing became an antique: the unit of measure it may have kept is now checked as if
  // the person had entered it.
  auto* frame = form_.FindComponentAs<ui::TEditFrame>(kUnitOfMeasureFrame);
  ui::TDataSet* data = form_.DataSet();
  ui::TDataSetRecordController* controller = ui::GetRecordController(data);
  if (!frame || frame->FieldName.empty() || !controller || !data->FindField(frame->FieldName)) return;
  controller->MarkFieldModified(frame->FieldName);
}

}  // namespace qel
