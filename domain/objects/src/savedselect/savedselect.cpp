/*
 * Lets a user save the rows a table browser currently selects and later narrow the browser to them
 * again. OnSavedSelectBrowserCreated attaches TSavedSelectHandler to browsers whose table has a
 * whole-number key. Saving writes one row to SSEL$CTG with the name, key field, table and owner,
 * and copies the selected keys to SSEL$DATA under the same selection id. Restoring offers the
 * user's own selections for that table and adds a condition that the key is among the stored
 * values.
 */
#include "qel/objects/savedselect.h"

#include <openssl/rand.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/strutils.h"
#include "dataschema/schemaspec.h"
#include "qel/core/datasetrequests.h"
#include "qel/core/departaccesscheck.h"
#include "qel/core/dialogrecordselector.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/statements.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/selector.h"
#include "ui/table.h"
#include "ui/tablebrowser.h"
#include "ui/transaction.h"

namespace qel {

const char* const SSavedSelectBadField = "Выборка сохранена для поля \"%s\", которого нет в таблице \"%s\"";

namespace {

using namespace stmtree;

const char* const kCategoryTable = "SSEL$CTG";
const char* const kDataTable = "SSEL$DATA";
const char* const kSavedSelectTablesDirectory = "S_TABLES";
const char* const fSelectionId = "ID_СохрВыб";
const char* const fSelectionName = "Название";
const char* const fKeyFieldName = "ИмяПоля";
const char* const fTableCode = "КодТаблицы";
const char* const fOwner = "Ответств.";
const char* const fKeyValue = "ЗначКлюча";
const char* const fTableName = "Таблица";
const char* const kNameEntryForm = "{0E4C8A57-2F63-4B9D-A1E8-6C3D5B7F9A21}";
const char* const kNameLabel = "Комментарий";
const char* const SNoTableRow = "Не найдена запись в таблице %s со значением %s = %s";

bool IsWholeNumberType(const dataschema::IFieldSpec& field) {
  const std::string& type = field.DataType().TypeId();
  return type == "INTEGER" || type == "WORD" || type == "LARGEINT";
}

// The field whose values name a row of the table; "" when the table has no whole-number key.
std::string FindWholeNumberKey(const dataschema::ITableSpec& table) {
  // The record id fields are tried first, in their order; only if none of them is a whole number
  // does the search go on to the table's unique fields.
  for (const std::string& name : table.RecordIdFieldNames())
    if (dataschema::IFieldSpecPtr field = table.FindField(name); field && IsWholeNumberType(*field))
      return field->Name();
  for (const dataschema::IFieldSpecPtr& field : table.Fields())
    if (field->IsUnique() && IsWholeNumberType(*field)) return field->Name();
  return {};
}

// A fresh GUID text, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string NewGuidText() {
  unsigned char bytes[16];
  // RAND_bytes returns 1 on success; after any other result the buffer must not be used as random
  // data.
  if (RAND_bytes(bytes, sizeof(bytes)) != 1) throw core::EError("Генератор случайных чисел не дал значения");
  // These two lines set the version and variant bits of a random (version 4) GUID and leave the
  // other bits as drawn: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  std::string text = "{";
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 split the 32 digits into groups of 8, 4, 4, 4 and 12.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    // Two hex digits and the terminating zero.
    char pair[3];
    std::snprintf(pair, sizeof(pair), "%02X", bytes[i]);
    text += pair;
  }
  return text + "}";
}

// The plug-in of one browser. It keeps the key field chosen when the browser was created, and both
// menu actions work on the browser's current data set and connection.
class TSavedSelectHandler : public ui::TTableBrowserPlugIn {
 public:
  TSavedSelectHandler(ui::TTableBrowserPlugInHost& host, std::string keyField)
      : ui::TTableBrowserPlugIn(host), keyField_(std::move(keyField)) {
    // Items of the browser's own pop-up menu rather than a loaded frame: a frame's component
    // names must be unique in the whole form, and a card may hold several browsers.
    AddMenuItem(
        kSaveSelectAction, kSaveSelectCaption, [this] { return GetConnection() != nullptr; },
        [this] { SaveSelect(); }, kSaveSelectShortCut);
    AddMenuItem(
        kRestoreSelectAction, kRestoreSelectMenuCaption, [this] { return GetConnection() != nullptr; },
        [this] { RestoreSelect(); }, kRestoreSelectShortCut);
  }
  const char* ClassName() const override { return "TSavedSelectHandler"; }

 private:
  ui::TDataSet& Rows() const {
    ui::TDataSet* rows = GetDataSet();
    // The table description is checked together with the data set, so the other methods use
    // GetTableSpec() without a check of their own.
    core::Contract(rows != nullptr && rows->GetTableSpec() != nullptr, "У просмотрщика нет набора данных таблицы");
    return *rows;
  }
  ui::TDravoConnection& Connection() const {
    ui::TDravoConnection* connection = GetConnection();
    core::Contract(connection != nullptr, "Просмотрщик не связан с базой данных");
    return *connection;
  }

  std::int64_t TableCode() {
    // Zero means the code has not been looked up yet. It is cached only after a successful lookup,
    // so a missing directory row throws again at the next call.
    if (tableCode_ != 0) return tableCode_;
    const std::string table = Rows().GetTableSpec()->Name();
    std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(Connection(), kSavedSelectTablesDirectory,
                                                                  {fTableCode}, {{fTableName, core::Variant(table)}});
    if (row->IsEmpty()) throw core::EError(core::Format(SNoTableRow, {kSavedSelectTablesDirectory, fTableName, table}));
    tableCode_ = row->FieldByName(fTableCode).AsInteger();
    return tableCode_;
  }

  // The name the user gives the selection; nullopt when the user cancels.
  std::optional<std::string> AskName() {
    // The entry field is described by the column the name will be stored in, so the form follows
    // that column's definition; only the caption is replaced.
    const dataschema::ITableSpecPtr category =
        dataschema::GetTableSpecByName(*Connection().GetDBSchemaSpec(), kCategoryTable);
    ui::TFieldInfoList fields = ui::FieldInfoListFromSpecs({category->FieldByName(fSelectionName)});
    for (ui::TFieldInfo& field : fields) field.Caption = kNameLabel;
    ui::TForm form(kNameEntryForm);
    form.Caption = kSaveSelectCaption;
    auto* data = form.Root().Add(std::make_unique<ui::TDataSetComponent>("MemoryDataSet"));
    data->SetDataSet(ui::MakeMemoryDataSet(fields));
    ui::TDataSet* record = data->DataSet();
    record->SetDBConnection(&Connection());
    record->Open();
    // The memory data set starts empty, so a row is inserted before the form is shown to give the
    // user something to fill in.
    record->Insert();
    if (form.ShowModal() != ui::mrOk) return std::nullopt;
    // The row may still be in edit state when the form closes; it is posted before the name is
    // read.
    if (record->State() == ui::dsInsert || record->State() == ui::dsEdit) record->Post();
    const ui::TField& name = record->FieldByName(fSelectionName);
    // Confirming without a name gives an empty string, not nullopt, so the selection is still
    // saved; only cancelling stops it. The text is returned as a copy because the form and its
    // data set end with this method.
    return name.IsNull() ? std::string() : core::Trim(name.AsString());
  }

  // The browser's whole request with its columns replaced by the key and the selection id.
  std::unique_ptr<TSelect> SelectionRows(std::int64_t selectionId) {
    ui::TDataSet& rows = Rows();
    ui::TCustomDataSetLayout* layout = ui::DataSetLayout(rows);
    // The request is built from the browser's layout, which carries what the user currently sees,
    // so a data set without one cannot be saved.
    core::Contract(layout != nullptr, "Набор данных просмотрщика не является таблицей");
    std::unique_ptr<TSelect> select = ToSelect(ui::BuildTotalRequest(*rows.GetTableSpec(), *layout, 0));
    // A throwaway select is built just for its column list. The key comes first and the selection
    // id second, matching the field order of the INSERT in SaveSelect.
    std::unique_ptr<TSqlObject> columnsOwner = QuerySelect()
                                                   ->Column(QRName(ui::kLayoutTableAlias, keyField_))
                                                   ->Column(Value(core::Variant(selectionId), "LARGEINT"))
                                                   ->Build();
    auto* columnsSelect = SqlCast<TSelect>(columnsOwner.get());
    // RemoveItem detaches the list from the throwaway select, and the next line hands its
    // ownership to the real one. With selection id 57, a request for all columns of some rows
    // becomes one for the key and the constant 57 of the same rows.
    std::unique_ptr<TSqlObject> columns = columnsSelect->RemoveItem(columnsSelect->GetColumns());
    select->SetColumns(std::unique_ptr<TSelectedColumnsContainer>(SqlCast<TSelectedColumnsContainer>(columns.release())));
    return select;
  }

  void SaveSelect() {
    const std::optional<std::string> name = AskName();
    if (!name) return;
    ui::TDravoConnection& connection = Connection();
    // The name, table code and owner are settled before the transaction starts, so no transaction
    // stays open while the dialog waits, and a missing directory row throws before anything is
    // written.
    const std::int64_t tableCode = TableCode();
    const std::optional<std::int64_t> owner = CurrentUserPersonalCode(connection);
    // The category row and its key values are committed together, so a failure between the two
    // steps does not commit a selection without its values.
    ui::TTransaction transaction(connection);
    const std::int64_t selectionId = connection.GetNextTableSequenceValue(kCategoryTable);
    std::unique_ptr<ui::TDataSet> category =
        ui::CreateDataSetSelector(connection, kCategoryTable, {}, {{fSelectionId, core::Variant::Null()}});
    category->Append();
    category->FieldByName(fSelectionId).set_Value(core::Variant(selectionId));
    category->FieldByName(fSelectionName).set_Value(core::Variant(*name));
    category->FieldByName(fKeyFieldName).set_Value(core::Variant(keyField_));
    category->FieldByName(fTableCode).set_Value(core::Variant(tableCode));
    // Restore lists the user's own selections only: the row records its owner.
    if (owner) category->FieldByName(fOwner).set_Value(core::Variant(*owner));
    // The category row is posted before the values that refer to its id are inserted.
    category->Post();
    std::unique_ptr<ui::ISQLCommand> command = connection.CreateSQLCommand();
    // The keys are selected and inserted by one statement in the database, so the rows do not have
    // to be fetched here, however many there are.
    command->SetCommand(
        QueryInsertInto(kDataTable)->FieldsR({fKeyValue, fSelectionId})->FromQuery(SelectionRows(selectionId))->Build());
    command->Execute();
    transaction.Commit();
  }

  void RestoreSelect() {
    ui::TDravoConnection& connection = Connection();
    const std::optional<std::int64_t> owner = CurrentUserPersonalCode(connection);
    // Saving accepts an unknown personal code, but restoring cannot: the offered selections are
    // filtered by owner.
    if (!owner) throw core::EError("Личный код пользователя не известен");
    const std::int64_t tableCode = TableCode();
    // Both conditions are needed: the table code keeps out selections of other tables, whose keys
    // would mean nothing here, and the owner keeps out those of other users.
    ICursorSpecificationPtr offered = Cursor()->SetSelect(
        QuerySelect()
            ->Column(SAsterisk("c"))
            ->From(kCategoryTable, "c")
            ->Where(And({Compare(QRName("c", fTableCode), coEqual,
                                 Parameter("P1", Value(core::Variant(tableCode), "INTEGER"), ptInput)),
                         Compare(QRName("c", fOwner), coEqual,
                                 Parameter("P2", Value(core::Variant(*owner), "LARGEINT"), ptInput))})));
    std::unique_ptr<ui::TDataSet> chosen;
    // When nothing is chosen the method ends before the browser's request is touched.
    if (!CreateDialogRecordSelector(&connection, kCategoryTable)
             ->SetCaption(kRestoreSelectCaption)
             .SetRequest(offered)
             .Choice(chosen))
      return;
    const std::int64_t selectionId = chosen->FieldByName(fSelectionId).AsInteger();
    const std::string field = chosen->FieldByName(fKeyFieldName).AsString();
    // The stored name becomes a column of the request: only a whole-number field of the
    // browsed table is taken.
    ui::TDataSet& rows = Rows();
    // The field is the one recorded at saving, not keyField_, since the two may differ. A field
    // that is gone from the table or is no longer a whole number gives the error below.
    const dataschema::IFieldSpecPtr spec = rows.GetTableSpec()->FindField(field);
    if (!spec || !IsWholeNumberType(*spec))
      throw core::EError(core::Format(SSavedSelectBadField, {field, rows.GetTableSpec()->Name()}));
    // This select is not run on its own but becomes the right side of the IN condition: for
    // selection 57 the key must be among the SSEL$DATA values stored under 57.
    ISelectPtr keys = QuerySelect()
                          ->Column(QRName("b", fKeyValue), "Value")
                          ->From(kDataTable, "b")
                          ->Where(Compare(QRName("b", fSelectionId), coEqual,
                                          Value(core::Variant(selectionId), "LARGEINT")));
    // The fresh GUID gives each restore a condition name of its own, so a later restore does not
    // reuse the name of an earlier one. The column name is taken from the table's description
    // instead of the stored text.
    AddDataSetCondition(rows, std::string(kSavedSelectRequestPrefix) + NewGuidText(),
                        QRName(ui::kLayoutTableAlias, spec->Name())->In(keys));
    // The condition is added first and the data set queried again afterwards, so that the rows
    // shown follow it.
    rows.Requery();
  }

  std::int64_t tableCode_ = 0;
  std::string keyField_;
};

void OnSavedSelectBrowserCreated(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* host = event.DataAs<ui::TTableBrowserPlugInHost>();
  ui::TDataSet* rows = host ? host->DataSet() : nullptr;
  const dataschema::ITableSpecPtr table = rows ? rows->GetTableSpec() : nullptr;
  // SelectionRows needs both the table description and the layout, so a browser lacking either
  // gets no menu items at all.
  if (!table || !ui::DataSetLayout(*rows)) return;
  std::string key = FindWholeNumberKey(*table);
  // Without a whole-number key there is nothing to store for a row, so the plug-in is not added.
  if (key.empty()) return;
  host->AddPlugIn<TSavedSelectHandler>(std::move(key));
}

// The handler is created once, so installing and removing refer to the same one.
const core::TEventHandler& SavedSelectBrowserHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnSavedSelectBrowserCreated);
  return handler;
}

}  // namespace

void InstallSavedSelect(bool install) {
  core::SetupAppEventHandler(ui::evTableBrowserCreated, SavedSelectBrowserHandler(), install);
}

}  // namespace qel
