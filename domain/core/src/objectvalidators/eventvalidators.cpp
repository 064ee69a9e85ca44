#include "qel/core/eventvalidators.h"

#include <memory>

#include "core/casefold.h"
#include "core/datetime.h"
#include "qel/core/datefieldchecks.h"
#include "qel/core/domainpredicates.h"
#include "qel/core/groupingcache.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"

namespace qel {

using namespace stmtree;

namespace {

// Declarers of this category algorithm must give their place of work.
constexpr int kDeclarerWithWorkplaceAlg = 5;
// Causes of registration that allow any kind in the register.
constexpr int kAnyKindCauseGroup = 277;
// Kinds in the register that are incidents, never crimes.
constexpr int kIncidentKindGroup = 278;
// The external directory of crime kinds and its kind of interaction.
constexpr const char* kCrimeKindDirectory = "75274971";
constexpr int kCrimeKindInteraction = 137;

ui::TDravoConnection& EventValidatorConnectionOf(const ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr);
  return *connection;
}

// A row of S_KUSPEXP of the kind whose external code is in the crime-kind directory.
bool KindIsCrimeOfDirectory(const ui::TField& kind) {
  ISelectPtr select =
      QuerySelect()
          ->Column(QRName("e", "КодВидаКУП"))
          ->From(std::string(snS_KUSPEXP), "e")
          ->InnerJoin(std::string(snS_KOLVAR4), "k")
          ->On(Compare(QRName("e", "КодRidozi"), coEqual, QRName("k", "КодRidozi")))
          ->Where(And(
              {Compare(QRName("e", "КодВидаКУП"), coEqual, Value(kind)),
               Compare(QRName("k", "SPR_Kolvar4"), coEqual, Value(core::Variant(kCrimeKindDirectory), "STRING")),
               Compare(QRName("k", "ВидВзаимод"), coEqual, Value(core::Variant(kCrimeKindInteraction), "INTEGER"))}));
  std::unique_ptr<ui::TDataSet> rows = EventValidatorConnectionOf(kind.DataSet()).CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(select)->FetchFirst(1));
  rows->Open();
  return !rows->IsEmpty();
}

std::string VerificationTitle(const ui::TDataSetRecordController& controller) {
  std::string table;
  ui::TryGetTableName(&controller.DataSet(), table);
  if (core::SameText(table, snSB_RAION)) return "проверки уровня района";
  if (core::SameText(table, snSB_UVD)) return "проверки уровня муниципального образования";
  if (core::SameText(table, snSBREGION)) return "проверки уровня субъекта федерации";
  return "проверки";
}

}  // namespace

TSimpleEventFieldsValidator::TSimpleEventFieldsValidator(ui::TDataSetRecordController& controller)
    : TFieldValidator(controller),
      moments_{{"ДатаСоверш", "ВремяСовер", "совершения"}, {"ДатаСообщ", "ВремяСообщ", "получения"}} {}

void TSimpleEventFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  const std::string name = field.FieldName();
  for (const TDateTimeFieldsRec& moment : moments_)
    if (moment.DateField == name) {
      CheckDateIsNotGreaterThanCurrent(field, moment.Title);
      break;
    }
  for (const TDateTimeFieldsRec& moment : moments_)
    if (moment.TimeField == name) {
      CheckDateTimeAreNotGreaterThanCurrent(field, moment.DateField, moment.Title);
      break;
    }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void TSimpleEventFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  CheckDateTimeSequence(dataSet, moments_, true, false, false);
}

TEventFieldsValidator::TEventFieldsValidator(ui::TDataSetRecordController& controller)
    : TSimpleEventFieldsValidator(controller) {
  moments_.emplace_back("ДатаРегист", "ВремяРег.", "регистрации");
  moments_.emplace_back("ДатаРаскр", "ВремяРаскр", "раскрытия");
}

void TEventFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  const std::string name = field.FieldName();
  if (name == "N регистр" && field.IsNull()) throw ui::EAbortValidation("Регистрационный номер указан неверно.");
  if (name == "РаботаЗаяв" && field.IsNull() &&
      GetDeclarerCategoryAlg(EventValidatorConnectionOf(field.DataSet()),
                             field.DataSet().FieldByName("КодКтгЗаяв").get_Value()) == kDeclarerWithWorkplaceAlg)
    ui::TRequiredFieldValidator::ValidateField(field);
  TSimpleEventFieldsValidator::DoValidateField(field, inserting, onLeave);
}

void TFVEventFillCauseCodeValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  if (field.FieldName() == "КодВидаКУП") {
    const ui::TField& cause = field.DataSet().FieldByName("КодПричЗап");
    if (!cause.IsNull() && !IsInGroup(cause, kAnyKindCauseGroup, std::string(snGR_SP084)) &&
        (!KindIsCrimeOfDirectory(field) || IsInGroup(field, kIncidentKindGroup, std::string(snGR_KUSPVID)))) {
      const dataschema::TFieldValue causeName = detail::SelectFirstValue(
          EventValidatorConnectionOf(field.DataSet()), snSPR084, "Название", "КодПричЗап", cause.get_Value());
      throw ui::EAbortValidation("При указанной причине регистрации \"" +
                                 (causeName.HasData() ? causeName.AsVariant().AsString() : std::string()) +
                                 "\" Вид в КУСП не может быть происшествием.\r\nУкажите вид преступления по УК РФ.");
    }
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

TDutiesFieldsValidator::TDutiesFieldsValidator(ui::TDataSetRecordController& controller, ui::TDataSet& eventDataSet)
    : TFieldValidator(controller), event_(eventDataSet), title_(VerificationTitle(controller)) {}

void TDutiesFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  const std::string name = field.FieldName();
  if (name == "ДатаПровер") CheckDateIsNotGreaterThanCurrent(field, title_);
  if (name == "ВремяПров.") CheckDateTimeAreNotGreaterThanCurrent(field, "ДатаПровер", title_);
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void TDutiesFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  const ui::TField& date = dataSet.FieldByName("ДатаПровер");
  const ui::TField& registered = event_.FieldByName("ДатаРегист");
  if (date.IsNull() || registered.IsNull()) return;
  const double day = core::DateOf(date.AsDateTime());
  const double registrationDay = core::DateOf(registered.AsDateTime());
  if (day < registrationDay)
    throw ui::EAbortValidation("Дата регистрации события не может быть больше даты " + title_ + ".");
  const ui::TField& time = dataSet.FieldByName("ВремяПров.");
  const ui::TField& registrationTime = event_.FieldByName("ВремяРег.");
  if (day != registrationDay || time.IsNull() || registrationTime.IsNull()) return;
  if (core::TimeOf(time.AsDateTime()) < core::TimeOf(registrationTime.AsDateTime()))
    throw ui::EAbortValidation("Дата-время регистрации события не могут быть больше даты-времени " + title_ + ".");
}

}  // namespace qel
