/*
 * Checks a preventive registration, a supervision mark and the end date of a relation, and stops
 * the post by throwing when a rule is broken. Rules that depend on other tables read them through
 * small selectors opened on the connection of the record being checked. In the field checks the
 * own rules run before the inherited check, while in the record checks the inherited check comes
 * first. The helpers in the unnamed namespace supply the lookups, the age arithmetic and the
 * comparison that takes account of nulls.
 */
#include "objectvalidators/personrecordvalidators.h"

#include <cmath>
#include <memory>
#include <string>

#include "core/casefold.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/format.h"
#include "core/strutils.h"
#include "qel/core/datefieldchecks.h"
#include "qel/core/datetimesequence.h"
#include "qel/core/domainpredicates.h"
#include "qel/core/qeldbc.h"
#include "ui/application.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/selector.h"

namespace qel {

namespace {

// Relation types of a person living at an address.
constexpr int kLivesAtRelation = 501;
constexpr int kRegisteredAtRelation = 502;

// The selector belongs to the caller and closes with the returned pointer. The data set must have
// a connection, because the pointer is dereferenced at once.
std::unique_ptr<ui::TDataSet> ReadRows(const ui::TDataSet& dataSet, std::string_view table,
                                       const std::vector<std::string>& fields,
                                       const std::vector<ui::TSelectorCondition>& conditions) {
  return ui::CreateDataSetSelector(*dataSet.GetDBConnection(), std::string(table), fields, conditions);
}

// Whole years from the date to today (days apart over 365.25, fraction dropped).
int WholeYearsAgo(const ui::TField& field) {
  // The time of day is dropped first, so whole days are compared. 9131 days fall just short of 25
  // years and count as 24, while 9132 days count as 25. A date after today gives a negative
  // number.
  return static_cast<int>(std::floor((core::Today() - core::DateOf(field.AsDateTime())) / 365.25));
}

// The limit itself is refused: with a limit of 25, 24 whole years pass and 25 do not. The field
// must hold a date, as its value is read without a null test.
void CheckAge(const ui::TField& field, const char* title, int limit) {
  if (WholeYearsAgo(field) >= limit)
    throw ui::EAbortValidation(
        core::Format("Дата %s не может быть давностью более %d лет назад.", {core::Variant(title), limit}));
}

// The text of a lookup's column, "" without a row.
std::string PersonValidatorTextOf(const ui::TDataSet& row, const char* field) {
  // The row test has to come first, since the column can be read only when there is a row.
  if (row.IsEmpty() || row.FieldByName(field).IsNull()) return {};
  return row.FieldByName(field).AsString();
}

// Walks the relations that start at the person and, for a residence relation, looks for an address
// row carrying both the related object's code and the given site. The first hit ends the walk.
bool PersonLivesOnSite(const ui::TDataSet& dataSet, const core::Variant& person, const core::Variant& site) {
  auto relations = ReadRows(dataSet, snA_RELAT, {"ТипСвязи", "Связь к"}, {{"Связь от", person}});
  for (relations->First(); !relations->Eof(); relations->Next()) {
    const std::int64_t type = relations->FieldByName("ТипСвязи").AsInteger();
    // Other relation types are dropped before the address lookup, which saves a query for each of
    // them.
    if (type != kLivesAtRelation && type != kRegisteredAtRelation) continue;
    auto addresses = ReadRows(dataSet, snO_ADRESS, {"КодАдреса"},
                              {{"КодОбъекта", relations->FieldByName("Связь к").get_Value()}, {"АдмУчасток", site}});
    if (!addresses->IsEmpty()) return true;
  }
  return false;
}

std::string RelationName(const ui::TDataSet& dataSet, int type) {
  // The temporary selector lives until the end of this expression, and the text leaves it as a
  // string of its own.
  return PersonValidatorTextOf(*ReadRows(dataSet, snSPR045, {"НазвСвязи"}, {{"ТипСвязи", core::Variant(type)}}),
                               "НазвСвязи");
}

// Two nulls are equal; a null differs from any value.
bool SameValue(const ui::TField& a, const ui::TField& b) {
  // Once either side is null the result is settled here, so the comparison below gets two real
  // values.
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  return core::dbIsVariantsEqual(a.get_Value(), b.get_Value());
}

}  // namespace

void TProfAccFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  if (!field.IsNull()) {
    if (field.FieldName() == "ДатаРегист") {
      // CheckAge lets a future date through, because its age is negative, so the comparison with
      // today is a separate step.
      CheckDateIsNotGreaterThanCurrent(field, "постановки на учёт");
      CheckAge(field, "постановки на учёт", 25);
    } else if (field.FieldName() == "ДатаПрекр.") {
      CheckAge(field, "прекращения", 20);
    }
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void TProfAccFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  // An order exists only between two given dates, so a registration that has not ended passes
  // here.
  if (dataSet.FieldByName("ДатаРегист").IsNull() || dataSet.FieldByName("ДатаПрекр.").IsNull()) return;
  CheckDateTimeSequence(dataSet, {{"ДатаРегист", "постановки на учёт"}, {"ДатаПрекр.", "прекращения"}}, false, false,
                        false);
}

void TVAProfAcc_PersonLivesInAdmite::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  const ui::TField& site = dataSet.FieldByName("АдмУчасток");
  if (site.IsNull()) return;
  // The names for the question are looked up after this test, so a person who does live on the
  // site costs no further queries and sees no dialog.
  if (PersonLivesOnSite(dataSet, dataSet.FieldByName("КодЛица").get_Value(), site.get_Value())) return;
  const std::string siteName =
      PersonValidatorTextOf(*ReadRows(dataSet, snSO_ADM, {"Название"}, {{"АдмУчасток", site.get_Value()}}), "Название");
  const std::string question = core::Format(
      "У лица, состоящего на профучёте, нет связи типа \"%s\" или \"%s\" с адресом адмучастка \"%s\". Вы уверены в "
      "правильности введенных данных?",
      {core::Variant(RelationName(dataSet, kLivesAtRelation)),
       core::Variant(RelationName(dataSet, kRegisteredAtRelation)), core::Variant(siteName)});
  if (ui::MessageDlg(ui::mtConfirmation, question, {ui::mrYes, ui::mrNo}, ui::mrNo) != ui::mrYes) throw ui::EAbort();
}

void TFFUASFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  if (core::SameText(field.FieldName(), "id_PRF") && !field.IsNull()) {
    // The record holds just the key of the registration, so the person's code is fetched through
    // it before the age can be tested.
    auto registration = ReadRows(field.DataSet(), snLC_D_PRF, {"КодЛица"}, {{"id_PRF", field.get_Value()}});
    // No registration row reads as no person, who counts as of full age.
    if (!registration->IsEmpty() && !IsPersonMajorAge(registration->FieldByName("КодЛица")))
      throw ui::EAbortValidation(
          "Административный надзор не может быть установлен в отношении несовершеннолетнего лица.");
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void TFFUASFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  auto registration = ReadRows(dataSet, snLC_D_PRF, {"КодОМ"}, {{"id_PRF", dataSet.FieldByName("id_PRF").get_Value()}});
  const ui::TField& department = dataSet.FieldByName("КодОМ");
  // Without a registration row there is no department to match, and just an empty one is accepted.
  // With a row, two empty departments match, while an empty one against a code is refused.
  const bool same =
      registration->IsEmpty() ? department.IsNull() : SameValue(registration->FieldByName("КодОМ"), department);
  if (!same)
    throw ui::EAbortValidation(
        "Отметка о ФППАН должна быть сделана в отделении полиции, поставившем лицо на профучёт.");
}

void TRelationStopDateFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  if (field.FieldName() == "ДатаПрекр.") {
    // The start date is taken from the same record, which is why the whole data set is passed and
    // not just the field.
    CheckDateTimeSequence(field.DataSet(), {{"ДатаУстан.", "установления связи"}, {"ДатаПрекр.", "прекращения связи"}},
                          false, false, false);
    CheckDateIsNotGreaterThanCurrent(field, "прекращения связи");
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

}  // namespace qel
