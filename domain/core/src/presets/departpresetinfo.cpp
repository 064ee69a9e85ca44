/*
 * Decides which department code a field of the department domain starts with. Two settings hold
 * lines of table, field and number, separated by semicolons; they are loaded once per connection
 * into a map, and the object holding it is found again by sending an event to the connection. A
 * pair that is not listed gets the current user's territorial or own department code, while a
 * listed one follows its number.
 */
#include "qel/core/departpresetinfo.h"

#include <memory>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/formatsettings.h"
#include "core/strutils.h"
#include "dataschema/connectionspec.h"
#include "qel/core/currentuserparams.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/settings.h"

namespace qel {

const char* const evGetDepartPresetInfo = "3101X4Z1P";
const char* const kSettingDepartPresets = "nax.controls.kodom_specset";
const char* const kSettingDepartPresetsAddons = "nax.controls.kodom_specset.addons";
const char* const kDomainDepartCode = "КодОМ";
const char* const kTableAttrPresetTerritorialDepart = "{6C0F2C1E-3B8D-4E55-9A7F-2D4B1E8C5A30}";
const char* const SUnknownDepartPresetType = "Указано неизвестное значение \"%d\" кода алгоритма предуставки.";

namespace {
// Both loading and lookup build their keys here, which is what makes the match independent of
// case.
std::string PresetKey(const std::string& table, const std::string& field) { return core::FoldCase(table + field); }
}  // namespace

void TDepartPresetInfo::AddCsv(const std::string& text) {
  for (std::string line : core::Split(text, "\n")) {
    // Text with CRLF line ends leaves a carriage return after the split, which would otherwise
    // stay in the last column.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (core::Trim(line).empty()) continue;
    const std::vector<std::string> columns = core::Split(line, ";");
    // Short lines are skipped and columns past the third are ignored: "T;F" adds nothing,
    // "T;F;1;x" stores 1 for T and F.
    if (columns.size() < 3) continue;
    presets_[PresetKey(core::Trim(columns[0]), core::Trim(columns[1]))] =
        static_cast<int>(core::StrToInt64(columns[2]));
  }
}

void TDepartPresetInfo::Load(ui::TDravoConnection& connection) {
  // The add-ons go first because a later line overwrites an earlier one: with "T;F;0" in the
  // add-ons and "T;F;1" in the main setting, the result is 1.
  for (const char* key : {kSettingDepartPresetsAddons, kSettingDepartPresets}) {
    core::Bytes blob;
    if (ui::TryReadSettingBlob(connection, key, blob)) AddCsv(std::string(blob.begin(), blob.end()));
  }
}

bool TDepartPresetInfo::TryGetPresetType(const std::string& table, const std::string& field, int& type) const {
  auto found = presets_.find(PresetKey(table, field));
  if (found == presets_.end()) return false;
  type = found->second;
  return true;
}

void TDepartPresetInfo::hnd_GetDepartPresetInfo(core::TComEvent& event) {
  static_cast<TGetDepartPresetInfoData*>(event.Data)->Info = this;
  event.Handled = true;
}

TDepartPresetInfo& GetDepartPresetInfo(ui::TDravoConnection& connection) {
  TGetDepartPresetInfoData data;
  core::SendEvent(&connection, evGetDepartPresetInfo, &data);
  if (data.Info) return *data.Info;
  // Loading comes before the handler is installed: if it raises, the object is freed and the next
  // call starts anew.
  auto info = std::make_unique<TDepartPresetInfo>();
  info->Load(connection);
  TDepartPresetInfo* raw = info.release();
  core::InstallEventHandler(&connection, evGetDepartPresetInfo,
                            core::EventMethod(raw, &TDepartPresetInfo::hnd_GetDepartPresetInfo));
  core::CloseSelf(raw, &connection);
  return *raw;
}

bool TryGetPresetValueForDepartField(ui::TDravoConnection& connection, ui::TDataSet& dataSet,
                                     const dataschema::IFieldSpec& fieldSpec, dataschema::TFieldValue& value) {
  value = {};
  if (fieldSpec.Domain() != kDomainDepartCode) return false;
  // The field's own table: the dataset's field carries its table's definition, else the dataset's table.
  std::string tableName = fieldSpec.TableName();
  std::string fieldName = fieldSpec.Name();
  if (ui::TField* field = dataSet.FindField(fieldSpec.Name()); field && field->FieldSpec()) {
    tableName = field->FieldSpec()->TableName();
    fieldName = field->FieldSpec()->Name();
  }
  if (tableName.empty()) tableName = dataSet.GetTableName();
  dataschema::IDBSchemaSpecPtr schema;
  dataschema::ITableSpecPtr table;
  if (tableName.empty() || !dataschema::TryExtractDBSchemaSpec(&connection, schema) ||
      !schema->TryGetTableSpec(tableName, table))
    return false;
  int type = 0;
  // A pair missing from the settings still gets a value; a field is left without one only by an
  // explicit dptNoPreset line.
  if (!GetDepartPresetInfo(connection).TryGetPresetType(table->Name(), fieldName, type)) {
    value = table->AttributeValue(kTableAttrPresetTerritorialDepart) == "1"
                ? GetCurrentUserTerritorialDepartCode(connection)
                : GetCurrentUserDepartCode(connection);
    return true;
  }
  switch (type) {
    case dptNoPreset: return false;
    case dptUserDepart: value = GetCurrentUserDepartCode(connection); return true;
    // Numbers are not checked while loading, so an unknown one raises only when its field is asked
    // for.
    default: throw core::EWException(core::Format(SUnknownDepartPresetType, {type}));
  }
}

}  // namespace qel
