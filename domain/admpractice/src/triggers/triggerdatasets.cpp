/*
 * Builds datasets over one table by giving each an explicit select, and offers the predicate and
 * value tests that go with them. OpenTableRows and OpenEmptyTable share one builder and differ in
 * the filter and in how they open the result. A predicate from FieldEquals can serve as the filter
 * of OpenTableRows if it is built on the alias used there.
 */
#include "triggers/triggerdatasets.h"

#include "core/events.h"
#include "dataschema/schemaspec.h"
#include "ui/connection.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel::detail {

using namespace stmtree;

namespace {

// A filter passed to OpenTableRows must qualify its fields with this alias, since the select names
// the table so.
const char* const kRowsAlias = "t";

std::unique_ptr<ui::TDataSet> TableDataSet(ui::TDravoConnection& connection, std::string_view table,
                                           IPredicatePtr where) {
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(connection, std::string(table));
  ui::WriteAtOnce(*rows);
  dataschema::ITableSpecPtr spec;
  ISelectPtr select = ui::SelectTableFields(connection, std::string(table), {}, kRowsAlias, spec);
  // Without a predicate the select covers the whole table; OpenEmptyTable relies on OpenEmpty, not
  // on a filter, to get no rows.
  if (where) select->Where(where);
  rows->SetRequest(Cursor()->SetSelect(select));
  return rows;
}

}  // namespace

std::unique_ptr<ui::TDataSet> OpenTableRows(ui::TDravoConnection& connection, std::string_view table,
                                            IPredicatePtr where) {
  std::unique_ptr<ui::TDataSet> rows = TableDataSet(connection, table, std::move(where));
  rows->Open();
  return rows;
}

std::unique_ptr<ui::TDataSet> OpenEmptyTable(ui::TDravoConnection& connection, std::string_view table) {
  std::unique_ptr<ui::TDataSet> rows = TableDataSet(connection, table, nullptr);
  rows->OpenEmpty();
  return rows;
}

IPredicatePtr FieldEquals(ui::TDravoConnection& connection, std::string_view table, const std::string& alias,
                          const std::string& field, const core::Variant& value) {
  const dataschema::ITableSpecPtr spec = dataschema::GetTableSpecByName(*connection.GetDBSchemaSpec(), table);
  return Compare(QRName(alias, field), coEqual, Value(value, spec->FieldByName(field)->TypeId()));
}


core::Variant ValueBefore(const ui::TField& field) {
  // For a record being inserted this is the newly entered value, as only dsEdit takes the old one.
  return field.DataSet().State() == ui::dsEdit ? field.OldValue() : field.get_Value();
}

bool HasValue(const core::Variant& value, const std::string& typeId) { return !ui::SFieldIsNull(value, typeId); }

bool HasValue(const ui::TField& field) { return HasValue(field.get_Value(), field.DataType()); }

}  // namespace qel::detail
