// Computed columns of a table browser: a column whose value is worked out for each row
// from the row's own fields (the description of the object a row points to, ...) instead
// of being read from the dataset. The browser owns its computed columns. They stand after
// the columns of the applied layout, and applying a layout again keeps them there.
//
//   class TRowNumberColumn : public ui::TAHBrwAlgField {
//     TFieldInfo CreateColumnField() override { return {"RowNo", "INTEGER", 0}; }
//     int ColumnWidth() const override { return 40; }
//     core::Variant ComputeValue(ui::TDataSet& rows) override { return core::Variant(rows.RecNo()); }
//   };
//   browser.AddAlgField(std::make_unique<TRowNumberColumn>());
//   browser.ColumnValue("RowNo");   // the value for the dataset's current row
#pragma once

#include "core/variant.h"
#include "core/wbase.h"
#include "ui/field.h"

namespace ui {

class TDataSet;

class TAHBrwAlgField : public core::TWBaseClass {
 public:
  const char* ClassName() const override { return "TAHBrwAlgField"; }
  // The column's field: its name (the column's), value type, size and label (Caption).
  // Asked once, when the browser takes the column.
  virtual TFieldInfo CreateColumnField() = 0;
  // The column's width in the grid.
  virtual int ColumnWidth() const = 0;
  // The value shown for the dataset's current row.
  virtual core::Variant ComputeValue(TDataSet& rows) = 0;

  // The field CreateColumnField gave (empty before the browser took the column).
  const TFieldInfo& Field() const { return field_; }

 private:
  friend class TTableBrowser;
  TFieldInfo field_;
};

}  // namespace ui
