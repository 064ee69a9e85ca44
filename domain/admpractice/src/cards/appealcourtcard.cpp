/*
 * Adapts the court appeal card to the record it is filed about and to the goal chosen in it. One
 * form handler works out the kind of appeal and its person, from the surrounding card or from the
 * record's own links, then shows the matching panel and restricts the goal, protocol and decision
 * choices. A second handler follows the goal: it enables or requires the protocol and narrows the
 * decisions further. A choice handler and two validators use the same goal and record for their
 * checks. RegisterAppealCourtCard makes the form installer and the validator factory known to the
 * card framework.
 */
#include "qel/admpractice/appealcourtcard.h"

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "protocolcard/dependentfieldsenable.h"
#include "qel/core/groupingcache.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelfieldvalidators.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/selectfirst.h"
#include "sqlmodel/fluent.h"
#include "triggers/triggerkit.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/fieldnotifier.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"

namespace qel {

using namespace stmtree;

const char* const kAppealGoalRequest = "1FGBSMOSG";
const char* const kAppealPersonRequest = "AOII6BJB4";
const char* const kAppealGoalDecisionsRequest = "9RC4KE4OW";
const char* const kAppealProtocolEnabledReason = "4PQRQGJWG";
const char* const kAppealProtocolRequiredReason = "52I5WN268";

const char* const SAppealKindUnknown = "Не удалось определить, относится обращение в суд к адмнадзору, КНД или ФППАН.";
const char* const SAppealPersonUnknown = "Не удалось определить лицо, по поводу которого производится обращение в суд.";
const char* const SCourtDecisionWithReturnDate =
    "Решение суда и дата возврата на доработку не должны быть указаны одновременно.";
const char* const SChooseProtocolAnyway = "\rВсё равно выбрать этот протокол?";

namespace {

// The order matters: ApplyKind shows the panel whose index equals the kind, and Kind casts an
// index of its own list of link fields to the same enum. Reordering one list alone would show the
// wrong panel.
const char* const kPanels[3] = {"Panel_NADZOR", "Panel_KND", "Panel_NZ_FORML"};
const char* const kGoalFrame = "EditFrame_CauseCode";
const char* const kProtocolFrame = "EditFrame_AdmProtocol";
const char* const kDecisionFrame = "EditFrame_CourtDecision";

std::string S(std::string_view name) { return std::string(name); }

ui::TDBObjectChoice* ChoiceOf(ui::tCommonViewEditForm& form, const char* name) {
  return form.FindComponentAs<ui::TDBObjectChoice>(name);
}

// The person of the first row of table whose keyField equals key; found tells a row.
core::Variant PersonByKey(ui::TDravoConnection& connection, std::string_view table, const std::string& keyField,
                          const core::Variant& key, bool& found) {
  found = false;
  // Without a key no query is run, and found stays false, so the caller can tell a missing record
  // from a record whose person is null.
  if (key.IsEmptyOrNull()) return core::Variant::Null();
  auto row = detail::SelectFirstRow(connection, table, {"КодЛица"}, keyField, key, &found);
  return found ? row[0].AsVariant() : core::Variant::Null();
}

core::Variant PersonOfCard(ui::tCommonViewEditForm* card, bool& found) {
  found = false;
  ui::TDataSet* data = card ? card->DataSet() : nullptr;
  // The dataset has to be open, hold a row and have the person field. Otherwise found stays false
  // and FindPerson ends in its error rather than going on with a null person.
  if (!data || !data->Active() || data->IsEmpty() || !data->FindField("КодЛица")) return core::Variant::Null();
  found = true;
  return data->FieldByName("КодЛица").get_Value();
}

// Gives Null for a missing card, a closed dataset or an absent field. PersonByKey turns that Null
// into "not found", so callers need no check of their own.
core::Variant FieldOfCard(ui::tCommonViewEditForm* card, const char* field) {
  ui::TDataSet* data = card ? card->DataSet() : nullptr;
  if (!data || !data->Active() || !data->FindField(field)) return core::Variant::Null();
  return data->FieldByName(field).get_Value();
}

bool IsCardOf(ui::tCommonViewEditForm* card, std::string_view table) {
  return card && card->DataSet() && core::SameText(card->DataSet()->GetTableName(), table);
}

}  // namespace

// An absent or empty goal belongs to no group, so each rule built on a group is off until a goal
// is chosen.
bool IsAppealGoalInGroup(const ui::TDataSet& appeal, int group) {
  const ui::TField* goal = appeal.FindField("КодЦелиОбрВСуд");
  if (!goal || !detail::HasData(*goal)) return false;
  return IsInGroup(*goal, group, S(snGR_CELSUD));
}

// ---- the kind, the panels and the person

TFHContextObjectDependent::TFHContextObjectDependent(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {
  for (int i = 0; i < 3; ++i) panels_[i] = form.FindComponent(kPanels[i]);
  goal_ = ChoiceOf(form, kGoalFrame);
  protocol_ = ChoiceOf(form, kProtocolFrame);
  decision_ = ChoiceOf(form, kDecisionFrame);
  // The surrounding card is looked up once, here. When its table is one of the three, context_
  // keeps the table name and from then on outranks the links in the record; otherwise context_
  // stays empty and the links decide.
  ui::tCommonViewEditForm* around = admcards::SurroundingCard(form);
  for (std::string_view table : {snNADZORLC, snKND, snNZ_FORML})
    if (IsCardOf(around, table)) {
      context_ = S(table);
      contextCard_ = around;
    }
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::InstallEventHandler(controller, ui::evPrepareRecord,
                              core::EventMethod(this, &TFHContextObjectDependent::OnPrepareRecord));
  // With a dataset that is already open the state is applied at once; with a closed one the first
  // evPrepareRecord does it.
  if (GetDataSet() && GetDataSet()->Active()) Apply();
}

TFHContextObjectDependent::~TFHContextObjectDependent() {
  if (ui::TDataSet* data = GetDataSet())
    if (ui::TDataSetRecordController* controller = ui::GetRecordController(data))
      core::RemoveEventHandler(controller, ui::evPrepareRecord,
                               core::EventMethod(this, &TFHContextObjectDependent::OnPrepareRecord));
}

// The card the appeal was opened from decides first. Without it exactly one of the three links
// must be filled: with only id_KND set, filled is 1 and index 1 becomes the kind, while no link or
// two links raise the error.
TAppealKind TFHContextObjectDependent::Kind() const {
  if (core::SameText(context_, snNADZORLC)) return akSupervision;
  if (core::SameText(context_, snKND)) return akControlMeasures;
  if (core::SameText(context_, snNZ_FORML)) return akPreventive;
  const ui::TDataSet& appeal = *GetDataSet();
  const char* links[3] = {"id_NADZOR", "id_KND", "id_PRF"};
  int filled = 0;
  TAppealKind kind = akSupervision;
  for (int i = 0; i < 3; ++i)
    if (detail::HasData(appeal.FieldByName(links[i]))) {
      ++filled;
      kind = static_cast<TAppealKind>(i);
    }
  if (filled != 1) throw core::EError(SAppealKindUnknown);
  return kind;
}

void TFHContextObjectDependent::OnPrepareRecord(core::TComEvent& event) {
  // The event is passed on before Apply, so that values which later handlers put into the record
  // are there when the links are read.
  core::PassEvent(event);
  Apply();
}

// Runs for every prepared record, so it compares with the kind and person applied last and touches
// the panels and requests only when one of them differs.
void TFHContextObjectDependent::Apply() {
  const TAppealKind kind = Kind();
  if (!kindApplied_ || kind != kind_) ApplyKind(kind);
  const core::Variant person = FindPerson(kind);
  // An empty person_ means that no person has been applied yet. It differs from Null, which is a
  // valid result when the row was found but its person is not filled in.
  if (person_.IsEmpty() || person != person_) {
    person_ = person;
    // The two choices name the person differently: protocols are matched by КодОбъекта, court
    // decisions by КодЛица.
    if (ui::TDBObjectChoice* choice = protocol_.Get())
      choice->SetRequest(kAppealPersonRequest, Compare(QRName("t", "КодОбъекта"), coEqual, Value(person, "LARGEINT")));
    if (ui::TDBObjectChoice* choice = decision_.Get())
      choice->SetRequest(kAppealPersonRequest, Compare(QRName("t", "КодЛица"), coEqual, Value(person, "LARGEINT")));
  }
}

void TFHContextObjectDependent::ApplyKind(TAppealKind kind) {
  kind_ = kind;
  kindApplied_ = true;
  for (int i = 0; i < 3; ++i)
    if (ui::TComponent* panel = panels_[i].Get()) panel->Visible = i == kind;
  // Leaves the goals that have a row in the goal group of this kind. The three group numbers are
  // consecutive and follow the enum, so kind 1 looks for group kGoalsOfSupervision + 1; a new kind
  // needs its group at the matching offset.
  if (ui::TDBObjectChoice* goal = goal_.Get())
    goal->SetRequest(
        kAppealGoalRequest,
        Exists(QuerySelect()
                   ->Column(QRName("g", "КодЦелиОбрВСуд"))
                   ->From(S(snGR_CELSUD), "g")
                   ->Where(And({Compare(QRName("g", "КодЦелиОбрВСуд"), coEqual, QRName("t", "КодЦелиОбрВСуд")),
                                Compare(QRName("g", "ГруппаЗап"), coEqual,
                                        Value(core::Variant(kGoalsOfSupervision + kind), "INTEGER"))}))));
}

// Tries the open cards first, whose data may not be saved yet, and queries the tables only where
// no card holds the person. Each branch reports through found, and the single check at the end
// turns a failed lookup into SAppealPersonUnknown.
core::Variant TFHContextObjectDependent::FindPerson(TAppealKind kind) const {
  ui::TDataSet& appeal = *GetDataSet();
  ui::TDravoConnection& connection = detail::ConnectionOf(appeal);
  bool found = false;
  core::Variant person;
  if (!context_.empty()) {
    ui::tCommonViewEditForm* card = contextCard_.Get();
    // contextCard_ is a safe reference and turns null when that card is destroyed, while context_
    // still names its table. The contract stops the work there, before the card is used.
    core::Contract(card != nullptr, "Карточка, из которой открыто обращение в суд, закрыта");
    if (kind == akSupervision) {
      person = PersonOfCard(card, found);
    } else {
      // A control-measures or preventive card inside the card of its supervision or preventive
      // record: that card already holds the person.
      ui::tCommonViewEditForm* outer = admcards::SurroundingCard(*card);
      const std::string_view outerTable = kind == akControlMeasures ? snNADZORLC : snLC_D_PRF;
      const char* link = kind == akControlMeasures ? "id_NADZOR" : "id_PRF";
      if (IsCardOf(outer, outerTable))
        person = PersonOfCard(outer, found);
      else
        person = PersonByKey(connection, outerTable, link, FieldOfCard(card, link), found);
    }
  } else if (kind == akSupervision) {
    person = PersonByKey(connection, snNADZORLC, "id_NADZOR", appeal.FieldByName("id_NADZOR").get_Value(), found);
  } else if (kind == akPreventive) {
    person = PersonByKey(connection, snLC_D_PRF, "id_PRF", appeal.FieldByName("id_PRF").get_Value(), found);
  } else {
    // The person is read from the supervision record, so the id_KND link of the appeal is followed
    // through the control-measures row to its id_NADZOR in one joined query.
    std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
    rows->SetRequest(
        Cursor()->SetSelect(QuerySelect()
                                ->Column(QRName("n", "КодЛица"))
                                ->From(S(snNADZORLC), "n")
                                ->InnerJoin(S(snKND), "k")
                                ->On(Compare(QRName("k", "id_NADZOR"), coEqual, QRName("n", "id_NADZOR")))
                                ->Where(Compare(QRName("k", "id_KND"), coEqual,
                                                Value(appeal.FieldByName("id_KND").get_Value(), "LARGEINT")))));
    rows->Open();
    found = !rows->IsEmpty();
    if (found) person = rows->FieldByName("КодЛица").get_Value();
  }
  if (!found) throw core::EError(SAppealPersonUnknown);
  return person;
}

// ---- the goal

TFHGoalDependent::TFHGoalDependent(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  decision_ = ChoiceOf(form, kDecisionFrame);
  ui::TDataSet* data = GetDataSet();
  if (!data) return;
  // Both an edit and a change of record must refresh the dependent fields, but only an edit may
  // clear data, so the kind of change is handed to Apply as a flag.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *data, "КодЦелиОбрВСуд", ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
      [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind kind) { Apply(kind == ui::fvcEdited); });
  if (data->Active()) Apply(false);
}

void TFHGoalDependent::Apply(bool edited) {
  ui::TDataSet& appeal = *GetDataSet();
  const bool required = IsAppealGoalInGroup(appeal, kGoalRequiresProtocol);
  // A goal that requires the protocol also enables it, even if it is missing from the group that
  // merely allows one.
  const bool enabled = required || IsAppealGoalInGroup(appeal, kGoalAllowsProtocol);
  if (ui::TDataSetRecordController* controller = GetRecordController()) {
    controller->SetFieldEnabled(this, kAppealProtocolEnabledReason, "КодАдмНар.", enabled);
    controller->SetFieldRequiredByAlg(this, kAppealProtocolRequiredReason, "КодАдмНар.", required);
  }
  ui::TField& protocol = appeal.FieldByName("КодАдмНар.");
  // The protocol is cleared only after the goal was edited, and only in input mode. Moving to a
  // stored record whose goal does not allow a protocol leaves its value untouched.
  if (!enabled && edited && detail::IsDataSetInInputMode(appeal) && !protocol.IsNull()) protocol.Clear();

  ui::TDBObjectChoice* choice = decision_.Get();
  if (!choice) return;
  const core::Variant goal = appeal.FieldByName("КодЦелиОбрВСуд").get_Value();
  auto mapped = [](const char* alias) {
    return QuerySelect()->Column(QRName(alias, "РешСуда"))->From(S(snRESHSUD_CEL), alias);
  };
  // A decision is offered when the mapping table pairs it with the current goal.
  IPredicatePtr decisions =
      Exists(mapped("r")->Where(And({Compare(QRName("r", "РешСуда"), coEqual, QRName("t", "РешСуда")),
                                     Compare(QRName("r", "КодЦелиОбрВСуд"), coEqual, Value(goal, "INTEGER"))})));
  // Goals of this group also get the decisions that have no mapping row at all. A decision mapped
  // only to goal 5 is therefore still hidden for goal 7, while an unmapped one is shown.
  if (IsAppealGoalInGroup(appeal, kGoalAnyCourtDecision))
    decisions = Or(
        {decisions, Not(Exists(mapped("u")->Where(Compare(QRName("u", "РешСуда"), coEqual, QRName("t", "РешСуда")))))});
  // Set under another name than the person request that TFHContextObjectDependent puts on the same
  // choice, so the two handlers do not use one slot.
  choice->SetRequest(kAppealGoalDecisionsRequest, decisions);
}

// ---- the protocol choice

TObjChHAdmProtcolForCriminalResp::TObjChHAdmProtcolForCriminalResp(ui::TDBObjectChoice& choice, ui::TDataSet& appeal)
    : TObjChHAdmProtocolForCriminalResp_Base(choice), appeal_(&appeal) {}

bool TObjChHAdmProtcolForCriminalResp::IsCheckNeeded() {
  ui::TDataSet* appeal = appeal_.Get();
  // The goal is read at the time of the check, so a goal changed after the card was opened counts.
  // Once the appeal dataset is gone no check is asked for.
  return appeal && IsAppealGoalInGroup(*appeal, kGoalCriminalResp);
}

std::string TObjChHAdmProtcolForCriminalResp::GetQuestion(const std::string& reason) {
  return reason + SChooseProtocolAnyway;
}

// ---- the validators

void TFVCourtDecisionAndReturnDate::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  ui::TFieldValidator::DoValidateField(field, inserting, onLeave);
  const std::string& name = field.FieldName();
  if (name != "КодСудим." && name != "ДатаВозвр") return;
  // Whichever of the two fields is validated, the other one is looked up, so the conflict is found
  // from either side. A dataset without the second field passes.
  const ui::TField* other = field.DataSet().FindField(name == "КодСудим." ? "ДатаВозвр" : "КодСудим.");
  if (other && detail::HasData(field) && detail::HasData(*other))
    throw ui::EAbortValidation(SCourtDecisionWithReturnDate);
}

namespace appealcourtcard {

bool TFVAdmProtocolForCriminalResp::IsCheckNeeded(ui::TDataSet& dataSet) {
  return IsAppealGoalInGroup(dataSet, kGoalCriminalResp);
}

core::Variant TFVAdmProtocolForCriminalResp::GetGuardedValue(ui::TField& field) {
  // The field holds only the protocol's key; the value to be checked is the punishment, fetched
  // from the protocol's row by that key.
  return detail::SelectFirstValue(detail::ConnectionOf(field.DataSet()), snSU_ADM, "Наказание", "КодАдмНар.",
                                  field.get_Value())
      .AsVariant();
}

void TFVAdmProtocolForCriminalResp::DoValidateTargetField(ui::TField& field) {
  // An empty protocol is skipped here. Whether it may stay empty is decided by the required flag
  // that TFHGoalDependent sets.
  if (detail::HasData(field)) TFVAdmProtocolForCriminalResp_Base::DoValidateTargetField(field);
}

}  // namespace appealcourtcard

// ---- installers

void InstallFormHandlers_APPEAL_SUD(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHContextObjectDependent>(form));
  form.AddHandler(std::make_unique<TFHGoalDependent>(form));
  admcards::InstallDependentFieldsEnable(
      form, "КодЦелиОбрВСуд", {"КодСобытия"},
      [](const ui::TField& goal) { return IsAppealGoalInGroup(goal.DataSet(), kGoalWithIncident); }, true);
  // The choice handler reads the goal from the form's dataset, so it is created only when both the
  // protocol choice and the dataset exist.
  if (ui::TDBObjectChoice* protocol = ChoiceOf(form, kProtocolFrame); protocol && form.DataSet())
    new TObjChHAdmProtcolForCriminalResp(*protocol, *form.DataSet());
}

void CreateFieldValidators_APPEAL_SUD(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<TFVCourtDecisionAndReturnDate>(controller);
  ui::CreateValidator<appealcourtcard::TFVAdmProtocolForCriminalResp>(controller);
}

void RegisterAppealCourtCard() {
  SetFormHandlersInstaller(
      snAPPEAL_SUD, [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_APPEAL_SUD(form); });
  SetFieldValidatorsFactory("CreateFieldValidators_APPEAL_SUD", CreateFieldValidators_APPEAL_SUD);
}

}  // namespace qel
