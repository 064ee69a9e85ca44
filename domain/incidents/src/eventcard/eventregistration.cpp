/*
 * Manages the registration data of an event card: the number it gets, how long its data may be
 * corrected, and which receipt fields must be filled. One handler takes a number on insert and
 * again when the journal, the department or the year of registration changes. The other two
 * recompute on evPrepareRecord, one the enabling of the registration fields, the other the
 * required marks. Both ask IsEventInInputMode first, because a record still being entered is not
 * held to the rules for stored ones.
 */
#include "qel/incidents/eventregistration.h"

#include <cmath>
#include <cstdio>

#include "core/clock.h"
#include "core/events.h"
#include "dataschema/configdefaults.h"
#include "dataschema/fieldvalue.h"
#include "qel/core/departaccesscheck.h"
#include "qel/core/qeldbmsspec.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

const char* const kRegDateField = "ДатаРегист";
const char* const kRegNumberField = "N регистр";
const char* const kJournalField = "Журнал";
const char* const kRegistrationDepartField = "КодОМ";

// The nine fields of the registration data.
const char* const kRegistrationDataFields[] = {"ДатаСообщ", "ВремяСообщ", "КодФормПос", "КодСпсПост", "ДатаРегист",
                                               "ВремяРег.",  "N регистр",  "ДатаСоверш", "ВремяСовер"};
const char* const kReceiptFields[] = {"ДатаСообщ", "КодФормПос", "КодСпсПост", "Отв.Дежурн"};

bool RegistrationValueHasData(const ui::TField& field, const core::Variant& value) {
  return !ui::SFieldIsNull(value, field.DataType());
}

// True unless both values hold a date of the same calendar year.
bool RegistrationYearsDiffer(const ui::TField& field, const core::Variant& first, const core::Variant& second) {
  // A missing date counts as another year, so filling an empty date or clearing a filled one is a
  // change. 31.12.2023 against 01.01.2024 differs, while 01.01.2024 against 31.12.2024 does not.
  if (!RegistrationValueHasData(field, first) || !RegistrationValueHasData(field, second)) return true;
  return core::DecodeDateTime(first.AsDateTime()).year != core::DecodeDateTime(second.AsDateTime()).year;
}

// The whole seconds of a time of day.
long long RegistrationSecondsOfDay(core::TDateTime value) { return std::llround(core::TimeOf(value) * 86400.0); }

}  // namespace

// An edited record still counts as being entered when its controller reports ppsPosted. An edited
// record without a controller does not, and neither does one that is merely browsed.
bool IsEventInInputMode(const ui::TDataSet& dataSet) {
  if (dataSet.State() == ui::dsInsert) return true;
  if (dataSet.State() != ui::dsEdit) return false;
  const ui::TDataSetRecordController* controller = ui::GetRecordController(&dataSet);
  return controller && controller->PrePostState() == ui::ppsPosted;
}

// ---- the registration number

TFHEvent_RegistrationNumber::TFHEvent_RegistrationNumber(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  core::InstallEventHandler(dataSet, ui::evDataSetAfterInsert,
                            core::EventMethod(this, &TFHEvent_RegistrationNumber::OnAfterInsert));
  // Just edits raise the notifiers.
  const auto edits = ui::FieldChangeKinds({ui::fvcEdited});
  // A notifier is made only for a field the dataset has, so a form without the journal or the
  // department still loads.
  for (const char* name : {kJournalField, kRegistrationDepartField})
    if (dataSet->FindField(name))
      new ui::TFHDataSetFieldValueChangeNotifier(*this, *dataSet, name, edits,
                                                 [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) {
                                                   TakeNewNumber();
                                                 });
  if (dataSet->FindField(kRegDateField))
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *dataSet, kRegDateField, edits,
        [this](ui::TField& field, const core::Variant& previous, ui::TFieldValueChangeKind) {
          OnRegistrationDateChanged(field, previous);
        });
  // A form created on a record already being inserted has missed evDataSetAfterInsert, so the
  // number is taken here.
  if (dataSet->State() == ui::dsInsert) TakeNewNumber();
}

TFHEvent_RegistrationNumber::~TFHEvent_RegistrationNumber() {
  if (ui::TDataSet* dataSet = GetDataSet())
    core::RemoveEventHandler(dataSet, ui::evDataSetAfterInsert,
                             core::EventMethod(this, &TFHEvent_RegistrationNumber::OnAfterInsert));
}

void TFHEvent_RegistrationNumber::OnAfterInsert(core::TComEvent& event) {
  core::PassEvent(event);
  TakeNewNumber();
}

void TFHEvent_RegistrationNumber::TakeNewNumber() {
  ui::TDataSet* dataSet = GetDataSet();
  ui::TDravoConnection* connection = GetConnection();
  if (!dataSet || !connection) return;
  const ui::TField& date = dataSet->FieldByName(kRegDateField);
  // Without a registration date the number is asked for as of today.
  const core::TDateTime on = ui::SFieldIsNull(date) ? core::Today() : date.AsDateTime();
  const ui::TField& journal = dataSet->FieldByName(kJournalField);
  const ui::TField& depart = dataSet->FieldByName(kRegistrationDepartField);
  // Asked first: when no unit answers, the error leaves the number as it was.
  const std::int64_t next =
      GetNextEventRegNumber(*connection, dataschema::TFieldValue(journal.DataType(), journal.get_Value()),
                            dataschema::TFieldValue(depart.DataType(), depart.get_Value()), on);
  // The field holds text, so the number 17 is stored as "17".
  dataSet->FieldByName(kRegNumberField).set_Value(core::Variant(std::to_string(next)));
}

void TFHEvent_RegistrationNumber::OnRegistrationDateChanged(ui::TField& field, const core::Variant& previous) {
  ui::TDataSet& dataSet = field.DataSet();
  ui::TField& number = dataSet.FieldByName(kRegNumberField);
  const core::Variant current = field.get_Value();
  // A change within the same year keeps the number, but an empty number is filled whatever the
  // year.
  if (!RegistrationYearsDiffer(field, current, previous) && !ui::SFieldIsNull(number)) return;
  // An inserted record has no stored number to return to, so it takes a new one. An edited record
  // is compared with its stored date: stored in 2023 and moved to 2024, it takes a new number.
  if (dataSet.State() == ui::dsInsert) {
    TakeNewNumber();
  } else if (RegistrationYearsDiffer(field, current, field.OldValue())) {
    TakeNewNumber();
  } else {
    // The date is back in the stored year, so the stored number returns. This undoes the number
    // taken while the date stood in another year.
    number.set_Value(number.OldValue());
  }
}

// ---- the correction window

core::TDateTime ReadDutyDayStart() {
  core::Variant value;
  // A missing or empty setting means that the duty day starts at midnight. The same 0 is returned
  // for text that cannot be read and for a value of an unsuitable type.
  if (!dataschema::TryGetDefaults(kCfgDutyDayStart, value) || value.IsEmptyOrNull()) return 0;
  if (value.Type() == core::VarType::String) {
    int hours = 0, minutes = 0, seconds = 0;
    const int read = std::sscanf(value.AsStringRef().c_str(), "%d:%d:%d", &hours, &minutes, &seconds);
    // Seconds may be left out: "8:30" reads two parts and gives 08:30:00. A bare "8" reads one
    // part and "24:00" is out of range, so both give midnight.
    if (read < 2 || hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) return 0;
    return core::EncodeTime(hours, minutes, seconds);
  }
  // Only the time of day counts; a date stored along with it is dropped.
  if (value.Type() == core::VarType::DateTime || value.IsNumeric()) return core::TimeOf(value.AsDateTime());
  return 0;
}

// The deadline is the first start of a duty day after the receipt. With a start at 08:00, a
// receipt on the 10th at 07:59 can be corrected until 08:00 on the 10th, and one at 08:00 or later
// until 08:00 on the 11th. With a start at midnight the deadline is always the next midnight.
core::TDateTime RegistrationCorrectionDeadline(core::TDateTime receiptDate, core::TDateTime receiptTime,
                                               core::TDateTime dutyDayStart) {
  // Times are compared in whole seconds, because two fractions of a day that both mean 08:00:00
  // can differ in their last bits and put the deadline a day off.
  const long long start = RegistrationSecondsOfDay(dutyDayStart);
  core::TDateTime deadline = core::DateOf(receiptDate) + static_cast<double>(start) / 86400.0;
  if (RegistrationSecondsOfDay(receiptTime) >= start) deadline += 1;
  return deadline;
}

TFHRegistrationDataEnable::TFHRegistrationDataEnable(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::InstallEventHandler(controller, ui::evPrepareRecord,
                              core::EventMethod(this, &TFHRegistrationDataEnable::OnPrepareRecord));
  // Without an open row there is no КтоВвел or receipt time to judge by; the first evaluation then
  // waits for evPrepareRecord.
  if (ui::TDataSet* dataSet = GetDataSet(); dataSet && dataSet->Active() && !dataSet->IsEmpty()) Evaluate();
}

TFHRegistrationDataEnable::~TFHRegistrationDataEnable() {
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::RemoveEventHandler(controller, ui::evPrepareRecord,
                             core::EventMethod(this, &TFHRegistrationDataEnable::OnPrepareRecord));
}

void TFHRegistrationDataEnable::OnPrepareRecord(core::TComEvent& event) {
  core::PassEvent(event);
  Evaluate();
}

// The rules are tried in order: a record being entered is open to whoever enters it, and a stored
// one only to the person who entered it, up to the deadline.
bool TFHRegistrationDataEnable::ComputeEditable() const {
  ui::TDataSet* dataSet = GetDataSet();
  ui::TDravoConnection* connection = GetConnection();
  if (!dataSet || !connection) return false;
  if (IsEventInInputMode(*dataSet)) return true;
  const ui::TField& enteredBy = dataSet->FieldByName("КтоВвел");
  const std::optional<std::int64_t> user = CurrentUserPersonalCode(*connection);
  // An unknown author or a user without a personal code closes the fields, since the two codes
  // cannot be matched.
  if (ui::SFieldIsNull(enteredBy) || !user || enteredBy.AsInteger() != *user) return false;
  const core::TDateTime deadline =
      RegistrationCorrectionDeadline(dataSet->FieldByName("ДатаПост.").AsDateTime(),
                                     dataSet->FieldByName("ВремяПост.").AsDateTime(), ReadDutyDayStart());
  // The moment of the deadline itself still counts as in time.
  return core::Now() <= deadline;
}

void TFHRegistrationDataEnable::Evaluate() {
  ui::TDataSetRecordController* controller = GetRecordController();
  if (!controller) return;
  // The result is kept in editable_ and applied to all the fields alike, so they open and close
  // together. Without a controller the earlier result stays.
  editable_ = ComputeEditable();
  for (const char* name : kRegistrationDataFields)
    controller->SetFieldEnabled(this, kRegistrationDataLockKey, name, editable_);
}

// ---- the receipt fields

TFHRequiredFields::TFHRequiredFields(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::InstallEventHandler(controller, ui::evPrepareRecord,
                              core::EventMethod(this, &TFHRequiredFields::OnPrepareRecord));
  // Evaluate copes with a closed or empty dataset, so it can run at once without a test.
  Evaluate();
}

TFHRequiredFields::~TFHRequiredFields() {
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::RemoveEventHandler(controller, ui::evPrepareRecord,
                             core::EventMethod(this, &TFHRequiredFields::OnPrepareRecord));
}

void TFHRequiredFields::OnPrepareRecord(core::TComEvent& event) {
  core::PassEvent(event);
  Evaluate();
}

void TFHRequiredFields::Evaluate() {
  ui::TDataSet* dataSet = GetDataSet();
  ui::TDataSetRecordController* controller = GetRecordController();
  if (!dataSet || !controller) return;
  // A dataset without a row counts as being entered, and so does any state other than browsing and
  // editing. For those two IsEventInInputMode decides.
  const bool entering = !dataSet->Active() || dataSet->IsEmpty() ||
                        (dataSet->State() != ui::dsBrowse && dataSet->State() != ui::dsEdit) ||
                        IsEventInInputMode(*dataSet);
  for (const char* name : kReceiptFields) {
    const ui::TField* field = dataSet->FindField(name);
    if (!field) continue;
    // On a stored record the mark follows the stored value and not the current one. A value once
    // saved cannot be left empty, while a field that was saved empty may stay so. Testing the
    // current value would lift the mark as soon as the field is cleared.
    const bool required = entering || RegistrationValueHasData(*field, field->OldValue());
    controller->SetFieldRequiredByAlg(this, kReceiptFieldsRequiredReason, name, required);
  }
}

}  // namespace qel
