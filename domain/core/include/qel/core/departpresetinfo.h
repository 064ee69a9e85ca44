// What a department-code field of a new record is preset to, per table and field: the
// CSV settings "nax.controls.kodom_specset.addons" and "nax.controls.kodom_specset" (BLOB,
// ";" separated, no header: TABLE;FIELD;PRESET_TYPE), read once per connection. Preset
// type 1 leaves the field empty, 2 presets the user's department; any other type is
// kept when read and refused when a field of that table is preset.
//
// The connection's TDepartPresetInfo answers the object event "3101X4Z1P" sent to the
// connection and is freed with it.
#pragma once

#include <map>
#include <string>

#include "core/events.h"
#include "core/wbase.h"
#include "dataschema/fieldvalue.h"
#include "dataschema/schemaspec.h"

namespace ui {
class TDravoConnection;
class TDataSet;
}  // namespace ui

namespace qel {

extern const char* const evGetDepartPresetInfo;        // "3101X4Z1P"
extern const char* const kSettingDepartPresets;        // "nax.controls.kodom_specset"
extern const char* const kSettingDepartPresetsAddons;  // "nax.controls.kodom_specset.addons"
extern const char* const kDomainDepartCode;            // "КодОМ"
// The table attribute (a yes/no value, "1" for yes) that presets a department field
// without a CSV row to the territorial organ instead of the department.
extern const char* const kTableAttrPresetTerritorialDepart;  // "{6C0F2C1E-3B8D-4E55-9A7F-2D4B1E8C5A30}"
// "%d": the preset type.
extern const char* const SUnknownDepartPresetType;

enum TDepartPresetType : int { dptNoPreset = 1, dptUserDepart = 2 };

class TDepartPresetInfo : public core::TWBaseClass {
 public:
  const char* ClassName() const override { return "TDepartPresetInfo"; }
  // Reads the two settings of the connection (the ".addons" one first; a later row of the
  // same table and field replaces an earlier one). A type that is no integer raises
  // core::EConvertError.
  void Load(ui::TDravoConnection& connection);
  void AddCsv(const std::string& text);
  // False when no row names the table and field (compared without regard to case).
  bool TryGetPresetType(const std::string& table, const std::string& field, int& type) const;

  void hnd_GetDepartPresetInfo(core::TComEvent& event);

 private:
  std::map<std::string, int> presets_;  // folded table name + field name
};

struct TGetDepartPresetInfoData {
  TDepartPresetInfo* Info = nullptr;
};

// The connection's object, made (and its settings read) on first use.
TDepartPresetInfo& GetDepartPresetInfo(ui::TDravoConnection& connection);

// The preset of a department-code field (domain "КодОМ") of a new record of the dataset
// (value reset to empty first): false for another domain, a field whose table cannot be
// told, or preset type 1; the user's department for type 2; without a row the
// territorial organ when the table carries kTableAttrPresetTerritorialDepart, else the
// department. Any other type raises core::EWException (SUnknownDepartPresetType).
bool TryGetPresetValueForDepartField(ui::TDravoConnection& connection, ui::TDataSet& dataSet,
                                     const dataschema::IFieldSpec& fieldSpec, dataschema::TFieldValue& value);

}  // namespace qel
