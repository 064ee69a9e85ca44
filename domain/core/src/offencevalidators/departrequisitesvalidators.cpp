/*
 * Checks the settings of a department: its update directories, its payment codes and a limit on
 * the number of records. The values are read as text, with a field without data reading as empty,
 * and then tested for length, characters or range. Whether an empty value is accepted differs
 * between the validators: the payment codes of one may be left out, while the region code and the
 * record limit of the other must be given.
 */
#include "offencevalidators/departrequisitesvalidators.h"

#include <algorithm>
#include <cstdint>

#include "cardfields/cardfieldkit.h"
#include "core/format.h"
#include "core/strutils.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/settings.h"

namespace qel {

const char* const kSettingUpdateSourceAddress = "nax.update.source.address";

namespace {

const char* const kExternalDir = "ВнешнКтлг";
const char* const kLocalDir = "ЛокКаталог";

constexpr std::size_t kParticipantCodeLength = 6;
constexpr std::size_t kTerrOrganCodeLength = 3;
constexpr std::size_t kRegionCodeLength = 2;
// Both bounds belong to the permitted range: 5 and 100 pass, 4 and 101 are refused.
constexpr std::int64_t kMinRecordsForMark = 5;
constexpr std::int64_t kMaxRecordsForMark = 100;

// Turning a field without data into an empty string lets the checks below use one test for both
// cases.
std::string RequisitesText(const ui::TField& field) {
  return detail::FieldHasData(field) ? field.AsString() : std::string();
}

bool RequisitesAllDigits(const std::string& text) {
  // An empty text passes this test, so the callers have to rule it out by a length or emptiness
  // test.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool DigitsOrLatinLetters(const std::string& text) {
  // The ranges are written out, so the result does not depend on the locale, and the bytes of a
  // Cyrillic letter fail.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// Exactly length digits.
bool IsDigitCode(const std::string& text, std::size_t length) {
  // The length is counted in characters, not bytes. With a length of 3, "012" passes, while "12"
  // and "12a" do not.
  return core::Utf8Length(text) == length && RequisitesAllDigits(text);
}

}  // namespace

void TDepartUpdateDirValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  if (field.FieldName() == kExternalDir) {
    ui::TDravoConnection* connection = field.DataSet().GetDBConnection();
    // Without the setting there is no global directory to confuse the external one with.
    const std::string global =
        connection ? ui::ReadSettingText(*connection, kSettingUpdateSourceAddress, "") : std::string();
    // The texts are compared as they stand, so another spelling of the same directory counts as
    // different. An empty setting must not match an empty field, hence the first test.
    if (!global.empty() && RequisitesText(field) == global)
      throw ui::EAbortValidation(
          "Запрещено указывать глобальный каталог обновлений на центральном сервере в качестве внешнего каталога "
          "обновлений!");
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void TDepartUpdateDirValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  // One directory is enough, so this can be judged only on the whole record and not in the field
  // check.
  if (RequisitesText(dataSet.FieldByName(kLocalDir)).empty() &&
      RequisitesText(dataSet.FieldByName(kExternalDir)).empty())
    throw ui::EAbortValidation("Должен быть указан хотя бы один из каталогов обновлений!");
}

void TREK_OVDRFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  TFieldValidator::DoValidateField(field, inserting, onLeave);
  const std::string name = field.FieldName();
  const std::string text = RequisitesText(field);
  // Both codes are optional: an empty one leaves here, before the length tests that would refuse
  // it.
  if (text.empty()) return;
  if (name == "ГМП_Участн") {
    // The length is tested before the characters, so a code wrong in both respects gets the
    // message about its length.
    if (core::Utf8Length(text) != kParticipantCodeLength)
      throw ui::EAbortValidation(core::Format("Код участника ГИС ГМП должен состоять из %d символов.",
                                              {static_cast<std::int64_t>(kParticipantCodeLength)}));
    if (!DigitsOrLatinLetters(text))
      throw ui::EAbortValidation("Код участника ГИС ГМП должен состоять только из цифр и букв латинского алфавита.");
  } else if (name == "УИН_ТерОрг") {
    if (!IsDigitCode(text, kTerrOrganCodeLength))
      throw ui::EAbortValidation(
          core::Format("Код территориального органа (11-13 разряды УИН) должен состоять из %d цифр.",
                       {static_cast<std::int64_t>(kTerrOrganCodeLength)}));
  }
}

void TREK_REGFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  TFieldValidator::DoValidateField(field, inserting, onLeave);
  const std::string name = field.FieldName();
  if (name == "ГМП_Регион") {
    // There is no early return for an empty text here, so a missing region code has length 0 and
    // is refused.
    if (!IsDigitCode(RequisitesText(field), kRegionCodeLength))
      throw ui::EAbortValidation(
          core::Format("Код региона должен состоять из %d цифр.", {static_cast<std::int64_t>(kRegionCodeLength)}));
  } else if (name == "МаксКолЗап") {
    // A missing number counts as 0, which lies below the minimum, so the field cannot be left
    // empty.
    const std::int64_t count = detail::FieldHasData(field) ? field.AsInteger() : 0;
    if (count < kMinRecordsForMark || count > kMaxRecordsForMark)
      throw ui::EAbortValidation(core::Format(
          "Максимальное количество записей для добавления отметки о выдаче информации должно быть не меньше %d и не "
          "больше %d.",
          {kMinRecordsForMark, kMaxRecordsForMark}));
  }
}

}  // namespace qel
