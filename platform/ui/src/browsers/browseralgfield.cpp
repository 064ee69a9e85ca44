/*
 * Adds computed columns to a table browser and finds the value a column shows. AddAlgField updates
 * the owned columns, Columns, ColumnWidths and Width together, and ColumnValue later looks the
 * column up through FindAlgField and computes it from the open dataset.
 */
#include "ui/browseralgfield.h"

#include <algorithm>

#include "core/casefold.h"
#include "core/format.h"
#include "ui/dataset.h"
#include "ui/form.h"
#include "ui/tablebrowser.h"

namespace ui {

namespace {

std::string WidthLine(const TAHBrwAlgField& field) {
  return field.Field().Name + "=" + std::to_string(field.ColumnWidth());
}

}  // namespace

TAHBrwAlgField& TTableBrowser::AddAlgField(std::unique_ptr<TAHBrwAlgField> field) {
  // Made first, because the searches below need the field's name.
  field->field_ = field->CreateColumnField();
  // Refers to the object itself, so it stays valid after the pointer is moved into the list.
  TAHBrwAlgField& added = *field;
  const std::string& name = added.Field().Name;
  const auto same = std::find_if(algFields_.begin(), algFields_.end(),
                                 [&name](const auto& f) { return core::SameText(f->Field().Name, name); });
  const auto column = std::find_if(Columns.begin(), Columns.end(),
                                   [&name](const std::string& c) { return core::SameText(c, name); });
  if (same != algFields_.end()) {
    // Must precede the assignment, which frees the old column: with Width 500, replacing 80 by 120
    // gives 420 here and 540 at the end.
    Width -= (*same)->ColumnWidth();
    *same = std::move(field);
  } else {
    algFields_.push_back(std::move(field));
  }
  if (column != Columns.end()) {
    const std::size_t index = static_cast<std::size_t>(column - Columns.begin());
    *column = name;
    // ColumnWidths may be shorter than Columns; no width line is then written.
    if (index < ColumnWidths.size()) ColumnWidths[index] = WidthLine(added);
  } else {
    Columns.push_back(name);
    ColumnWidths.push_back(WidthLine(added));
  }
  Width += added.ColumnWidth();
  return added;
}

TAHBrwAlgField* TTableBrowser::FindAlgField(std::string_view name) const {
  for (const auto& field : algFields_)
    if (core::SameText(field->Field().Name, name)) return field.get();
  return nullptr;
}

core::Variant TTableBrowser::ColumnValue(std::string_view column) const {
  TDataSet* rows = DataSet();
  if (!rows || !rows->Active())
    throw EFormError(core::Format("У просмотрщика \"%s\" нет открытого набора данных", {Name()}));
  // Asked first, so a computed column hides a dataset field of the same name.
  if (TAHBrwAlgField* field = FindAlgField(column)) return field->ComputeValue(*rows);
  if (TField* field = rows->FindField(column)) return field->get_Value();
  throw EFormError(core::Format("В просмотрщике \"%s\" нет колонки \"%s\"", {Name(), std::string(column)}));
}

}  // namespace ui
