#include <memory>
#include <string>

#include "core/events.h"
#include "core/saferef.h"
#include "qel/audit/auditforms.h"
#include "ui/actions.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

const char* const kOpenRecordAction = "Action_OpenRecord";
const char* const kOpenRecordCaption = "Открыть запись";
const char* const kHandlerAttr = "TFHProtocoledRecord";

// The card of an AU_CARD row: the audited table and key field of the row (both empty when the
// table is unknown or its key has more fields) and the action that opens the audited record's
// own card.
class TFHProtocoledRecord : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHProtocoledRecord(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    action_ = form.Root().Add(std::make_unique<ui::TActionComponent>(kOpenRecordAction));
    action_->Caption = kOpenRecordCaption;
    core::InstallEventHandler(action_, ui::evActionUpdate, core::EventMethod(this, &TFHProtocoledRecord::OnUpdate));
    core::InstallEventHandler(action_, ui::evActionExecute, core::EventMethod(this, &TFHProtocoledRecord::OnExecute));
    // The dataset's controller outlives the card: the handler goes off it with the card.
    controller_ = GetRecordController();
    if (controller_.Get())
      core::InstallEventHandler(controller_.Get(), ui::evPrepareRecord, PrepareHandler());
    Prepare();
  }
  ~TFHProtocoledRecord() override {
    if (ui::TDataSetRecordController* controller = controller_.Get())
      core::RemoveEventHandler(controller, ui::evPrepareRecord, PrepareHandler());
  }
  const char* ClassName() const override { return "TFHProtocoledRecord"; }

 private:
  core::TEventHandler PrepareHandler() { return core::EventMethod(this, &TFHProtocoledRecord::OnPrepare); }
  void OnPrepare(core::TComEvent& event) {
    core::PassEvent(event);
    Prepare();
  }
  void Prepare() {
    ui::TDataSet* row = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    table_.clear();
    keyField_.clear();
    if (!row || !connection || !row->Active() || row->IsEmpty()) return;
    TryGetAuditedRecordTable(*connection, row->FieldByName("КодТаблицы").get_Value(), table_, keyField_);
  }
  void OnUpdate(core::TComEvent& event) {
    action_->Enabled = !table_.empty();
    event.Handled = true;
  }
  void OnExecute(core::TComEvent& event) {
    event.Handled = true;
    ui::TDataSet* row = GetDataSet();
    if (row && GetConnection())
      OpenAuditedRecord(*GetConnection(), row->FieldByName("КодТаблицы").get_Value(),
                        row->FieldByName("ЗначКлюча").AsString());
  }

  ui::TActionComponent* action_ = nullptr;
  core::TSafeRef<ui::TDataSetRecordController> controller_;
  std::string table_;
  std::string keyField_;
};

}  // namespace

void InstallAuditFormHandlers_AU_CARD(ui::tCommonViewEditForm& form) {
  form.set_Attr(kHandlerAttr, new TFHProtocoledRecord(form), true);
}

}  // namespace qel
