/*
 * Builds, splits and checks the unified number of a decision, which consists of a one-character
 * material type, a middle part made from the year and the department's code, and a six-digit
 * number. On the card the stored number is split into three virtual fields and joined again from
 * them. While a decision is entered, TFHUnifiedCriminalCaseNumber reacts to edits: the date and
 * the department shape the middle part, the type opens the number, and the number is copied into
 * the decision. The validator then checks each part, and a separate check compares the type with
 * the decision's article.
 */
#include "qel/incidents/unifiedcasenumber.h"

#include <cctype>
#include <vector>

#include "core/advice.h"
#include "core/casefold.h"
#include "core/datetime.h"
#include "core/events.h"
#include "core/format.h"
#include "core/strutils.h"
#include "qel/core/groupingcache.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/qeldbc.h"
#include "qel/core/regiondatacache.h"
#include "qel/core/selectfirst.h"
#include "qel/core/virtualfieldsrecord.h"
#include "qel/incidents/decisionalgorithms.h"
#include "qel/incidents/materialtypes.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"
#include "ui/dbformutils.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"

namespace qel {

// Ends with a space because the validator puts it directly before another message.
const char* const SCannotFormNumber = "Невозможно сформировать значение единого номера. ";
const char* const SGasPsCodeMissing =
    "Невозможно сформировать значение единого номера. В таблице \"Реквизиты ОВД (настройки взаимодействия))\" не "
    "указан Код подразделения в ГАС ПС для \"%s\". ";
const char* const SGasPsCodeTooLong =
    "Невозможно сформировать значение единого номера. Длина кода подразделения в ГАС ПС для \"%s\" в таблице "
    "\"Реквизиты ОВД (настройки взаимодействия))\" превышает %d символов. ";
const char* const SWrongMaterialType = "Неправильно указан тип материала.";
const char* const SMaterialTypeNotForDecision = "Тип материала %d - %s не может быть указан при принятии решения %s.";
const char* const SMiddlePartMissing =
    "Невозможно сформировать значение единого номера. Возможно, код подразделения в ГАС ПС в таблице \"Реквизиты "
    "ОВД (настройки взаимодействия))\" не указан или указан неверно. ";
const char* const SNumberPartMissing = "Указан тип материала, но не указана часть единого номера: %s.";
const char* const SNumberPartDigitsOnly = "%s должен содержать только цифры.";

namespace {

const char* const kDecisionDateField = "ДатаРешен";
const char* const kDecidingDepartField = "ОМПринялРеш";
// Each key stands for one ground on which a field is enabled or required. The number part, for
// instance, is governed under kNumberEnabledReason by the material type and under
// kVirtualEnabledReason by the state of the card's own field.
const char* const kAppliesReason = "3PD694KKF";
const char* const kMaterialTypeRequiredReason = "A4LCDWUSF";
const char* const kNumberEnabledReason = "8ZI8BHTSV";
const char* const kCopiedReason = "1FKLJ8NQ7";
const char* const kVirtualEnabledReason = "2A2LEH333";

// The UTF-8 text cut into characters.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // The first byte tells the length of the character: 0xD0, which begins many Cyrillic letters,
    // gives 2. A byte that cannot begin a character counts as one, so the loop always moves on.
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    out.push_back(text.substr(i, length));
    i += length;
  }
  return out;
}

std::string JoinCharacters(const std::vector<std::string>& chars, std::size_t from, std::size_t to) {
  std::string out;
  // The range excludes to, and a range that reaches past the end is cut short.
  for (std::size_t i = from; i < to && i < chars.size(); ++i) out += chars[i];
  return out;
}

// Empty text passes, so callers must test for it themselves, above all before converting the text
// to a number.
bool CaseNumberIsDigits(const std::string& text) {
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string CaseNumberTextOf(const ui::TField& field) { return field.IsNull() ? std::string() : field.AsString(); }

void CaseNumberEditIfBrowsing(ui::TDataSet& dataSet) {
  if (dataSet.State() == ui::dsBrowse) dataSet.Edit();
}

void SetText(ui::TDataSet& dataSet, const char* field, const std::string& text) {
  CaseNumberEditIfBrowsing(dataSet);
  // An empty part is stored as null, because the handlers and the validator recognise a missing
  // part by IsNull.
  if (text.empty())
    dataSet.FieldByName(field).Clear();
  else
    dataSet.FieldByName(field).set_Value(core::Variant(text));
}

std::string CaseNumberCapitalized(const std::string& text) {
  // Working by characters lets a Cyrillic first letter of two bytes be raised whole: "номер"
  // becomes "Номер".
  const std::vector<std::string> chars = Characters(text);
  if (chars.empty()) return text;
  return core::UpperCase(chars[0]) + JoinCharacters(chars, 1, chars.size());
}

std::string WithoutLeadingZeros(const std::string& text) {
  const std::size_t first = text.find_first_not_of('0');
  // "0045" becomes "45", and "000" becomes empty, which the validator uses to reject a number of
  // zeros.
  return first == std::string::npos ? std::string() : text.substr(first);
}

}  // namespace

// ---- the parts

TUnifiedNumberParts SplitUnifiedNumber(const std::string& number) {
  const std::vector<std::string> chars = Characters(number);
  const std::size_t n = chars.size();
  TUnifiedNumberParts parts;
  if (n == 0) return parts;
  parts.MaterialType = chars[0];
  // The last six characters are the number when more than seven are present. A full 17 characters
  // give numberFrom 11, so the middle is characters 1 to 10 and the number 11 to 16. With seven or
  // fewer there is no middle part, and "1000012" splits into "1" and "000012".
  const std::size_t numberFrom = n > 7 ? n - 6 : 1;
  parts.Middle = JoinCharacters(chars, 1, numberFrom);
  parts.Number = JoinCharacters(chars, numberFrom, n);
  return parts;
}

std::string JoinUnifiedNumber(const TUnifiedNumberParts& parts) {
  std::string number = parts.Number;
  const std::size_t length = Characters(number).size();
  // The number is padded to six, so that "12" becomes "000012" and SplitUnifiedNumber finds it
  // again at the end. An empty number stays empty and does not turn into six zeros.
  if (!number.empty() && length < 6) number = std::string(6 - length, '0') + number;
  return parts.MaterialType + parts.Middle + number;
}

std::string FormUnifiedNumberMiddlePart(int year, const std::string& gasPsCode, const std::string& departName) {
  if (gasPsCode.empty())
    throw EGetGAS_PSCodeError(core::Format(SGasPsCodeMissing, {departName}) + core::stCallToAdm);
  const std::size_t length = Characters(gasPsCode).size();
  // This test must come before the padding, whose length is an unsigned difference and would wrap
  // to a huge count for a longer code.
  if (length > static_cast<std::size_t>(kGasPsCodeLength))
    throw EGetGAS_PSCodeError(core::Format(SGasPsCodeTooLong, {departName, kGasPsCodeLength}) + core::stCallToAdm);
  // The year keeps two digits, so 2007 gives "07". The code is filled with zeros on the left up to
  // kGasPsCodeLength, which gives the middle part a fixed length.
  return core::Format("%.2d", {year % 100}) + std::string(kGasPsCodeLength - length, '0') + gasPsCode;
}

std::string ReadGasPsCode(ui::TDravoConnection& connection, const core::Variant& depart) {
  const dataschema::TFieldValue code = detail::SelectFirstValue(connection, snREK_OVDR, "КодГАС_ПС", "КодОМ", depart);
  // A department without a row or without a code gives empty text, which
  // FormUnifiedNumberMiddlePart turns into an error naming the department.
  return code.HasData() ? core::Trim(code.AsVariant().AsString()) : std::string();
}

// Returns 1 for a criminal case number, 2 for the number of a refusal and 3 when it cannot be
// told. The last covers a missing kind and a kind that is in both groups or in neither.
int GetDecisionNumberKind(ui::TDravoConnection& connection, const core::Variant& kind) {
  if (kind.IsEmptyOrNull()) return 3;
  const bool criminal = IsDecisionInGroup(connection, kind.AsInt64(), kGroupCriminalCaseNumbered);
  const bool refusal = IsDecisionInGroup(connection, kind.AsInt64(), kGroupRefusalNumbered);
  return criminal == refusal ? 3 : criminal ? 1 : 2;
}

std::string NumberPartName(int numberKind) {
  if (numberKind == 1) return "N уголовного дела";
  if (numberKind == 2) return "номер отказного материала";
  return "N уголовного дела или номер отказного материала";
}

// ---- the virtual fields of the card

TFVH_UnifiedCriminalCaseNumber::TFVH_UnifiedCriminalCaseNumber(ui::tCommonViewEditForm& form,
                                                               ui::TDataSet& virtualFields)
    : ui::TVirtualFieldsHandler(form), virtualFields_(&virtualFields) {}

// Spreads the stored number over the virtual fields; SetFromVirtualFields goes the opposite way. A
// null number empties all three parts.
void TFVH_UnifiedCriminalCaseNumber::SetVirtualFields() {
  ui::TDataSet* record = GetDataSet();
  ui::TDataSet* fields = virtualFields_.Get();
  if (!record || !fields || !fields->Active() || !record->Active()) return;
  const TUnifiedNumberParts parts = SplitUnifiedNumber(CaseNumberTextOf(record->FieldByName(kUnifiedNumberField)));
  SetText(*fields, kMaterialTypePart, parts.MaterialType);
  SetText(*fields, kMiddlePart, parts.Middle);
  SetText(*fields, kNumberPart, parts.Number);
  CheckVirtualFieldsEnabled();
}

void TFVH_UnifiedCriminalCaseNumber::SetFromVirtualFields() {
  ui::TDataSet* record = GetDataSet();
  ui::TDataSet* fields = virtualFields_.Get();
  if (!record || !fields || !fields->Active()) return;
  ui::TField& number = record->FieldByName(kUnifiedNumberField);
  // A read-only number is left alone, since assigning to it is not possible even when the parts
  // are filled.
  if (number.ReadOnly()) return;
  const TUnifiedNumberParts parts{CaseNumberTextOf(fields->FieldByName(kMaterialTypePart)),
                                  CaseNumberTextOf(fields->FieldByName(kMiddlePart)),
                                  CaseNumberTextOf(fields->FieldByName(kNumberPart))};
  const std::string joined = JoinUnifiedNumber(parts);
  // With all three parts empty the number becomes null and not an empty string.
  if (joined.empty())
    number.Clear();
  else
    number.set_Value(core::Variant(joined));
}

void TFVH_UnifiedCriminalCaseNumber::CheckVirtualFieldsEnabled() {
  ui::TDataSet* fields = virtualFields_.Get();
  ui::TDataSetRecordController* record = GetRecordController();
  if (!fields || !record) return;
  // The parts are just another view of the number, so they can be edited exactly when the record's
  // own field can.
  const bool enabled = record->IsFieldEnabled(kUnifiedNumberField);
  ui::TDataSetRecordController& controller = ui::CreateRecordController(*fields);
  for (const char* part : {kMaterialTypePart, kMiddlePart, kNumberPart})
    controller.SetFieldEnabled(this, kVirtualEnabledReason, part, enabled);
}

ui::TDataSet& PrepareUnifiedNumberVirtualFields(ui::tCommonViewEditForm& form) {
  ui::TFieldInfoList infos;
  // The sizes add up to 17 characters and match the places where SplitUnifiedNumber cuts a full
  // number.
  for (const auto& [name, size] : {std::pair{kMaterialTypePart, 1}, {kMiddlePart, 10}, {kNumberPart, 6}}) {
    ui::TFieldInfo info;
    info.Name = name;
    info.TypeId = "STRING";
    info.Size = size;
    infos.push_back(info);
  }
  return PrepareVirtualFieldsRecord(form, kUnifiedNumberMemoryDataSet, infos);
}

// ---- the parts while a decision is entered

TFHUnifiedCriminalCaseNumber::TFHUnifiedCriminalCaseNumber(ui::TDataSet& decision, ui::TDataSet& event,
                                                           ui::TDataSet& virtualFields)
    : decision_(&decision), event_(&event), virtualFields_(&virtualFields) {
  // SetApplies ignores a value equal to the current one. The parts are therefore switched on
  // first, and the real test then either changes nothing or switches them off and clears the type.
  SetApplies(true);
  SetApplies(AppliesTest());
  // Comes after SetApplies, because it reads both the applies state and the type that may just
  // have been cleared.
  FormMiddlePart();
  UpdateNumberEnabling();
  const auto kinds = ui::FieldChangeKinds({ui::fvcEdited});
  new ui::TFHDataSetFieldValueChangeNotifier(*this, decision, kDecisionDateField, kinds,
                                             [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) {
                                               // A new date can cross the day from which unified
                                               // numbers are used, and it can change the year in
                                               // the middle part. The first must be settled before
                                               // the second is formed.
                                               SetApplies(AppliesTest());
                                               FormMiddlePart();
                                             });
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, decision, kDecidingDepartField, kinds,
      [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) { FormMiddlePart(); });
  new ui::TFHDataSetFieldValueChangeNotifier(*this, virtualFields, kMaterialTypePart, kinds,
                                             [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) {
                                               // Clearing the type empties the number and then the
                                               // middle part; choosing one opens the number and
                                               // forms the middle part.
                                               UpdateNumberEnabling();
                                               FormMiddlePart();
                                             });
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, virtualFields, kNumberPart, kinds,
      [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) { CopyNumber(); });
  // The handler deletes itself as soon as either of these two datasets is destroyed, so it must be
  // created with new and not be deleted by anyone else afterwards.
  const auto destroying = core::EventMethod(this, &TFHUnifiedCriminalCaseNumber::OnDestroying);
  core::InstallEventHandler(&decision, core::evObjectDestroying, destroying);
  core::InstallEventHandler(&virtualFields, core::evObjectDestroying, destroying);
}

TFHUnifiedCriminalCaseNumber::~TFHUnifiedCriminalCaseNumber() {
  // One of the two datasets may outlive the handler. Without the removal its destruction would
  // call into an object that no longer exists.
  const auto destroying = core::EventMethod(this, &TFHUnifiedCriminalCaseNumber::OnDestroying);
  if (ui::TDataSet* decision = decision_.Get()) core::RemoveEventHandler(decision, core::evObjectDestroying, destroying);
  if (ui::TDataSet* fields = virtualFields_.Get()) core::RemoveEventHandler(fields, core::evObjectDestroying, destroying);
}

void TFHUnifiedCriminalCaseNumber::OnDestroying(core::TComEvent& event) {
  // The event is passed on first, because nothing of the object may be touched after the deletion.
  core::PassEvent(event);
  delete this;
}

bool UnifiedNumberApplies(ui::TDataSet& decision) {
  const ui::TField& date = decision.FieldByName(kDecisionDateField);
  if (date.IsNull()) return false;
  const dataschema::TFieldValue start = GetUnifiedOffenseReportNumberStartDate(*decision.GetDBConnection());
  // Whole days are compared, so a decision made on the start day itself is included whatever its
  // hour. Without a start date the unified number is not used at all.
  return start.HasData() && core::DateOf(start.AsVariant().AsDateTime()) <= core::DateOf(date.AsDateTime());
}

bool TFHUnifiedCriminalCaseNumber::AppliesTest() const { return UnifiedNumberApplies(Decision()); }

void TFHUnifiedCriminalCaseNumber::SetApplies(bool value) {
  const int next = value ? 1 : 0;
  if (applies_ == next) return;
  applies_ = next;
  ui::TDataSetRecordController& controller = ui::CreateRecordController(Virtual());
  controller.SetFieldEnabled(this, kAppliesReason, kMaterialTypePart, value);
  // The type is required only while unified numbers apply and the decision has the matching
  // algorithm. Were the first condition dropped, a disabled field could be required.
  controller.SetFieldRequiredByAlg(this, kMaterialTypeRequiredReason, kMaterialTypePart,
                                   value && HasDecisionAlgorithm(Decision(), kAlgMaterialTypeRequired));
  // With the type gone, the next FormMiddlePart empties the middle part as well.
  if (!value) SetText(Virtual(), kMaterialTypePart, "");
}

void TFHUnifiedCriminalCaseNumber::FormMiddlePart() {
  ui::TDataSet& decision = Decision();
  const ui::TField& date = decision.FieldByName(kDecisionDateField);
  const ui::TField& depart = decision.FieldByName(kDecidingDepartField);
  // The middle part exists only together with a type, a date and a department. When one is missing
  // it is cleared, so that no part from earlier values remains.
  if (!Applies() || Virtual().FieldByName(kMaterialTypePart).IsNull() || date.IsNull() || depart.IsNull()) {
    SetText(Virtual(), kMiddlePart, "");
    return;
  }
  ui::TDravoConnection& connection = *decision.GetDBConnection();
  // The code is read again only when the department changes, so edits of the date or the type cost
  // no query. The separate flag lets an empty code be remembered as well.
  if (!gasPsCached_ || !(gasPsDepartment_ == depart.Value())) {
    gasPsCode_ = ReadGasPsCode(connection, depart.Value());
    gasPsDepartment_ = depart.Value();
    gasPsCached_ = true;
  }
  try {
    SetText(Virtual(), kMiddlePart,
            FormUnifiedNumberMiddlePart(core::DecodeDateTime(date.AsDateTime()).year, gasPsCode_,
                                        GetDepartNameByCode(connection, depart.Value())));
  } catch (const EGetGAS_PSCodeError&) {
    // The old middle part belongs to another year or department, so it is removed before the error
    // reaches the user.
    SetText(Virtual(), kMiddlePart, "");
    throw;
  }
}

void TFHUnifiedCriminalCaseNumber::UpdateNumberEnabling() {
  // The number can be typed only once a type is chosen, and it is dropped when the type is
  // cleared.
  const bool typed = !Virtual().FieldByName(kMaterialTypePart).IsNull();
  ui::CreateRecordController(Virtual()).SetFieldEnabled(this, kNumberEnabledReason, kNumberPart, typed);
  if (!typed) SetText(Virtual(), kNumberPart, "");
}

void TFHUnifiedCriminalCaseNumber::CopyNumber() {
  ui::TDataSet& decision = Decision();
  // 0 means not determined yet. The kind is worked out at the first copy and kept from then on.
  if (numberKind_ == 0)
    numberKind_ = GetDecisionNumberKind(*decision.GetDBConnection(), decision.FieldByName("КодРешения").Value());
  const std::string number = CaseNumberTextOf(Virtual().FieldByName(kNumberPart));
  // Kind 3 names no target field, so nothing is copied or locked for it.
  const char* target = numberKind_ == 1 ? "N уг дела" : numberKind_ == 2 ? "N решения" : nullptr;
  if (!target) return;
  bool copied = false;
  if (!number.empty()) {
    if (numberKind_ == 1) {
      try {
        // The conversion drops leading zeros, so "000123" is stored as 123.
        decision.FieldByName(target).set_Value(core::Variant(static_cast<std::int64_t>(std::stoll(number))));
        copied = true;
      } catch (const std::exception&) {
        // Not a number: the person types the case number himself.
      }
    } else {
      const ui::TDataSet* event = event_.Get();
      const std::string registration = event ? CaseNumberTextOf(event->FieldByName("N регистр")) : std::string();
      // A refusal takes the number without its leading zeros and the event's registration number:
      // "000045" and "812" give "45/812".
      decision.FieldByName(target).set_Value(core::Variant(WithoutLeadingZeros(number) + "/" + registration));
      copied = true;
    }
  }
  // A copied value locks its field, so that the two numbers cannot drift apart by hand. When
  // nothing was copied, the field is opened for typing.
  ui::CreateRecordController(decision).SetFieldEnabled(this, kCopiedReason, target, !copied);
}

// ---- checks of the parts

TFVUnifiedCriminalCaseNumberVirtualFields::TFVUnifiedCriminalCaseNumberVirtualFields(
    ui::TDataSetRecordController& controller, ui::TDataSet& decision, ui::TDataSet& decisionKind)
    : ui::TFieldValidator(controller), decision_(&decision), decisionKind_(&decisionKind) {}

void TFVUnifiedCriminalCaseNumberVirtualFields::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  ui::TFieldValidator::DoValidateField(field, inserting, onLeave);
  ui::TDataSet& fields = Controller().DataSet();
  ui::TDataSet* decision = decision_.Get();
  if (!decision) return;
  ui::TDravoConnection& connection = *decision->GetDBConnection();
  // The middle part and the number are demanded only together with a type; without one all three
  // parts may be empty.
  const bool typed = !fields.FieldByName(kMaterialTypePart).IsNull();
  const std::string name = field.FieldName();
  if (name == kMaterialTypePart) {
    if (!typed) return;
    const std::string text = core::Trim(field.AsString());
    bool found = false;
    std::vector<dataschema::TFieldValue> row;
    // The text is tested for digits before the conversion, which would otherwise throw an error of
    // its own in place of the message below.
    if (!text.empty() && CaseNumberIsDigits(text))
      row = detail::SelectFirstRow(connection, snS_TYPMAT, {"Название"}, "КодТипМат",
                                   core::Variant(static_cast<std::int64_t>(std::stoll(text))), &found);
    if (!found) throw ui::EAbortValidation(SWrongMaterialType);
    const core::Variant kind = decision->FieldByName("КодРешения").Value();
    const int type = std::stoi(text);
    // Without a decision kind it is enough that the type exists in the directory.
    if (!kind.IsEmptyOrNull() && !TMaterialTypeByDecisionAndArticle::Of(connection).HasMatType(kind, type)) {
      std::string kindName;
      // The name serves only the message; when the row is not at hand it is left blank and the
      // check still fails.
      if (ui::TDataSet* kindRow = decisionKind_.Get(); kindRow && kindRow->Active())
        kindName = CaseNumberTextOf(kindRow->FieldByName("Название"));
      throw ui::EAbortValidation(
          core::Format(SMaterialTypeNotForDecision, {type, row[0].AsVariant().AsString(), kindName}));
    }
  } else if (name == kMiddlePart) {
    if (typed && field.IsNull()) throw ui::EAbortValidation(std::string(SMiddlePartMissing) + core::stCallToAdm);
  } else if (name == kNumberPart) {
    if (!typed) return;
    const std::string partName =
        NumberPartName(GetDecisionNumberKind(connection, decision->FieldByName("КодРешения").Value()));
    const std::string number = CaseNumberTextOf(field);
    std::string message;
    // Blank text and a number such as "000000" both count as missing. This comes before the test
    // for digits, which empty text would pass.
    if (core::Trim(number).empty() || WithoutLeadingZeros(number).empty())
      message = core::Format(SNumberPartMissing, {partName});
    else if (!CaseNumberIsDigits(number))
      message = core::Format(SNumberPartDigitsOnly, {CaseNumberCapitalized(partName)});
    if (message.empty()) return;
    // Typed by the person, the message stands alone; found at the save, it says what failed.
    throw ui::EAbortValidation(onLeave ? message : std::string(SCannotFormNumber) + message);
  }
}

// ---- the article against the material type

const char* const SMisconfiguredArticleAlgorithmsTitle = "Алгоритмы к решению указаны неверно";
const char* const SMisconfiguredArticleAlgorithms =
    "Для решения \"%s\" ожидается алгоритм %d или %d. Не задан ни один из них или заданы оба.";

namespace {

const char* const SArticleNeedsNumberOfType =
    "Указанная Вами статья %s %s должна соответствовать типу материала %s. Необходимо указать единый номер.";
const char* const SArticleNeedsNumber = "Для статьи %s %s должен быть указан единый номер.";
const char* const SArticleOfOtherType =
    "Указанная Вами статья %s %s должна соответствовать типу материала %s.Однако, в едином номере указан тип "
    "материала %s.";
const char* const SArticleNotOfType = "Указанная Вами статья %s %s не соответствует типу материала %s.";
const char* const SNumberNeedsArticle = "При указании единого номера необходимо указать основание решения - статью %s.";

std::string MaterialTypeName(ui::TDravoConnection& connection, int type) {
  const dataschema::TFieldValue name =
      detail::SelectFirstValue(connection, snS_TYPMAT, "Название", "КодТипМат", core::Variant(std::int64_t{type}));
  // A type not found gives an empty name, and the message is still shown.
  return name.HasData() ? name.AsVariant().AsString() : std::string();
}

std::string ArticleText(ui::TDravoConnection& connection, const TArticleRec& article) {
  bool found = false;
  const auto row = detail::SelectFirstRow(connection, snS_STAT, {"Статья", "Прим"}, "КодСтатьи",
                                          core::Variant(article.ArticleCode), &found);
  // Puts together the article, its Прим, the part and the point: 10, 1, 2 and "а" give "10.1 ч.2
  // п.а". A part of 0 and an empty point are left out, and an article not found starts with empty
  // text.
  std::string text = found && row[0].HasData() ? row[0].AsVariant().AsString() : std::string();
  if (found && row[1].HasData()) text += "." + row[1].AsVariant().AsString();
  if (article.Part != 0) text += core::Format(" ч.%d", {article.Part});
  if (!article.Point.empty()) text += " п." + article.Point;
  return text;
}

}  // namespace

TRCHMaterialTypeAndArticleCorrespondence::TRCHMaterialTypeAndArticleCorrespondence(
    ui::TDataSetRecordController& controller, ui::TDataSet& decisionKind, ui::TDataSet& virtualFields)
    : controller_(&controller), decisionKind_(&decisionKind), virtualFields_(&virtualFields) {
  // The object ties its life to the controller: it must be created with new, and it deletes itself
  // when the controller is destroyed.
  core::InstallEventHandler(&controller, ui::evValidateRecord,
                            core::EventMethod(this, &TRCHMaterialTypeAndArticleCorrespondence::OnValidateRecord));
  core::InstallEventHandler(&controller, core::evObjectDestroying,
                            core::EventMethod(this, &TRCHMaterialTypeAndArticleCorrespondence::OnDestroying));
}

void TRCHMaterialTypeAndArticleCorrespondence::OnDestroying(core::TComEvent& event) {
  core::PassEvent(event);
  delete this;
}

void TRCHMaterialTypeAndArticleCorrespondence::OnValidateRecord(core::TComEvent& event) {
  core::PassEvent(event);
  const std::string message = Check();
  if (message.empty()) return;
  // The focus goes to the material type before the dialog opens, and the exception after the
  // dialog then stops the validation.
  if (ui::TDataSet* fields = virtualFields_.Get()) ui::FocusFieldControl(*fields, kMaterialTypePart);
  ui::MessageDlg(ui::mtError, message, {ui::mrOk}, ui::mrOk);
  throw ui::EAbortValidation(message);
}

// Returns the first contradiction as a message, or empty text when there is none. The article is
// matched against the type first, then the type against the article, because each direction finds
// cases the other lets pass.
std::string TRCHMaterialTypeAndArticleCorrespondence::Check() {
  ui::TDataSetRecordController* controller = controller_.Get();
  ui::TDataSet* kindRow = decisionKind_.Get();
  ui::TDataSet* fields = virtualFields_.Get();
  if (!controller || !kindRow || !fields) return {};
  ui::TDataSet& decision = controller->DataSet();
  // Decisions dated before unified numbers came into use are not checked.
  if (!UnifiedNumberApplies(decision)) return {};
  ui::TDravoConnection& connection = *decision.GetDBConnection();
  const std::string kindName = CaseNumberTextOf(kindRow->FieldByName("Название"));
  // 1. Which article the material type is compared with.
  const bool uk = HasDecisionAlgorithm(*kindRow, kAlgArticleUK);
  const bool upk = HasDecisionAlgorithm(*kindRow, kAlgArticleUPK);
  // Exactly one of the two algorithms must be set, since it picks the fields the article is read
  // from. With none or both the user gets a notice and the check ends without stopping the save.
  if (uk == upk) {
    ui::PopupMessage(0, SMisconfiguredArticleAlgorithmsTitle,
                     core::Format(SMisconfiguredArticleAlgorithms, {kindName, kAlgArticleUK, kAlgArticleUPK}), 10000);
    return {};
  }
  const char* const codeField = uk ? "КодСтатьи" : "Статья_УПК";
  const char* const partField = uk ? "Часть" : "Часть_УПК";
  const char* const pointsField = uk ? "Пункты" : "Пункт_УПК";
  const std::string codeName = uk ? "УК" : "УПК";
  const core::Variant kind = kindRow->FieldByName("КодРешения").Value();
  auto& types = TMaterialTypeByDecisionAndArticle::Of(connection);
  // 2. The material type of the number.
  const ui::TField& typeField = fields->FieldByName(kMaterialTypePart);
  const std::string typeText = core::Trim(CaseNumberTextOf(typeField));
  // Text that is not a number counts as no type. The 0 below is only a filler, as the type is used
  // only after hasType has been tested.
  const bool hasType = !typeText.empty() && CaseNumberIsDigits(typeText);
  const int type = hasType ? std::stoi(typeText) : 0;
  // 3. The article's own types.
  const ui::TField& code = decision.FieldByName(codeField);
  TArticleRec article;
  if (!code.IsNull()) {
    const ui::TField& part = decision.FieldByName(partField);
    // An empty part becomes 0, the value ArticleText leaves out.
    article = {code.AsInteger(), part.IsNull() ? 0 : part.AsInteger(),
               CaseNumberTextOf(decision.FieldByName(pointsField))};
    int expected = 0;
    bool unique = false;
    // An article the kind does not list passes here; step 4 takes it up if the type requires an
    // article.
    if (types.TryGetMatTypeByArticle(kind, article, expected, unique)) {
      const std::string text = ArticleText(connection, article);
      // The message can name the expected type only when there is a single one. With several it
      // just asks for the number.
      if (!hasType)
        return unique ? core::Format(SArticleNeedsNumberOfType, {text, codeName, MaterialTypeName(connection, expected)})
                      : core::Format(SArticleNeedsNumber, {text, codeName});
      if (!types.IsArticleValidForMatType(kind, article, type))
        return unique ? core::Format(SArticleOfOtherType, {text, codeName, MaterialTypeName(connection, expected),
                                                           MaterialTypeName(connection, type)})
                      : core::Format(SArticleNotOfType, {text, codeName, MaterialTypeName(connection, type)});
    }
  }
  // 4. The type's articles.
  if (!hasType || !types.IsArticleRequiredForMatType(kind, type)) return {};
  if (code.IsNull()) return core::Format(SNumberNeedsArticle, {codeName});
  // A listed article has already been matched with the type in step 3, so what fails here is an
  // article that no record of the kind names.
  if (!types.IsArticleValidForMatTypeByType(kind, type, article))
    return core::Format(SArticleNotOfType, {ArticleText(connection, article), codeName, MaterialTypeName(connection, type)});
  return {};
}

}  // namespace qel
