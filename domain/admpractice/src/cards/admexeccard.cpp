/*
 * Shows or hides the reason frame of an execution-action card according to the algorithm code of
 * the chosen kind, and reminds the user of the collected sum after a save. TFHReason watches the
 * kind field through a notifier that looks the code up in the database and hands it to Apply().
 * TFHExecPostReminder reads the same code back from TFHReason, so both handlers agree on what
 * counts as a collecting action, and the reason handler has to be installed first.
 */
#include "core/events.h"
#include "qel/admpractice/smalladmcards.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "triggers/triggerkit.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/relatedvaluenotifier.h"

namespace qel {

const char* const SRememberCollectedSum =
    "Не забудьте указать сумму, взысканную с должника, в поле \"Взыскано\" карточки адмпротокола!";

namespace {

// The algorithm code of an execution-action kind; 0 when the kind, its row or its code is missing.
core::Variant AlgorithmOfKind(ui::TDataSet& dataSet, const core::Variant& kind) {
  if (kind.IsEmptyOrNull()) return core::Variant(0);
  const dataschema::TFieldValue code =
      detail::SelectFirstValue(detail::ConnectionOf(dataSet), snS_EXE_AC, "КодАлг.", "ВидИспДейс", kind);
  const core::Variant value = code.AsVariant();
  return value.IsEmptyOrNull() ? core::Variant(0) : core::Variant(static_cast<int>(value.AsInt64()));
}

// After each post but the provisional one: the reminder of the collected sum.
class TFHExecPostReminder : public ui::TCommonViewEditFormHandler {
 public:
  TFHExecPostReminder(ui::tCommonViewEditForm& form, TFHReason& reason)
      : ui::TCommonViewEditFormHandler(form), reason_(&reason) {
    if (ui::TDataSet* data = GetDataSet())
      core::InstallEventHandler(data, ui::evDataSetAfterPost,
                                core::EventMethod(this, &TFHExecPostReminder::OnAfterPost));
  }
  ~TFHExecPostReminder() override {
    if (ui::TDataSet* data = GetDataSet())
      core::RemoveEventHandler(data, ui::evDataSetAfterPost,
                               core::EventMethod(this, &TFHExecPostReminder::OnAfterPost));
  }
  const char* ClassName() const override { return "TFHExecPostReminder"; }

 private:
  void OnAfterPost(core::TComEvent& event) {
    core::PassEvent(event);
    ui::TDataSetRecordController* controller = GetRecordController();
    if (controller && controller->PrePostState() == ui::ppsPosting) return;
    TFHReason* reason = reason_.Get();
    if (reason && reason->AlgorithmCode() == kExecActionCollectsSum)
      ui::MessageDlg(ui::mtWarning, SRememberCollectedSum, {ui::mrOk}, ui::mrOk);
  }
  // A safe reference: once the reason handler is gone, Get() gives null and no reminder is shown.
  core::TSafeRef<TFHReason> reason_;
};

}  // namespace

TFHReason::TFHReason(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  frame_ = form.FindComponentAs<ui::TDBEditFrame>("DBEditFrame_ReasonCode");
  ui::TDataSet* data = GetDataSet();
  // Without a dataset no notifier is created, so AlgorithmCode() stays 0 and the frame keeps its
  // visibility.
  if (!data) return;
  notifier_ = new ui::TFHRelatedValueNotifier(
      *this, *data, "ВидИспДейс", ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
      [data](const core::Variant& kind) { return AlgorithmOfKind(*data, kind); },
      [this](const core::Variant&, const core::Variant& code, ui::TFieldValueChangeKind kind) {
        Apply(code, kind == ui::fvcEdited);
      });
  // The opening value is applied as not edited, so that showing an existing record does not clear
  // its stored reason.
  Apply(notifier_->Value(), false);
}

int TFHReason::AlgorithmCode() const {
  const ui::TFHRelatedValueNotifier* notifier = notifier_.Get();
  return notifier && !notifier->Value().IsEmptyOrNull() ? static_cast<int>(notifier->Value().AsInt64()) : 0;
}

// Switching from a collecting kind to another hides the frame and, if the user made the change in
// input mode, empties КодПрич, so that no hidden reason is saved. Moving to another record passes
// edited = false and changes the visibility only.
void TFHReason::Apply(const core::Variant& code, bool edited) {
  const bool collects = !code.IsEmptyOrNull() && code.AsInt64() == kExecActionCollectsSum;
  if (ui::TDBEditFrame* frame = frame_.Get()) frame->Visible = collects;
  ui::TDataSet* data = GetDataSet();
  if (!collects && edited && data && detail::IsDataSetInInputMode(*data))
    if (ui::TField& reason = data->FieldByName("КодПрич"); !reason.IsNull()) reason.Clear();
}

void InstallFormHandlers_ADM_EXEC(ui::tCommonViewEditForm& form) {
  TFHReason* reason = form.AddHandler(std::make_unique<TFHReason>(form));
  form.AddHandler(std::make_unique<TFHExecPostReminder>(form, *reason));
}

}  // namespace qel
