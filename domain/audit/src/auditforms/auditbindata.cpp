#include <array>
#include <cstdint>
#include <memory>

#include "core/events.h"
#include "core/saferef.h"
#include "qel/audit/auditforms.h"
#include "ui/actions.h"
#include "ui/blobinput.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/objectchoice.h"

namespace qel {

namespace {

const char* const kBinaryField = "Binary";
const char* const kContentKindField = "КодСодБинД";
const char* const kAuditEventTable = "AUDIT_EV";
const char* const kOpenContentExternal = "Action_OpenContentExternal";

core::Variant ContentKindOf(const ui::TField& binary) {
  const ui::TField* kind = binary.DataSet().FindField(kContentKindField);
  // A connection that keeps no NULLs stores a missing kind as 0, which no content has.
  return kind && !kind->IsNull() ? kind->get_Value() : core::Variant::Null();
}

bool ShownThroughReportTemplate(const core::Variant& kind) {
  if (kind.IsEmptyOrNull()) return false;
  const std::int64_t value = kind.AsInt64();
  return value >= 2 && value <= 4;
}

// The content type of an audit event's Binary by the event's content kind.
class TAuditContentTypeProvider : public ui::TContentTypeProvider {
 public:
  const char* ClassName() const override { return "TAuditContentTypeProvider"; }
  ui::TContentType GetContentType(ui::TField& field) override { return AuditBinaryContentType(ContentKindOf(field)); }
};

// The BLOB input's actions of an audit event: off without a content kind; a copied report
// (kinds 2 to 4) is shown through its own template, any other content as the input shows it.
// It goes with its input.
class TAuditBinDataHelper : public core::TWBaseClass {
 public:
  explicit TAuditBinDataHelper(ui::TBlobInput& input) : input_(&input) {
    for (ui::TActionComponent* action : Actions(input)) {
      core::InstallEventHandler(action, ui::evActionUpdate, UpdateHandler());
      core::InstallEventHandler(action, ui::evActionExecute, ExecuteHandler());
    }
    core::CloseSelf(this, &input);
  }
  ~TAuditBinDataHelper() override {
    if (ui::TBlobInput* input = input_.Get())
      for (ui::TActionComponent* action : Actions(*input)) {
        core::RemoveEventHandler(action, ui::evActionUpdate, UpdateHandler());
        core::RemoveEventHandler(action, ui::evActionExecute, ExecuteHandler());
      }
  }
  const char* ClassName() const override { return "TAuditBinDataHelper"; }

 private:
  static std::array<ui::TActionComponent*, 2> Actions(ui::TBlobInput& input) {
    return {&input.ViewAction(), &input.OpenExternalAction()};
  }
  core::TEventHandler UpdateHandler() { return core::EventMethod(this, &TAuditBinDataHelper::OnUpdate); }
  core::TEventHandler ExecuteHandler() { return core::EventMethod(this, &TAuditBinDataHelper::OnExecute); }
  void OnUpdate(core::TComEvent& event) {
    ui::TBlobInput* input = input_.Get();
    ui::TField* field = input ? input->Field() : nullptr;
    if (field && !ContentKindOf(*field).IsEmptyOrNull()) return core::PassEvent(event);
    event.DataAs<ui::TActionEvent>()->Action->Enabled = false;
    event.Handled = true;
  }
  void OnExecute(core::TComEvent& event) {
    ui::TBlobInput* input = input_.Get();
    ui::TField* field = input ? input->Field() : nullptr;
    if (!field || !ShownThroughReportTemplate(ContentKindOf(*field))) return core::PassEvent(event);
    ui::TDataSet& record = field->DataSet();
    ui::TDravoConnection* connection = record.GetDBConnection();
    if (!connection) return core::PassEvent(event);
    ShowAuditContentByTemplate(*connection, record.FieldByName("КодСобАуд").get_Value(), input->Content());
    event.Handled = true;
  }

  core::TSafeRef<ui::TBlobInput> input_;
};

// "3WE63SAHP" on the Binary frame of an audit event.
void OnAuditBlobInputSetup(void*, core::TComEvent& event) {
  ui::TBlobInput* input = event.DataAs<ui::TBlobInputSetupEvent>()->Input;
  input->SetContentTypeProvider(std::make_unique<TAuditContentTypeProvider>());
  new TAuditBinDataHelper(*input);
  event.Handled = true;
}

// "860UMJB6K": only the frame of the field named exactly "Binary" on a dataset of the table named
// exactly "AUDIT_EV".
void OnAuditEditFramePrepared(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* frame = dynamic_cast<ui::TDBEditFrame*>(event.DataAs<ui::TEditFramePreparedEvent>()->Frame);
  if (!frame || frame->FieldName != kBinaryField) return;
  ui::TDataSet* dataSet = ui::EditFrameDataSet(*frame);
  if (!dataSet || dataSet->GetTableName() != kAuditEventTable) return;
  core::InstallEventHandler(frame, ui::evBlobInputSetup, core::ProcToEventHandler(&OnAuditBlobInputSetup));
}

// The card's "Открыть содержимое во внешнем редакторе" runs the Binary input's external editor.
ui::TBlobInput* CardBlobInput(core::TComEvent& event) {
  ui::TActionComponent* action = event.DataAs<ui::TActionEvent>()->Action;
  ui::tCommonViewEditForm* card = ui::FindCardOf(action);
  ui::TDBEditFrame* binary = card ? card->FindEditFrame(kBinaryField) : nullptr;
  return binary ? ui::FindBlobInput(*binary) : nullptr;
}
void OnOpenContentExternalUpdate(void*, core::TComEvent& event) {
  ui::TBlobInput* input = CardBlobInput(event);
  event.DataAs<ui::TActionEvent>()->Action->Enabled = input && ui::UpdateAction(input->OpenExternalAction());
  event.Handled = true;
}
void OnOpenContentExternalExecute(void*, core::TComEvent& event) {
  if (ui::TBlobInput* input = CardBlobInput(event)) event.Handled = ui::ExecuteAction(input->OpenExternalAction());
}

}  // namespace

void AttachAuditContentActions(ui::tCommonViewEditForm& form) {
  auto* action = dynamic_cast<ui::TActionComponent*>(form.Root().FindComponent(kOpenContentExternal));
  if (!action) return;
  core::InstallEventHandler(action, ui::evActionUpdate, core::ProcToEventHandler(&OnOpenContentExternalUpdate));
  core::InstallEventHandler(action, ui::evActionExecute, core::ProcToEventHandler(&OnOpenContentExternalExecute));
}

void InstallAuditBinData(bool install) {
  core::SetupAppEventHandler(ui::evEditFramePrepared, core::ProcToEventHandler(&OnAuditEditFramePrepared), install);
}

}  // namespace qel
