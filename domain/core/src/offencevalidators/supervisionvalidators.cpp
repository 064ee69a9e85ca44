/*
 * Checks the basis and end date of supervision field by field, and the date order of restrictions,
 * decisions and bans at the record check. The record checks let the base class refuse first, then
 * pass a pair of dates to CheckDateTimeSequence, whose flags set how strict the order is.
 */
#include "offencevalidators/supervisionvalidators.h"

#include "cardfields/cardfieldkit.h"
#include "core/datetime.h"
#include "qel/core/datetimesequence.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

const char* const kSupervisionBasis = "КодОснНадз";
const char* const kSupervisionStart = "ДатаРегист";
const char* const kSupervisionEnd = "ДатаПрекр.";

// Compares calendar days, so an end on the start day passes and only an earlier day is refused.
// Without a start date there is nothing to compare.
void CheckSupervisionEnd(const ui::TField& end) {
  // An open supervision has no end date yet.
  if (!detail::FieldHasData(end)) return;
  const ui::TField& start = end.DataSet().FieldByName(kSupervisionStart);
  if (!detail::FieldHasData(start)) return;
  if (core::DateOf(end.AsDateTime()) < core::DateOf(start.AsDateTime()))
    throw ui::EAbortValidation("Дата прекращения адмнадзора должна быть больше даты его заведения.");
}

}  // namespace

void TAdmSupervisionFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  const std::string name = field.FieldName();
  if (name == kSupervisionBasis) {
    // An empty basis is refused only while the field is enabled; otherwise the person would be
    // stopped by a field they can't fill.
    if (!detail::FieldHasData(field) && Controller().IsFieldEnabled(kSupervisionBasis))
      throw ui::EAbortValidation("Необходимо указать основание надзора.");
  } else if (name == kSupervisionEnd) {
    CheckSupervisionEnd(field);
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void TOgrSudaFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  CheckDateTimeSequence(dataSet, {{"НачалДата", "начала периода"}, {"КонечДата", "окончания периода"}}, false, false,
                        false);
}

void TLcPSudFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  // The second flag is true only here and makes the order strict: a decision of 5 March can't be
  // redeemed on 5 March, but can on 6 March.
  CheckDateTimeSequence(dataSet, {{"ДатаРешен", "решения"}, {"ДатаПогаш.", "погашения"}}, false, true, false);
}

void TFVFan::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  // With the second flag false, a ban may end on the day its card was drawn up.
  CheckDateTimeSequence(
      dataSet, {{"ДатаСостав", "составления карточки"}, {"ДатаПрекр.", "окончания срока административного запрета"}},
      false, false, false);
}

}  // namespace qel
