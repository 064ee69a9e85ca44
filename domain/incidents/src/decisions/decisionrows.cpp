/*
 * Creates and opens datasets over a table named by the caller, who becomes their owner, and reads
 * single fields so that a null one comes back as Null.
 */
#include "decisions/decisionrows.h"

#include <string>

#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel::decisions {

using namespace stmtree;

std::unique_ptr<ui::TDataSet> OpenRows(ui::TDravoConnection& connection, std::string_view table, IPredicatePtr where) {
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(connection, std::string(table));
  // SelectTableFields fills spec as an output; nothing here reads it afterwards.
  dataschema::ITableSpecPtr spec;
  ISelectPtr select = ui::SelectTableFields(connection, std::string(table), {}, "t", spec);
  if (where) select->Where(where);
  rows->SetRequest(Cursor()->SetSelect(select));
  rows->Open();
  return rows;
}

std::unique_ptr<ui::TDataSet> EmptyTable(ui::TDravoConnection& connection, std::string_view table) {
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(connection, std::string(table));
  rows->OpenEmpty();
  return rows;
}

core::Variant ValueOf(const ui::TDataSet& rows, std::string_view field) {
  const ui::TField& f = rows.FieldByName(field);
  // Testing IsNull first keeps Value() from being read on a null field.
  return f.IsNull() ? core::Variant::Null() : f.Value();
}

}  // namespace qel::decisions
