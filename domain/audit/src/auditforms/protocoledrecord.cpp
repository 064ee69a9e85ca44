#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/saferef.h"
#include "auditforms/recordfollower.h"
#include "qel/audit/auditforms.h"
#include "qel/core/virtualfieldsrecord.h"
#include "ui/actions.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

const char* const kOpenRecordAction = "Action_OpenRecord";
const char* const kOpenRecordCaption = "Открыть запись";
const char* const kHandlerAttr = "TFHProtocoledRecord";
// The frame's record of what the edits show: the key text and the audited record's description.
const char* const kRecordData = "DataSet_Record";
const char* const kKeyField = "Запись";
const char* const kDescriptionField = "Описание";
const char* const kKeyEdit = "EditKey";
const char* const kDescriptionEdit = "EditDescription";

ui::TFieldInfo TextField(const char* name) {
  ui::TFieldInfo field;
  field.Name = name;
  field.TypeId = "STRING";
  field.Size = 250;
  return field;
}

// The card of an AU_CARD row: the audited table and key field of the row (both empty when the
// table is unknown or its key has more fields) and the action that opens the audited record's
// own card.
class TFHProtocoledRecord : public auditforms::TFHFollowRecord {
 public:
  explicit TFHProtocoledRecord(ui::tCommonViewEditForm& form) : auditforms::TFHFollowRecord(form) {
    action_ = form.Root().Add(std::make_unique<ui::TActionComponent>(kOpenRecordAction));
    action_->Caption = kOpenRecordCaption;
    // A card built around another frame has no edits of the record.
    if (form.FindComponentAs<ui::TDataSetComponent>(kRecordData))
      record_ = &PrepareVirtualFieldsRecord(form, kRecordData, {TextField(kKeyField), TextField(kDescriptionField)});
    core::InstallEventHandler(action_, ui::evActionUpdate, core::EventMethod(this, &TFHProtocoledRecord::OnUpdate));
    core::InstallEventHandler(action_, ui::evActionExecute, core::EventMethod(this, &TFHProtocoledRecord::OnExecute));
    // The Down arrow in either edit opens the record as the action does.
    for (const char* name : {kKeyEdit, kDescriptionEdit})
      if (auto* edit = form.FindComponentAs<ui::TDBEditFrame>(name)) {
        core::InstallEventHandler(edit, ui::evChoiceKeyDown, KeyDownHandler());
        edits_.emplace_back(edit);
      }
    Prepare();
  }
  ~TFHProtocoledRecord() override {
    for (const core::TSafeRef<ui::TDBEditFrame>& edit : edits_)
      if (ui::TDBEditFrame* frame = edit.Get()) core::RemoveEventHandler(frame, ui::evChoiceKeyDown, KeyDownHandler());
  }
  const char* ClassName() const override { return "TFHProtocoledRecord"; }

 private:
  void Prepare() override {
    ui::TDataSet* row = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    table_.clear();
    keyField_.clear();
    std::string key;
    std::string description;
    if (row && connection && row->Active() && !row->IsEmpty()) {
      const core::Variant tableCode = row->FieldByName("КодТаблицы").get_Value();
      key = row->FieldByName("ЗначКлюча").AsString();
      if (TryGetAuditedRecordTable(*connection, tableCode, table_, keyField_))
        description = AuditedRecordDescription(*connection, tableCode, key);
    }
    ShowRecord(key, description);
  }
  void ShowRecord(const std::string& key, const std::string& description) {
    if (!record_) return;
    if (record_->State() == ui::dsBrowse) record_->Edit();
    record_->FieldByName(kKeyField).set_Value(core::Variant(key));
    record_->FieldByName(kDescriptionField).set_Value(core::Variant(description));
    record_->Post();
  }
  void OnUpdate(core::TComEvent& event) {
    action_->Enabled = !table_.empty();
    event.Handled = true;
  }
  core::TEventHandler KeyDownHandler() { return core::EventMethod(this, &TFHProtocoledRecord::OnKeyDown); }
  void OnKeyDown(core::TComEvent& event) {
    auto* key = event.DataAs<ui::TChoiceKeyDownEvent>();
    if (key->Key != ui::kKeyDownArrow || key->Shift != 0) return core::PassEvent(event);
    event.Handled = true;
    ui::ExecuteAction(*action_);
  }
  void OnExecute(core::TComEvent& event) {
    event.Handled = true;
    ui::TDataSet* row = GetDataSet();
    if (row && GetConnection())
      OpenAuditedRecord(*GetConnection(), row->FieldByName("КодТаблицы").get_Value(),
                        row->FieldByName("ЗначКлюча").AsString());
  }

  ui::TActionComponent* action_ = nullptr;
  std::vector<core::TSafeRef<ui::TDBEditFrame>> edits_;
  ui::TDataSet* record_ = nullptr;  // the frame's own, freed with the card
  std::string table_;
  std::string keyField_;
};

}  // namespace

void InstallAuditFormHandlers_AU_CARD(ui::tCommonViewEditForm& form) {
  form.set_Attr(kHandlerAttr, new TFHProtocoledRecord(form), true);
}

}  // namespace qel
