/*
 * Governs the duty-control rows of an event: who may change them, their validation together with
 * the event, and the values preset when a check gets its status. Three card handlers do this on
 * the form, and CheckDutyControlWrite holds the access rule again for rows written by clients.
 * Both sides decide through IsDutyEditAllowed, so a change to the rule belongs there. The handlers
 * find their data sets by name and skip those a card does not have.
 */
#include "qel/incidents/dutycontrols.h"

#include <algorithm>

#include "appserverbridge/rowchecks.h"
#include "core/casefold.h"
#include "core/clock.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "dataschema/codecompare.h"
#include "dataschema/codevalue.h"
#include "qel/core/eventvalidators.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/qeldbc.h"
#include "qel/core/serverdepartchecks.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace qel {

namespace {

const char* const kDutyServerCheckName = "qel: duty controls by department";
const char* const kDutyStateField = "КодСостЗап";
const char* const kDutyControlsEventField = "КодСобытия";

// The three check levels, then the plot sent up.
const char* const kDutyLevelSources[] = {kDutySourceDistrict, kDutySourceMunicipal, kDutySourceRegion};
// The names serve twice: as component names on the card in DutySourceDataSet and as table names in
// IsDutyTable. The plot is listed here only, so it falls under the department rule but gets no
// level validator and no presets.
const char* const kDutyAllSources[] = {kDutySourceDistrict, kDutySourceMunicipal, kDutySourceRegion,
                                       kDutySourcePlot};

// Gives nullptr both when the card has no such component and when the component has no data set;
// callers treat the two alike.
ui::TDataSet* DutySourceDataSet(ui::tCommonViewEditForm& form, const char* name) {
  auto* source = form.FindComponentAs<ui::TDataSourceComponent>(name);
  return source ? source->DataSet() : nullptr;
}

bool IsDutyTable(const std::string& table) {
  for (const char* name : kDutyAllSources)
    if (core::SameText(table, name)) return true;
  return false;
}

// The event's department as stored; Null when the event is not found.
core::Variant StoredEventDepart(ui::TDravoConnection& connection, const core::Variant& event) {
  if (event.IsEmptyOrNull()) return core::Variant::Null();
  std::unique_ptr<ui::TDataSet> row =
      ui::CreateDataSetSelector(connection, std::string(snO_SOBIT), {"КодОМ"}, {{"КодСобытия", event}});
  // Null makes IsDutyEditAllowed refuse, so a row that names an event not in the table is turned
  // down for every user.
  if (row->IsEmpty()) return core::Variant::Null();
  return row->Fields(0).get_Value();
}

// A duty-control row goes to the server only for an event of the user's territorial
// department or one below it: the card's rule, held for clients that write past the card.
void CheckDutyControlWrite(const apsbridge::TClientRowChange& change) {
  if (!IsDutyTable(change.TableName)) return;
  // Gathers the events the change touches: the new one for an insert, the stored one for a delete,
  // both for an update. Moving a row from event 10 to event 20 thus needs rights to 10 as well as
  // to 20.
  std::vector<core::Variant> events;
  if (change.Operation == ui::toInsert || change.Operation == ui::toUpdate)
    if (const ui::TField* field = change.Record.FindField(kDutyControlsEventField))
      events.push_back(field->get_Value());
  if ((change.Operation == ui::toUpdate || change.Operation == ui::toDelete) && !change.StoredKey.empty()) {
    // The row is read back by its stored key, since the incoming record may already carry another
    // event.
    std::vector<ui::TSelectorCondition> key;
    for (const auto& [field, value] : change.StoredKey) key.push_back({field, value});
    std::unique_ptr<ui::TDataSet> stored =
        ui::CreateDataSetSelector(change.Connection, change.TableName, {kDutyControlsEventField}, key);
    if (!stored->IsEmpty()) events.push_back(stored->Fields(0).get_Value());
  }
  const core::Variant user = GetCurrentUserTerritorialDepartCode(change.Connection).AsVariant();
  // One event outside the user's reach is enough to reject the whole change.
  for (const core::Variant& event : events)
    // A row of no event belongs to no department: the duty-status rule alone holds for it.
    if (!ui::SFieldIsNull(event, "LARGEINT") && !IsDutyEditAllowed(StoredEventDepart(change.Connection, event), user))
      throw core::EError(kNoRightsForOperationText);
}

}  // namespace

// True when the event's department is the user's own or lies below it at any depth. The argument
// order matters: the relation is read from the event's side, so an event of a department above the
// user's is refused. An unknown department on either side, or an event code of level 0, is refused
// too.
bool IsDutyEditAllowed(const core::Variant& eventDepart, const core::Variant& userTerritorialDepart) {
  if (eventDepart.IsEmptyOrNull() || userTerritorialDepart.IsEmptyOrNull()) return false;
  const dataschema::TCodeValue event = dataschema::TCodeValue::FromVariant(eventDepart);
  if (event.Level() == 0) return false;
  const int relation =
      dataschema::CompareCodeValues(event, dataschema::TCodeValue::FromVariant(userTerritorialDepart));
  return relation == dataschema::kFirstIsChild || relation == dataschema::kFirstIsDescendant ||
         relation == dataschema::kCodesEqual;
}

// ---- who may change the duty controls

TFHDutyControlEnable::TFHDutyControlEnable(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form),
      checkersHandler_(core::EventMethod(this, &TFHDutyControlEnable::OnGetCheckers)) {
  for (const char* name : kDutyAllSources) {
    ui::TDataSet* dataSet = DutySourceDataSet(form, name);
    if (!dataSet) continue;
    dataSets_.emplace_back(dataSet);
    controllers_.push_back(&ui::CreateRecordController(*dataSet));
  }
  // The handler is bound to this object and method; the destructor builds the same pair again to
  // remove it.
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::InstallEventHandler(controller, ui::evPrepareRecord,
                              core::EventMethod(this, &TFHDutyControlEnable::OnPrepareRecord));
  if (ui::TDataSet* dataSet = GetDataSet())
    core::InstallEventHandler(dataSet, evEventDataSetClosingList,
                              core::EventMethod(this, &TFHDutyControlEnable::OnClosingList));
  core::InstallAppEventHandler(ui::evGetRowCommandAccessCheckers, checkersHandler_);
  // Comes after the loop because Evaluate locks the controllers gathered there; earlier it would
  // find none.
  Evaluate();
}

// The application-wide handler is not tied to the card, so it must be removed before this object
// goes, or the next request for checkers would call into a dead one.
TFHDutyControlEnable::~TFHDutyControlEnable() {
  core::RemoveAppEventHandler(ui::evGetRowCommandAccessCheckers, checkersHandler_);
  if (ui::TDataSet* dataSet = GetDataSet())
    core::RemoveEventHandler(dataSet, evEventDataSetClosingList,
                             core::EventMethod(this, &TFHDutyControlEnable::OnClosingList));
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::RemoveEventHandler(controller, ui::evPrepareRecord,
                             core::EventMethod(this, &TFHDutyControlEnable::OnPrepareRecord));
}

bool TFHDutyControlEnable::IsDutyDataSet(const ui::TDataSet* dataSet) const {
  // Needed for more than convenience: a kept reference that has become empty would compare equal
  // to a null argument.
  if (!dataSet) return false;
  return std::any_of(dataSets_.begin(), dataSets_.end(),
                     [dataSet](const core::TSafeRef<ui::TDataSet>& kept) { return kept.Get() == dataSet; });
}

void TFHDutyControlEnable::OnPrepareRecord(core::TComEvent& event) {
  // The record is prepared first, so that Evaluate reads the department of the record now shown.
  core::PassEvent(event);
  Evaluate();
}

void TFHDutyControlEnable::Evaluate() {
  ui::TDataSet* dataSet = GetDataSet();
  ui::TDravoConnection* connection = GetConnection();
  // Starts from refusal: a closed data set, a missing connection or a missing department field
  // leaves the controls locked. TRCACDutyControlsByDepart reads the result later through
  // DutyEditAllowed.
  allowed_ = false;
  if (dataSet && connection && dataSet->Active() && dataSet->FindField("КодОМ"))
    allowed_ = IsDutyEditAllowed(dataSet->FieldByName("КодОМ").get_Value(),
                                 GetCurrentUserTerritorialDepartCode(*connection).AsVariant());
  if (allowed_) return;
  for (ui::TDataSetRecordController* controller : controllers_) controller->SetRecordReadOnly(true);
}

void TFHDutyControlEnable::OnClosingList(core::TComEvent& event) {
  auto* list = event.DataAs<TDataSetClosingListEvent>();
  if (list && list->Kind == "3MTE5OSXT") {
    // Walks backwards so that erasing skips nothing. In a list A, D, B with D a duty data set,
    // erase at D returns B's position and the next step back lands on A. Items that are not data
    // sets cast to null and stay.
    for (auto it = list->Items.end(); it != list->Items.begin();) {
      --it;
      if (IsDutyDataSet(dynamic_cast<ui::TDataSet*>(*it))) it = list->Items.erase(it);
    }
  }
  // Passed on after the filtering, so that the handlers that follow see the list without the duty
  // data sets.
  core::PassEvent(event);
}

void TFHDutyControlEnable::OnGetCheckers(core::TComEvent& event) {
  core::PassEvent(event);
  auto* payload = event.DataAs<ui::TGetRowCommandAccessCheckersEvent>();
  // The event is application-wide and comes for other cards too; only this card's duty data sets
  // get the checker.
  if (!payload || !payload->Checkers || !IsDutyDataSet(payload->DataSet)) return;
  payload->Checkers->push_back(std::make_unique<TRCACDutyControlsByDepart>(*this));
}

void TRCACDutyControlsByDepart::CheckAccess(ui::TDataSet&, ui::TRowCommand command, bool) {
  if (command == ui::rcView) return;
  // The checker may outlive the card handler; with the handler gone the change is refused. While
  // it lives, the answer is the one from the latest Evaluate, not from when the checker was made.
  const TFHDutyControlEnable* handler = handler_.Get();
  if (handler && handler->DutyEditAllowed()) return;
  RaiseCheckerAccessDenied("");
}

// ---- the check levels validated with the card

TFHValidateDutiesFields::TFHValidateDutiesFields(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {
  ui::TDataSet* event = GetDataSet();
  // The level validators work against the event's data set, so without one nothing is set up.
  if (!event) return;
  for (const char* name : kDutyLevelSources) {
    ui::TDataSet* dataSet = DutySourceDataSet(form, name);
    if (!dataSet) continue;
    dataSets_.emplace_back(dataSet);
    ui::CreateValidator<TDutiesFieldsValidator>(ui::CreateRecordController(*dataSet), *event);
  }
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::InstallEventHandler(controller, ui::evValidateRecord,
                              core::EventMethod(this, &TFHValidateDutiesFields::OnValidateRecord));
}

TFHValidateDutiesFields::~TFHValidateDutiesFields() {
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::RemoveEventHandler(controller, ui::evValidateRecord,
                             core::EventMethod(this, &TFHValidateDutiesFields::OnValidateRecord));
}

// Validates the levels before the event's own validation goes on. A level not yet opened is opened
// here, so its record is checked as well; a level without rows has nothing to check.
void TFHValidateDutiesFields::OnValidateRecord(core::TComEvent& event) {
  for (const core::TSafeRef<ui::TDataSet>& kept : dataSets_) {
    ui::TDataSet* dataSet = kept.Get();
    if (!dataSet) continue;
    if (!dataSet->Active()) dataSet->Open();
    if (dataSet->IsEmpty()) continue;
    ui::CreateRecordController(*dataSet).ValidateRecord();
  }
  core::PassEvent(event);
}

// ---- the presets of a check

TFHDutiesFields_Preset::TFHDutiesFields_Preset(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  for (const char* name : kDutyLevelSources) {
    ui::TDataSet* dataSet = DutySourceDataSet(form, name);
    if (!dataSet) continue;
    // Watch looks the status field up in the data set, so a closed one waits for its opening.
    if (dataSet->Active())
      Watch(*dataSet);
    else
      core::InstallEventHandler(dataSet, ui::evDataSetAfterOpen,
                                core::EventMethod(this, &TFHDutiesFields_Preset::OnAfterOpen));
  }
}

TFHDutiesFields_Preset::~TFHDutiesFields_Preset() = default;

void TFHDutiesFields_Preset::OnAfterOpen(core::TComEvent& event) {
  core::PassEvent(event);
  if (auto* dataSet = dynamic_cast<ui::TDataSet*>(event.EventObject)) Watch(*dataSet);
}

void TFHDutiesFields_Preset::Watch(ui::TDataSet& dataSet) {
  // A data set may be opened more than once; without this test each opening would add another
  // notifier.
  for (const core::TSafeRef<ui::TDataSet>& kept : watched_)
    if (kept.Get() == &dataSet) return;
  // Tested before the data set is remembered, so one without the field now can still be taken up
  // at a later opening.
  if (!dataSet.FindField(kDutyStateField)) return;
  watched_.emplace_back(&dataSet);
  // Reacts to edits of the status only, so other kinds of value change do not start the presets.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, dataSet, kDutyStateField, ui::FieldChangeKinds({ui::fvcEdited}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) {
        // Clearing the status presets nothing.
        if (ui::SFieldIsNull(field)) return;
        ui::TDataSet& check = field.DataSet();
        // Values can be set only in edit or insert state; a row being inserted is left in its
        // state.
        if (check.State() != ui::dsEdit && check.State() != ui::dsInsert) check.Edit();
        // Fills only what is empty, so a value entered by hand stays. If the date is already there
        // and the time is not, the time alone is set. A field the table lacks is passed over.
        const auto fillEmpty = [&check](const char* name, const core::Variant& value) {
          ui::TField* target = check.FindField(name);
          if (target && ui::SFieldIsNull(*target) && !value.IsEmptyOrNull()) target->set_Value(value);
        };
        // Date and time live in separate fields: a status set at 14:30 puts the day in the first
        // and 14:30 in the second.
        fillEmpty("ДатаПровер", core::Variant::FromDateTime(core::Today()));
        fillEmpty("ВремяПров.", core::Variant::FromDateTime(core::TimeOf(core::Now())));
        if (ui::TDravoConnection* connection = GetConnection())
          fillEmpty("КодСотрудн", GetCurrentEmployeeCode(*connection).AsVariant());
      });
}

// The check is known by its name, so both branches must use the same constant.
void InstallDutyControlServerCheck(bool install) {
  if (install)
    apsbridge::AddClientRowCheck(kDutyServerCheckName, CheckDutyControlWrite);
  else
    apsbridge::RemoveClientRowCheck(kDutyServerCheckName);
}

}  // namespace qel
