/*
 * Keeps an event from being attached to a КУСП record that was registered later or belongs to
 * another organ. InstallLeadingKuspChoice narrows the list with a query condition and creates a
 * handler that repeats both checks when a chosen value is validated. The condition holds the
 * event's values as they were at installation, while the handler reads the current ones. The
 * handler listens to the choice and to the event's data set, and deletes itself when either is
 * destroyed.
 */
#include "qel/incidents/leadingkusp.h"

#include "decisions/decisionrows.h"

#include "core/datetime.h"
#include "qel/core/currentuserparams.h"
#include "sqlmodel/fluent.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldvalidator.h"
#include "ui/objectchoice.h"

namespace qel {

using namespace stmtree;
using decisions::ValueOf;

const char* const SLeadingKuspRegisteredLater = "Нельзя приобщить событие к КУСП, который зарегистрирован позднее.";
const char* const SLeadingKuspOtherOrgan =
    "Нельзя приобщить событие к КУСП, который зарегистрирован в другом тер.органе.";

namespace {

const char* const fLeadingKuspDate = "ДатаРегист";
const char* const fTime = "ВремяРег.";

// The registration moment: the date, then the time of day (an empty part counts as the
// earliest).
core::TDateTime Registered(const ui::TDataSet& rows) {
  const ui::TField& date = rows.FieldByName(fLeadingKuspDate);
  const ui::TField& time = rows.FieldByName(fTime);
  // DateOf and TimeOf drop the other half of each value, so only the proper part counts. A record
  // of 05.03 with no time becomes 05.03 00:00 and precedes one of 05.03 10:15.
  return core::CombineDateTime(date.IsNull() ? 0.0 : core::DateOf(date.AsDateTime()),
                               time.IsNull() ? 0.0 : core::TimeOf(time.AsDateTime()));
}

}  // namespace

TObjChHLeadingKUSP::TObjChHLeadingKUSP(ui::TDBObjectChoice& choice, ui::TDataSet& event)
    : choice_(&choice), event_(&event) {
  core::InstallEventHandler(&choice, ui::evChoiceValidateField, core::EventMethod(this, &TObjChHLeadingKUSP::OnValidate));
  const auto destroying = core::EventMethod(this, &TObjChHLeadingKUSP::OnDestroying);
  core::InstallEventHandler(&choice, core::evObjectDestroying, destroying);
  core::InstallEventHandler(&event, core::evObjectDestroying, destroying);
}

// Also runs from OnDestroying, so either object may already be gone; its handlers are then
// skipped.
TObjChHLeadingKUSP::~TObjChHLeadingKUSP() {
  const auto destroying = core::EventMethod(this, &TObjChHLeadingKUSP::OnDestroying);
  if (ui::TDBObjectChoice* choice = choice_.Get()) {
    core::RemoveEventHandler(choice, ui::evChoiceValidateField, core::EventMethod(this, &TObjChHLeadingKUSP::OnValidate));
    core::RemoveEventHandler(choice, core::evObjectDestroying, destroying);
  }
  if (ui::TDataSet* event = event_.Get()) core::RemoveEventHandler(event, core::evObjectDestroying, destroying);
}

void TObjChHLeadingKUSP::OnDestroying(core::TComEvent& event) {
  // The event is passed on first, because no member may be touched after the delete.
  core::PassEvent(event);
  delete this;
}

// Checked before the general rules of record choices, so the person reads why this record
// cannot lead rather than a general refusal.
void TObjChHLeadingKUSP::OnValidate(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TChoiceValidateFieldEvent>();
  ui::TDataSet* own = event_.Get();
  // With no chosen record or no event row there is nothing to compare, and the event just goes on.
  if (data && data->Chosen && own && !own->IsEmpty()) {
    // Equal moments pass, in agreement with coLessEqual in the list's condition.
    if (Registered(*data->Chosen) > Registered(*own)) throw ui::EAbortValidation(SLeadingKuspRegisteredLater);
    const core::Variant organ = GetCurrentUserTerritorialDepartCode(*own->GetDBConnection()).AsVariant();
    if (!(ValueOf(*data->Chosen, "КодОМ") == organ)) throw ui::EAbortValidation(SLeadingKuspOtherOrgan);
  }
  core::PassEvent(event);
}

void InstallLeadingKuspChoice(ui::TDBObjectChoice& choice, ui::TDataSet& event) {
  const core::Variant date = ValueOf(event, fLeadingKuspDate);
  const core::Variant time = ValueOf(event, fTime);
  const dataschema::TFieldValue organ = GetCurrentUserTerritorialDepartCode(*event.GetDBConnection());
  // Date and time are separate columns, so the order is spelled out. For an event of 05.03 10:15,
  // 04.03 23:50 passes by date, 05.03 10:15 passes by time, and 05.03 10:16 fails both.
  IPredicatePtr notLater = Or({Compare(QRName("t", fLeadingKuspDate), coLess, Value(date, "DATE")),
                               And({Compare(QRName("t", fLeadingKuspDate), coEqual, Value(date, "DATE")),
                                    Compare(QRName("t", fTime), coLessEqual, Value(time, "TIME"))})});
  // The first condition keeps the event from being offered as its own leader.
  choice.SetRequest(kLeadingKuspRequest,
                    And({Compare(QRName("t", "КодСобытия"), coNotEqual, Value(ValueOf(event, "КодСобытия"), "LARGEINT")),
                         notLater, Compare(QRName("t", "КодОМ"), coEqual, Value(organ))}));
  // No owner is kept here: the object frees itself through OnDestroying.
  new TObjChHLeadingKUSP(choice, event);
}

}  // namespace qel
