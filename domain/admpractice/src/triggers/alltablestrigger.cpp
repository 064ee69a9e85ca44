// The trigger of every table: an address gets its old-style codes, a phone number the
// locality of its federal address object, and a new record its department presets.
#include <memory>
#include <string>

#include "core/casefold.h"
#include "core/format.h"
#include "dataschema/connectionspec.h"
#include "dataschema/schemaspec.h"
#include "qel/admpractice/addresstriggers.h"
#include "qel/core/addressrecords.h"
#include "qel/core/departpresetinfo.h"
#include "qel/core/modifyflagsinfo.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbmsspec.h"
#include "qel/core/qeldbo.h"
#include "triggers/triggerkit.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dblink.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel {

const char* const kDepartPresetMismatch = "Значение поля \"%s\" должно быть равным \"%s\".";

namespace {

const char* const kAddressObject = "OBJECT_ADDRESS";
const char* const kPhoneObject = "OBJECT_PHONE";
const char* const kPresetDescriptionMissing = "Не найдено описание органа предустановленного значения поля";
// A settlement of this kind ("КодПринАдр") belongs to the federal address system; a phone
// without a federal locality cannot keep it.
constexpr std::int64_t kFederalSettlementKind = 1;

// The accounting object a write belongs to: the dataset's own name when it is an object,
// the object whose table it writes otherwise (a client's object reaches the server as the
// writes of its tables), or the table itself.
std::string WrittenObjectName(const ui::TDataSet& dataSet) {
  const std::string name = dataSet.GetTableName();
  std::string object;
  return TryGetDBObjectNameByTableName(name, object) ? object : name;
}

void SetPhoneLocality(ui::TDravoConnection& connection, ui::TDataSet& phone) {
  ui::TField& aoid = phone.FieldByName("AOID");
  ui::TField& town = phone.FieldByName("КодНасПунк");
  if (detail::HasData(aoid)) {
    town.set_Value(GetTownCodeByFIASTownCode(connection, aoid.get_Value()));
    return;
  }
  if (!detail::HasData(town)) return;
  std::unique_ptr<ui::TDataSet> settlement = ui::CreateDataSetSelector(
      connection, std::string(snSO_NASPN), {"КодПринАдр"}, {{"КодНасПунк", town.get_Value()}});
  if (!settlement->IsEmpty() && detail::HasData(settlement->Fields(0)) &&
      settlement->Fields(0).AsInteger() == kFederalSettlementKind)
    town.Clear();
}

// The modify flag of a department field: it may be given its own value on insert. Read
// from the writing connection's own link (asking the application event could reach the
// object of another connection, whose query would wait for this very write).
bool MaySetOnInsert(ui::TDravoConnection& connection, const dataschema::ITableSpec& table,
                    const dataschema::IFieldSpec& field) {
  if (field.Name() != kDomainDepartCode) return false;
  const TFieldSpecModifyFlagsInfo::TModifyFlagsMap& flags =
      CreateFieldSpecModifyFlagsInfo(*ui::GetDBLink(&connection)).get_ModifyFlagsMap();
  const auto found = flags.find(table.Name());
  return found != flags.end() && found->second.Flag33;
}

std::string DepartmentDescription(ui::TDravoConnection& connection, const dataschema::TFieldValue& code) {
  std::unique_ptr<ui::TDataSet> row =
      ui::CreateDataSetSelector(connection, std::string(snS_OVD), {"ОтдМилиции"}, {{"КодОМ", code.AsVariant()}});
  core::Contract(!row->IsEmpty(), kPresetDescriptionMissing);
  return row->Fields(0).AsString();
}

void ApplyDepartPresets(ui::TDravoConnection& connection, ui::TDataSet& record) {
  dataschema::IDBSchemaSpecPtr schema;
  dataschema::ITableSpecPtr table;
  if (!dataschema::TryExtractDBSchemaSpec(&connection, schema) ||
      !schema->TryGetTableSpec(record.GetTableName(), table))
    return;
  for (const dataschema::IFieldSpecPtr& spec : table->Fields()) {
    ui::TField* field = record.FindField(spec->Name());
    if (!field) continue;
    dataschema::TFieldValue preset;
    if (!TryGetPresetValueForDepartField(connection, record, *spec, preset)) continue;
    if (!detail::HasData(*field)) {
      field->set_Value(preset.AsVariant());
      continue;
    }
    if (MaySetOnInsert(connection, *table, *spec) || field->get_Value() == preset.AsVariant()) continue;
    const std::string caption = spec->Caption().empty() ? spec->Name() : spec->Caption();
    throw core::EError(core::Format(kDepartPresetMismatch, {caption, DepartmentDescription(connection, preset)}));
  }
}

}  // namespace

void Trigger_AllTables(void*, core::TComEvent& event) {
  ui::TTriggerEventData& data = detail::TriggerData(event);
  if (data.Operation == ui::toDelete) return;
  ui::TDataSet& record = *data.DataSet;
  ui::TDravoConnection& connection = detail::ConnectionOf(record);
  const std::string object = WrittenObjectName(record);
  if (core::SameText(object, kAddressObject)) Address_SetOldAddrObj(record);
  if (core::SameText(object, kPhoneObject)) SetPhoneLocality(connection, record);
  if (data.Operation == ui::toInsert) ApplyDepartPresets(connection, record);
  // An address written as its table (the way a client's address object reaches the
  // server) gets the address trigger too; the object's own write has it by registration.
  if (core::SameText(record.GetTableName(), snO_ADRESS)) Trigger_OBJECT_ADDRESS(nullptr, event);
}

}  // namespace qel
