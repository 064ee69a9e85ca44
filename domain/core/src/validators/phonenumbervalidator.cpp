/*
 * Cleans and checks the phone number and the extra number in two steps, DigitsStep and
 * LeadingEightStep. Each step reads the field afresh, corrects it if the record is being edited,
 * and returns the line to tell, or an empty string when there is nothing to say. The field check
 * throws the joined lines as a refusal; the record check shows them in a warning and goes on.
 */
#include "validators/phonenumbervalidator.h"

#include <string>
#include <vector>

#include "core/strutils.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interaction.h"

namespace qel {

namespace {

constexpr const char* kNumberField = "N телефона";
constexpr const char* kExtraNumberField = "Доп N";

struct TNumberWords {
  std::string Nominative;
  std::string Genitive;
};

// The messages need the noun in two grammatical cases, so each field name yields a nominative and
// a genitive form.
TNumberWords WordsOf(const std::string& fieldName) {
  if (fieldName == kNumberField) return {"номер телефона", "номера телефона"};
  if (fieldName == kExtraNumberField) return {"доп. номер", "доп. номера"};
  return {"номер", "номера"};
}

// Decides whether the steps may write: outside dsEdit and dsInsert they just report.
bool Editing(const ui::TField& field) {
  const ui::TDataSetState state = field.DataSet().State();
  return state == ui::dsEdit || state == ui::dsInsert;
}

std::string PhoneValidatorValueOf(const ui::TField& field) { return field.IsNull() ? std::string() : field.AsString(); }

// Digits only; while editing the other characters are removed. The line told, or "".
std::string DigitsStep(ui::TField& field) {
  const std::string value = PhoneValidatorValueOf(field);
  std::string digits;
  for (char c : value)
    if (c >= '0' && c <= '9') digits += c;
  // Dropping characters can only shorten the text, so equal sizes mean nothing was dropped.
  if (value.empty() || digits.size() == value.size()) return {};
  const TNumberWords words = WordsOf(field.FieldName());
  if (!Editing(field))
    return "Поле " + words.Nominative + " содержит не-цифры. Возможно, " + words.Nominative + " некорректен.";
  field.set_Value(digits);
  return "Из " + words.Genitive + " удалены лишние символы: " + words.Nominative + " равный \"" + value +
         "\" исправлен на \"" + digits + "\".";
}

// An eleven-digit number beginning with "8" loses the "8" while editing.
std::string LeadingEightStep(ui::TField& field) {
  const std::string value = PhoneValidatorValueOf(field);
  // The digit test matters outside editing, where DigitsStep leaves separators in place:
  // "8-912-34567" also has eleven characters but is no eleven-digit number. After a correction ten
  // digits remain, so the step cannot strip a second "8".
  if (value.size() != 11 || value.front() != '8' || value.find_first_not_of("0123456789") != std::string::npos)
    return {};
  if (!Editing(field)) return "При вводе телефона не нужно указывать +7 или 8 в начале номера.";
  field.set_Value(value.substr(1));
  return "При вводе телефона не нужно указывать +7 или 8 в начале номера. Данный символ исключён из введённого "
         "значения.";
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::vector<std::string> told;
  // Silent steps are left out, so an empty result tells the callers that nothing happened.
  for (const std::string& line : lines)
    if (!line.empty()) told.push_back(line);
  return core::Join(told, "\r");
}

}  // namespace

void TPhoneNumberFieldValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  if (!onLeave) {
    std::string told;
    if (field.FieldName() == kNumberField) {
      // The digits step must run first: "8 (912) 345-67-89" becomes "89123456789", and just then
      // does the next step see eleven digits and store "9123456789".
      const std::string digits = DigitsStep(field);
      told = JoinLines({digits, LeadingEightStep(field)});
    } else if (field.FieldName() == kExtraNumberField) {
      told = DigitsStep(field);
    }
    if (!told.empty()) throw ui::EAbortValidation(told);
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void TPhoneNumberFieldValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  // Either field may be absent from the data set; its steps are then skipped.
  ui::TField* number = dataSet.FindField(kNumberField);
  ui::TField* extra = dataSet.FindField(kExtraNumberField);
  const std::string numberDigits = number ? DigitsStep(*number) : std::string();
  const std::string extraDigits = extra ? DigitsStep(*extra) : std::string();
  // Runs after the digits step on the same field, for the same reason as in DoValidateField.
  const std::string eight = number ? LeadingEightStep(*number) : std::string();
  const std::string told = JoinLines({numberDigits, extraDigits, eight});
  if (!told.empty()) ui::MessageDlg(ui::mtWarning, told);
  TFieldValidator::DoValidateRecord(dataSet);
}

}  // namespace qel
