// The employee card's link to a person (SO_OPER, data source "DataSource_LC_SOTR" over
// LC_SOTR): while the employee is linked to a person, "ФИО опера", "Имя", "Отчество" and
// "ДатаРожден" are locked (lock "3L5UW6ME1"); linking copies the person's surname into
// "ФИО опера" and the other three into the fields of the same names; unlinking unlocks
// them and keeps their values.
//
//   new qel::tfhEmployeePersonHandler(card);  // the staff card's installer, through its slot
#pragma once

#include "core/events.h"
#include "core/variant.h"
#include "core/wbase.h"

namespace ui {
class TDataSet;
class TField;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

class tfhEmployeePersonHandler : public core::TWBaseClass {
 public:
  explicit tfhEmployeePersonHandler(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "tfhEmployeePersonHandler"; }
  // valueChanged: the link was changed in the record (not another record shown).
  void OnPersonCodeChange(ui::TField& personCode, bool valueChanged);

 private:
  void OnAfterOpen(core::TComEvent& event);
  void SetFieldHandler(ui::TDataSet& links);
  ui::tCommonViewEditForm& form_;
};

}  // namespace qel
