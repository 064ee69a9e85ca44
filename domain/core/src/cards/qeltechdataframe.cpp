#include "qel/core/qeltechdataframe.h"

#include <memory>
#include <string>

#include "core/casefold.h"
#include "core/events.h"
#include "qel/core/datasetrequests.h"
#include "qel/core/departaccesscheck.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbo.h"
#include "qel/core/selectfirst.h"
#include "sqlmodel/fluent.h"
#include "ui/actions.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/fieldnotifier.h"
#include "ui/frameresource.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

const char* const kTechDataActionPrefix = "Action_";
const char* const kTechDataObjectField = "КодОбъекта";
const char* const kTechDataCategoryField = "КатгДоступ";
const char* const kTechDataReasonField = "СодержБлок";
const char* const kReasonDisabled = "ACCLIMREASON_BY_CATEGORY";

ui::TDravoConnection& TechDataConnectionOf(ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr, "Набор данных карточки без соединения");
  return *connection;
}

// The reason is editable only while the record has an access category; losing the
// category clears it.
class TFHAccLimReasonByCategory : public ui::TCommonViewEditFormHandler {
 public:
  TFHAccLimReasonByCategory(ui::tCommonViewEditForm& form, ui::TDataSet& reason)
      : ui::TCommonViewEditFormHandler(form), reason_(reason) {
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *GetDataSet(), kTechDataCategoryField, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { Apply(field); });
    if (ui::TField* category = GetDataSet()->FindField(kTechDataCategoryField)) Apply(*category);
  }
  const char* ClassName() const override { return "TFHAccLimReasonByCategory"; }

 private:
  void Apply(const ui::TField& category) {
    const bool enabled = !category.IsNull();
    ui::CreateRecordController(reason_).SetFieldEnabled(this, kReasonDisabled, kTechDataReasonField, enabled);
    const bool editing = reason_.State() == ui::dsEdit || reason_.State() == ui::dsInsert;
    if (!enabled && editing) reason_.FieldByName(kTechDataReasonField).set_Value(core::Variant::Null());
  }
  ui::TDataSet& reason_;
};

// The card shell around a frame, without a dataset of its own: a dialog.
std::unique_ptr<ui::TForm> FrameDialog(const std::string& caption, const std::string& frameId) {
  auto dialog = std::make_unique<ui::TForm>("Dialog");
  dialog->Caption = caption;
  ui::LoadFrameInto(ui::kCardShellFrame, dialog->Root());
  ui::TComponent* panel = dialog->FindComponent("Panel_Main");
  core::Contract(panel != nullptr, "the card shell has no Panel_Main");
  ui::LoadFrameInto(frameId, *panel);
  return dialog;
}

}  // namespace

TQelTechData::TQelTechData(ui::tCommonViewEditForm& form, ui::TComponent& techDataFrame) : form_(form) {
  std::unique_ptr<ui::TFrame> buttons = ui::ReadFrameResource(kTechDataButtonsFrame);
  buttons->Top = techDataFrame.Height;
  ui::TFrame* placed = techDataFrame.Add(std::move(buttons));
  for (const char* name : {"InformationDelivery", "AccessCategory"})
    if (ui::TActionComponent* action = ui::FindAction(*placed, std::string(kTechDataActionPrefix) + name))
      core::InstallEventHandler(action, ui::evActionExecute, core::EventMethod(this, &TQelTechData::OnActionExecute));
}

void TQelTechData::OnActionExecute(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TActionEvent>();
  if (!data || !data->Action) return;
  const std::string name = data->Action->Name().substr(std::string(kTechDataActionPrefix).size());
  if (name == "InformationDelivery") {
    ShowInformationDelivery();
  } else if (name == "AccessCategory") {
    EditAccessCategory();
  } else {
    return;
  }
  event.Handled = true;
}

void TQelTechData::ShowInformationDelivery() {
  ui::TDataSet* record = form_.DataSet();
  if (!record) return;
  std::unique_ptr<ui::TForm> dialog = FrameDialog("Выдача информации", kInformationDeliveryFrame);
  if (auto* main = dialog->FindComponentAs<ui::TDataSourceComponent>("DataSource_Main")) main->SetLinkedDataSet(record);
  if (auto* cancel = dialog->FindComponentAs<ui::TWActionsButton>("Button_Cancel")) cancel->Caption = "Закрыть";
  if (auto* ok = dialog->FindComponentAs<ui::TWActionsButton>("Button_OK")) ok->Visible = false;
  // Each browser lists the object's rows of its table.
  const core::Variant object = record->FieldByName(kTechDataObjectField).get_Value();
  for (const char* name : {"TableBrowser_OUTPUTIN", "TableBrowser_OB_OWNER"}) {
    auto* browser = dialog->FindComponentAs<ui::TTableBrowser>(name);
    if (!browser) continue;
    browser->SetDataSet(ui::CreateDataSetSelector(TechDataConnectionOf(*record), browser->TableName, {},
                                                  {{kTechDataObjectField, object}}));
    browser->Announce();
  }
  dialog->ShowModal();
}

void TQelTechData::EditAccessCategory() {
  ui::TDataSet* record = form_.DataSet();
  if (!record) return;
  if (record->State() == ui::dsInsert) record->Post();
  ui::TDravoConnection& connection = TechDataConnectionOf(*record);
  const std::string table = ui::GetTableName(*record);
  // A dataset of its own on the card's record, prepared for a change.
  std::unique_ptr<ui::TDataSet> own = ui::CreateDataSet(connection, table);
  if (const dataschema::ITableSpecPtr spec = own->GetTableSpec()) {
    using namespace stmtree;
    TPredicateArray key;
    for (const std::string& field : spec->RecordIdFieldNames())
      key.push_back(Compare(QRName("t", field), coEqual, Value(record->FieldByName(field).get_Value())));
    AddDataSetCondition(*own, "QELRECORD", And(key));
  }
  own->Open();
  if (!own->GetTableSpec()) {
    // A database object: its rows are scanned for the record's object.
    const core::Variant object = record->FieldByName(kTechDataObjectField).get_Value();
    for (own->First(); !own->Eof(); own->Next())
      if (own->FieldByName(kTechDataObjectField).get_Value() == object) break;
  }
  core::Contract(!own->Eof(), "Запись карточки не найдена");
  std::unique_ptr<ui::TDataSet> made;
  ui::TDataSet* prepared = ui::PrepareRowCommand(*own, ui::rcModify, &made);
  prepared->set_Attr(kAttrWriteBySystem, core::Variant(true));
  ui::TDataSetRecordController& controller = ui::CreateRecordController(*prepared);
  if (ui::TDataSetRecordController* cardController = ui::GetRecordController(record)) {
    controller.SetRecordReadOnly(cardController->RecordReadOnly());
    controller.SetChangeEnabled(cardController->ChangeEnabled());
  }
  TDepartRecordChangeDisabler::SetChangeEnabled(*prepared, IsRecordChangeAllowedByDepart(*prepared));

  std::unique_ptr<ui::tCommonViewEditForm> dialog =
      ui::BuildDataChangeForm(*prepared, nullptr, kAccessCategoryFrame, ui::rcModify);
  dialog->Caption = "Категория доступа";
  auto* memory = dialog->FindComponentAs<ui::TDataSetComponent>("AccLimReason_MemDSet");
  core::Contract(memory != nullptr, "Кадр категории доступа без набора AccLimReason_MemDSet");
  ui::TFieldInfo reasonField;
  reasonField.Name = kTechDataReasonField;
  reasonField.TypeId = "STRING";
  reasonField.Size = 250;
  memory->SetDataSet(ui::MakeMemoryDataSet({reasonField}));
  ui::TDataSet& reason = *memory->DataSet();
  reason.SetDBConnection(&connection);
  reason.Open();
  reason.Append();
  if (auto* link = dialog->FindComponentAs<ui::TDataSetComponent>("AccLimReason_VFLink")) link->Enabled = true;
  dialog->AddHandler(std::make_unique<TVFH_AccLimReason>(*dialog, reason))->SetVirtualFields();
  dialog->AddHandler(std::make_unique<TFHAccLimReasonByCategory>(*dialog, reason));
  dialog->ShowCard();
}

TVFH_AccLimReason::TVFH_AccLimReason(ui::tCommonViewEditForm& form, ui::TDataSet& reason)
    : ui::TVirtualFieldsHandler(form), reason_(reason) {}

void TVFH_AccLimReason::SetVirtualFields() {
  ui::TDataSet* record = GetDataSet();
  if (!record) return;
  const dataschema::TFieldValue text =
      detail::SelectFirstValue(TechDataConnectionOf(*record), snOB_ACNTS, kTechDataReasonField, kTechDataObjectField,
                               record->FieldByName(kTechDataObjectField).get_Value());
  if (reason_.State() != ui::dsEdit && reason_.State() != ui::dsInsert) reason_.Edit();
  reason_.FieldByName(kTechDataReasonField).set_Value(text.HasData() ? text.AsVariant() : core::Variant::Null());
}

void TVFH_AccLimReason::SetFromVirtualFields() {
  ui::TDataSet* record = GetDataSet();
  if (!record) return;
  const ui::TField& text = reason_.FieldByName(kTechDataReasonField);
  if (!text.IsNull() && !text.AsString().empty())
    record->set_Attr(kAttrAccessLimitReasonText, core::Variant(text.AsString()));
  else
    record->DeleteAttr(kAttrAccessLimitReasonText);
}

void QelPrepareTechDataFrame(ui::tCommonViewEditForm& form, ui::TComponent* techDataFrame) {
  if (!techDataFrame || !form.DataSet()) return;
  std::string table;
  if (!ui::TryGetTableName(form.DataSet(), table)) return;
  for (const std::string& object : GetAccObjectDBObjectNames())
    if (core::SameText(object, table)) {
      form.AddHandler(std::make_unique<TQelTechData>(form, *techDataFrame));
      return;
    }
}

}  // namespace qel
