/*
 * Adds a pop-up command to a table browser that changes the department code of the current row
 * through a small modal dialog. Registration ties a factory to a plug-in name; the factory takes
 * the field to edit from the plug-in's properties, and the plug-in adds its menu item when it is
 * constructed. On a click the row is read again by its record id, its code is put into a one-row
 * memory dataset for the dialog, and a changed code is posted to the re-read record. The browser's
 * own dataset is not edited, only queried again afterwards. The same install switch also drives
 * the other accounting-object plug-in groups.
 */
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/events.h"
#include "core/exceptions.h"
#include "dataschema/codecompare.h"
#include "dataschema/codevalue.h"
#include "dataschema/schemaspec.h"
#include "qel/core/choicebyterrorgan.h"
#include "qel/core/tablebrowserplugins.h"
#include "qel/objects/accobjplugins.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

constexpr const char* kDepEdDepartField = "КодОМ";
constexpr const char* kDepEdDepartsTable = "S_OVD";
constexpr const char* kDepEdMemorySource = "MemoryDataSource";

// Empty and null count as one value: two blanks are the same department, a blank and a code are
// not. Blanks are settled before the conversion, so the code comparison gets a value on both
// sides, and any result but kCodesEqual means a change.
bool SameDepartment(const core::Variant& a, const core::Variant& b) {
  if (a.IsEmptyOrNull() || b.IsEmptyOrNull()) return a.IsEmptyOrNull() == b.IsEmptyOrNull();
  return dataschema::CompareCodeValues(dataschema::TCodeValue::FromVariant(a), dataschema::TCodeValue::FromVariant(b)) ==
         dataschema::kCodesEqual;
}

// Owned and freed by its browser.
class TDepartEditingPlugIn : public ui::TTableBrowserPlugIn {
 public:
  TDepartEditingPlugIn(ui::TTableBrowserPlugInHost& host, std::string fieldName)
      : ui::TTableBrowserPlugIn(host), fieldName_(std::move(fieldName)) {
    AddMenuItem(
        kEditDepartCodeAction, kEditDepartCodeCaption,
        [this] {
          ui::TDataSet* rows = GetDataSet();
          return rows && rows->Active() && !rows->IsEmpty();
        },
        [this] { EditDepartment(); });
  }
  const char* ClassName() const override { return "TDepartEditingPlugIn"; }

 private:
  // The browser's current record, read again by its record id.
  std::unique_ptr<ui::TDataSet> CurrentRecord(ui::TDravoConnection& connection, ui::TDataSet& rows) {
    const dataschema::ITableSpecPtr table = rows.GetTableSpec();
    // Without a record id the condition list below would be empty and would no longer single out
    // the browser's row.
    core::Contract(table != nullptr && !table->RecordIdFieldNames().empty(), "У таблицы нет идентификатора записи");
    std::vector<ui::TSelectorCondition> byId;
    // One condition per key field, so a record id of several fields is matched in full.
    for (const std::string& key : table->RecordIdFieldNames()) byId.push_back({key, rows.FieldByName(key).get_Value()});
    return ui::CreateDataSetSelector(connection, table->Name(), {}, byId);
  }

  void EditDepartment() {
    ui::TDataSet* rows = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    if (!rows || !connection || !rows->Active() || rows->IsEmpty()) return;
    std::unique_ptr<ui::TDataSet> record = CurrentRecord(*connection, *rows);
    // The row can have disappeared since the browser read it; the command then ends without a
    // message.
    if (record->IsEmpty()) return;
    const dataschema::ITableSpecPtr table = rows->GetTableSpec();
    ui::TFieldInfoList fields = ui::FieldInfoListFromSpecs({table->FieldByName(fieldName_)});
    // The memory field keeps the type and size of the edited field but gets a fixed name, so the
    // choice below binds to "КодОМ" whatever fieldName_ is.
    fields.front().Name = kDepEdDepartField;

    ui::TForm form("DepartEditingForm");
    form.Caption = kEditDepartCaption;
    auto* data = form.Root().Add(std::make_unique<ui::TDataSetComponent>(kEditDepartMemoryData));
    data->SetDataSet(ui::MakeMemoryDataSet(fields));
    auto* source = form.Root().Add(std::make_unique<ui::TDataSourceComponent>(kDepEdMemorySource));
    // The parts are linked by name: the choice names the source, and the source names the dataset.
    // Renaming one means changing its reference too.
    source->DataSetName = kEditDepartMemoryData;
    auto* choice = form.Root().Add(std::make_unique<ui::TDBObjectChoice>(kEditDepartChoice));
    choice->Caption = kEditDepartChoiceCaption;
    choice->DataSourceName = kDepEdMemorySource;
    choice->FieldName = kDepEdDepartField;
    choice->TableName = kDepEdDepartsTable;
    choice->KeyField = kDepEdDepartField;
    choice->Align = ui::alTop;
    ui::TDataSet& memory = *data->DataSet();
    memory.SetDBConnection(connection);
    memory.Open();
    memory.Insert();
    const core::Variant current = record->FieldByName(fieldName_).get_Value();
    memory.FieldByName(kDepEdDepartField).set_Value(current);
    // The choice follows the record's own table: where its department is preset to the
    // user's territorial organ, only organs are offered.
    AddTerOrganRestriction(*connection, *record, fieldName_, *choice);
    if (form.ShowModal() != ui::mrOk) return;
    if (memory.State() == ui::dsInsert || memory.State() == ui::dsEdit) memory.Post();
    const core::Variant chosen = memory.FieldByName(kDepEdDepartField).get_Value();
    // Pressing OK on an unchanged code neither writes the record nor reads the browser's rows
    // again.
    if (SameDepartment(chosen, current)) return;
    record->Edit();
    record->FieldByName(fieldName_).set_Value(chosen);
    record->Post();
    // The write went through a separate dataset, so the browser shows the old code until it reads
    // its rows again.
    rows->Requery();
  }

  std::string fieldName_;
};

void AddDepartEditingPlugIn(ui::TTableBrowserPlugInHost& host, const TPlugInProperties& properties) {
  auto field = properties.find("FieldName");
  // Without a field name there is nothing to edit, so the browser gets no plug-in and no menu
  // item.
  if (field == properties.end() || field->second.empty()) return;
  host.AddPlugIn<TDepartEditingPlugIn>(field->second);
}

}  // namespace

void InstallObFilePlugIns(bool install);
void InstallStopRelationPlugIn(bool install);
void InstallAccObjectBrowserHandlers(bool install);

void InstallAccObjectPlugIns(bool install) {
  InstallObFilePlugIns(install);
  InstallStopRelationPlugIn(install);
  InstallAccObjectBrowserHandlers(install);
  // Removal registers an empty factory under the same name, so the name must stay identical for
  // both cases.
  RegisterTableBrowserPlugIn("TDepartEditingPlugIn", install ? TTableBrowserPlugInFactory(AddDepartEditingPlugIn)
                                                             : TTableBrowserPlugInFactory());
}

}  // namespace qel
