/*
 * Reads chosen fields of a row found by one key, and returns typed values even when there is no
 * row. SelectFirstValue is the one-field case of SelectFirstRow. No order is requested, so the key
 * should pick out a single row wherever the choice matters.
 */
#include "qel/core/selectfirst.h"

#include "dataschema/connectionspec.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/selector.h"

namespace qel::detail {

dataschema::TFieldValue EmptyValueOf(ui::TDravoConnection& connection, std::string_view table,
                                     const std::string& field) {
  dataschema::IDBSchemaSpecPtr schema = dataschema::ExtractDBSchemaSpec(&connection);
  dataschema::ITableSpecPtr spec = dataschema::GetTableSpecByName(*schema, table);
  return dataschema::TFieldValue(spec->FieldByName(field)->TypeId(), core::Variant::Null());
}

std::vector<dataschema::TFieldValue> SelectFirstRow(ui::TDravoConnection& connection, std::string_view table,
                                                    const std::vector<std::string>& fields, const std::string& keyField,
                                                    const core::Variant& key, bool* found) {
  std::vector<dataschema::TFieldValue> values;
  if (found) *found = false;
  // An empty key runs no query; the types then come from the schema, so the caller still gets one
  // typed Null per field, and found stays false.
  if (key.IsEmptyOrNull()) {
    for (const std::string& field : fields) values.push_back(EmptyValueOf(connection, table, field));
    return values;
  }
  std::unique_ptr<ui::TDataSet> rows =
      ui::CreateDataSetSelector(connection, std::string(table), fields, {{keyField, key}});
  // Only this flag tells a missing row from a row whose fields are empty, since both give Nulls.
  if (found) *found = !rows->IsEmpty();
  for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
    const ui::TField& column = rows->Fields(i);
    const bool none = rows->IsEmpty() || column.IsNull();
    values.emplace_back(column.DataType(), none ? core::Variant::Null() : column.get_Value());
  }
  return values;
}

dataschema::TFieldValue SelectFirstValue(ui::TDravoConnection& connection, std::string_view table,
                                         const std::string& field, const std::string& keyField,
                                         const core::Variant& key) {
  return SelectFirstRow(connection, table, {field}, keyField, key).front();
}

}  // namespace qel::detail
