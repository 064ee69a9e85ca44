/*
 * Asks the user for configuration values in a modal form and builds the content of one such form
 * in code. RegisterConfigFrames files the builder under a GUID. EnterValuesForConfigParameters
 * loads the frame for a GUID into a fresh form, gives its datasets a connection, lets makeRecord
 * attach a record object and shows the form. Inside the built frame the parts find each other by
 * name: the edit names the data source, the source names the in-memory dataset, and both use the
 * same field name.
 */
#include "ui/configrecord.h"

#include "ui/dataset.h"
#include "ui/form.h"
#include "ui/interaction.h"

namespace ui {

const char* const kProgramParametersFrame = "{48E02AD6-3FD8-4A55-87D6-FF77B763023D}";
const char* const kSQLSettingsControls = "{BC427CC9-951C-45FF-97CE-E908BB1EB4FC}";

namespace {

const char* const kWaitField = "ВрОжОтвСрв";
const char* const kWaitCaption = "Время ожидания ответа от сервера, мс";

void BuildProgramParametersFrame(TComponent& parent) {
  auto* frame = parent.Add(std::make_unique<TFrame>("Frame1"));
  frame->Width = 576;
  frame->Height = 430;

  auto* loader = frame->Add(std::make_unique<TControlLoader>("SQLSettingsControlLoader"));
  loader->Align = alTop;
  loader->Height = 346;
  loader->Resource = kSQLSettingsControls;
  loader->IntoSelf = false;
  loader->Active = true;

  auto* panel = frame->Add(std::make_unique<TPanel>("kbmmwCfgPanel"));
  panel->Align = alTop;
  // Both parts are aligned to the top, so this offset puts the panel below the loader: it spans
  // 346 to 381 of the frame's 430.
  panel->Top = loader->Height;
  panel->Height = 35;
  panel->Bevel = false;
  auto* edit = panel->Add(std::make_unique<TEditFrame>("kbmmwWaitEdit"));
  edit->Caption = std::string(kWaitCaption) + ":";
  edit->CaptionLayout = clLeftCenter;
  edit->DataSourceName = "kbmmwSetDS";
  edit->FieldName = kWaitField;

  auto* source = frame->Add(std::make_unique<TDataSourceComponent>("kbmmwSetDS"));
  source->DataSetName = "kbmMWParamDS";

  auto* data = frame->Add(std::make_unique<TDataSetComponent>("kbmMWParamDS"));
  TFieldInfo field;
  field.Name = kWaitField;
  field.TypeId = "LARGEINT";
  field.Caption = kWaitCaption;
  data->Fields.push_back(field);
  data->FieldUses.push_back({kWaitField, kWaitCaption, true, true, true});
  data->SetDataSet(MakeMemoryDataSet(data->Fields));
  // A dataset made without a connection opens once the form is bound to one.
  if (data->DataSet()->GetDBConnection()) data->DataSet()->Open();

  // The loader runs once the frame's own components exist; a resource nobody has
  // registered loads nothing.
  loader->Load();
}

// The form's datasets made without a connection work on the connection the form is for.
void BindFormDataSets(TComponent& component, TDravoConnection& connection) {
  if (auto* data = dynamic_cast<TDataSetComponent*>(&component); data && data->DataSet()) {
    TDataSet& dataSet = *data->DataSet();
    // A dataset that already has a connection keeps it and is not opened here.
    if (!dataSet.GetDBConnection()) {
      dataSet.SetDBConnection(&connection);
      dataSet.Open();
    }
  }
  for (const auto& child : component.Children()) BindFormDataSets(*child, connection);
}

}  // namespace

void RegisterConfigFrames() { RegisterFrameResource(kProgramParametersFrame, BuildProgramParametersFrame); }

bool EnterValuesForConfigParameters(TDravoConnection& connection, const std::string& caption,
                                    const std::string& frameGuid, const TConfigRecordMaker& makeRecord) {
  TForm form;
  form.Caption = caption;
  if (!LoadFrameResource(frameGuid, form.Root())) throw EFormError("Не найден ресурс формы " + frameGuid);
  // Binding comes before makeRecord, so the record object is made over datasets that already have
  // their connection. The record is declared after the form and is therefore destroyed before it.
  BindFormDataSets(form.Root(), connection);
  std::unique_ptr<TEnterConfigRecord> record = makeRecord(connection, form);
  return form.ShowModal() == mrOk;
}

}  // namespace ui
