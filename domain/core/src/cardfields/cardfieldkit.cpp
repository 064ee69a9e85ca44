/*
 * Gives card-field handlers common answers about record state, emptiness and dictionary values.
 * Emptiness has two forms here: a Null, and, on a connection without standard nulls, the empty
 * value of the field's type; the field tests and the lookup both treat the second as no data.
 */
#include "cardfields/cardfieldkit.h"

#include "qel/core/selectfirst.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"

namespace qel::detail {

bool IsRecordBeingEntered(const ui::TDataSet& dataSet) {
  if (dataSet.State() == ui::dsInsert) return true;
  if (dataSet.State() != ui::dsEdit) return false;
  // In edit state only the controller can tell a new record from an existing one; without a
  // controller the record counts as existing.
  const ui::TDataSetRecordController* controller = ui::GetRecordController(&dataSet);
  return controller && controller->PrePostState() == ui::ppsPosted;
}

void EnsureEditing(ui::TDataSet& dataSet) {
  if (dataSet.State() != ui::dsEdit && dataSet.State() != ui::dsInsert) dataSet.Edit();
}

bool FieldHasData(const ui::TField& field) { return ValueHasData(field, field.get_Value()); }

bool ValueHasData(const ui::TField& field, const core::Variant& value) {
  if (value.IsEmptyOrNull()) return false;
  return field.DataSet().UseStandartNulls() || !ui::SFieldIsNull(value, field.DataType());
}

core::Variant LookupValue(ui::TDravoConnection& connection, std::string_view table, const std::string& field,
                          const std::string& keyField, const core::Variant& key, bool& found) {
  found = false;
  if (key.IsEmptyOrNull()) return core::Variant::Null();
  // Only one field is requested, so row[0] is its value; it is read only once found is confirmed.
  const auto row = SelectFirstRow(connection, table, {field}, keyField, key, &found);
  if (!found) return core::Variant::Null();
  // A database that stores empty values holds the type's empty value for "none".
  if (!connection.get_UseStandartNulls() && ui::SFieldIsNull(row[0].AsVariant(), row[0].TypeId()))
    return core::Variant::Null();
  return row[0].AsVariant();
}

}  // namespace qel::detail
