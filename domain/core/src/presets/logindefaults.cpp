/*
 * Refreshes the configuration defaults after a login, in a fixed order: the regional parameter,
 * the organ id from the settings, then the chief. The chief step reads one row by the user's
 * territorial department code and compares its employee code with the stored default. It writes
 * and notifies only when they differ, so signing in again under the same chief stays silent.
 */
#include "presets/logindefaults.h"

#include <vector>

#include "context/regterrdeptparam.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/configdefaults.h"
#include "dataschema/connectionspec.h"
#include "dataschema/schemaspec.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/qeldbc.h"
#include "qel/core/regiondatacache.h"
#include "qel/core/selectfirst.h"
#include "ui/authorization.h"
#include "ui/connection.h"
#include "ui/interaction.h"

namespace qel {

const char* const kCfgTerrOrganId = "КодОВД";
const char* const kCfgChiefEmployee = "СотрНачРОВД";
const char* const kCfgChiefName = "НачРОВД";
const char* const kCfgChiefRank = "ЗваниеНач.";
const char* const SPrjOptionsChanged = "Изменены параметры программы";
const char* const SChiefTakenFromTable = "Данные начальника уровня горрайоргана взяты из таблицы \"%s\".";

namespace {

// The table's caption in the connection's dictionary; the name itself when it has none.
std::string TableDisplayTitle(ui::TDravoConnection& connection, std::string_view table) {
  dataschema::IDBSchemaSpecPtr schema;
  dataschema::ITableSpecPtr spec;
  if (dataschema::TryExtractDBSchemaSpec(&connection, schema) && schema->TryGetTableSpec(table, spec) &&
      !spec->Caption().empty())
    return spec->Caption();
  return std::string(table);
}

// The stored chief is the same employee: equal values, or the same text when a declared
// parameter keeps the code in another type.
bool SameEmployee(const core::Variant& stored, const core::Variant& employee) {
  // An unset default never matches, so the first chief found is written.
  if (stored.IsEmptyOrNull()) return false;
  if (stored == employee) return true;
  try {
    // A stored text "125" and the number 125 count as one employee here. A value that cannot be
    // turned into text counts as a different one.
    return stored.AsString() == employee.AsString();
  } catch (const core::EVariantError&) {
    return false;
  }
}

void TakeChiefOfTerritorialOrgan(ui::TDravoConnection& connection) {
  bool found = false;
  const std::vector<dataschema::TFieldValue> chief =
      detail::SelectFirstRow(connection, snREKV_OVD, {"КодСотрудн", "Начальник", "Звание"}, "КодОМ",
                             GetCurrentUserTerritorialDepartCode(connection).AsVariant(), &found);
  // The found flag is tested first, since the columns may be indexed only when there is a row.
  if (!found || !chief[0].HasData()) return;
  core::Variant stored;
  if (!dataschema::TryGetDefaults(kCfgChiefEmployee, stored)) stored = core::Variant::Null();
  if (SameEmployee(stored, chief[0].AsVariant())) return;
  // All three values come from the same row, so name and rank belong to the stored code. The code
  // alone decides whether they are written.
  dataschema::SetConfigDefault(kCfgChiefEmployee, chief[0].AsVariant());
  dataschema::SetConfigDefault(kCfgChiefName, chief[1].AsVariant());
  dataschema::SetConfigDefault(kCfgChiefRank, chief[2].AsVariant());
  ui::PopupMessage(0, SPrjOptionsChanged,
                   core::Format(SChiefTakenFromTable, {TableDisplayTitle(connection, snREKV_OVD)}),
                   kChiefPopupMilliseconds);
}

}  // namespace

void OnAfterLogIn(void*, core::TComEvent& event) {
  auto* data = event.DataAs<ui::TAuthorizationEventData>();
  if (!data || !data->Connection) return;
  ui::TDravoConnection& connection = *data->Connection;
  ReGetPublicRegionTerrDepartParam(connection);
  dataschema::SetConfigDefault(kCfgTerrOrganId, core::Variant(std::int64_t{ReadTerrOrganIdFromSettings(connection)}));
  TakeChiefOfTerritorialOrgan(connection);
}

}  // namespace qel
