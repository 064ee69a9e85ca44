/*
 * Checks the cards of wanted objects through a common base validator and three specialised ones.
 * The base takes the date of the loss from a virtual method, so its field and record checks work
 * unchanged for a card that keeps this date under another name. The vehicle and weapon validators
 * test their own required fields first and then pass the field on to the base check. Some of these
 * requirements depend on a flag in a reference table, found by the code chosen on the card.
 */
#include "objectvalidators/searchvalidators.h"

#include <algorithm>

#include "core/casefold.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "qel/core/datefieldchecks.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "ui/application.h"
#include "ui/dataset.h"
#include "ui/dbobjectspec.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "validators/commonstrutils.h"

namespace qel {

namespace {

// The number serves both the comparison and the text of the question, so the two stay in step.
constexpr int kOldDateYears = 10;
constexpr const char* kSearchValidatorRegistrationDate = "ДатаРегист";
constexpr const char* kRegistrationTitle = "регистрации";

// The data set must have a connection; the contract states this before the pointer is turned into
// a reference.
ui::TDravoConnection& SearchValidatorConnectionOf(const ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr);
  return *connection;
}

// Today moved back by years; a 29 February the target year lacks becomes the 28th.
core::TDateTime YearsBeforeToday(int years) {
  core::DateParts parts = core::DecodeDateTime(core::Today());
  parts.year -= years;
  // Only a 29 February can become invalid by changing the year: 29 February 2024 less 10 years
  // gives 28 February 2014.
  if (!core::IsValidDate(parts.year, parts.month, parts.day)) parts.day = 28;
  return core::EncodeDate(parts.year, parts.month, parts.day);
}

void AskAboutOldDate(const ui::TField& field, const std::string& title) {
  // A date exactly ten years back raises no question; the day before it does. An empty field is
  // left to other checks.
  if (field.IsNull() || core::DateOf(field.AsDateTime()) >= YearsBeforeToday(kOldDateYears)) return;
  if (ui::MessageDlg(ui::mtWarning,
                     "С введённой даты " + title + " прошло более " + std::to_string(kOldDateYears) +
                         " лет. Вы уверены в правильности введённой даты?",
                     {ui::mrYes, ui::mrNo}, ui::mrNo) != ui::mrYes)
    throw ui::EAbort();
}

bool FlagOfRow(ui::TDravoConnection& connection, std::string_view table, const std::string& flagField,
               const std::string& keyField, const core::Variant& key) {
  // A missing value reads as a flag that is not set, so a requirement tied to the flag does not
  // apply then.
  const dataschema::TFieldValue flag = detail::SelectFirstValue(connection, table, flagField, keyField, key);
  return flag.HasData() && flag.AsVariant().AsBool();
}

// The comparison ignores letter case, unlike the plain string comparisons used for other field
// names here.
bool NamedIn(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return core::SameText(n, name); });
}

}  // namespace

TDateTimeFieldsRec TSearchFieldsValidator::GetLossDateFields() const { return {"ДатаХищен.", "хищения"}; }

void TSearchFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  const std::string name = field.FieldName();
  // The call is virtual, so the name and the title below are those of the concrete card.
  const TDateTimeFieldsRec loss = GetLossDateFields();
  if (name == "N в ГИЦ" && !field.IsNull() && !StringContainsOnlyDigits(field.AsString()))
    throw ui::EAbortValidation("Номер в ГИАЦ должен состоять только из цифр.");
  // The flag is a member so that a derived validator can switch this requirement off in its
  // constructor, as the weapon one does.
  if (name == "N докум" && documentNumberRequired_) ui::TRequiredFieldValidator::ValidateField(field);
  if (name == loss.DateField) CheckDateIsNotGreaterThanCurrent(field, loss.Title);
  if (name == kSearchValidatorRegistrationDate) CheckDateIsNotGreaterThanCurrent(field, kRegistrationTitle);
  // The question is asked only on leaving the field. Other calls of this check, with onLeave
  // false, do not repeat it.
  if (onLeave) {
    if (name == loss.DateField) AskAboutOldDate(field, loss.Title);
    if (name == kSearchValidatorRegistrationDate) AskAboutOldDate(field, kRegistrationTitle);
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void TSearchFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  const TDateTimeFieldsRec loss = GetLossDateFields();
  const TDateTimeFieldsRec registration(kSearchValidatorRegistrationDate, kRegistrationTitle);
  // The dates go in two separate sequences because the end of the search and the two sending dates
  // are not compared with each other; both sequences share the loss and the registration.
  CheckDateTimeSequence(dataSet, {loss, registration, {"ДатаПрекр.", "прекращения"}}, false, false, false);
  CheckDateTimeSequence(dataSet,
                        {loss,
                         registration,
                         {"ДатаНапГИЦ", "направления в ГИАЦ"},
                         {"ДатСнятГИЦ", "направления для снятия с учёта в ГИАЦ"}},
                        false, false, false);
}

TDateTimeFieldsRec TPersonSearchFieldsValidator::GetLossDateFields() const {
  // The date lies in the person's part of the card, so its name is joined with the part's name.
  // The base validator then finds it by this full name.
  return {ui::JoinFieldName("part_LC_P_ROZ", "ДатаИсчезн"), "исчезновения"};
}

TTransportSearchFieldsValidator::TTransportSearchFieldsValidator(ui::TDataSetRecordController& controller)
    : TSearchFieldsValidator(controller) {
  // The names are built once, in the joined form that the field check compares with. The reason
  // for ending the search is in this first list, so a closed search cannot lack it.
  for (const char* name : {"КодРегион", "ДатаОбнар", "КодРозПрек"})
    stopRequired_.push_back(ui::JoinFieldName("part_TR_P_ROZ", name));
  for (const char* name : {"КодУстТС", "КодОбнарТС"})
    reasonRequired_.push_back(ui::JoinFieldName("part_TR_P_ROZ", name));
}

void TTransportSearchFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  const std::string name = field.FieldName();
  ui::TDataSet& dataSet = field.DataSet();
  // These fields may stay empty while the search is open; the end date is what makes them
  // required.
  if (NamedIn(stopRequired_, name) && field.IsNull() && !dataSet.FieldByName("ДатаПрекр.").IsNull())
    throw ui::EAbortValidation("При снятии транспортного средства с розыска необходимо заполнить поле '" +
                               ui::FieldDisplayName(field) + "'.");
  if (NamedIn(reasonRequired_, name) && field.IsNull()) {
    // The chosen reason decides whether the finder and the manner of finding are needed. While no
    // reason is chosen this rule is silent, and the list above deals with the missing reason.
    const ui::TField& reason = dataSet.FieldByName(ui::JoinFieldName("part_TR_P_ROZ", "КодРозПрек"));
    if (!reason.IsNull() &&
        FlagOfRow(SearchValidatorConnectionOf(dataSet), snSPRPREK, "КонтрОбяз", "КодРозПрек", reason.get_Value()))
      throw ui::EAbortValidation(
          "При снятии транспортного средства с розыска по выбранной причине необходимо заполнить поле '" +
          ui::FieldDisplayName(field) + "'.");
  }
  TSearchFieldsValidator::DoValidateField(field, inserting, onLeave);
}

TWeaponSearchFieldsValidator::TWeaponSearchFieldsValidator(ui::TDataSetRecordController& controller)
    : TSearchFieldsValidator(controller),
      captions_{{"КатгУчВещи", " категорию", false},
                {ui::JoinFieldName("part_OR_P_ROZ", "КемУтрачен"), ", кем утрачено оружие", true},
                {ui::JoinFieldName("part_OR_P_ROZ", "КодПринадл"), ", кому оружие принадлежит", true}} {
  // The base part is already built with the requirement on, so it is switched off in the body.
  documentNumberRequired_ = false;
}

void TWeaponSearchFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  for (const TCaption& caption : captions_) {
    if (caption.Field != field.FieldName() || !field.IsNull()) continue;
    const ui::TDataSet& dataSet = field.DataSet();
    // The category is needed in any case, so its entry skips the lookup. For the other two the
    // flag of the chosen category decides: if it is not set, an empty field passes.
    if (!caption.LostOnly || FlagOfRow(SearchValidatorConnectionOf(dataSet), snSPR065, "Утрачено", "КатгУчВещи",
                                       dataSet.FieldByName("КатгУчВещи").get_Value()))
      throw ui::EAbortValidation("Необходимо указать" + caption.Caption + ".");
  }
  TSearchFieldsValidator::DoValidateField(field, inserting, onLeave);
}

}  // namespace qel
