/*
 * Checks the dates and dependent fields of an event decision record, and attaches the checks to a
 * record controller. The two validators defined here each react to one date field and read the
 * decision date from the same dataset; a broken order of dates throws EAbortValidation with the
 * text for the user.
 */
#include "qel/core/eventdecisionvalidators.h"

#include <string>
#include <vector>

#include "core/datetime.h"
#include "qel/core/datefieldchecks.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "validators/requiredfieldvalidators.h"

namespace qel {

void TEventDecisionNotificationFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  if (field.FieldName() == "УведомДата" && !field.IsNull()) {
    CheckDateIsNotGreaterThanCurrent(field, "направления уведомления");
    const ui::TField& decided = field.DataSet().FieldByName("ДатаРешен");
    // Only whole days are compared: a notice at 09:00 on the day of a decision taken at 15:00
    // passes. An empty decision date leaves nothing to compare with.
    if (!decided.IsNull() && core::DateOf(field.AsDateTime()) < core::DateOf(decided.AsDateTime()))
      throw ui::EAbortValidation(
          "Дата направления уведомления о решении по событию не может предшествовать дате принятия решения.\r"
          "Проверьте соответствующие поля.");
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void TFVEventDecision_AcceptedRegDate::DoValidateField(ui::TField& field, bool, bool) {
  if (field.FieldName() != "ДатаПрин." || field.IsNull()) return;
  const ui::TField& decided = field.DataSet().FieldByName("ДатаРешен");
  // Registration on the day of the decision is allowed; only an earlier day is refused.
  if (!decided.IsNull() && core::DateOf(decided.AsDateTime()) > core::DateOf(field.AsDateTime()))
    throw ui::EAbortValidation("Дата регистрации принятого материала не может быть меньше даты решения о передаче.");
}

void CreateEventDecisionEditableFieldsValidators(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<TEventDecisionNotificationFieldsValidator>(controller);
  // УвИсходN stands only in the first list, as ДатаПрин. does in the next call.
  ui::CreateValidator<TFVFieldsRequiredIfFieldsreNotNull>(
      controller, std::vector<std::string>{"УвИсходN", "УведомДата", "КодСпУвед"},
      std::vector<std::string>{"УведомДата", "КодСпУвед"});
  ui::CreateValidator<TFVFieldsRequiredIfFieldsreNotNull>(
      controller, std::vector<std::string>{"N рег.прин", "ДатаПрин.", "КемПринят"},
      std::vector<std::string>{"N рег.прин", "КемПринят"});
  ui::CreateValidator<TDenyDatesGreaterThanCurrentValidator>(controller, "ДатаПрин.",
                                                             "регистрации принятого материала");
  ui::CreateValidator<TFVEventDecision_AcceptedRegDate>(controller);
}

}  // namespace qel
