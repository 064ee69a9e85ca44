/*
 * Checks a decision on an event while it is being entered and again as a whole record. The field
 * validator compares dates, times, the extension and the number with the event's registration
 * data; the record check then looks at the handover to the prosecutor and at the event's other
 * decisions. A broken rule throws EAbortValidation with the text for the user, while a decision by
 * another department only brings a warning. Several rules apply only if HasDecisionAlgorithm finds
 * the matching algorithm for the decision.
 */
#include "qel/incidents/decisionchecks.h"

#include <cctype>
#include <cmath>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/format.h"
#include "core/strutils.h"
#include "dataschema/configdefaults.h"
#include "qel/core/qeldbc.h"
#include "qel/incidents/decisionalgorithms.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace qel {

using namespace stmtree;

const char* const SDecisionDateAfterToday = "Дата принятия решения не может быть больше текущей.";
const char* const SDecisionDateBeforeRegistration =
    "Дата принятия решения по событию не может предшествовать дате его регистрации.";
const char* const SDecisionMomentAfterNow = "Дата-время принятия решения не могут быть больше текущих.";
const char* const SDecisionMomentBeforeRegistration =
    "Дата-время принятия решения по событию не могут предшествовать дате-времени его регистрации.";
const char* const SDecisionBeforeFirstAssignment =
    "Дата и время принятия первого решения не должны быть ранее даты и времени поручения первой проверки.";
const char* const SDecisionWithoutVerification = "Запрещено принимать решение в КУСП без проверки.";
const char* const SExtensionBeforeDecision = "Дата продления решения не может быть меньше даты принятия решения.";
const char* const SExtensionTooLong =
    "Срок продления принятия решения не может превышать %d суток от даты регистрации события.";
const char* const SDoubleNumberRequired =
    "Для материалов, по которым вынесены постановления об отказе в возбуждении уголовного дела, указывается двойной "
    "номер (через дробь): номер по журналу/номер по КУСП.";
const char* const SSameDecisionMoment =
    "По этому событию уже было принято решение с такими же датой и временем решения.";
const char* const SLaterDecisionsExist =
    "По этому событию уже были приняты решения с большими датой и временем решения. Дата и время последнего решения "
    "должны быть максимальными.";
const char* const SDecisionByOtherDepartment =
    "Решение по КУСП принято сотрудником из другого ОП. Единый номер уголовного дела будет сформирован по ОП "
    "сотрудника, принявшего решение, т.е. будет числиться за другим ОП!";
const char* const SSingleUpkPoint = "Основанием отказа в возбуждении УД должна быть статья УПК с единственным пунктом.";
const char* const SDecisionNotRepeatable = "Решение \"%s\" не может быть принято повторно";
const char* const SDecisionOnlyByProsecutor =
    "Решение может быть принято только сотрудником прокуратуры, т.к. материал изъят прокурором. Оформите возврат в "
    "разделе \"Передача прокурору\", а затем принимайте решение.";

namespace {

const char* const kDateField = "ДатаРешен";
const char* const kTimeField = "ВремяРеш";
const char* const kExtensionField = "ДатаДо";
const char* const kDecisionCheckNumberField = "N решения";
const char* const kEventField = "КодСобытия";
const char* const kExtensionLimitParam = "ПродлРеш.";
// The staff unit of the prosecutor's office (SO_OPER "КодПодразд").
constexpr std::int64_t kProsecutorUnit = 15;

core::TDateTime Day(core::TDateTime value) { return core::DateOf(value); }

// A missing or null time counts as midnight, so a decision dated 5 March without a time is treated
// as 5 March 00:00, and two such decisions on one day share the same moment.
core::TDateTime Moment(const ui::TField& date, const ui::TField* time) {
  return core::CombineDateTime(Day(date.AsDateTime()), time && !time->IsNull() ? core::TimeOf(time->AsDateTime()) : 0.0);
}

// Empty text is no number. The cast is needed because isdigit is undefined for negative char
// values, which non-ASCII bytes can give.
bool DecisionCheckIsDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Opens the rows of one event in the given table, over the connection of whichever dataset is
// passed in. Callers read the result by index, so the order of columns fixes what Fields(0),
// Fields(1) and so on mean.
std::unique_ptr<ui::TDataSet> EventRows(ui::TDataSet& anyOfConnection, std::string_view table, const core::Variant& event,
                                        std::vector<std::string> columns, IPredicatePtr extra = nullptr,
                                        const std::vector<IOrderByItemPtr>& order = {}) {
  ISelectPtr select = QuerySelect();
  for (const std::string& column : columns) select->Column(QRName("t", column));
  select->From(std::string(table), "t");
  IPredicatePtr where = Compare(QRName("t", kEventField), coEqual, Value(event, "LARGEINT"));
  select->Where(extra ? And({where, extra}) : where);
  auto cursor = Cursor()->SetSelect(select);
  for (const IOrderByItemPtr& item : order) cursor->OrderBy(item);
  std::unique_ptr<ui::TDataSet> rows = anyOfConnection.GetDBConnection()->CreateDataSet();
  rows->SetRequest(cursor);
  rows->Open();
  return rows;
}

}  // namespace

TEventDecisionFieldValidator::TEventDecisionFieldValidator(ui::TDataSetRecordController& controller,
                                                           ui::TDataSet& eventDataSet)
    : ui::TFieldValidator(controller), event_(&eventDataSet) {}

// Applies the rule that belongs to the field's name, after the base checks. Without an open event
// row there is nothing to compare with, and these rules are skipped.
void TEventDecisionFieldValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  ui::TFieldValidator::DoValidateField(field, inserting, onLeave);
  ui::TDataSet* event = event_.Get();
  if (!event || !event->Active() || event->IsEmpty()) return;
  ui::TDataSet& decision = Controller().DataSet();
  const std::string name = field.FieldName();
  const ui::TField& registered = event->FieldByName("ДатаРегист");
  if (name == kDateField) {
    if (field.IsNull()) return;
    // Whole days are compared, so a decision dated today, or on the day of registration, passes
    // here whatever the hour; the time field settles the rest.
    const core::TDateTime d = Day(field.AsDateTime());
    if (d > core::Today()) throw ui::EAbortValidation(SDecisionDateAfterToday);
    if (!registered.IsNull() && Day(registered.AsDateTime()) > d)
      throw ui::EAbortValidation(SDecisionDateBeforeRegistration);
  } else if (name == kTimeField) {
    const ui::TField& date = decision.FieldByName(kDateField);
    if (date.IsNull()) return;
    // Catches what the date rule lets through: with registration at 10:30 and a decision at 09:15
    // on the same day, the dates agree but the moment is refused.
    const core::TDateTime t = Moment(date, &field);
    if (t > core::Now()) throw ui::EAbortValidation(SDecisionMomentAfterNow);
    if (!registered.IsNull() && Moment(registered, event->FindField("ВремяРег.")) > t)
      throw ui::EAbortValidation(SDecisionMomentBeforeRegistration);
    // The rules of the first decision belong to the final check of a new record.
    if (onLeave || !inserting) return;
    const core::Variant eventCode = event->FieldByName(kEventField).Value();
    // Sorted ascending by date and then time, so that the first row is the one to compare with the
    // decision.
    auto verifications = EventRows(decision, snSB_VERIF, eventCode, {"Поручено", "ПорученоВ"}, nullptr,
                                   {OrderItem(QRName("t", "Поручено"), odAsc), OrderItem(QRName("t", "ПорученоВ"), odAsc)});
    // With verifications present, the decision may not precede the first assignment; with none,
    // only a decision having kAlgWithoutVerification gets through.
    if (!verifications->IsEmpty()) {
      verifications->First();
      if (!verifications->Fields(0).IsNull() &&
          Moment(verifications->Fields(0), &verifications->Fields(1)) > t)
        throw ui::EAbortValidation(SDecisionBeforeFirstAssignment);
    } else if (!HasDecisionAlgorithm(decision, kAlgWithoutVerification)) {
      throw ui::EAbortValidation(SDecisionWithoutVerification);
    }
  } else if (name == kExtensionField) {
    if (field.IsNull()) return;
    const core::TDateTime x = Day(field.AsDateTime());
    const ui::TField& date = decision.FieldByName(kDateField);
    if (!date.IsNull() && x < Day(date.AsDateTime())) throw ui::EAbortValidation(SExtensionBeforeDecision);
    const std::int64_t days = dataschema::ReadIntegerDefault(kExtensionLimitParam, 0);
    // The limit counts from registration, not from the decision, and its last day is allowed: with
    // 10 days and registration on 1 March, 11 March passes and 12 March is refused.
    if (!registered.IsNull() && x > Day(registered.AsDateTime()) + static_cast<double>(days))
      throw ui::EAbortValidation(core::Format(SExtensionTooLong, {days}));
  } else if (name == kDecisionCheckNumberField) {
    if (!HasDecisionAlgorithm(decision, kAlgDoubleNumber)) return;
    std::string value = field.IsNull() ? std::string() : core::Trim(field.AsString());
    // Leading zeros are dropped and the trimmed text is written back only while the record is
    // being edited: 0012/345 becomes 12/345. A value of zeros alone clears the field and is then
    // refused below, as an empty number is.
    if (decision.State() == ui::dsEdit || decision.State() == ui::dsInsert) {
      const std::size_t first = value.find_first_not_of('0');
      value = first == std::string::npos ? std::string() : value.substr(first);
      if (value.empty())
        field.Clear();
      else if (value != field.AsString())
        field.set_Value(core::Variant(value));
    }
    const std::vector<std::string> parts = core::Split(value, "/");
    const ui::TField& registration = event->FieldByName("N регистр");
    const std::string expected = registration.IsNull() ? std::string() : core::Trim(registration.AsString());
    // Exactly two parts are needed: digits on the left and the event's registration number on the
    // right. For registration number 345, 12/345 passes, while 12, 12/346 and /345 do not. An
    // event without a registration number lets no value pass.
    if (parts.size() != 2 || !DecisionCheckIsDigits(parts[0]) || parts[1].empty() || parts[1] != expected)
      throw ui::EAbortValidation(SDoubleNumberRequired);
  }
}

// Runs the rules that need other rows of the event. They are repeated for changed records too, not
// just for new ones.
void TEventDecisionFieldValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  ui::TFieldValidator::DoValidateRecord(dataSet);
  ui::TDataSet* event = event_.Get();
  if (!event || !event->Active() || event->IsEmpty()) return;
  const ui::TField& date = dataSet.FieldByName(kDateField);
  // A material the prosecutor took before the decision and has not returned is decided by
  // the prosecutor's office only.
  if (!date.IsNull()) {
    // The comparison is strict: for a decision on 5 March, a handover dated 4 March and not
    // returned counts, one dated 5 March does not.
    auto passed = EventRows(dataSet, snSB_PASS, event->FieldByName(kEventField).Value(), {"ДатаПеред"},
                            And({IsNull(QRName("t", "ДатаВозвр")),
                                 Compare(QRName("t", "ДатаПеред"), coLess, Value(core::Variant::FromDateTime(
                                                                                  Day(date.AsDateTime())), "DATE"))}));
    if (!passed->IsEmpty()) {
      const ui::TField& employee = dataSet.FieldByName("ПринялРеш.");
      // Stays false unless the staff row proves otherwise, so an empty employee, an unknown one or
      // one without a unit is refused.
      bool prosecutor = false;
      if (!employee.IsNull()) {
        auto staff = ui::CreateDataSetSelector(*dataSet.GetDBConnection(), std::string(snSO_OPER), {"КодПодразд"},
                                               {{"КодСотрудн", employee.Value()}});
        prosecutor = !staff->IsEmpty() && !staff->Fields(0).IsNull() && staff->Fields(0).AsInteger() == kProsecutorUnit;
      }
      if (!prosecutor) throw ui::EAbortValidation(SDecisionOnlyByProsecutor);
    }
  }
  if (!date.IsNull()) {
    const core::TDateTime moment = Moment(date, dataSet.FindField(kTimeField));
    auto decisions = EventRows(dataSet, snSB_RESH, event->FieldByName(kEventField).Value(),
                               {kDateField, kTimeField, "id_SB_RESH"});
    const ui::TField& id = dataSet.FieldByName("id_SB_RESH");
    bool same = false, later = false;
    for (decisions->First(); !decisions->Eof(); decisions->Next()) {
      // The record's own stored row is passed over, or changing a saved decision would clash with
      // itself. A record with no id yet is compared with all rows.
      if (!id.IsNull() && decisions->Fields(2).AsInteger() == id.AsInteger()) continue;
      if (decisions->Fields(0).IsNull()) continue;
      const core::TDateTime other = Moment(decisions->Fields(0), &decisions->Fields(1));
      // Compared to the second: a TIME value carries no fractions of it.
      const double delta = std::round((other - moment) * 86400.0);
      // Here delta is in seconds: a stored decision at 14:30:05 against this one at 14:30:00 gives
      // 5 and sets later, while one at 14:29:00 gives -60 and sets neither flag.
      same = same || delta == 0;
      later = later || delta > 0;
    }
    // Judged after the loop, so that an equal moment is reported ahead of a later one whatever
    // order the rows came in.
    if (same) throw ui::EAbortValidation(SSameDecisionMoment);
    if (later) throw ui::EAbortValidation(SLaterDecisionsExist);
  }
  // Comes last and does not throw, so the user sees this warning only for a record that has passed
  // the checks above.
  const ui::TField* department = dataSet.FindField("ОМПринялРеш");
  const ui::TField& eventDepartment = event->FieldByName("КодОМ");
  if (department && !department->IsNull() && !(eventDepartment.Value() == department->Value()))
    ui::MessageDlg(ui::mtWarning, SDecisionByOtherDepartment, {ui::mrOk}, ui::mrOk);
}

// Once the article is filled in and the decision has kAlgSingleUpkPoint, exactly one point is
// required. A comma is taken as the sign of a list: 2 passes, while 1,2 and an empty field are
// refused.
void TFVArticlePoints::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  ui::TFieldValidator::DoValidateField(field, inserting, onLeave);
  if (field.FieldName() != "Пункт_УПК") return;
  ui::TDataSet& decision = Controller().DataSet();
  if (!HasDecisionAlgorithm(decision, kAlgSingleUpkPoint) || decision.FieldByName("Статья_УПК").IsNull()) return;
  if (field.IsNull() || field.AsString().find(',') != std::string::npos) throw ui::EAbortValidation(SSingleUpkPoint);
}

// The decisionKind row supplies the algorithm, the code, the title for the message and the
// connection. No row is left out of the search, so a decision of this kind that is already saved
// for the event counts, which suits a call made before the new one is stored.
void CheckDecisionOncePerEvent(ui::TDataSet& decisionKind, const core::Variant& event) {
  if (!HasDecisionAlgorithm(decisionKind, kAlgOncePerEvent)) return;
  const core::Variant kind = decisionKind.FieldByName("КодРешения").Value();
  auto earlier = EventRows(decisionKind, snSB_RESH, event, {"id_SB_RESH"},
                           Compare(QRName("t", "КодРешения"), coEqual, Value(kind, "INTEGER")));
  if (!earlier->IsEmpty())
    throw ui::EAbortValidation(core::Format(SDecisionNotRepeatable, {decisionKind.FieldByName("Название").AsString()}));
}

}  // namespace qel
