/*
 * Asks the user for the photo export's parameters and passes them to the report. Execute builds a
 * one-row memory dataset, hands it to the dialog, fills in defaults, adds the size validator and,
 * after OK, reads the answers into TExportParms; FillReportParams then stores them under the
 * report's parameter names. The answers have two sources: the folder and the numbers come from the
 * dataset's fields, the choices from two pairs of radio buttons, which also decide which fields
 * are enabled.
 */
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/files.h"
#include "core/format.h"
#include "qel/audit/photoexport.h"
#include "report/paramsstorage.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/radiobutton.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace qel {

const char* const SExportLastPhotoParmsCaption = "Параметры выгрузки фото";
const char* const SDocxFileSizeRange = "Размер файла экспорта должен быть от %d до %d Мб.";

namespace {

constexpr const char* kExportFolderField = "КаталогЭкспорта";
constexpr const char* kDocxSizeField = "РазмерДокФайла";
constexpr const char* kLastPhotoParamsPhotoKindField = "Вид фото";
constexpr const char* kPhotoKindReason = "DWDKAGL75";
constexpr const char* kDocxSizeReason = "II9OIT6Q9";
constexpr const char* kExportParmsContext = "G2QBWLLVX";
constexpr const char* kExportParmsDataSet = "ExportLastPhotoParmsDataSet";
constexpr int kDefaultDocxSize = 30;
constexpr int kDefaultPhotoKind = 1;

ui::TFieldInfo ParmField(const char* name, const char* type) {
  ui::TFieldInfo info;
  info.Name = name;
  info.TypeId = type;
  return info;
}

// The folder named after the moment: <local OUT>/photo_yyyymmddhhnn.
std::string DefaultExportFolder() {
  // The stamp goes down to the minute and is zero-padded: 5 March 2030, 9:07 gives
  // photo_203003050907. Two dialogs opened within one minute propose the same folder.
  const core::DateParts now = core::DecodeDateTime(core::Now());
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "photo_%04d%02d%02d%02d%02d", now.year, now.month, now.day, now.hour, now.minute);
  return core::GetLocalDirName("OUT") + "/" + stamp;
}

// Lists the photo kinds for the dialog's label, in ascending Порядок; equal ones keep the
// selector's order. Kinds with no order are left out, and a null name becomes an empty one. Rows
// (2, B), (1, A), (null, C) give "A (1), B (2)".
std::string PhotoKindsWithPriority(ui::TDravoConnection& connection) {
  std::unique_ptr<ui::TDataSet> kinds = ui::CreateDataSetSelector(connection, "S_LCPHTP", {"Порядок", "Название"}, {});
  struct Kind {
    std::int64_t Order;
    std::string Name;
  };
  std::vector<Kind> listed;
  for (kinds->First(); !kinds->Eof(); kinds->Next())
    if (!kinds->FieldByName("Порядок").IsNull())
      listed.push_back({kinds->FieldByName("Порядок").AsInteger(),
                        kinds->FieldByName("Название").IsNull() ? "" : kinds->FieldByName("Название").AsString()});
  std::stable_sort(listed.begin(), listed.end(), [](const Kind& a, const Kind& b) { return a.Order < b.Order; });
  std::string text;
  for (const Kind& k : listed) {
    if (!text.empty()) text += ", ";
    text += core::Format("%s (%d)", {k.Name, k.Order});
  }
  return text;
}

// The dialog: a card over the one-row memory dataset its frame holds, the frame's radio
// buttons kept in their pairs.
class TExportLastPhotoParmsForm : public ui::tCommonViewEditForm {
 public:
  // The base class gets the bare pointer while parms still owns the dataset. Ownership moves to
  // the frame's component below, and the address stays the same.
  explicit TExportLastPhotoParmsForm(std::unique_ptr<ui::TDataSet> parms)
      : ui::tCommonViewEditForm(parms.get(), nullptr, ui::rcInsert) {
    Caption = SExportLastPhotoParmsCaption;
    if (!ui::LoadFrameResource(kExportLastPhotoParmsFrame, Root()))
      throw ui::EFormError(core::Format("Ресурс \"%s\" (frame) не найден", {kExportLastPhotoParmsFrame}));
    // A stored frame names the dataset but cannot hold one: the dialog's goes in.
    auto* holder = FindComponentAs<ui::TDataSetComponent>(kExportParmsDataSet);
    if (!holder) throw ui::EFormError(core::Format("В форме \"%s\" нет компонента \"%s\"", {Caption, kExportParmsDataSet}));
    holder->SetDataSet(std::move(parms));
    // Radio searches the loaded frame and throws when a button is missing, so the four pointers
    // are not null afterwards. These lookups have to follow LoadFrameResource.
    single_ = Radio("SinglePhotoKind_RdBt");
    list_ = Radio("ListPhotoKind_RdBt");
    jpeg_ = Radio("Jpg_ExportFormat_RdBt");
    docx_ = Radio("Docx_ExportFormat_RdBt");
    for (ui::TRadioButton* button : {single_, list_, jpeg_, docx_})
      core::InstallEventHandler(button, ui::evControlClick, core::EventMethod(this, &TExportLastPhotoParmsForm::OnClick));
  }
  const char* ClassName() const override { return "TExportLastPhotoParmsForm"; }

  // The photo kind can be entered only with the single-kind button on, the document size only with
  // the docx one. Execute calls this once before showing the dialog, OnClick after each click.
  void UpdateEnabled() {
    ui::TDataSetRecordController& controller = ui::CreateRecordController(*DataSet());
    controller.SetFieldEnabled(this, kPhotoKindReason, kLastPhotoParamsPhotoKindField, single_->Checked);
    controller.SetFieldEnabled(this, kDocxSizeReason, kDocxSizeField, docx_->Checked);
  }
  // A number whose button is off, or whose field is null, is returned as 0. With the list button
  // on and 1 left in the photo kind field, PhotoKind is 0; with docx on and 30 in the size field,
  // MaxDocumentSize is 30.
  TExportParms Parms() const {
    TExportParms parms;
    ui::TDataSet& data = *DataSet();
    parms.SinglePhotoKind = single_->Checked;
    parms.PhotoKind = single_->Checked && !data.FieldByName(kLastPhotoParamsPhotoKindField).IsNull()
                          ? static_cast<int>(data.FieldByName(kLastPhotoParamsPhotoKindField).AsInteger())
                          : 0;
    parms.Folder = data.FieldByName(kExportFolderField).IsNull() ? "" : data.FieldByName(kExportFolderField).AsString();
    parms.Jpeg = jpeg_->Checked;
    parms.MaxDocumentSize = docx_->Checked && !data.FieldByName(kDocxSizeField).IsNull()
                                ? static_cast<int>(data.FieldByName(kDocxSizeField).AsInteger())
                                : 0;
    return parms;
  }

 private:
  ui::TRadioButton* Radio(const char* name) {
    auto* button = FindComponentAs<ui::TRadioButton>(name);
    if (!button) throw ui::EFormError(core::Format("В форме \"%s\" нет компонента \"%s\"", {Caption, name}));
    return button;
  }
  void OnClick(core::TComEvent& event) {
    auto* clicked = dynamic_cast<ui::TRadioButton*>(event.EventObject);
    if (clicked) {
      // Finds the other button of the clicked one's pair; the last branch, jpeg_, is for docx_.
      // Clicking list_ sets it, clears single_ and leaves jpeg_ and docx_ alone.
      ui::TRadioButton* other = clicked == single_ ? list_ : clicked == list_ ? single_ : clicked == jpeg_ ? docx_ : jpeg_;
      clicked->Checked = true;
      other->Checked = false;
    }
    core::PassEvent(event);
    // Has to come after the Checked flags are settled, as it reads single_ and docx_.
    UpdateEnabled();
  }
  ui::TRadioButton* single_;
  ui::TRadioButton* list_;
  ui::TRadioButton* jpeg_;
  ui::TRadioButton* docx_;
};

}  // namespace

void TDocxFileSizeFieldValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  // Other fields and a null size go straight to the base check. Both limits are themselves
  // allowed.
  if (field.FieldName() == kDocxSizeField && !field.IsNull()) {
    const std::int64_t size = field.AsInteger();
    if (size < kDocxFileSizeMin || size > kDocxFileSizeMax)
      throw ui::EAbortValidation(core::Format(SDocxFileSizeRange, {kDocxFileSizeMin, kDocxFileSizeMax}));
  }
  ui::TFieldValidator::DoValidateField(field, inserting, onLeave);
}

TFHExportLastPhotoParms::TFHExportLastPhotoParms(ui::TDravoConnection& connection) : connection_(connection) {}
TFHExportLastPhotoParms::~TFHExportLastPhotoParms() = default;

bool TFHExportLastPhotoParms::Execute(TExportParms& parms) {
  std::unique_ptr<ui::TDataSet> memory =
      ui::MakeMemoryDataSet({ParmField(kExportFolderField, "STRING"), ParmField(kDocxSizeField, "INTEGER"),
                             ParmField(kLastPhotoParamsPhotoKindField, "INTEGER")});
  memory->SetDBConnection(&connection_);
  TExportLastPhotoParmsForm form(std::move(memory));
  form.Context.push_back(kExportParmsContext);
  ui::TDataSet& data = *form.DataSet();
  if (!data.Active()) data.Open();
  // The defaults are written only together with the Insert made here; a record already in edit or
  // insert state is left as it is.
  if (data.State() != ui::dsEdit && data.State() != ui::dsInsert) {
    data.Insert();
    data.FieldByName(kExportFolderField).set_Value(core::Variant(DefaultExportFolder()));
    data.FieldByName(kDocxSizeField).set_Value(core::Variant(kDefaultDocxSize));
    data.FieldByName(kLastPhotoParamsPhotoKindField).set_Value(core::Variant(kDefaultPhotoKind));
  }
  ui::CreateValidator<TDocxFileSizeFieldValidator>(ui::CreateRecordController(data));
  if (auto* label = form.FindComponentAs<ui::TLabel>("ListPhotoKind_Label"))
    label->Caption = PhotoKindsWithPriority(connection_);
  form.UpdateEnabled();
  if (form.ShowModal() != ui::mrOk) return false;
  // Written only after OK, so a cancelled dialog leaves the caller's value untouched.
  parms = form.Parms();
  return true;
}

// The zeros from Parms() are stored as they are: a JPEG export gets МаксРазДок 0, a list export
// ВидФото 0.
void TFHExportLastPhotoParms::FillReportParams(report::TRWFParamsStorage& storage, const TExportParms& parms) {
  storage.SetValue("ОдинВид", core::Variant(parms.SinglePhotoKind));
  storage.SetValue("ВидФото", core::Variant(parms.PhotoKind));
  storage.SetValue("КаталогЭкс", core::Variant(parms.Folder));
  storage.SetValue("JpgЭкспорт", core::Variant(parms.Jpeg));
  storage.SetValue("МаксРазДок", core::Variant(parms.MaxDocumentSize));
}

}  // namespace qel
