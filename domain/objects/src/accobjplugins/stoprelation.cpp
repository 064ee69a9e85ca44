// "Прекратить связь..." on relation browsers: the stop date of the current relation is
// edited in a small dialog of its own, taken from the card the modify command prepares
// (for a link section: the related object's card with the relation frame); the card
// itself is never shown.
#include <memory>
#include <string>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "qel/core/tablebrowserplugins.h"
#include "qel/objects/accobjplugins.h"
#include "qel/objects/relationcontrol.h"
#include "ui/application.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

constexpr const char* kStopRelDateField = "ДатаПрекр.";
constexpr int kStopRelDialogWidth = 250;
constexpr int kStopRelDialogHeight = 150;
constexpr int kStopRelMargin = 10;

ui::TDBEditFrame* StopDateFrame(ui::tCommonViewEditForm& card) {
  for (ui::TEditFrame* edit : card.EditFrames()) {
    auto* frame = dynamic_cast<ui::TDBEditFrame*>(edit);
    if (frame && frame->DataSourceName == kRelationFrameDataSource && core::SameText(frame->FieldName, kStopRelDateField))
      return frame;
  }
  return nullptr;
}

// Whether the person may change the stop date in that frame now.
bool StopDateEditable(const ui::TDBEditFrame& frame, ui::TDataSet& relation) {
  if (!frame.Enabled || frame.ReadOnly || !relation.FindField(kStopRelDateField)) return false;
  if (relation.State() != ui::dsEdit && relation.State() != ui::dsInsert) return false;
  const ui::TDataSetRecordController* controller = ui::GetRecordController(&relation);
  return !controller || (controller->CanChangeRecord() && controller->IsFieldEnabled(kStopRelDateField));
}

// Owned and freed by its browser.
class TStopRelationPlugIn : public ui::TTableBrowserPlugIn {
 public:
  explicit TStopRelationPlugIn(ui::TTableBrowserPlugInHost& host) : ui::TTableBrowserPlugIn(host) {
    AddMenuItem(
        kStopRelationAction, kStopRelationCaption, [this] { return GetDataSet() != nullptr; },
        [this] {
          ui::TDataSet* rows = GetDataSet();
          if (rows && rows->Active() && !rows->IsEmpty()) DoStopRelation(*rows);
        });
  }
  const char* ClassName() const override { return "TStopRelationPlugIn"; }
};

}  // namespace

void DoStopRelation(ui::TDataSet& rows) {
  std::string refusal;
  if (!ui::CheckRowCommandAccess(rows, ui::rcModify, &refusal)) throw ui::EAccessDenied(refusal);
  std::unique_ptr<ui::TDataSet> owned;
  ui::TDataSet* prepared = nullptr;
  try {
    prepared = ui::PrepareRowCommand(rows, ui::rcModify, &owned);
  } catch (const ui::EAbort&) {
    return;
  }
  if (!prepared) return;
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*prepared, &rows, {}, ui::rcModify);
  if (!card) return;
  ui::TDBEditFrame* frame = StopDateFrame(*card);
  ui::TDataSet* relation = card->DataSetOfSource(kRelationFrameDataSource);
  if (!frame || !relation) return;
  if (!StopDateEditable(*frame, *relation)) {
    ui::MessageDlg(ui::mtError, kStopRelationNotEditableText);
    return;
  }
  if (!relation->FieldByName(kStopRelDateField).IsNull() &&
      ui::MessageDlg(ui::mtConfirmation, kStopRelationAlreadyStoppedText, {ui::mrYes, ui::mrNo}, ui::mrNo) != ui::mrYes)
    return;

  ui::TForm dialog("StopRelationForm");
  dialog.Caption = kStopRelationDialogCaption;
  dialog.Root().Width = kStopRelDialogWidth;
  dialog.Root().Height = kStopRelDialogHeight;
  dialog.Root().Add(std::make_unique<ui::TDataSourceComponent>(kRelationFrameDataSource))->LinkedDataSet = relation;
  ui::TComponent* home = frame->Parent();
  dialog.Root().InsertComponent(home->ExtractComponent(frame));
  frame->Caption = kStopRelationFrameCaption;
  frame->Align = ui::alClient;
  frame->MarginLeft = frame->MarginTop = frame->MarginRight = frame->MarginBottom = kStopRelMargin;
  dialog.Root().Realign();
  const int result = dialog.ShowModal();
  // The frame goes back to the card, which frees it with the rest of its components.
  home->InsertComponent(dialog.Root().ExtractComponent(frame));
  const bool editing = relation->State() == ui::dsEdit || relation->State() == ui::dsInsert;
  // A post the relation's rules refuse has shown why; the change is dropped with the card.
  if (editing && (result != ui::mrOk || !ui::CreateRecordController(*relation).Post())) relation->Cancel();
  // The rows show the stop date written.
  if (rows.Active()) rows.Requery();
}

void InstallStopRelationPlugIn(bool install) {
  RegisterTableBrowserPlugInClass<TStopRelationPlugIn>("TStopRelationPlugIn", install);
}

}  // namespace qel
