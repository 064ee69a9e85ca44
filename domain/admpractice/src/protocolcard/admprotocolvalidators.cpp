/*
 * Checks an administrative protocol field by field and then as a whole: required fields, date
 * order, the offender, the foreigner section, the size of the fine and the use of the protocol in
 * court. CreateFieldValidators_SU_ADM attaches three validators to a record controller, and the
 * installer registers that function by name. The checks written out here refuse a value by
 * throwing, so the first failure ends the run. Helpers query other tables through the connection
 * of the protocol's own dataset, and the date titles collected in the constructor supply the
 * wording of the messages.
 */
#include "qel/admpractice/admprotocolvalidators.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/format.h"
#include "core/formatsettings.h"
#include "core/casefold.h"
#include "dataschema/configdefaults.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/datefieldchecks.h"
#include "qel/core/datetimesequence.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelfieldvalidators.h"
#include "ui/application.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbformutils.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"
#include "ui/storedrequests.h"

namespace qel {

const char* const SAdmProtocolUnderageOffender =
    "Согласно ст. 2.3. КоАП РФ адмпротокол не может быть составлен на лицо, не достигшее %d-летия. Составьте "
    "протокол по ст. 5.35 КоАП РФ на родителей несовершеннолетнего лица.";
const char* const SAdmProtocolFineLimit =
    "Сумма штрафа %f %s штрафа (%f рублей) по данному нарушению.\r\nВы уверены, что верно указали сумму штрафа?";

namespace {

// Compared with the person's "КодГос-ва"; an empty state there does not count as foreign.
constexpr int kCitizenshipRussia = 143;

// Fields the card enables by the punishment; required while enabled.
const char* const kTermFields[] = {"СуммаШтраф", "Срок(мес)", "Арест(сут)", "Срок(час)", "СрокЗапрет"};
// The decision: these four are required as soon as any of the decision fields is filled.
const char* const kDecisionRequired[] = {"ДатаРешен", "КодОргРеш.", "КемНаказан", "Наказание"};
// Contains the four required fields too, so filling one of them demands the other three. A lone
// "Срок(час)" likewise demands all four.
const char* const kDecisionFields[] = {"N постановления", "ДатаРешен",  "КодОргРеш.", "КемНаказан",
                                       "Наказание",       "Арест(сут)", "Срок(час)",  "Срок(мес)",
                                       "СрокЗапрет",      "СуммаШтраф", "ДопНаказан"};
// Dates not later than today.
const char* const kPastDates[] = {"ДатаСостав", "ДатаВыявл.", "ДатаСоверш", "ДатаРешен", "ДатаИсполн",
                                  "ДатаВзыск.", "ДатаВручен", "ДатаОбжал.", "ДатаРегист"};

// The array size is deduced, so a list can grow without a count to maintain. Names are compared
// exactly, including case and the trailing dot some of them have.
template <std::size_t N>
bool NameIn(const std::string& name, const char* const (&names)[N]) {
  return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == n; });
}

bool Inserting(const ui::TDataSet& dataSet) { return dataSet.State() == ui::dsInsert; }

// Rounds to whole kopecks so that amounts compare exactly: 0.29 * 100 is slightly below 29 in
// binary and would be cut to 28 without rounding.
std::int64_t Kopecks(double amount) { return std::llround(amount * 100.0); }

// The same day of the month `years` earlier or later (29 February: the 28th).
core::TDateTime AddYears(core::TDateTime date, int years) {
  // For example, 29 February 2024 with -1 gives the invalid 29 February 2023, so the day becomes
  // 28. The time of day is dropped.
  core::DateParts parts = core::DecodeDateTime(date);
  parts.year += years;
  if (!core::IsValidDate(parts.year, parts.month, parts.day)) parts.day = 28;
  return core::EncodeDate(parts.year, parts.month, parts.day);
}

// A money amount as the resource formats it: two decimals with the decimal separator.
std::string MoneyText(double amount) { return core::Format("%.2f", {amount}); }

// Fills the placeholders from left to right. Each search starts at the beginning, so the first %f
// must be replaced before the second can be found. The template must keep the order %f, %s, %f;
// with one missing, replace would throw out_of_range.
std::string FineLimitMessage(double amount, const char* relation, double limit) {
  std::string message = SAdmProtocolFineLimit;
  message.replace(message.find("%f"), 2, MoneyText(amount));
  message.replace(message.find("%s"), 2, relation);
  message.replace(message.find("%f"), 2, MoneyText(limit));
  return message;
}

std::string DateText(const ui::TField& field) {
  return field.IsNull() ? std::string() : core::DateToStr(field.AsDateTime());
}

// A dataset without a connection breaks the contract here, before any query is attempted.
ui::TDravoConnection& ProtocolValidatorConnectionOf(const ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr, "Набор данных адмпротокола не связан с соединением");
  return *connection;
}

std::unique_ptr<ui::TDataSet> Select(const ui::TDataSet& dataSet, std::string_view table,
                                     const std::vector<std::string>& fields,
                                     const std::vector<ui::TSelectorCondition>& conditions) {
  return ui::CreateDataSetSelector(ProtocolValidatorConnectionOf(dataSet), std::string(table), fields, conditions);
}

// Offender alive and of age; only for a new protocol, nothing for an organisation.
void CheckOffenderPerson(const ui::TField& offender) {
  auto person = Select(offender.DataSet(), snO_LICO, {"ДатаСмерт", "ТекущПреб.", "ДатаРожден"},
                       {{"КодОбъекта", offender.get_Value()}});
  if (person->IsEmpty()) return;
  const ui::TField& state = person->FieldByName("ТекущПреб.");
  // Either sign is enough by itself: a filled date of death, or the state value 9.
  if (!person->FieldByName("ДатаСмерт").IsNull() || (!state.IsNull() && state.AsInteger() == 9))
    throw ui::EAbortValidation("Невозможно составить адмпротокол на умершего.");
  const ui::TField& birth = person->FieldByName("ДатаРожден");
  if (birth.IsNull()) return;
  // Compares the birth date with today moved back by the age limit. If the limit were 16 and today
  // 10 May 2024, a birth on 10 May 2008 would pass and one on 11 May 2008 would be refused. An
  // unknown birth date has already passed above.
  if (core::DateOf(birth.AsDateTime()) > AddYears(core::Today(), -kAdmResponsibilityAge)) {
    std::string message = SAdmProtocolUnderageOffender;
    message.replace(message.find("%d"), 2, std::to_string(kAdmResponsibilityAge));
    throw ui::EAbortValidation(message);
  }
}

// The table of the offender category: S_NARADM "КатгОбъект" and its accounting object.
std::string OffenderTable(const ui::TDataSet& dataSet) {
  const ui::TField& category = dataSet.FieldByName("Категория");
  if (category.IsNull()) return {};
  auto row = Select(dataSet, snS_NARADM, {"КатгОбъект"}, {{"Категория", category.get_Value()}});
  if (row->IsEmpty() || row->FieldByName("КатгОбъект").IsNull()) return {};
  return AccObjectTableNameByCategory(dataSet, static_cast<std::uint8_t>(row->FieldByName("КатгОбъект").AsInteger()));
}

// An organisation must not have the section, and a foreign person must have it. A person with the
// section passes whatever the citizenship, so the citizenship is queried only when the section is
// missing. A protocol without a key counts as having no section, and an offender from any other
// table is not checked.
void CheckForeignerSection(ui::TDataSet& dataSet) {
  const std::string table = OffenderTable(dataSet);
  if (table.empty()) return;
  const ui::TField& key = dataSet.FieldByName("КодАдмНар.");
  const bool hasSection =
      !key.IsNull() && !Select(dataSet, snADM_IG, {"КодАдмНар."}, {{"КодАдмНар.", key.get_Value()}})->IsEmpty();
  if (core::SameText(table, snO_ORGANZ)) {
    if (hasSection)
      throw ui::EAbortValidation(
          "Раздел \"Данные ИГ\" не должен быть заполнен в случае, если нарушитель - юридическое лицо.");
  } else if (core::SameText(table, snO_LICO) && !hasSection) {
    const ui::TField& offender = dataSet.FieldByName("КодОбъекта");
    if (offender.IsNull()) return;
    auto person = Select(dataSet, snO_LICO, {"КодГос-ва"}, {{"КодОбъекта", offender.get_Value()}});
    if (person->IsEmpty()) return;
    const ui::TField& state = person->FieldByName("КодГос-ва");
    if (!state.IsNull() && state.AsInteger() != kCitizenshipRussia)
      throw ui::EAbortValidation("Для иностранного гражданина должен быть заполнен раздел \"Данные ИГ\".");
  }
}

// The fine against the STR_KOAP limits of the article and category; a fine outside them
// is asked about, and any answer but Yes aborts the save silently.
void CheckFineLimits(ui::TDataSet& dataSet) {
  const ui::TField& fine = dataSet.FieldByName("СуммаШтраф");
  // The check is off unless the setting turns it on, and an empty fine has nothing to compare.
  if (fine.IsNull() || !dataschema::ReadBooleanDefault("КонтрШтраф", false)) return;
  ui::TDravoConnection& connection = ProtocolValidatorConnectionOf(dataSet);
  std::unique_ptr<ui::TStoredRequest> request = ui::LoadStoredRequest(connection, kFineLimitsRequest);
  // The limits depend on both the violation and the category. No row means no limits, and of
  // several rows only the first is used.
  request->SetParam("ВидНаруш.", dataSet.FieldByName("ВидНаруш.").get_Value());
  request->SetParam("Категория", dataSet.FieldByName("Категория").get_Value());
  std::unique_ptr<ui::TDataSet> limits = connection.CreateDataSet();
  limits->SetRequest(request->TakeQuery());
  limits->Open();
  if (limits->IsEmpty()) return;
  limits->First();
  const double minimum = limits->FieldByName("Штраф от").AsFloat();
  const double maximum = limits->FieldByName("Штраф до").AsFloat();
  const double amount = fine.AsFloat();
  std::string message;
  // Compared in kopecks: 499.999 against a minimum of 500 is 50000 against 50000 and passes. A
  // maximum of 0.005 or less means no upper limit, so limits of 500 and 0 let a fine of 700
  // through.
  if (Kopecks(amount) < Kopecks(minimum))
    message = FineLimitMessage(amount, "меньше минимального размера", minimum);
  else if (maximum > 0.005 && Kopecks(amount) > Kopecks(maximum))
    message = FineLimitMessage(amount, "превышает максимальный размер", maximum);
  if (message.empty()) return;
  if (ui::MessageDlg(ui::mtConfirmation, message, {ui::mrYes, ui::mrNo}, ui::mrNo) == ui::mrYes) return;
  // The focus is moved before the throw, so the user returns to the amount in question.
  ui::FocusFieldControl(dataSet, "СуммаШтраф");
  throw ui::EAbort();
}

}  // namespace

// ---- TAdmProtocolFieldsValidator

TAdmProtocolFieldsValidator::TAdmProtocolFieldsValidator(ui::TDataSetRecordController& controller)
    : TFieldValidator(controller) {
  // The titles are phrases in the genitive, worded to follow "Дата" or "даты" in DatePairTitle. A
  // date field newly added to the checks needs its title here.
  titles_.AddTitle("ДатаСоверш", "совершения адмправонарушения");
  titles_.AddTitle("ДатаВыявл.", "выявления адмправонарушения");
  titles_.AddTitle("ДатаСостав", "составления адмпротокола");
  titles_.AddTitle("ДатаРегист", "регистрации адмпротокола");
  titles_.AddTitle("ДатаОпред.", "вынесения определения");
  titles_.AddTitle("ДатаРешен", "принятия постановления");
  titles_.AddTitle("ДатаИсполн", "исполнения постановления");
  titles_.AddTitle("ДатаВзыск.", "взыскания штрафа");
  titles_.AddTitle("ДатаВручен", "вручения постановления");
  titles_.AddTitle("ДатаВступл", "вступления постановления в силу");
  titles_.AddTitle("ДатаОбжал.", "обжалования постановления");
}

// Joins the first word, the title and the date in brackets; an empty date leaves the brackets
// empty.
std::string TAdmProtocolFieldsValidator::DatePairTitle(const ui::TField& field, const char* firstWord) const {
  return std::string(firstWord) + " " + titles_.GetTitle(field.FieldName()) + " (" + DateText(field) + ")";
}

// `later` must not lie before `earlier` (by day); checked when either is validated.
void TAdmProtocolFieldsValidator::CheckDatePair(const ui::TField& field, const char* later, const char* earlier) const {
  const std::string name = field.FieldName();
  if (name != later && name != earlier) return;
  const ui::TField& first = field.DataSet().FieldByName(later);
  const ui::TField& second = field.DataSet().FieldByName(earlier);
  CheckDateFieldPair(first, second, cdtmGreaterEqual, DatePairTitle(first, "Дата"), DatePairTitle(second, "даты"));
}

// Called for one field at a time; each block picks its fields by name, and one field may pass
// several. "ДатаСостав", for example, goes through the required, not-in-the-future, date pair and
// sequence checks. The base class runs last, once these checks have passed.
void TAdmProtocolFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  const std::string name = field.FieldName();
  ui::TDataSet& dataSet = field.DataSet();
  if (NameIn(name, kTermFields) && Controller().IsFieldEnabled(name)) ui::TRequiredFieldValidator::ValidateField(field);
  if (NameIn(name, kDecisionRequired) && std::any_of(std::begin(kDecisionFields), std::end(kDecisionFields),
                                                     [&](const char* n) { return !dataSet.FieldByName(n).IsNull(); }))
    ui::TRequiredFieldValidator::ValidateField(field);
  // Demanded only of a new protocol, so a stored one without this date can still be edited.
  if (name == "ДатаСостав" && field.IsNull() && Inserting(dataSet))
    throw ui::EAbortValidation("Необходимо заполнить дату составления протокола.");
  if (name == "ДатаОбжал.") {
    const ui::TField& handed = dataSet.FieldByName("ДатаВручен");
    // Handed over on 1 March, the decision may be appealed up to and including 11 March; 12 March
    // is refused. Time of day is ignored.
    if (!field.IsNull() && !handed.IsNull() &&
        core::DateOf(field.AsDateTime()) > core::DateOf(handed.AsDateTime()) + 10)
      throw ui::EAbortValidation("Дата обжалования не может быть больше, чем дата вручения + 10 дней.");
  }
  if (NameIn(name, kPastDates)) CheckDateIsNotGreaterThanCurrent(field, titles_.GetTitle(name));
  // Either half of the pair starts the check, so changing only the time to a later hour of today
  // is noticed too.
  if (name == "ДатаСостав" || name == "ВремяСост")
    CheckDateTimeAreNotGreaterThanCurrent(dataSet.FieldByName("ВремяСост"), "ДатаСостав",
                                          titles_.GetTitle("ДатаСостав"));
  if (name == "ДатаСоверш" || name == "ВремяСовер")
    CheckDateTimeAreNotGreaterThanCurrent(dataSet.FieldByName("ВремяСовер"), "ДатаСоверш",
                                          titles_.GetTitle("ДатаСоверш"));
  // An existing protocol is left out, so it stays editable if the offender has died since it was
  // drawn up.
  if (name == "КодОбъекта" && !field.IsNull() && Inserting(dataSet)) CheckOffenderPerson(field);
  if (name == "ШтрафВзыск") {
    const ui::TField& executed = dataSet.FieldByName("ДатаИсполн");
    const ui::TField& fine = dataSet.FieldByName("СуммаШтраф");
    // With an execution date and a fine of 1000, an empty amount or 999.99 is refused, while 1000
    // or more passes. Without the date or the fine nothing is demanded.
    if (!executed.IsNull() && !fine.IsNull() && (field.IsNull() || Kopecks(field.AsFloat()) < Kopecks(fine.AsFloat())))
      throw ui::EAbortValidation(
          "Если постановление отмечено как исполненное, наложенный штраф должен быть взыскан полностью.");
  }
  // CheckDatePair ignores fields outside its pair, so these calls need no test of the name.
  CheckDatePair(field, "ДатаРегист", "ДатаСостав");
  CheckDatePair(field, "ДатаРегист", "ДатаСоверш");
  CheckDatePair(field, "ДатаРегист", "ДатаВыявл.");
  CheckDatePair(field, "ДатаВыявл.", "ДатаСоверш");
  // Here the times count as well as the days, so a protocol drawn up earlier on the same day than
  // the offence can be detected.
  if (name == "ДатаСостав" || name == "ВремяСост" || name == "ДатаСоверш" || name == "ВремяСовер")
    CheckDateTimeSequence(dataSet,
                          {{"ДатаСоверш", "ВремяСовер", titles_.GetTitle("ДатаСоверш")},
                           {"ДатаСостав", "ВремяСост", titles_.GetTitle("ДатаСостав")}},
                          true, false, false);
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

// Repeats the order of dates over whole chains, because checks of single fields cover only some
// pairs. The question about the fine comes last, so the user is not asked about a record that an
// earlier check here refuses.
void TAdmProtocolFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  // Builds the chain from dates alone, without times, giving each date its title for the message.
  auto sequence = [&](std::initializer_list<const char*> fields) {
    std::vector<TDateTimeFieldsRec> items;
    for (const char* f : fields) items.emplace_back(f, titles_.GetTitle(f));
    CheckDateTimeSequence(dataSet, items, false, false, false);
  };
  sequence({"ДатаСоверш", "ДатаВыявл.", "ДатаСостав", "ДатаОпред.", "ДатаРешен"});
  // Execution, collection and handing over must each follow the decision, but separate chains
  // leave them unordered among themselves: a fine may be collected before or after the execution
  // date.
  sequence({"ДатаРешен", "ДатаИсполн"});
  sequence({"ДатаРешен", "ДатаВзыск."});
  sequence({"ДатаРешен", "ДатаВручен", "ДатаВступл"});
  // The foreigner section is not checked while the controller is posting; the fine check below
  // runs in every state.
  if (Controller().PrePostState() != ui::ppsPosting) CheckForeignerSection(dataSet);
  CheckFineLimits(dataSet);
}

// ---- TFVDisturberAndCriminalResp

void TFVDisturberAndCriminalResp::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  // Refuses a changed offender once the protocol's key occurs in the court appeals table. Testing
  // for a change first saves the query and keeps such a protocol editable in its other fields. A
  // protocol without a key cannot have been used yet.
  if (field.FieldName() == "КодОбъекта" && field.FieldChanged()) {
    const ui::TField& key = field.DataSet().FieldByName("КодАдмНар.");
    if (!key.IsNull() &&
        !Select(field.DataSet(), snAPPEAL_SUD, {"КодАдмНар."}, {{"КодАдмНар.", key.get_Value()}})->IsEmpty())
      throw ui::EAbortValidation(
          "Административный протокол использован как основание для обращения в суд. Изменение нарушителя "
          "запрещено.");
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

// ---- the criminal-responsibility guard

namespace admprotocolcard {

// Puts the reason for the warning in front of the base class text, which already receives the
// caller's reason.
std::string TFVAdmProtocolForCriminalResp::GetConfirmationMessage(const std::string& reason) {
  return "Данный протокол использован в качестве основания для обращения в суд с целью привлечения поднадзорного к "
         "уголовной ответственности. " +
         TFVAdmProtocolForCriminalResp_Base::GetConfirmationMessage(reason);
}

bool TFVAdmProtocolForCriminalResp::IsCheckNeeded(ui::TDataSet& dataSet) {
  return IsAdmProtocolUsedForCriminalResp(dataSet);
}

// Gives the base class the punishment as the value to guard, whichever field of the record the
// call came with.
core::Variant TFVAdmProtocolForCriminalResp::GetGuardedValue(ui::TField& field) {
  return field.DataSet().FieldByName("Наказание").get_Value();
}

}  // namespace admprotocolcard

void CreateFieldValidators_SU_ADM(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<TAdmProtocolFieldsValidator>(controller);
  ui::CreateValidator<admprotocolcard::TFVAdmProtocolForCriminalResp>(controller);
  ui::CreateValidator<TFVDisturberAndCriminalResp>(controller);
}

// Uninstalling registers a null factory under the same name, so the name must match in both cases.
void InstallAdmProtocolValidators(bool install) {
  SetFieldValidatorsFactory("CreateFieldValidators_SU_ADM",
                            install ? TFieldValidatorsFactory(CreateFieldValidators_SU_ADM) : nullptr);
}

}  // namespace qel
