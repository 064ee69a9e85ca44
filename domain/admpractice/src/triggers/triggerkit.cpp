/*
 * Turns a trigger event into its checked record and connection, and opens datasets on that
 * connection for the trigger's own writes. A trigger takes the data with TriggerData and the
 * connection with ConnectionOf, then edits rows from OpenRows or fills a new one from
 * AppendWithNewKey; posting is left to the caller in both cases.
 */
#include "triggers/triggerkit.h"

#include "core/exceptions.h"
#include "ui/connection.h"
#include "ui/field.h"
#include "ui/interfaces.h"

namespace qel::detail {

ui::TTriggerEventData& TriggerData(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TTriggerEventData>();
  core::Contract(data != nullptr && data->DataSet != nullptr, "Триггер получил событие без набора данных");
  return *data;
}

ui::TDravoConnection& ConnectionOf(const ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr, "Набор данных триггера не связан с соединением");
  return *connection;
}

std::unique_ptr<ui::TDataSet> OpenRows(ui::TDravoConnection& connection, std::string_view table,
                                       const std::vector<ui::TSelectorCondition>& conditions) {
  std::unique_ptr<ui::TDataSet> dataSet = ui::CreateDataSetSelector(connection, std::string(table), {}, conditions);
  ui::WriteAtOnce(*dataSet);
  return dataSet;
}

std::unique_ptr<ui::TDataSet> AppendWithNewKey(ui::TDravoConnection& connection, std::string_view table) {
  const std::string name(table);
  // This first dataset serves only to learn the name of the key field and is replaced below.
  std::unique_ptr<ui::TDataSet> dataSet = connection.CreateDataSet();
  dataSet->SetTableName(name);
  const std::string key = dataSet->GetRecIDFieldName();
  core::Contract(!key.empty(), "У таблицы " + name + " нет поля идентификатора записи");
  // No record has a Null key, so the result has the table's fields but no rows.
  dataSet = OpenRows(connection, table, {{key, core::Variant::Null()}});
  dataSet->Append();
  dataSet->FieldByName(key).set_Value(connection.GetNextTableSequenceValue(name));
  return dataSet;
}

bool IsDataSetInInputMode(const ui::TDataSet& dataSet) {
  return dataSet.State() == ui::dsEdit || dataSet.State() == ui::dsInsert;
}

bool HasData(const ui::TField& field) { return !field.IsNull(); }

bool HasData(const ui::TField& field, const core::Variant& value) {
  // Null and Empty are ruled out first, whichever way the database treats nulls; the type's own
  // empty value is tested only where standard nulls are not used.
  if (value.IsEmptyOrNull()) return false;
  return field.DataSet().UseStandartNulls() || !ui::SFieldIsNull(value, field.DataType());
}

}  // namespace qel::detail
