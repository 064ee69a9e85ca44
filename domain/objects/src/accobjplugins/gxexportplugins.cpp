// The graph-map commands of accounting-object browsers: the link export and the choice of
// the objects of a graph-map base. Both order through the slots of the export unit
// (qel/core/gxexportslots.h); while a slot is empty the command is not offered.
#include <memory>
#include <string>
#include <utility>

#include "core/files.h"
#include "qel/core/gxexportslots.h"
#include "qel/core/tablebrowserplugins.h"
#include "qel/objects/accobjplugins.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

constexpr const char* kGxExportFolderName = "GX_BASE";
constexpr int kGxDefaultDepth = 5;
constexpr int kGxDefaultSignificance = 4;
// This and the two numbers above are only presets; the person can change them in the dialog before
// the order is made.
constexpr int kGxDefaultMaxObjects = 10000;

ui::TFieldInfo GxParamField(const char* name, const char* type, int size = 0) {
  ui::TFieldInfo field;
  field.Name = name;
  field.TypeId = type;
  field.Size = size;
  return field;
}

// The parameters the export job reads, one row.
ui::TFieldInfoList GxExportParamFields() {
  // The order of this list is also the order of the dialog's edit frames: Export makes one frame
  // per field, so a field added here appears in the dialog without further code.
  return {GxParamField(kGxExportFolder, "STRING", 1024), GxParamField("СтрокаПримечания", "STRING", 250),
          GxParamField("НачинаяС", "BOOLEAN"),           GxParamField("ГлубинаПоиска", "INTEGER"),
          GxParamField("ТипыСвязей", "BOOLEAN"),         GxParamField("ЧерезАбстрАдреса", "BOOLEAN"),
          GxParamField("УровеньЗначимости", "INTEGER"),  GxParamField("МаксЧислоОбъектов", "INTEGER"),
          GxParamField("УстановленныеС", "DATE"),        GxParamField("ПрекращенныеДо", "DATE")};
}

// Needs an open dataset and leaves it in insert state; Export posts the row after OK. The two date
// fields get no value here, so the person sees them blank.
void PresetGxExportParams(ui::TDataSet& params) {
  params.Insert();
  // If the local directory is "D:/OUT", the preset folder is "D:/OUT/GX_BASE".
  params.FieldByName(kGxExportFolder).set_Value(core::Variant(core::GetLocalDir("OUT") + "/" + kGxExportFolderName));
  params.FieldByName("СтрокаПримечания").set_Value(core::Variant(std::string()));
  params.FieldByName("НачинаяС").set_Value(core::Variant(true));
  params.FieldByName("ГлубинаПоиска").set_Value(core::Variant(kGxDefaultDepth));
  params.FieldByName("ТипыСвязей").set_Value(core::Variant(true));
  params.FieldByName("ЧерезАбстрАдреса").set_Value(core::Variant(false));
  params.FieldByName("УровеньЗначимости").set_Value(core::Variant(kGxDefaultSignificance));
  params.FieldByName("МаксЧислоОбъектов").set_Value(core::Variant(kGxDefaultMaxObjects));
}

// Owned and freed by its browser.
class TFindAccObjectLinksPlugIn : public ui::TTableBrowserPlugIn {
 public:
  explicit TFindAccObjectLinksPlugIn(ui::TTableBrowserPlugInHost& host) : ui::TTableBrowserPlugIn(host) {
    const TGXExportSlots& slots = GXExportSlots();
    // Decided once, when the browser gets the plug-in: if either slot is empty at that moment,
    // this browser has no such item, even if the slots are filled later.
    if (!slots.TryGetGXBkgTicket || !slots.CreateBkgGXExportOrder) return;
    AddMenuItem(kFindAccObjectLinksAction, kFindAccObjectLinksCaption, [] { return true; }, [this] { Export(); });
  }
  const char* ClassName() const override { return "TFindAccObjectLinksPlugIn"; }

 private:
  void Export() {
    ui::TDataSet* objects = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    // The export unit may have unloaded since the item was made.
    const TGXExportSlots slots = GXExportSlots();
    // The slots were taken as a copy, so the functions checked here are the very ones called after
    // the dialog, even if the slots are reassigned while it is open.
    if (!objects || !connection || !slots.TryGetGXBkgTicket || !slots.CreateBkgGXExportOrder) return;
    TGXBkgTicket ticket;
    // The ticket is asked for before the dialog, so nobody fills in parameters for an export that
    // cannot be ordered. It is a local of this method and lasts through the dialog until the order
    // is made or the person cancels.
    if (!slots.TryGetGXBkgTicket(ticket)) {
      ui::MessageDlg(ui::mtWarning, kGxExportRunningText);
      return;
    }
    ui::TForm form("GXExportForm");
    form.Caption = kGxExportDialogCaption;
    auto* data = form.Root().Add(std::make_unique<ui::TDataSetComponent>(kGxExportParamsData));
    data->SetDataSet(ui::MakeMemoryDataSet(GxExportParamFields()));
    auto* source = form.Root().Add(std::make_unique<ui::TDataSourceComponent>(kGxExportParamsSource));
    source->DataSetName = kGxExportParamsData;
    int order = 0;
    for (const ui::TFieldInfo& field : GxExportParamFields()) {
      // The frame name is built from the field name, for example "DBEditFrame_НачинаяС". Tab order
      // follows the field list, from 0 for the folder to 9 for the last date.
      auto* edit = form.Root().Add(std::make_unique<ui::TDBEditFrame>("DBEditFrame_" + field.Name));
      edit->DataSourceName = kGxExportParamsSource;
      edit->FieldName = field.Name;
      edit->Align = ui::alTop;
      edit->TabOrder = order++;
    }
    ui::TDataSet& params = *data->DataSet();
    params.SetDBConnection(connection);
    params.Open();
    // Must come after Open and before ShowModal, so that the frames show the presets.
    PresetGxExportParams(params);
    // On cancel nothing is posted, no folder is made and no order is created.
    if (form.ShowModal() != ui::mrOk) return;
    if (params.State() == ui::dsInsert || params.State() == ui::dsEdit) params.Post();
    const std::string folder = params.FieldByName(kGxExportFolder).AsString();
    // The folder is created only after OK and before the order. A blank folder is passed on as it
    // is, with no directory made.
    if (!folder.empty()) core::ForceDirectories(folder);
    // The parameter dataset sits in the form, a local of this method, so the reference passed here
    // is good only for the duration of the call.
    slots.CreateBkgGXExportOrder(*connection, ticket, *objects, params);
  }
};

// Owned and freed by its browser.
class TSelectGXBaseObjectsPlugIn : public ui::TTableBrowserPlugIn {
 public:
  explicit TSelectGXBaseObjectsPlugIn(ui::TTableBrowserPlugInHost& host) : ui::TTableBrowserPlugIn(host) {
    if (!GXExportSlots().AddSelectGXBaseObjects) return;
    AddMenuItem(kSelectGXBaseObjectsAction, kSelectGXBaseObjectsCaption, [] { return true; }, [this] {
      // The slot is read again at the click, since it may have been emptied after the item was
      // made; the click then does nothing.
      const auto select = GXExportSlots().AddSelectGXBaseObjects;
      if (ui::TDataSet* rows = GetDataSet(); rows && select) select(*rows);
    });
  }
  const char* ClassName() const override { return "TSelectGXBaseObjectsPlugIn"; }
};

}  // namespace

void AddInformationOutPopupMenu(ui::TTableBrowserPlugInHost& host);

void InstallAccObjectBrowserHandlers(bool install) {
  // One registered name brings three commands, added in the order below. The last two plug-ins are
  // added even when their export slots are empty, but then put no item into the menu.
  RegisterTableBrowserPlugIn("InstallTableBrowserHandlers_AccObjects",
                             install ? TTableBrowserPlugInFactory([](ui::TTableBrowserPlugInHost& host,
                                                                     const TPlugInProperties&) {
                               AddInformationOutPopupMenu(host);
                               host.AddPlugIn<TFindAccObjectLinksPlugIn>();
                               host.AddPlugIn<TSelectGXBaseObjectsPlugIn>();
                             })
                                     : TTableBrowserPlugInFactory());
}

}  // namespace qel
