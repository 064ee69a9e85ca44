/*
 * Ties the controls of a parameter dialog to the public parameter storage through a one-record
 * memory dataset. The constructor collects the keys from the form, builds and fills the dataset
 * and remembers the text form of each value. When the form closes, SaveValues sets the edited
 * record against those texts and stores the differences. The texts must therefore be taken before
 * the user can edit.
 */
#include "context/qelprjconfigrecord.h"

#include <algorithm>
#include <vector>

#include "core/events.h"
#include "core/exceptions.h"
#include "qel/core/qelconfig.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"

namespace qel {

const char* const kPrjParamDataSet = "PrjParamDS";

namespace {

// The parameter keys the dialog's controls edit, in tree order, each once.
void CollectKeys(ui::TComponent& component, std::vector<std::string>& keys) {
  std::string key;
  if (auto* edit = dynamic_cast<ui::TEditFrame*>(&component)) key = edit->FieldName;
  if (auto* check = dynamic_cast<ui::TDBCheckBox*>(&component)) key = check->DataField;
  // Two controls may edit the same key; without this test the dataset would get two fields of one
  // name.
  if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  for (ui::TComponent* child : component.Children()) CollectKeys(*child, keys);
}

void LoadActiveLoaders(ui::TComponent& component) {
  // Loading adds components, so the children are listed before anything loads.
  const std::vector<ui::TComponent*> children = component.Children();
  if (auto* loader = dynamic_cast<ui::TControlLoader*>(&component); loader && loader->Active) loader->Load();
  for (ui::TComponent* child : children) LoadActiveLoaders(*child);
}

// Size means characters for STRING and the number of code parts for CODE; for other types it keeps
// the default of TFieldInfo.
ui::TFieldInfo FieldOf(const dataschema::TProjParameter& param) {
  ui::TFieldInfo info;
  info.Name = param.Key();
  info.TypeId = param.TypeName();
  if (param.TypeName() == "STRING") info.Size = param.Size();
  if (param.TypeName() == "CODE") info.Size = param.CodeParts();
  info.Caption = param.Caption();
  return info;
}

core::Variant FieldValue(const ui::TField& field) { return field.IsNull() ? core::Variant::Null() : field.get_Value(); }

}  // namespace

TQelPrjConfigRecord::TQelPrjConfigRecord(ui::TDravoConnection& connection, ui::TForm& form)
    : ui::TEnterConfigRecord(connection, form), storage_(dataschema::PublicProjParams()) {
  if (!storage_) throw core::EError("Параметры программы не загружены");
  auto* component = form.FindComponentAs<ui::TDataSetComponent>(kPrjParamDataSet);
  if (!component) throw ui::EFormError(std::string("Некорректная форма параметров программы: нет ") + kPrjParamDataSet);

  std::vector<std::string> keys;
  CollectKeys(form.Root(), keys);
  std::vector<dataschema::TProjParameter*> params;
  ui::TFieldInfoList fields;
  for (const std::string& key : keys) {
    // A key the storage does not know is skipped, so its control gets no field and SaveValues
    // never asks for it.
    if (dataschema::TProjParameter* param = storage_->Find(key)) {
      params.push_back(param);
      fields.push_back(FieldOf(*param));
    }
  }
  component->SetDataSet(ui::MakeMemoryDataSet(fields));
  dataSet_ = component->DataSet();
  dataSet_->SetDBConnection(&connection);
  dataSet_->Open();
  dataSet_->Append();
  for (dataschema::TProjParameter* param : params) {
    const core::Variant value = param->get_Value();
    if (!value.IsEmptyOrNull()) dataSet_->FieldByName(param->Key()).set_Value(value);
  }
  dataSet_->Post();
  // Read back from the dataset, not from the parameter: if a field alters a value on the way in,
  // that alone does not count as a change by the user.
  for (dataschema::TProjParameter* param : params)
    shown_[param->Key()] = dataschema::ProjParamValueToText(*param, FieldValue(dataSet_->FieldByName(param->Key())));
  // The filled record is already posted, so a Cancel on close drops only what was edited after
  // this point.
  dataSet_->Edit();

  // The keys were collected earlier, so a control that appears only during loading adds no field.
  LoadActiveLoaders(form.Root());
  TPrjParamsRecordEventData data{&form, dataSet_};
  // The event data lives on the stack, so a handler must not keep the pointer after it returns.
  core::SendEvent(nullptr, evPrjParamsRecordHandler, &data);
  // The handler captures a bare this, so the record must live until the form has closed.
  form.OnClose = [this](ui::TForm& f) { OnFormClose(f); };
}

bool TQelPrjConfigRecord::SaveValues() {
  const ui::TDataSetState state = dataSet_->State();
  if (state == ui::dsEdit || state == ui::dsInsert) {
    if (ui::TDataSetRecordController* controller = ui::GetRecordController(dataSet_)) {
      if (!controller->Post()) return false;
    } else {
      dataSet_->Post();
    }
  }
  // Every changed value is checked before the first is stored.
  std::vector<std::pair<std::string, core::Variant>> changed;
  for (const auto& [key, shownText] : shown_) {
    dataschema::TProjParameter& param = storage_->Get(key);
    // Conversion gives both sides of the comparison the parameter's own type. With "10" shown, a
    // value whose text is "12" is queued, and one whose text is again "10" is left out.
    const core::Variant value = param.ConvertValue(FieldValue(dataSet_->FieldByName(key)));
    if (dataschema::ProjParamValueToText(param, value) != shownText) changed.emplace_back(key, value);
  }
  for (const auto& [key, value] : changed) storage_->StoreValue(key, value);
  return true;
}

void TQelPrjConfigRecord::OnFormClose(ui::TForm& form) {
  if (form.ModalResult != ui::mrOk) {
    if (dataSet_->State() == ui::dsEdit || dataSet_->State() == ui::dsInsert) dataSet_->Cancel();
    return;
  }
  // A refused post turns OK into Cancel, so the caller does not take the values as stored; an
  // exception from SaveValues passes through.
  if (!SaveValues()) form.ModalResult = ui::mrCancel;
}

std::unique_ptr<ui::TEnterConfigRecord> MakeQelPrjConfigRecord(ui::TDravoConnection& connection, ui::TForm& form) {
  return std::make_unique<TQelPrjConfigRecord>(connection, form);
}

}  // namespace qel
