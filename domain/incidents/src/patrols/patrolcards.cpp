/*
 * Narrows the choice lists and sets dependent fields on four cards connected with patrols. The
 * DISLOCAT installer sets one filter and is done, while the other three add a handler to the form.
 * Those handlers listen to evDataSetFieldChange of the card's dataset and rerun only the part that
 * depends on the changed field. Filters are set as named requests on the choice component, so a
 * new request under the same name takes the place of the old one. Lookups go straight to the
 * database through OpenRows.
 */
#include "qel/incidents/patrolcards.h"

#include <memory>

#include "../decisions/decisionrows.h"
#include "core/casefold.h"
#include "core/events.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/domainpredicates.h"
#include "qel/core/qeldbc.h"
#include "sqlmodel/fluent.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

using namespace stmtree;
using decisions::OpenRows;
using decisions::ValueOf;

const char* const kFromPatrolRegisterContext = "J81IZCDM4";
const char* const kFromEventPatrolContext = "JKSX5IVVW";
constexpr int kPatrolRegisterKinds = 198;
constexpr int kEventPatrolKinds = 197;
constexpr int kDecisionlessProsecutorGroup = 56;
constexpr int kExecutionAlgorithm = 24;
const char* const fPatrolEvent = "КодСобытия";
const char* const fProsecutorDecision = "КодРешПрок";

IValueConstPtr Int(std::int64_t value) { return Value(core::Variant(value), "INTEGER"); }

ui::TDBObjectChoice* PatrolChoiceOf(ui::tCommonViewEditForm& form, const char* name) {
  return form.FindComponentAs<ui::TDBObjectChoice>(name);
}

bool PatrolIsInput(const ui::TDataSet& data) { return data.State() == ui::dsEdit || data.State() == ui::dsInsert; }

// The prosecutor's decisions of a group of RSH_P_GR.
IPredicatePtr ProsecutorDecisionsOfGroup(const core::Variant& group) {
  // The alias t must be the one used by the query behind the choice list, since the condition is
  // added to that query; g belongs to the subquery alone.
  return QRName("t", fProsecutorDecision)
      ->In(QuerySelect()
               ->Column(QRName("g", fProsecutorDecision))
               ->From(std::string("RSH_P_GR"), "g")
               ->Where(Compare(QRName("g", "ГруппаЗап"), coEqual, Value(group, "INTEGER"))));
}

}  // namespace

// The filter depends on the context the card was reached from, which is read once at installation.
// The register context selects group 198 and the event context group 197.
void InstallFormHandlers_DISLOCAT(ui::tCommonViewEditForm& form, ui::TRowCommand) {
  ui::TDBObjectChoice* choice = PatrolChoiceOf(form, "DBEditFrame_PatrolType");
  ui::TDataSet* data = form.DataSet();
  if (!choice || !data) return;
  const std::string context = GetLastContextId(*data, {kFromPatrolRegisterContext, kFromEventPatrolContext});
  int group = 0;
  if (core::SameText(context, kFromPatrolRegisterContext)) group = kPatrolRegisterKinds;
  if (core::SameText(context, kFromEventPatrolContext)) group = kEventPatrolKinds;
  // Any other context leaves the list of kinds unfiltered.
  if (group == 0) return;
  choice->SetRequest(kPatrolKindRequest,
                     QRName("t", "СОГ/ГНР")
                         ->In(QuerySelect()
                                  ->Column(QRName("g", "СОГ/ГНР"))
                                  ->From(std::string(snGR_SOG), "g")
                                  ->Where(Compare(QRName("g", "ГруппаЗап"), coEqual, Int(group)))));
}

// ---- SB_PATRL

TFHPatrolFilter::TFHPatrolFilter(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form), choice_(PatrolChoiceOf(form, "DBEditFrame_Patrol")) {
  ui::TDBObjectChoice* choice = choice_.Get();
  ui::TDataSet* data = GetDataSet();
  if (!choice || !data) return;
  ui::TDravoConnection& connection = *data->GetDBConnection();
  // This restriction depends on the user alone and is set once. It has a name of its own, so
  // ApplyEvent can replace the restriction by date without touching it.
  choice->SetRequest(kPatrolsOfOrganRequest,
                     CompareCode(QRName("t", "КодОМ"), ccoRootAll,
                                 Value(GetCurrentUserTerritorialDepartCode(connection).AsVariant(), "CODE")));
  core::InstallEventHandler(data, ui::evDataSetFieldChange, core::EventMethod(this, &TFHPatrolFilter::OnFieldChange));
  // A card opened with its event already filled raises no field change, so the filter is applied
  // here as well.
  ApplyEvent();
}

TFHPatrolFilter::~TFHPatrolFilter() {
  if (ui::TDataSet* data = GetDataSet())
    core::RemoveEventHandler(data, ui::evDataSetFieldChange, core::EventMethod(this, &TFHPatrolFilter::OnFieldChange));
}

void TFHPatrolFilter::OnFieldChange(core::TComEvent& event) {
  core::PassEvent(event);
  auto* field = event.DataAs<ui::TField>();
  // Changes of other fields do not affect the filter and cost no query.
  if (field && core::SameText(field->FieldName(), fPatrolEvent)) ApplyEvent();
}

// Patrols still valid on the event's registration date.
void TFHPatrolFilter::ApplyEvent() {
  ui::TDBObjectChoice* choice = choice_.Get();
  ui::TDataSet* data = GetDataSet();
  if (!choice || !data || !data->Active()) return;
  const core::Variant event = ValueOf(*data, fPatrolEvent);
  // An empty event, like one not found below, leaves the request as it was last set.
  if (event.IsEmptyOrNull()) return;
  std::unique_ptr<ui::TDataSet> row = OpenRows(*data->GetDBConnection(), snO_SOBIT,
                                               Compare(QRName("t", fPatrolEvent), coEqual, Value(event, "LARGEINT")));
  if (row->IsEmpty()) return;
  const core::Variant registered = ValueOf(*row, "ДатаРегист");
  // A patrol without an end date passes in every case. For an event registered on the 10th,
  // patrols ending on the 10th or later pass too; for an event without a registration date only
  // the open-ended ones remain.
  IPredicatePtr valid = IsNull(QRName("t", "Дата по"));
  if (!registered.IsEmptyOrNull())
    valid = Or({valid, Compare(QRName("t", "Дата по"), coGreatEqual, Value(registered, "DATE"))});
  choice->SetRequest(kPatrolsValidRequest, valid);
}

void InstallFormHandlers_SB_PATRL(ui::tCommonViewEditForm& form, ui::TRowCommand) {
  form.AddHandler(std::make_unique<TFHPatrolFilter>(form));
}

// ---- SB_PASS

THFToProkuror::THFToProkuror(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form), choice_(PatrolChoiceOf(form, "DBEditFrame_Prok_Resh")) {
  ui::TDataSet* data = GetDataSet();
  if (!data) return;
  // The hook does not depend on the choice component: without it ApplyEvent does nothing, but
  // ApplyProsecutorDecision still has fields to enable.
  core::InstallEventHandler(data, ui::evDataSetFieldChange, core::EventMethod(this, &THFToProkuror::OnFieldChange));
  ApplyEvent();
  ApplyProsecutorDecision();
}

THFToProkuror::~THFToProkuror() {
  if (ui::TDataSet* data = GetDataSet())
    core::RemoveEventHandler(data, ui::evDataSetFieldChange, core::EventMethod(this, &THFToProkuror::OnFieldChange));
}

void THFToProkuror::OnFieldChange(core::TComEvent& event) {
  core::PassEvent(event);
  auto* field = event.DataAs<ui::TField>();
  if (!field) return;
  if (core::SameText(field->FieldName(), fPatrolEvent)) ApplyEvent();
  if (core::SameText(field->FieldName(), fProsecutorDecision)) ApplyProsecutorDecision();
}

// Keeps the list of prosecutor decisions in step with the event. state_ records which kind of
// request is set and event_ the event it was set for, so repeated calls do not query again.
void THFToProkuror::ApplyEvent() {
  ui::TDBObjectChoice* choice = choice_.Get();
  ui::TDataSet* data = GetDataSet();
  if (!choice || !data || !data->Active()) return;
  const core::Variant event = ValueOf(*data, fPatrolEvent);
  // The filter applies only while the record is edited or inserted. Otherwise it is taken off and
  // both memories are reset, so that the next edit builds it anew, even for the same event.
  if (event.IsEmptyOrNull() || !PatrolIsInput(*data)) {
    if (state_ != rsNone) choice->RemoveRequest(kProsecutorDecisionRequest);
    state_ = rsNone;
    event_ = core::Variant::Null();
    return;
  }
  if (event == event_ && state_ != rsNone) return;
  event_ = event;
  std::unique_ptr<ui::TDataSet> row = OpenRows(*data->GetDBConnection(), snO_SOBIT,
                                               Compare(QRName("t", fPatrolEvent), coEqual, Value(event, "LARGEINT")));
  // An event that is not found is treated like one without a decision kind.
  const core::Variant kind = row->IsEmpty() ? core::Variant::Null() : ValueOf(*row, "КодРешения");
  if (!kind.IsEmptyOrNull()) {
    // The decisions of the group the event's decision kind names.
    std::unique_ptr<ui::TDataSet> kindRow = OpenRows(*data->GetDBConnection(), snS_RESH,
                                                     Compare(QRName("t", "КодРешения"), coEqual, Value(kind, "INTEGER")));
    // Set for each new event, because two events with decision kinds may belong to different
    // groups.
    choice->SetRequest(kProsecutorDecisionRequest,
                       ProsecutorDecisionsOfGroup(kindRow->IsEmpty() ? core::Variant::Null() : ValueOf(*kindRow, "ГруппаЗап")));
    state_ = rsByDecision;
  } else if (state_ != rsWithoutDecision) {
    // This request is the same for all events without a decision, so it is set only when another
    // state comes before it.
    choice->SetRequest(kProsecutorDecisionRequest, ProsecutorDecisionsOfGroup(core::Variant(std::int64_t{kDecisionlessProsecutorGroup})));
    state_ = rsWithoutDecision;
  }
}

void THFToProkuror::ApplyProsecutorDecision() {
  ui::TDataSet* data = GetDataSet();
  ui::TDataSetRecordController* controller = GetRecordController();
  if (!data || !controller || !data->Active()) return;
  // The three execution fields stay locked unless the decision is found and carries algorithm 24.
  // An empty decision, a missing row and an empty algorithm code all lock them.
  bool enabled = false;
  const core::Variant decision = ValueOf(*data, fProsecutorDecision);
  if (!decision.IsEmptyOrNull()) {
    std::unique_ptr<ui::TDataSet> row =
        OpenRows(*data->GetDBConnection(), "S_P_RESH",
                 Compare(QRName("t", fProsecutorDecision), coEqual, Value(decision, "INTEGER")));
    // The order of the tests matters: the row must exist before its field is read, and the field
    // must hold a value before it is compared.
    enabled = !row->IsEmpty() && !row->FieldByName("КодАлг.").IsNull() &&
              row->FieldByName("КодАлг.").AsInteger() == kExecutionAlgorithm;
  }
  for (const char* field : {"СрокИсполн", "Поручено", "Исполнено"})
    controller->SetFieldEnabled(this, kProsecutorExecutionLock, field, enabled);
}

void InstallFormHandlers_To_Prokuror(ui::tCommonViewEditForm& form, ui::TRowCommand) {
  form.AddHandler(std::make_unique<THFToProkuror>(form));
}

// ---- S_ADST4

TFHPresetExpKindAndRefName::TFHPresetExpKindAndRefName(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form), memory_(form.FindComponentAs<ui::TDataSetComponent>("MemoryDataSet")) {
  ui::TDataSet* data = GetDataSet();
  ui::TDataSetComponent* memory = memory_.Get();
  if (!data || !memory) return;
  // The frame names the memory dataset; its two fields are the directory's.
  if (!memory->DataSet()) {
    // Built only when the component has no dataset yet. The names must equal the columns of
    // S_KOLVAR4, because OnFieldChange copies by name.
    ui::TFieldInfo kind;
    kind.Name = "ВидВзаимод";
    kind.TypeId = "INTEGER";
    ui::TFieldInfo directory;
    directory.Name = "SPR_Kolvar4";
    directory.TypeId = "STRING";
    directory.Size = 30;
    memory->SetDataSet(ui::MakeMemoryDataSet({kind, directory}));
    memory->DataSet()->SetDBConnection(data->GetDBConnection());
  }
  // Done for a dataset made just now and for one already there, since OnFieldChange writes to it
  // without opening it.
  if (!memory->DataSet()->Active()) memory->DataSet()->Open();
  core::InstallEventHandler(data, ui::evDataSetFieldChange,
                            core::EventMethod(this, &TFHPresetExpKindAndRefName::OnFieldChange));
}

TFHPresetExpKindAndRefName::~TFHPresetExpKindAndRefName() {
  if (ui::TDataSet* data = GetDataSet())
    core::RemoveEventHandler(data, ui::evDataSetFieldChange,
                             core::EventMethod(this, &TFHPresetExpKindAndRefName::OnFieldChange));
}

ui::TDataSet* TFHPresetExpKindAndRefName::Memory() const {
  ui::TDataSetComponent* memory = memory_.Get();
  return memory ? memory->DataSet() : nullptr;
}

void TFHPresetExpKindAndRefName::OnFieldChange(core::TComEvent& event) {
  core::PassEvent(event);
  auto* field = event.DataAs<ui::TField>();
  ui::TDataSet* memory = Memory();
  // Clearing the code leaves the values copied earlier in place.
  if (!field || !memory || !core::SameText(field->FieldName(), "КодRidozi") || field->IsNull()) return;
  std::unique_ptr<ui::TDataSet> item = OpenRows(*GetDataSet()->GetDBConnection(), "S_KOLVAR4",
                                                Compare(QRName("t", "КодRidozi"), coEqual, Value(field->get_Value(), "INTEGER")));
  if (item->IsEmpty()) return;
  // The memory row is inserted for the first code chosen. While that row is still in edit or
  // insert state, a later choice overwrites it and adds no second one.
  if (!PatrolIsInput(*memory)) memory->Insert();
  for (const char* name : {"ВидВзаимод", "SPR_Kolvar4"}) memory->FieldByName(name).set_Value(ValueOf(*item, name));
}

void InstallFormHandlers_S_ADST4(ui::tCommonViewEditForm& form, ui::TRowCommand) {
  form.AddHandler(std::make_unique<TFHPresetExpKindAndRefName>(form));
}

}  // namespace qel
