/*
 * Ties an employee's name and birth date to the person record linked on the same card. While a
 * person is linked, the four fields are locked; when the user changes the link, they are also
 * filled from O_LICO. The handler starts once the link dataset is open, either at once or through
 * a one-time after-open event, and from then on a field notifier calls it on each change.
 */
#include "qel/incidents/employeeperson.h"

#include <vector>

#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

constexpr const char* kLinkSource = "DataSource_LC_SOTR";
constexpr const char* kPersonLock = "3L5UW6ME1";
constexpr const char* kPersonCode = "КодЛица";

}  // namespace

tfhEmployeePersonHandler::tfhEmployeePersonHandler(ui::tCommonViewEditForm& form) : form_(form) {
  core::CloseSelf(this, &form);
  ui::TDataSet* links = form.DataSetOfSource(kLinkSource);
  if (!links) return;
  // The fields can be watched only once the dataset is open, so a closed one postpones the setup.
  if (links->Active())
    SetFieldHandler(*links);
  else
    core::InstallEventHandler(links, ui::evDataSetAfterOpen, core::EventMethod(this, &tfhEmployeePersonHandler::OnAfterOpen));
}

void tfhEmployeePersonHandler::OnAfterOpen(core::TComEvent& event) {
  core::PassEvent(event);
  if (auto* links = dynamic_cast<ui::TDataSet*>(event.EventObject)) {
    // Removed after the first opening; otherwise each reopening would add another notifier.
    core::RemoveEventHandler(links, ui::evDataSetAfterOpen, core::EventMethod(this, &tfhEmployeePersonHandler::OnAfterOpen));
    SetFieldHandler(*links);
  }
}

void tfhEmployeePersonHandler::SetFieldHandler(ui::TDataSet& links) {
  // Moving to another record must renew the locks just as an edit does, but only an edit may copy
  // the person's data.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, links, kPersonCode, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind kind) {
        OnPersonCodeChange(field, kind == ui::fvcEdited);
      });
  // The notifier reports later changes only, so the initial state is applied by hand. Passing
  // false sets the locks without putting a freshly opened card into edit mode.
  if (ui::TField* code = links.FindField(kPersonCode)) OnPersonCodeChange(*code, false);
}

void tfhEmployeePersonHandler::OnPersonCodeChange(ui::TField& personCode, bool valueChanged) {
  ui::TDataSet* employee = form_.DataSet();
  if (!employee) return;
  static const char* const kFields[] = {"ФИО опера", "Имя", "Отчество", "ДатаРожден"};
  ui::TDataSetRecordController& controller = ui::CreateRecordController(*employee);
  const bool free = personCode.IsNull();
  // Locks are set before any early return below, so they follow the link even when nothing is
  // copied. Clearing the link frees the fields and keeps their values.
  for (const char* field : kFields) controller.SetFieldEnabled(this, kPersonLock, field, free);
  ui::TDravoConnection* connection = employee->GetDBConnection();
  if (!valueChanged || free || !connection) return;
  bool found = false;
  const std::vector<dataschema::TFieldValue> person = detail::SelectFirstRow(
      *connection, snO_LICO, {"Фамилия", "Имя", "Отчество", "ДатаРожден"}, kPersonCode, personCode.get_Value(), &found);
  // If the linked person is not found, the employee's values stay as they were.
  if (!found) return;
  // Values can be set only in edit or insert mode, and a record already in one of them is not
  // switched again.
  if (employee->State() != ui::dsEdit && employee->State() != ui::dsInsert) employee->Edit();
  // Fields and columns are matched by position, so kFields and the selected columns must keep the
  // same order: index 0 puts Фамилия into "ФИО опера", index 3 copies the birth date.
  for (std::size_t i = 0; i < 4; ++i)
    if (ui::TField* target = employee->FindField(kFields[i])) target->set_Value(person[i].AsVariant());
}

}  // namespace qel
