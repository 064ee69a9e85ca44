#include "objectvalidators/objectvalidators.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/strutils.h"
#include "qel/core/datefieldchecks.h"
#include "qel/core/datetimesequence.h"
#include "qel/core/domainpredicates.h"
#include "qel/core/groupingcache.h"
#include "qel/core/objectnames.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "ui/application.h"
#include "ui/dataset.h"
#include "ui/dbformutils.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "validators/commonstrutils.h"

namespace qel {

namespace {

// Types of documents with their own number rules: a document whose number is digits, the
// passport of the old form, the passport of the current form.
constexpr int kDigitsNumberDocType = 3;
constexpr int kOldPassportDocType = 1;
constexpr int kPassportDocType = 75;
// A document in this state must have its issue date, unless its type is in the group.
constexpr int kValidDocumentState = 1;
constexpr int kIssueDateOptionalGroup = 283;
constexpr int kEarliestIssueYear = 1917;
// Passport blanks printed after 1997 carry numbers above 101.
constexpr int kLastEarlyBlankYear = 97;
constexpr std::int64_t kLastEarlyBlankNumber = 101;

ui::TDravoConnection& ObjectValidatorConnectionOf(const ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr);
  return *connection;
}

std::string ObjectValidatorTextOf(const ui::TField& field) { return field.IsNull() ? std::string() : field.AsString(); }

// A whole number written with digits only; false for any other text (also an empty one,
// or one too long to hold).
bool ParseDigits(const std::string& text, std::int64_t& value) {
  if (text.empty() || text.size() > 18 || !StringContainsOnlyDigits(text)) return false;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return true;
}

bool HasDigitCount(const std::string& text, std::size_t count) {
  return text.size() == count && StringContainsOnlyDigits(text);
}

int IntegerOf(const ui::TField& field) { return field.IsNull() ? 0 : static_cast<int>(field.AsInteger()); }

// The text names the model: it equals the model's name or begins with it and a blank.
bool NamesModel(const std::string& text, const std::string& modelName) {
  const std::string trimmed = core::Trim(text);
  return trimmed == modelName || trimmed.rfind(modelName + " ", 0) == 0;
}

// "Название" of the directory row with the record's code; "" when there is none.
std::string DirectoryName(const ui::TDataSet& dataSet, std::string_view table, const std::string& codeField) {
  const dataschema::TFieldValue name = detail::SelectFirstValue(ObjectValidatorConnectionOf(dataSet), table, "Название",
                                                                codeField, dataSet.FieldByName(codeField).get_Value());
  return name.HasData() ? name.AsVariant().AsString() : std::string();
}

// While the code field keeps its stored value, the name field is made to begin with the
// directory name of the code.
void AlignNameWithModel(ui::TField& codeField, const std::string& nameFieldName, std::string_view table) {
  if (!core::dbIsVariantsEqual(codeField.OldValue(), codeField.get_Value())) return;
  ui::TDataSet& dataSet = codeField.DataSet();
  ui::TField& nameField = dataSet.FieldByName(nameFieldName);
  const std::string current = ObjectValidatorTextOf(nameField);
  const core::Variant code = codeField.get_Value();
  const std::string aligned = GetNameWithModel(ObjectValidatorConnectionOf(dataSet), current, code, code,
                                               codeField.FieldName(), std::string(table));
  if (aligned == current) return;
  if (dataSet.State() != ui::dsEdit && dataSet.State() != ui::dsInsert) dataSet.Edit();
  nameField.set_Value(aligned);
}

void CheckDocumentNumber(const ui::TField& field, int type) {
  const std::string number = ObjectValidatorTextOf(field);
  if (type == kDigitsNumberDocType) {
    if (!StringContainsOnlyDigits(number))
      throw ui::EAbortValidation("Номер документа должен состоять только из цифр.");
  } else if (type == kOldPassportDocType) {
    if (!HasDigitCount(number, 6)) throw ui::EAbortValidation("Номер документа должен состоять из 6 цифр.");
    std::int64_t value = 0;
    ParseDigits(number, value);
    if (value <= 500000 || value >= 750001)
      throw ui::EAbortValidation("Номер документа должен быть не меньше 500 001 и не больше 750 000.");
  } else if (type == kPassportDocType) {
    if (!HasDigitCount(number, 6)) throw ui::EAbortValidation("Номер документа должен состоять из 6 цифр.");
  }
}

void CheckIssueDate(const ui::TField& field) {
  CheckDateIsNotGreaterThanCurrent(field, "выдачи");
  const ui::TDataSet& dataSet = field.DataSet();
  if (field.IsNull()) {
    const ui::TField& state = dataSet.FieldByName("КодСостоян");
    if (!state.IsNull() && state.AsInteger() == kValidDocumentState &&
        !IsInGroup(dataSet.FieldByName("ТипДокум"), kIssueDateOptionalGroup, std::string(snGR_DOC)))
      throw ui::EAbortValidation("Дата выдачи должна быть заполнена.");
    return;
  }
  if (core::DecodeDateTime(field.AsDateTime()).year < kEarliestIssueYear)
    throw ui::EAbortValidation("Год даты выдачи не может быть раньше 1917г.");
}

// The third and fourth characters of a passport series are the year its blank was printed.
void CheckPassportBlankYear(const ui::TDataSet& dataSet) {
  const std::string mismatch =
      "Несоответствие года выпуска и выдачи паспорта! Дата получения бланка не соответствует году выпуска!";
  std::int64_t year = 0;
  std::int64_t number = 0;
  // A series or number that is no whole number cannot be told to fit.
  if (!ParseDigits(core::Utf8Substr(ObjectValidatorTextOf(dataSet.FieldByName("Серия")), 2, 2), year) ||
      !ParseDigits(ObjectValidatorTextOf(dataSet.FieldByName("N докум")), number))
    throw ui::EAbortValidation(mismatch);
  if (year > kLastEarlyBlankYear && number <= kLastEarlyBlankNumber) throw ui::EAbortValidation(mismatch);
}

void CheckIssuingSubdivision(const ui::TDataSet& dataSet) {
  ui::TDravoConnection& connection = ObjectValidatorConnectionOf(dataSet);
  const ui::TField& type = dataSet.FieldByName("ТипДокум");
  if (!isDocumentNeedSubDiv(connection, IntegerOf(type))) return;
  bool found = false;
  const std::vector<dataschema::TFieldValue> subdivision =
      detail::SelectFirstRow(connection, snSO_PVS, {"ТипДокум", "Печать"}, "КодПодрПВС",
                             dataSet.FieldByName("КодПодрПВС").get_Value(), &found);
  if (!found || core::dbIsVariantsEqual(subdivision[0].AsVariant(), type.get_Value())) return;
  const dataschema::TFieldValue typeName =
      detail::SelectFirstValue(connection, snS_TPDOC, "Название", "ТипДокум", type.get_Value());
  const std::string seal = subdivision[1].HasData() ? subdivision[1].AsVariant().AsString() : std::string();
  throw ui::EAbortValidation("Указанное подразделение " + seal + " не может выдать документ " +
                             (typeName.HasData() ? typeName.AsVariant().AsString() : std::string()) + ".");
}

}  // namespace

void TThingFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  if (!dataSet.FieldByName("НомерВещи").IsNull()) return;
  if (ui::MessageDlg(ui::mtWarning,
                     "Внимание!\rДанная вещь не является номерной или у неё не заполнено поле \"Номер\". Вещи без "
                     "номера хранить в картотеках бессмысленно.\rВы действительно желаете ввести в базу этот объект?",
                     {ui::mrYes, ui::mrNo}, ui::mrNo) == ui::mrYes)
    return;
  ui::FocusFieldControl(dataSet, "НомерВещи");
  throw ui::EAbort();
}

void TDocumentFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  const std::string name = field.FieldName();
  const int type = IntegerOf(field.DataSet().FieldByName("ТипДокум"));
  if (name == "ДатаВыдачи") {
    CheckIssueDate(field);
  } else if (name == "N докум" && !field.IsNull()) {
    CheckDocumentNumber(field, type);
  } else if (name == "Серия" && !field.IsNull() && type == kPassportDocType) {
    if (!HasDigitCount(ObjectValidatorTextOf(field), 4))
      throw ui::EAbortValidation("Серия документа должена состоять из 4 цифр.");
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void TDocumentFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  if (!dataSet.FieldByName("ДатаОконч.").IsNull())
    CheckDateTimeSequence(dataSet, {{"ДатаВыдачи", "выдачи"}, {"ДатаОконч.", "окончания действия"}}, false, false,
                          false);
  if (!dataSet.FieldByName("N докум").IsNull() && !dataSet.FieldByName("Серия").IsNull() &&
      IntegerOf(dataSet.FieldByName("ТипДокум")) == kPassportDocType)
    CheckPassportBlankYear(dataSet);
  CheckIssuingSubdivision(dataSet);
}

namespace objectcards {

void TWeaponFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  if (field.FieldName() == "ГодВыпуска" && !field.IsNull()) {
    const std::string text = field.AsString();
    if (core::Utf8Length(text) != 4) throw ui::EAbortValidation("Год выпуска оружия должен содержать четыре символа.");
    std::int64_t year = 0;
    if (!ParseDigits(text, year) || year > core::DecodeDateTime(core::Today()).year)
      throw ui::EAbortValidation("Год выпуска оружия должен быть не больше текущего года.");
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void TWeaponFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  if (!dataSet.FieldByName("КодМоделОр").IsNull()) return;
  const ui::TField& barrels = dataSet.FieldByName("КолСтволов");
  if (barrels.IsNull()) return;
  const std::int64_t count = barrels.AsInteger();
  if (count < 1 || count > 3) return;
  // The calibre after the last barrel stays empty.
  if (!dataSet.FieldByName(std::string(stKalibrFields[count])).IsNull())
    throw ui::EAbortValidation("Поле " + std::to_string(count + 1) + "-го калибра не должно быть заполнено.");
}

}  // namespace objectcards

void THandsetFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  const std::string name = field.FieldName();
  if (name == "IMEI" && !field.IsNull()) {
    const std::string text = field.AsString();
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t start = pos;
      const char32_t c = core::NextUtf8(text, pos);
      if (c < '0' || c > '9')
        throw ui::EAbortValidation("Поле содержит недопустимый символ -\"" + text.substr(start, pos - start) +
                                   "\". Поле N устр-ва (IMEI) должно содержать только цифры. ");
    }
    if (text.size() != 15) throw ui::EAbortValidation("Поле N устр-ва (IMEI) должно состоять из 15 цифр.");
  } else if (name == "КодМаркТел" && !field.IsNull() && !onLeave) {
    AlignNameWithModel(field, "Модель", snS_MAR_TL);
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void THandsetFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  const std::string brand = DirectoryName(dataSet, snS_MAR_TL, "КодМаркТел");
  const std::string model = ObjectValidatorTextOf(dataSet.FieldByName("Модель"));
  if (brand.empty() || NamesModel(model, brand)) return;
  ui::MessageDlg(ui::mtWarning,
                 "Название модели телефона \"" + model + "\" не соответствует его марке \"" + brand + "\".", {ui::mrOk},
                 ui::mrOk);
}

void TAvtoFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  const std::string name = field.FieldName();
  if (name == "N идентиф." && !field.IsNull()) {
    // Only the manufacturer's part, the first three characters, is checked.
    const std::string text = field.AsString();
    std::size_t pos = 0;
    for (int i = 0; i < 3 && pos < text.size(); ++i) {
      char32_t c = core::NextUtf8(text, pos);
      if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')))
        throw ui::EAbortValidation("Идентификационный номер указан неверно.");
    }
  } else if (name == "КодМодели" && !field.IsNull() && !onLeave) {
    AlignNameWithModel(field, "Марка", snSPR057);
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void TAvtoFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  const std::string model = DirectoryName(dataSet, snSPR057, "КодМодели");
  if (model.empty() || NamesModel(ObjectValidatorTextOf(dataSet.FieldByName("Марка")), model)) return;
  throw ui::EAbortValidation("Поле \"Модель\" не содержит сведений о марке автомобиля!");
}

}  // namespace qel
