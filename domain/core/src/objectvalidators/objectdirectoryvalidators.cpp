#include "objectvalidators/objectdirectoryvalidators.h"

#include <memory>
#include <string>

#include "core/strutils.h"
#include "core/variant.h"
#include "qel/core/housenumbermodifierlist.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbc_extra.h"
#include "qel/core/selectfirst.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel {

using namespace stmtree;

const char* const kAttrCuttingSettlementAOID = "D5PDX9EF0";

namespace {

// The list of modifiers a card edits (the same attribute the address and cutting cards share).
const char* const kAttrHouseNumberModifiers = "H7ORHYIIK";

constexpr const char* kHouseFrom = "N дома с";
constexpr const char* kHouseTo = "N дома по";

ui::TDravoConnection& DirectoryValidatorConnectionOf(const ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr);
  return *connection;
}

void CheckHouseRange(const ui::TDataSet& dataSet) {
  const ui::TField& from = dataSet.FieldByName(kHouseFrom);
  const ui::TField& to = dataSet.FieldByName(kHouseTo);
  if (!from.IsNull() && !to.IsNull() && to.AsInteger() < from.AsInteger())
    throw ui::EAbortValidation("Начальный номер дома не может быть больше конечного/");
}

bool HasModifiers(const ui::TDataSet& dataSet) {
  if (!dataSet.HasAttr(kAttrHouseNumberModifiers)) return false;
  const core::Variant value = dataSet.get_Attr(kAttrHouseNumberModifiers);
  return !value.IsEmptyOrNull() && !VariantToHouseNumberModifierArray(value).empty();
}

// The city district must belong to the settlement the card's ranges are of, and is
// required where the settlement has districts.
void CheckCityDistrict(const ui::TField& field) {
  const ui::TDataSet& dataSet = field.DataSet();
  const core::Variant settlement =
      dataSet.HasAttr(kAttrCuttingSettlementAOID) ? dataSet.get_Attr(kAttrCuttingSettlementAOID) : core::Variant();
  if (settlement.IsEmptyOrNull()) return;
  ui::TDravoConnection& connection = DirectoryValidatorConnectionOf(dataSet);
  if (field.IsNull()) {
    if (detail::SelectFirstValue(connection, snS_DISTR, "AOID", "AOID", settlement).HasData())
      ui::TRequiredFieldValidator::ValidateField(field);
    return;
  }
  const dataschema::TFieldValue aoid =
      detail::SelectFirstValue(connection, snS_DISTR, "AOID", "КодГрРайон", field.get_Value());
  if (aoid.HasData() && !core::dbIsVariantsEqual(aoid.AsVariant(), settlement))
    throw ui::EAbortValidation("Внутригородской округ не соответствует указанному населённому пункту");
}

void CheckBound(const ui::TField& field, double lower, double upper, const char* lowerText, const char* upperText) {
  if (field.IsNull()) return;
  const double value = field.AsFloat();
  const std::string prefix = "Значение поля \"" + ui::FieldDisplayName(field) + "\" должно быть не ";
  if (value < lower) throw ui::EAbortValidation(prefix + "меньше значения " + lowerText + ".");
  if (value > upper) throw ui::EAbortValidation(prefix + "больше значения " + upperText + ".");
}

}  // namespace

void TAdmSiteCuttingFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  const std::string name = field.FieldName();
  if (name == kHouseFrom && field.IsNull() && !field.DataSet().FieldByName(kHouseTo).IsNull())
    throw ui::EAbortValidation("Если указан номер дома по, должен быть указан и номер дома с");
  if (name == "КодГрРайон") CheckCityDistrict(field);
  if (name == kHouseFrom || name == kHouseTo) CheckHouseRange(field.DataSet());
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void TAdmSiteCuttingFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  CheckHouseRange(dataSet);
  if (HasModifiers(dataSet)) {
    const ui::TField& from = dataSet.FieldByName(kHouseFrom);
    const ui::TField& to = dataSet.FieldByName(kHouseTo);
    if (from.IsNull() && to.IsNull())
      throw ui::EAbortValidation("Если заполнены модификаторы дома, должны быть заполнены и номера (номер) дома.");
    if (!from.IsNull() && !to.IsNull() && from.AsInteger() != to.AsInteger())
      throw ui::EAbortValidation(
          "Если заполнены модификаторы дома, то \"Номер дома с\" должен быть равен \"Номер дома по\".");
  }
  TFieldValidator::DoValidateRecord(dataSet);
}

void TLocationCoordinateValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  const std::string name = field.FieldName();
  if (name == "Широта") CheckBound(field, -90, 90, "-90", "90");
  if (name == "Долгота") CheckBound(field, -180, 180, "-180", "180");
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void TWeaponControlCardFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  if (field.FieldName() == "КодОружия") {
    const ui::TField& kind = field.DataSet().FieldByName("КодТипаУч");
    if (!kind.IsNull() && kind.AsInteger() == 1) ui::TRequiredFieldValidator::ValidateField(field);
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void THousePassportFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  if (dataSet.FieldByName("КодНасПунк").IsNull()) throw ui::EAbortValidation("Необходимо указать адрес жилого дома.");
}

void TAppearanceObjectCodeValidator::DoValidateField(ui::TField& field, bool, bool) {
  if (field.FieldName() != "КодОбъекта") return;
  // The object's category has OB_P_VN among its tables.
  ISelectPtr tables =
      QuerySelect()
          ->Column(Expression("1"))
          ->From(std::string(snS_TABLES), "t")
          ->Where(
              And({Compare(QRName("t", "КодТаблицы"), coEqual, QRName("k", "КодТаблицы")),
                   Compare(QRName("t", "Таблица"), coEqual, Value(core::Variant(std::string(snOB_P_VN)), "STRING"))}));
  ISelectPtr categoryTables =
      QuerySelect()
          ->Column(Expression("1"))
          ->From(std::string(snKT_OB_TAB), "k")
          ->Where(And({Compare(QRName("k", "КатгОбъект"), coEqual, QRName("o", "КатгОбъект")), Exists(tables)}));
  ISelectPtr select =
      QuerySelect()
          ->Column(Expression("1"))
          ->From(std::string(snA_OBJEKT), "o")
          ->Where(And({Compare(QRName("o", "КодОбъекта"), coEqual, Value(field)), Exists(categoryTables)}));
  std::unique_ptr<ui::TDataSet> rows = DirectoryValidatorConnectionOf(field.DataSet()).CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(select)->FetchFirst(1));
  rows->Open();
  if (rows->IsEmpty())
    throw ui::EAbortValidation(
        "Указанный объект не относится ни к одной категории объектов учёта, где допускается описание внешности.");
}

}  // namespace qel
