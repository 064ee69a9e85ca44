/*
 * Checks a verification record of an event before it is stored, rejecting bad values by throwing
 * EAbortValidation with a Russian message. One validator compares the fields with the event
 * itself: its registration moment, its first decision and the longest term its qualification
 * allows. The other compares the record with the event's other verifications, so that assignments
 * stay in time order and terms do not shrink from one to the next. That one works in two stages:
 * Check stores the first failure in failed_, failedField_ and failedMessage_, and the later field
 * or record validation throws it. The factory at the end attaches both to a record controller,
 * along with general date checks.
 */
#include "qel/incidents/verificationvalidators.h"

#include <algorithm>

#include "core/datetime.h"
#include "core/format.h"
#include "core/formatsettings.h"
#include "qel/core/datefieldchecks.h"
#include "qel/core/datetimesequence.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelfieldvalidators.h"
#include "qel/core/selectfirst.h"
#include "qel/incidents/eventregistration.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace qel {

const char* const SVerificationBeforeRegistration =
    "Дата и время проверки фактов по событию должны быть больше или равны дате и времени регистрации сообщения.";
// The three placeholders are filled by position in TSbVerifFieldsValidator::DoValidateField: the
// entered term, the latest allowed date, then the qualification's name. Keep that order when
// rewording.
const char* const SVerificationTermTooLong =
    "Дата, до которой должна быть завершена проверка (%s) превышает максимальный срок разрешения (%s) в порядке %s.";
const char* const SFirstDecisionBeforeFirstVerification =
    "Дата и время принятия первого решения не должны быть ранее даты и времени поручения первой проверки.";
const char* const SVerificationOrderNext =
    "Дата и время каждой следующей проверки должны быть больше значения даты и времени предыдущей записи проверки "
    "фактов по событию.";
const char* const SVerificationOrderKept = "При редактировании не должен нарушаться порядок проверок.";
const char* const SVerificationTermBelowEarlier =
    "Дата, до которой продлена проверка, должна быть не меньше значения даты продления предыдущей записи проверки "
    "фактов по событию.";
const char* const SVerificationTermAboveLater =
    "Дата, до которой должна быть выполнена проверка, должна быть не больше значения даты продления последующей "
    "записи проверки фактов по событию.";

namespace {

// These names serve both as fields of the edited record and as columns of the selector in
// OtherVerifications, so one spelling has to fit both.
const char* const kVerifEvent = "КодСобытия";
const char* const kVerifId = "КодПроврСб";
const char* const kAssignedDate = "Поручено";
const char* const kAssignedTime = "ПорученоВ";
const char* const kTermDate = "ПроверьДо";

// A bare Variant does not carry its field type, so the caller passes it; the overload below takes
// the field itself.
bool VerifHasData(const core::Variant& value, const std::string& type) { return !ui::SFieldIsNull(value, type); }
bool VerifHasData(const ui::TField& field) { return !ui::SFieldIsNull(field); }

// A moment of a verification: its date and time of day (an empty time counts as midnight).
struct TVerifMoment {
  // Zero also stands for an unset date, which therefore sorts before any present-day moment.
  core::TDateTime Date = 0;
  core::TDateTime Time = 0;
};
// A negative result means a is earlier than b, zero means the same moment. Time decides only when
// the dates are equal.
int VerificationCompareMoments(const TVerifMoment& a, const TVerifMoment& b) {
  return CompareDateTime(a.Date, a.Time, b.Date, b.Time);
}
// Keeps only the time of day, so a date part stored in the same value cannot disturb a comparison;
// DateValue does the opposite.
core::TDateTime TimeValue(const core::Variant& value) {
  return value.IsEmptyOrNull() ? 0 : core::TimeOf(value.AsDateTime());
}
core::TDateTime DateValue(const core::Variant& value) {
  return value.IsEmptyOrNull() ? 0 : core::DateOf(value.AsDateTime());
}

// The event's registration moment; false when the event is not found.
bool ReadRegistration(ui::TDravoConnection& connection, const core::Variant& event, TVerifMoment& registration) {
  // A record not yet tied to an event has no registration to compare with, so no query is made.
  if (event.IsEmptyOrNull()) return false;
  bool found = false;
  const auto row = detail::SelectFirstRow(connection, snO_SOBIT, {"ДатаРегист", "ВремяРег."}, "КодСобытия", event,
                                          &found);
  if (!found) return false;
  registration = {DateValue(row[0].AsVariant()), TimeValue(row[1].AsVariant())};
  return true;
}

// The other verifications of the event: their id, assignment and term.
struct TOtherVerification {
  TVerifMoment Assigned;
  // Null when no term is set, which lets Check test it without knowing the field type.
  core::Variant Term;
};
std::vector<TOtherVerification> OtherVerifications(ui::TDravoConnection& connection, const ui::TDataSet& record) {
  std::vector<TOtherVerification> others;
  const core::Variant event = record.FieldByName(kVerifEvent).get_Value();
  // Without an event there is nothing to compare with; the empty list makes every loop over it
  // pass.
  if (!VerifHasData(record.FieldByName(kVerifEvent))) return others;
  const ui::TField& ownId = record.FieldByName(kVerifId);
  // Values are read below by position, so the column list and the Fields(0) to Fields(3) calls
  // must change together.
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSetSelector(
      connection, std::string(snSB_VERIF), {kVerifId, kAssignedDate, kAssignedTime, kTermDate}, {{kVerifEvent, event}});
  for (rows->First(); !rows->Eof(); rows->Next()) {
    // A verification is never compared with itself.
    if (VerifHasData(ownId) && rows->Fields(0).get_Value() == ownId.get_Value()) continue;
    const core::Variant term = rows->Fields(3).get_Value();
    others.push_back({{DateValue(rows->Fields(1).get_Value()), TimeValue(rows->Fields(2).get_Value())},
                      VerifHasData(term, "DATE") ? term : core::Variant::Null()});
  }
  return others;
}

}  // namespace

// ---- the field checks

void TSbVerifFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  TFieldValidator::DoValidateField(field, inserting, onLeave);
  const std::string name = field.FieldName();
  if (name != kAssignedDate && name != kAssignedTime && name != kTermDate) return;
  ui::TDataSet& record = field.DataSet();
  ui::TDravoConnection* connection = record.GetDBConnection();
  if (!connection) return;
  const ui::TField& assignedDate = record.FieldByName(kAssignedDate);
  const TVerifMoment assigned{DateValue(assignedDate.get_Value()), TimeValue(record.FieldByName(kAssignedTime).get_Value())};
  const core::Variant event = record.FieldByName(kVerifEvent).get_Value();

  if (name == kAssignedDate && VerifHasData(assignedDate)) {
    // The first verification of an event is not assigned after the event's first decision.
    TVerifMoment reference = assigned;
    // For an existing record its place among the others is judged by the stored date, not the one
    // just typed. Moving the first verification to a later day therefore does not stop it from
    // counting as the first.
    if (!IsEventInInputMode(record)) reference = {DateValue(assignedDate.OldValue()), 0};
    bool first = true;
    // One earlier assignment is enough to free this record from the decision check. An equal
    // moment does not count as earlier.
    for (const TOtherVerification& other : OtherVerifications(*connection, record))
      if (VerificationCompareMoments(other.Assigned, reference) < 0) first = false;
    if (first) {
      const dataschema::TFieldValue decision =
          detail::SelectFirstValue(*connection, snO_SOBIT, "ПервоеРеш", "КодСобытия", event);
      bool found = false;
      // With no first decision set the query is skipped and found stays false. The row is then
      // empty, so found must be tested before row[0] is read.
      const auto row = VerifHasData(decision.AsVariant(), "LARGEINT")
                           ? detail::SelectFirstRow(*connection, snSB_RESH, {"ДатаРешен", "ВремяРеш"}, "id_SB_RESH",
                                                    decision.AsVariant(), &found)
                           : std::vector<dataschema::TFieldValue>{};
      if (found && VerifHasData(row[0].AsVariant(), "DATE") &&
          VerificationCompareMoments({DateValue(row[0].AsVariant()), TimeValue(row[1].AsVariant())}, assigned) < 0)
        throw ui::EAbortValidation(SFirstDecisionBeforeFirstVerification);
    }
  }
  TVerifMoment registration;
  // Both remaining checks need the registration moment; without it they are skipped and the value
  // is accepted.
  if (!ReadRegistration(*connection, event, registration)) return;
  // Equal moments pass. An empty time counts as midnight, so for an event registered on 10 March
  // at 14:30 an assignment dated 10 March with no time is rejected.
  if ((name == kAssignedDate || name == kAssignedTime) && VerifHasData(assignedDate) &&
      VerificationCompareMoments(assigned, registration) < 0)
    throw ui::EAbortValidation(SVerificationBeforeRegistration);
  if (name == kTermDate && VerifHasData(field)) {
    bool found = false;
    const auto qualification = detail::SelectFirstRow(*connection, snS_QUALIF, {"Срок(сут.)", "Название"}, "КодКвалиф",
                                                      record.FieldByName("КодКвалиф").get_Value(), &found);
    if (!found) return;
    // The term is counted in whole days from the registration date, ignoring its time.
    // Registration on 1 March with 10 days gives 11 March: that day still passes, 12 March does
    // not.
    const core::TDateTime limit = registration.Date + static_cast<double>(qualification[0].AsVariant().AsInt64());
    if (core::DateOf(field.AsDateTime()) > limit)
      throw ui::EAbortValidation(core::Format(SVerificationTermTooLong, {core::DateToStr(field.AsDateTime()),
                                                                         core::DateToStr(limit),
                                                                         qualification[1].AsVariant().AsString()}));
  }
}

// ---- the order among the event's verifications

TFVCompareWithOtherVierifyings::TFVCompareWithOtherVierifyings(ui::TDataSetRecordController& controller)
    : TFieldValidator(controller) {
  // The handler runs Check when the controller raises its record validation event, which fills the
  // pending failure that the Do methods throw.
  core::InstallEventHandler(&controller, ui::evValidateRecord,
                            core::EventMethod(this, &TFVCompareWithOtherVierifyings::OnValidateRecord));
}

TFVCompareWithOtherVierifyings::~TFVCompareWithOtherVierifyings() {
  // Must name the same event and method as the constructor, otherwise the controller would keep a
  // handler pointing to a destroyed object.
  core::RemoveEventHandler(&Controller(), ui::evValidateRecord,
                           core::EventMethod(this, &TFVCompareWithOtherVierifyings::OnValidateRecord));
}

// Finds the first conflict with another verification and records it instead of throwing, so the
// error can be raised at the field concerned.
void TFVCompareWithOtherVierifyings::Check(ui::TDataSet& dataSet) {
  // Cleared before any early return, so a failure from a previous run cannot block a record that
  // is now correct.
  failed_ = false;
  failedField_.clear();
  failedMessage_.clear();
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  if (!connection) return;
  const ui::TField& assignedDate = dataSet.FieldByName(kAssignedDate);
  const ui::TField& assignedTime = dataSet.FieldByName(kAssignedTime);
  const ui::TField& term = dataSet.FieldByName(kTermDate);
  const bool newRecord = IsEventInInputMode(dataSet);
  const bool assignmentChanged = !newRecord && (assignedDate.FieldChanged() || assignedTime.FieldChanged());
  const bool anyChanged = !newRecord && (assignmentChanged || term.FieldChanged());
  // An existing record with none of the three fields changed is not compared again, even if the
  // stored rows already conflict.
  if (!newRecord && !anyChanged) return;
  const TVerifMoment commission{DateValue(assignedDate.get_Value()), TimeValue(assignedTime.get_Value())};
  const TVerifMoment stored{DateValue(assignedDate.OldValue()), TimeValue(assignedTime.OldValue())};
  // The old and new assignment moments, put in time order, bound the span the record moves across.
  // If the assignment did not change, both are equal and nothing lies between them.
  const TVerifMoment& low = VerificationCompareMoments(stored, commission) <= 0 ? stored : commission;
  const TVerifMoment& high = VerificationCompareMoments(stored, commission) <= 0 ? commission : stored;
  // A term compares only with terms that are set (an unset one is no bound).
  const bool hasTerm = VerifHasData(term);
  const core::TDateTime before = hasTerm ? core::DateOf(term.AsDateTime()) : 0;
  for (const TOtherVerification& other : OtherVerifications(*connection, dataSet)) {
    const int order = VerificationCompareMoments(other.Assigned, commission);
    const bool otherTerm = !other.Term.IsEmptyOrNull();
    const core::TDateTime otherBefore = otherTerm ? core::DateOf(other.Term.AsDateTime()) : 0;
    // A new verification must be strictly later than all others; even the same moment fails.
    if (newRecord && order >= 0) {
      failedMessage_ = SVerificationOrderNext;
      failedField_ = commission.Date > other.Assigned.Date ? kAssignedDate : kAssignedTime;
    } else if (assignmentChanged && VerificationCompareMoments(other.Assigned, low) > 0 &&
               VerificationCompareMoments(other.Assigned, high) < 0) {
      // Another verification inside the span means the edit would jump over it. Moving an
      // assignment from 10 to 20 March fails if another stands at 15 March, while one at exactly
      // 20 March does not trip this rule.
      failedMessage_ = SVerificationOrderKept;
      failedField_ = assignedDate.FieldChanged() ? kAssignedDate : kAssignedTime;
    } else if ((newRecord || anyChanged) && hasTerm && otherTerm && order < 0 && otherBefore > before) {
      failedMessage_ = SVerificationTermBelowEarlier;
      // Reached when an earlier verification has a later term. With 20 March on the earlier one,
      // entering 18 March fails and 20 March passes, since equal terms are allowed.
      failedField_ = kTermDate;
    } else if (anyChanged && hasTerm && otherTerm && order > 0 && otherBefore < before) {
      // The mirror case for a later verification, needed only for edits: a new record with any
      // later neighbour has already failed above.
      failedMessage_ = SVerificationTermAboveLater;
      failedField_ = kTermDate;
    } else {
      continue;
    }
    // Only a matched rule gets here. The first conflict ends the search, so one message is kept
    // even if several rows conflict.
    failed_ = true;
    return;
  }
}

void TFVCompareWithOtherVierifyings::OnValidateRecord(core::TComEvent& event) {
  if (auto* dataSet = event.DataAs<ui::TDataSet>()) {
    Check(*dataSet);
    if (failed_ && failedField_.empty()) RaisePending();
  }
  core::PassEvent(event);
}

void TFVCompareWithOtherVierifyings::RaisePending() {
  // Reset before the throw, so the same failure is not raised twice; another one needs a new run
  // of Check.
  failed_ = false;
  throw ui::EAbortValidation(failedMessage_);
}

// Leaving a field does not raise the order error; it stays pending for a validation with onLeave
// false or for DoValidateRecord.
void TFVCompareWithOtherVierifyings::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  TFieldValidator::DoValidateField(field, inserting, onLeave);
  // The error shows at its field, so that the card focuses it.
  if (failed_ && !onLeave && field.FieldName() == failedField_) RaisePending();
}

void TFVCompareWithOtherVierifyings::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  // Catches a failure that no field validation has raised, so the record cannot pass with it still
  // pending.
  if (failed_) RaisePending();
}

// ---- the factory

void CreateFieldValidators_SB_VERIF(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<TFVCompareWithOtherVierifyings>(controller);
  ui::CreateValidator<TSbVerifFieldsValidator>(controller);
  ui::CreateValidator<TFVDateTimeAreNotGreaterThanCurrent>(controller, kAssignedDate, kAssignedTime, "поручения");
  ui::CreateValidator<TFVDateTimeAreNotGreaterThanCurrent>(controller, "ДатаОконч.", "ВремяОконч",
                                                           "окончания проверки");
  ui::CreateValidator<TDateTimeSequenceValidator>(
      controller,
      std::vector<TDateTimeFieldsRec>{{kAssignedDate, kAssignedTime, "поручения"},
                                      {"ДатаОконч.", "ВремяОконч", "окончания проверки"}},
      true, false);
  // Assignment and receipt of materials are paired twice: here by date alone, together with the
  // term, which has no time field, and in the next validator with their times.
  ui::CreateValidator<TDateTimeSequenceValidator>(
      controller,
      std::vector<TDateTimeFieldsRec>{{kAssignedDate, "поручения"},
                                      {"ДатаПолуч.", "получения материалов"},
                                      {kTermDate, "контрольного срока проверки"}},
      false, false);
  ui::CreateValidator<TDateTimeSequenceValidator>(
      controller,
      std::vector<TDateTimeFieldsRec>{{kAssignedDate, kAssignedTime, "поручения проверки"},
                                      {"ДатаПолуч.", "ВремяПолуч", "получения материалов"}},
      false, false);
}

void RegisterVerificationValidators(bool install) {
  // Passing false puts a null factory under the same name, which withdraws the one set before.
  SetFieldValidatorsFactory("CreateFieldValidators_SB_VERIF",
                            install ? TFieldValidatorsFactory(&CreateFieldValidators_SB_VERIF) : nullptr);
}

}  // namespace qel
