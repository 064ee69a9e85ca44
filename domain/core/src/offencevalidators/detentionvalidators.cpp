/*
 * Refuses detention records whose dates, times or required fields contradict one another. Field
 * checks choose their rule by the name of the field being checked and may read sibling fields
 * through its data set; record checks compare whole sequences of moments once the base class has
 * passed. Empty partner fields usually end a comparison early, so half-filled records can still be
 * edited. A refusal is an exception, so whatever follows it in the same method, including the base
 * class's check, doesn't run.
 */
#include "offencevalidators/detentionvalidators.h"

#include <algorithm>

#include "cardfields/cardfieldkit.h"
#include "core/calendar.h"
#include "core/datetime.h"
#include "core/format.h"
#include "qel/core/datefieldchecks.h"
#include "qel/core/datetimesequence.h"
#include "qel/core/qeldbc.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/selector.h"

namespace qel {

namespace {

// The cell kinds of this record group are single cells.
constexpr int kSingleCellGroup = 228;

// The trailing dots and cut-off endings belong to the field names, which are matched and looked up
// exactly as written.
const char* const kPenaltyDate = "ДатаВзыск.";
const char* const kPenaltyTime = "ВремяВзыск";
const char* const kExecutionDate = "ДатаИспВзс";
const char* const kDiscoveryDate = "ДатаОбнНар";
constexpr int kPenaltyDaysAfterDiscovery = 10;

// Drops the time of day so that the penalty rules count calendar days: 23:00 and 08:00 of one date
// compare as equal.
double DetentionDay(const ui::TField& field) { return core::DateOf(field.AsDateTime()); }

void RequireFilled(const ui::TField& field) {
  if (!detail::FieldHasData(field))
    throw ui::EAbortValidation(core::Format(ui::SRequiredFieldEmpty, {ui::FieldDisplayName(field)}));
}

// Goes from the cell code to its kind, then asks whether that kind is listed in group 228. A
// missing connection, cell, kind or group row gives false, and then no reason is demanded.
bool IsSingleCell(ui::TDataSet& placement) {
  ui::TDravoConnection* connection = placement.GetDBConnection();
  const ui::TField& cell = placement.FieldByName("КодКамеры");
  if (!connection || !detail::FieldHasData(cell)) return false;
  bool found = false;
  const core::Variant kind =
      detail::LookupValue(*connection, snIVS_CHMB, "ВидКамеры", "КодКамеры", cell.get_Value(), found);
  if (!found || kind.IsEmptyOrNull()) return false;
  auto group = ui::CreateDataSetSelector(*connection, std::string(snGR_KD_CH), {"ВидКамеры"},
                                         {{"ГруппаЗап", core::Variant(kSingleCellGroup)}, {"ВидКамеры", kind}});
  return !group->IsEmpty();
}

// With the breach found on 1 March, a penalty on 1 to 11 March passes and one on 12 March is late.
// The lower bound throws in either mode; onLeave softens only the upper one.
void CheckPenaltyDate(const ui::TField& penalty, bool onLeave) {
  ui::TDataSet& dataSet = penalty.DataSet();
  // A penalty time or an execution date makes sense only with a penalty date, so either one makes
  // this field required. This has to come before the early return below, which lets an empty date
  // pass.
  if (detail::FieldHasData(dataSet.FieldByName(kPenaltyTime)) ||
      detail::FieldHasData(dataSet.FieldByName(kExecutionDate)))
    RequireFilled(penalty);
  const ui::TField& discovery = dataSet.FieldByName(kDiscoveryDate);
  if (!detail::FieldHasData(penalty) || !detail::FieldHasData(discovery)) return;
  if (DetentionDay(penalty) < DetentionDay(discovery))
    throw ui::EAbortValidation("Дата наложения взыскания должна быть больше или равна дате обнар. нарушения");
  if (DetentionDay(penalty) > DetentionDay(discovery) + kPenaltyDaysAfterDiscovery) {
    const char* late = "Взыскание может быть наложено не позднее десяти суток со дня обнаружения нарушения";
    if (!onLeave) throw ui::EAbortValidation(late);
    ui::MessageDlg(ui::mtInformation, late, {ui::mrOk}, ui::mrOk);
  }
}

// Passes when either date is empty; a missing penalty date beside a filled execution date is
// refused by CheckPenaltyDate.
void CheckExecutionDate(const ui::TField& execution) {
  const ui::TField& penalty = execution.DataSet().FieldByName(kPenaltyDate);
  if (!detail::FieldHasData(execution) || !detail::FieldHasData(penalty)) return;
  if (DetentionDay(execution) < DetentionDay(penalty))
    throw ui::EAbortValidation("Дата исполнения взыскания должна быть больше или равна дате наложения взыскания");
  // The limit day itself is allowed: a penalty of 31 January 2023 may be executed up to 28
  // February, and 1 March is refused.
  if (DetentionDay(execution) > AddOneMonth(DetentionDay(penalty)))
    throw ui::EAbortValidation("Взыскание может быть исполнено не позднее месяца со дня его наложения");
}

}  // namespace

double AddOneMonth(double date) {
  core::DateParts parts = core::DecodeDateTime(date);
  // The year must roll over before the length of the month is asked for, since month 13 doesn't
  // exist and February depends on the year.
  if (++parts.month > 12) {
    parts.month = 1;
    ++parts.year;
  }
  // For 31 January 2024 the month becomes 2 and min(31, 29) gives 29 February.
  parts.day = std::min(parts.day, core::DaysInMonth(parts.year, parts.month));
  return core::EncodeDateTime(parts);
}

// A time field is checked together with the date field it belongs to. The end of the term has no
// branch here, as it may lie ahead of the current moment.
void TDetenRegFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  const std::string name = field.FieldName();
  if (name == "ДатаЗадерж") {
    CheckDateIsNotGreaterThanCurrent(field, "задержания");
  } else if (name == "ДатаСостав") {
    CheckDateIsNotGreaterThanCurrent(field, "составления протокола");
  } else if (name == "ВремЗадерж") {
    CheckDateTimeAreNotGreaterThanCurrent(field, "ДатаЗадерж", "задержания");
  } else if (name == "ВремяСост") {
    CheckDateTimeAreNotGreaterThanCurrent(field, "ДатаСостав", "составления протокола");
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void TDetenRegFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  // The first flag is true in the calls whose entries name a time field beside the date.
  CheckDateTimeSequence(dataSet,
                        {{"ДатаЗадерж", "ВремЗадерж", "задержания"},
                         {"ДатаСостав", "ВремяСост", "составления протокола"},
                         {"ДатаОконч.", "ВремяОконч", "окончания срока задержания"}},
                        true, false, false);
  // The registry date gets calls of its own, against detention and against protocol. Inside the
  // sequence above it would also be ordered against the end of the term, which no rule asks for.
  CheckDateTimeSequence(dataSet, {{"ДатаЗадерж", "задержания"}, {"ДатаРегист", "занесения в реестр"}}, false, false,
                        false);
  CheckDateTimeSequence(dataSet, {{"ДатаСостав", "составления протокола"}, {"ДатаРегист", "занесения в реестр"}}, false,
                        false, false);
}

void TSuDostFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  const std::string name = field.FieldName();
  if (name == "ВремяДост.") {
    CheckDateTimeAreNotGreaterThanCurrent(field, "ДатаДостав", "доставления");
  } else if (name == "ВремяРеш") {
    CheckDateTimeAreNotGreaterThanCurrent(field, "ДатаРешен", "принятия решения");
  } else if (name == "ВремяНапр") {
    CheckDateTimeAreNotGreaterThanCurrent(field, "ДатаНаправ", "направления с");
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void TSuDostFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  // Bringing-in starts both sequences below. The decision and the sending are each compared with
  // it but not with each other.
  const TDateTimeFieldsRec brought("ДатаДостав", "ВремяДост.", "доставления");
  CheckDateTimeSequence(dataSet, {brought, {"ДатаРешен", "ВремяРеш", "принятия решения"}}, true, false, false);
  CheckDateTimeSequence(
      dataSet, {brought, {"ДатаНаправ", "ВремяНапр", "направления с"}, {"Направл До", "Время До", "направления до"}},
      true, false, false);
}

void TIVS_MOVEFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  // The order of the conditions keeps the cell lookups for last, so they run only when the reason
  // is empty.
  if (field.FieldName() == "Text" && !detail::FieldHasData(field) && IsSingleCell(field.DataSet()))
    throw ui::EAbortValidation(core::Format(ui::SRequiredFieldEmpty, {"Основание помещения в одиночную камеру"}));
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void TDSCP_RECFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  // The base check runs first here, unlike in the other field checks above, so the penalty rules
  // see only a field it has accepted.
  TFieldValidator::DoValidateField(field, inserting, onLeave);
  const std::string name = field.FieldName();
  if (name == kPenaltyDate) {
    CheckPenaltyDate(field, onLeave);
  } else if (name == kPenaltyTime) {
    // Together with CheckPenaltyDate, which demands the date once a time is given, this makes date
    // and time come as a pair or not at all.
    if (detail::FieldHasData(field.DataSet().FieldByName(kPenaltyDate))) RequireFilled(field);
  } else if (name == kExecutionDate) {
    CheckExecutionDate(field);
  }
}

}  // namespace qel
