/*
 * Readies a form's memory record of virtual fields and adds only what is missing, so a repeated
 * call keeps the data set and its row.
 */
#include "qel/core/virtualfieldsrecord.h"

#include "core/exceptions.h"
#include "core/format.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/form.h"

namespace qel {

ui::TDataSet& PrepareVirtualFieldsRecord(ui::tCommonViewEditForm& form, const std::string& componentName,
                                         const ui::TFieldInfoList& fields) {
  auto* link = form.FindComponentAs<ui::TDataSetComponent>(componentName);
  core::Contract(link != nullptr, core::Format("На форме нет набора виртуальных полей \"%s\"", {componentName}));
  if (!link->DataSet()) link->SetDataSet(ui::MakeMemoryDataSet(fields));
  ui::TDataSet& record = *link->DataSet();
  // A connection already set on the record wins over the card's.
  if (ui::TDataSet* card = form.DataSet(); card && !record.GetDBConnection())
    record.SetDBConnection(card->GetDBConnection());
  if (!record.Active()) record.Open();
  // Field values need a current row, so an empty set gets one.
  if (record.IsEmpty()) record.Append();
  link->Enabled = true;
  return record;
}

}  // namespace qel
