/*
 * Looks up an employee by code and joins the three name parts with single blanks. It returns false
 * for a null code or an unknown employee, and fullName then keeps its old value.
 */
#include "qel/objects/operatorname.h"

#include "core/strutils.h"
#include "qel/core/qeldbc.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel {

bool GetFIOByOper(ui::TDravoConnection& connection, const core::Variant& employee, std::string& fullName) {
  if (employee.IsNull()) return false;
  std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(
      connection, std::string(snSO_OPER), {"ФИО опера", "Имя", "Отчество"}, {{"КодСотрудн", employee}});
  if (row->IsEmpty()) return false;
  std::string name;
  for (int i = 0; i < 3; ++i) {
    const std::string part = core::Trim(row->Fields(i).AsString());
    // Skipping an empty part also skips its blank: "A", "", "C" gives "A C".
    if (part.empty()) continue;
    if (!name.empty()) name += ' ';
    name += part;
  }
  fullName = name;
  return true;
}

}  // namespace qel
