// The decision maker: the kind choice, the decision record being entered and the dialog.
// The save is in decisionsave.cpp.
#include "qel/incidents/decisionmaker.h"

#include "decisions/decisionrows.h"

#include "core/events.h"
#include "core/format.h"
#include "qel/core/articlefieldvalidator.h"
#include "qel/core/cardsavechecks.h"
#include "qel/core/crimoperbrowser.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/dialogrecordselector.h"
#include "qel/core/employeefields.h"
#include "qel/core/eventdecisionvalidators.h"
#include "qel/core/qeldbc.h"
#include "qel/incidents/crimeoperations.h"
#include "qel/incidents/decisionalgorithms.h"
#include "qel/incidents/decisionchecks.h"
#include "qel/incidents/eventdecisioncard.h"
#include "qel/incidents/leadingkusp.h"
#include "qel/incidents/unifiedcasenumber.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/formclosers.h"
#include "ui/frameresource.h"
#include "ui/interaction.h"
#include "ui/masterdetail.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"

namespace qel {

using namespace stmtree;
using decisions::OpenRows;
using decisions::ValueOf;

const char* const SDecisionEmptyEventSelection = "Принятие решения. Поданная выборка событий пуста.";
const char* const SCaseOpeningOnlyInKusp =
    "Возбуждение уголовного дела допустимо только в случае регистрации события в журнале КУСП.";

namespace {

const char* const fDecisionMakerEvent = "КодСобытия";
const char* const fKind = "КодРешения";
const char* const fJournal = "Журнал";
const char* const fAlgorithm = "КодАлг.";
const char* const fDecisionMakerProtocolNumber = "N протокол";
const char* const kAdmDataSource = "DataSource_SB_ADMN";
const char* const kProtocolRequiredReason = "7MW4TX1CK";
const char* const kProtocolEnabledReason = "5CBPGVR8K";
const char* const kLeadingKuspRequiredReason = "D8N9U7DU8";
const char* const kDecidedByField = "ПринялРеш.";
const char* const kDestDepartRequest = "KP05ADKRZ";
// The relations browser's rows go from the event to other events.
const char* const kRelationsChangeableAttr = "13PD2EVRG";
const char* const kDecisionMakerRelationOwnerTableAttr = "750U3JEGR";
const char* const kDecisionMakerRelationRelatedTableAttr = "I4V86MJNF";
// These are values of the kind field that the code branches on, so they have to agree with the
// codes stored in S_RESH and SB_RESH.
constexpr int kKindOpening = 1;
constexpr int kKindRefusal = 2;
constexpr int kKindExtension = 23;
constexpr int kGroupAfterWhich67 = 290;

// The editable and required flags of S_RESH per decision field; "" where the kind has none.
struct TKindFieldFlags {
  const char* Field;
  const char* Input;
  const char* Required;
};
// Each entry names a decision field, the flag that opens it for input and the flag that makes it
// required. An empty name means PrepareDecisionRecord leaves that property of the field as it is:
// the episode number can be opened but is never made required here, and the article code is made
// required without its input state being touched. The administrative article uses one flag for
// both, so it is required exactly when it is editable.
const TKindFieldFlags kKindFieldFlags[] = {
    {"N решения", "Ввод N реш", "Обяз.N реш"}, {"Исход. N", "Ввод N исх", "Обяз.N исх"},
    {"N уг дела", "Ввод N УД", "Обяз.N УД"},    {"N эпизода", "Ввод Nэпиз", ""},
    {"N_УФсекртр", "ВводNсекрт", ""},           {"КодСтатьи", "", "Обяз.Стат."},
    {"Статья_УПК", "", "Обяз.СтУПК"},           {"АдмСтатья", "Адм", "Адм"},
};

// A field that is missing from the rows or null counts as false.
bool DecisionMakerIsTrue(const ui::TDataSet& rows, const char* field) {
  const ui::TField* f = rows.FindField(field);
  return f && !f->IsNull() && f->AsBoolean();
}

// The alias parameter lets a subquery filter its own table by the event without clashing with the
// outer "t".
IPredicatePtr EventIs(const core::Variant& event, const std::string& alias = "t") {
  return Compare(QRName(alias, fDecisionMakerEvent), coEqual, Value(event, "LARGEINT"));
}

// The kind of S_RESH row "k" has the algorithm code.
IPredicatePtr KindHasCode(int code) {
  // The subquery refers to the outer alias "k", so the predicate works only inside a request that
  // selects S_RESH under that name, as OfferedKindsRequest does.
  return Exists(QuerySelect()
                    ->Column(QRName("a", fAlgorithm))
                    ->From(std::string(snRESH_ALG), "a")
                    ->Where(And({Compare(QRName("a", fKind), coEqual, QRName("k", fKind)),
                                 Compare(QRName("a", fAlgorithm), coEqual, Value(core::Variant(code), "INTEGER"))})));
}

// Gives the dialog's browser the rows of the decision's event (detailField = the event) as
// a detail of the decision record. The record stays in insert state while the dialog is
// open: its scroll and edits of the link must not read the rows again. nullptr when the
// frame has no such browser.
ui::TTableBrowser* ShowRowsOfTheEvent(ui::TForm& dialog, const char* browserName, std::string_view table,
                                      const char* detailField, ui::TDataSet& decision) {
  auto* browser = dialog.FindComponentAs<ui::TTableBrowser>(browserName);
  if (!browser) return nullptr;
  ui::TDravoConnection* connection = decision.GetDBConnection();
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(*connection, std::string(table));
  ui::TMasterDetailDataChangeHandler& link =
      ui::AttachMasterDetail(*rows, decision, {fDecisionMakerEvent}, {detailField});
  // Only these two bits are cleared, so whatever other changes the link reacts to still take
  // effect.
  link.SetChangeMode(link.ChangeMode() & ~(ui::mdcScroll | ui::mdcLinkFieldEdited));
  rows->Open();
  // The browser takes over the rows; the caller reaches them afterwards through the returned
  // browser.
  browser->SetDataSet(std::move(rows));
  return browser;
}

}  // namespace

// True means the dialog was closed with OK, which OnCloseQuery permits only after a successful
// save. A cancelled kind choice leaves by EAbort and a broken precondition by EError, not by a
// false result. The maker lives just for this call, and its application-wide handlers go with it.
bool TakeDecision(ui::TDataSet& eventDataSet) {
  TDecisionMaker maker(eventDataSet);
  return maker.Run();
}

// ---- the decision maker

TDecisionMaker::TDecisionMaker(ui::TDataSet& eventDataSet)
    : connection_([&]() -> ui::TDravoConnection& {
        // The connection is checked inside the initializer, before the pointer is dereferenced to
        // bind the member.
        ui::TDravoConnection* connection = eventDataSet.GetDBConnection();
        core::Contract(connection != nullptr, "TakeDecision: the event dataset has no connection");
        return *connection;
      }()) {
  // A closed or empty dataset is not refused here: it leads to an empty event record, and Run
  // reports that to the user.
  const bool positioned = eventDataSet.Active() && !eventDataSet.IsEmpty();
  const core::Variant event =
      positioned ? eventDataSet.FieldByName(fDecisionMakerEvent).Value() : core::Variant::Null();
  // Its own dataset of the event, read again from the table: the caller's record may be a
  // browser's row of fewer fields.
  if (event.IsEmptyOrNull()) {
    event_ = ui::CreateDataSet(connection_, std::string(snO_SOBIT));
    event_->OpenEmpty();
  } else {
    event_ = OpenRows(connection_, snO_SOBIT, EventIs(event));
  }
  // The handlers are kept as members because removing them needs the same objects that were
  // installed. The form handler is only prepared here; BuildDialog installs it for the short time
  // it is needed.
  controllerHandler_ = core::EventMethod(this, &TDecisionMaker::OnRecordControllerCreated);
  accessHandler_ = core::EventMethod(this, &TDecisionMaker::OnCheckRowCommandAccess);
  formHandler_ = core::EventMethod(this, &TDecisionMaker::OnCreateForm);
  // These handlers see events of the whole application, so each one first checks that the event
  // concerns this maker's decision record.
  core::InstallAppEventHandler(ui::evRecordControllerCreated, controllerHandler_);
  core::InstallAppEventHandler(ui::evCheckRowCommandAccess, accessHandler_);
}

// The application outlives the maker, so a handler left installed would be called on a destroyed
// object. The form handler is removed here as well, although BuildDialog takes it off itself.
TDecisionMaker::~TDecisionMaker() {
  core::RemoveAppEventHandler(ui::evRecordControllerCreated, controllerHandler_);
  core::RemoveAppEventHandler(ui::evCheckRowCommandAccess, accessHandler_);
  core::RemoveAppEventHandler(ui::evCreateDataChangeForm, formHandler_);
  NotifyDestroying();
}

core::Variant TDecisionMaker::EventField(const std::string& name) const { return ValueOf(*event_, name); }

// Before a kind is chosen the answer is false for any code.
bool TDecisionMaker::KindHas(int code) const { return kind_ && HasDecisionAlgorithm(*kind_, code); }

// The order of steps matters: the verification check needs the chosen kind, the decision record
// takes its presets and field flags from it, and the dialog is built around that prepared record.
// The dialog is a local here and so is destroyed before the maker whose datasets it shows.
bool TDecisionMaker::Run() {
  if (event_->IsEmpty()) throw core::EError(SDecisionEmptyEventSelection);
  ChooseKind();
  const core::Variant event = EventField(fDecisionMakerEvent);
  // Verification is demanded only for an event that has no decision kind yet and a chosen kind
  // that is not exempt. The query stands last in the condition, so it is run only when both of
  // these hold.
  if (event_->FieldByName(fKind).IsNull() && !KindHas(kAlgWithoutVerification) &&
      OpenRows(connection_, snSB_VERIF, EventIs(event))->IsEmpty())
    throw core::EError(SDecisionWithoutVerification);
  PrepareDecisionRecord();
  std::unique_ptr<TForm_Decision> dialog = BuildDialog();
  return dialog->ShowCard() == ui::mrOk;
}

// Builds the request for the kinds the user may pick, as one conjunction over S_RESH under the
// alias "k". The event's history that is the same for all kinds is queried right here and decides
// which conditions are added; whatever depends on the single kind is left to subqueries.
ICursorSpecificationPtr TDecisionMaker::OfferedKindsRequest() {
  const core::Variant event = EventField(fDecisionMakerEvent);
  TPredicateArray conditions;
  const ui::TField& journal = event_->FieldByName(fJournal);
  // Journal 1 and journal 2 each limit the list to kinds flagged for them; a null or any other
  // journal adds no condition.
  if (!journal.IsNull() && journal.AsInteger() == 1)
    conditions.push_back(Compare(QRName("k", "ЖУИ"), coEqual, Value(core::Variant(true), "BOOLEAN")));
  else if (!journal.IsNull() && journal.AsInteger() == 2)
    conditions.push_back(Compare(QRName("k", "КУП"), coEqual, Value(core::Variant(true), "BOOLEAN")));
  // After an opening the refusal-only kinds go; before any opening, or after a later
  // refusal, the opening-only ones.
  std::unique_ptr<ui::TDataSet> openings = ui::CreateDataSet(connection_, std::string(snSB_RESH));
  auto latest = Cursor()->SetSelect(QuerySelect()
                                   ->Column(QRName("t", fKind))
                                   ->From(std::string(snSB_RESH), "t")
                                   ->Where(And({EventIs(event), QRName("t", fKind)->In(TColumnExpressionArray{
                                                                    Value(core::Variant(kKindOpening), "INTEGER"),
                                                                    Value(core::Variant(kKindRefusal), "INTEGER")})})));
  // The newest decision comes first, and the record id settles the order of decisions with the
  // same date and time.
  latest->OrderBy(OrderItem(QRName("t", "ДатаРешен"), odDesc));
  latest->OrderBy(OrderItem(QRName("t", "ВремяРеш"), odDesc));
  latest->OrderBy(OrderItem(QRName("t", "id_SB_RESH"), odDesc));
  openings->SetRequest(latest);
  openings->Open();
  // Only the first row counts. An opening (1) on day 3 followed by a refusal (2) on day 5 gives 2
  // first, so the event is not treated as opened and the kinds for use after an opening are
  // dropped. With the opening alone the first row is 1, and the kinds for use after a refusal are
  // dropped instead.
  const bool opened = !openings->IsEmpty() && openings->Fields(0).AsInteger() == kKindOpening;
  conditions.push_back(Not(KindHasCode(opened ? kAlgAfterRefusal : kAlgAfterOpening)));
  // Kinds that follow a decision of group 290 only.
  std::unique_ptr<ui::TDataSet> grouped = ui::CreateDataSet(connection_, std::string(snSB_RESH));
  grouped->SetRequest(Cursor()->SetSelect(
      QuerySelect()
          ->Column(QRName("t", fKind))
          ->From(std::string(snSB_RESH), "t")
          ->InnerJoin(std::string(snGR_RESH), "g")
          ->On(Compare(QRName("g", fKind), coEqual, QRName("t", fKind)))
          ->Where(And({EventIs(event),
                       Compare(QRName("g", "ГруппаЗап"), coEqual, Value(core::Variant(kGroupAfterWhich67), "INTEGER"))}))));
  grouped->Open();
  // One decision of the group is enough, at any point of the event's history; its date plays no
  // part.
  if (grouped->IsEmpty()) conditions.push_back(Not(KindHasCode(kAlgAfterGroup290)));
  // A once-per-event kind already decided.
  conditions.push_back(Not(And({KindHasCode(kAlgOncePerEvent),
                                Exists(QuerySelect()
                                           ->Column(QRName("d", fKind))
                                           ->From(std::string(snSB_RESH), "d")
                                           ->Where(And({EventIs(event, "d"),
                                                        Compare(QRName("d", fKind), coEqual, QRName("k", fKind))})))})));
  // Where the region verifies events, a kind is offered only if RESH_QL lists it for the event's
  // refined qualification.
  if (GetDoesRegionInputEventVerifying(connection_)) {
    const core::Variant qualification = EventField("УточнКвалф");
    conditions.push_back(QRName("k", fKind)->In(
        QuerySelect()
            ->Column(QRName("q", fKind))
            ->From(std::string(snRESH_QL), "q")
            ->Where(Compare(QRName("q", "КодКвалиф"), coEqual, Value(qualification, "INTEGER")))));
  }
  return Cursor()->SetSelect(QuerySelect()->Column(SAsterisk("k"))->From(std::string(snS_RESH), "k")->Where(And(conditions)));
}

void TDecisionMaker::ChooseKind() {
  std::unique_ptr<ui::TDataSet> chosen;
  // Closing the selector without a choice ends the whole operation through EAbort.
  if (!CreateDialogRecordSelector(&connection_, std::string(snS_RESH))->SetRequest(OfferedKindsRequest()).Choice(chosen))
    throw ui::EAbort();
  const ui::TField& journal = event_->FieldByName(fJournal);
  // The request filters by journal only for values 1 and 2, so an opening could still be picked
  // for an event with another journal or none. The kind is stored only after this check has
  // passed.
  if (chosen->FieldByName(fKind).AsInteger() == kKindOpening && (journal.IsNull() || journal.AsInteger() != 2))
    throw core::EError(SCaseOpeningOnlyInKusp);
  kind_ = std::move(chosen);
}

// Creates the record the dialog edits. It serves as an entry buffer: it is opened without rows,
// and the form cancels it after a successful save instead of posting it.
void TDecisionMaker::PrepareDecisionRecord() {
  decision_ = ui::CreateDataSet(connection_, std::string(snSB_RESH));
  decision_->OpenEmpty();
  // The controller's creation installs the decision's validators (OnRecordControllerCreated).
  ui::TDataSetRecordController& controller = ui::CreateRecordController(*decision_);
  // The event and the kind are fixed, since all the rules set up below and in the dialog were
  // chosen for this very pair.
  controller.AddPreset({fDecisionMakerEvent, EventField(fDecisionMakerEvent), ui::fpkFixed});
  controller.AddPreset({fKind, kind_->FieldByName(fKind).Value(), ui::fpkFixed});
  controller.AddPreset({"ОМПринялРеш", EventField("КодОМ"), ui::fpkAlways});
  for (const TKindFieldFlags& flags : kKindFieldFlags) {
    ui::TField& field = decision_->FieldByName(flags.Field);
    if (*flags.Input) field.SetReadOnly(!DecisionMakerIsTrue(*kind_, flags.Input));
    // A field closed for input is not made required, otherwise the user would be asked for a value
    // that cannot be entered. If the flag for the criminal case number's input is off, its
    // required flag is not even looked at.
    if (*flags.Required && !field.ReadOnly()) field.SetRequired(DecisionMakerIsTrue(*kind_, flags.Required));
  }
  // Only an extension, kind 23, has an end date; for it the date is both editable and required.
  const bool extension = kind_->FieldByName(fKind).AsInteger() == kKindExtension;
  decision_->FieldByName("ДатаДо").SetReadOnly(!extension);
  decision_->FieldByName("ДатаДо").SetRequired(extension);
  decision_->FieldByName("КудаНаправ").SetReadOnly(!KindHas(kAlgDestName));
  decision_->FieldByName("КудаНаправ").SetRequired(KindHas(kAlgDestName));
  decision_->FieldByName("ЕдНомУД").SetReadOnly(!KindHas(kAlgUnifiedNumber));
  // This field's requirement goes through the controller under a reason key, unlike the direct
  // settings around it.
  controller.SetFieldRequiredByAlg(this, kLeadingKuspRequiredReason, "ПриобщКУСП", KindHas(kAlgLeadingKusp));
  decision_->FieldByName("СрокДо").SetReadOnly(!KindHas(kAlgAdmTermSet));
  decision_->FieldByName("СрокДо").SetRequired(KindHas(kAlgAdmTermRequired));
  // The insert comes last, so the presets and field flags are in place when the new record starts.
  decision_->Insert();
}

// Runs during the controller's creation in PrepareDecisionRecord. The event is passed on first, so
// the other handlers have done their part before these validators are added, and controllers of
// other datasets are left alone.
void TDecisionMaker::OnRecordControllerCreated(core::TComEvent& event) {
  core::PassEvent(event);
  auto* controller = event.DataAs<ui::TDataSetRecordController>();
  if (!controller || !decision_ || &controller->DataSet() != decision_.get()) return;
  ui::CreateValidator<TEventDecisionFieldValidator>(*controller, *event_);
  ui::CreateValidator<TFVArticlePoints>(*controller);
  CreateEventDecisionEditableFieldsValidators(*controller);
  // The two validators differ in their field triples and in the code they check against, so the
  // criminal and the procedural article are judged separately.
  ui::CreateValidator<TArticleFieldValidator>(*controller, "КодСтатьи", "Часть", "Пункты", ctUK);
  ui::CreateValidator<TArticleFieldValidator>(*controller, "Статья_УПК", "Часть_УПК", "Пункт_УПК", ctUPK);
}

// Grants the insert command on the maker's own decision record and stops the question there, so
// handlers further along cannot refuse it. Other datasets and other commands on this record are
// passed on.
void TDecisionMaker::OnCheckRowCommandAccess(core::TComEvent& event) {
  auto* question = event.DataAs<ui::TCheckRowCommandAccessEvent>();
  if (!question || !decision_ || question->DataSet != decision_.get() || question->RowCommand != ui::rcInsert) {
    core::PassEvent(event);
    return;
  }
  question->Allowed = true;
  event.Handled = true;
}

// Supplies the decision dialog when a form is requested for the maker's record. If another handler
// has already provided a form, that one is kept.
void TDecisionMaker::OnCreateForm(core::TComEvent& event) {
  auto* create = event.DataAs<ui::TCreateDataChangeFormEvent>();
  if (!create || create->DataSet != decision_.get() || create->Form) {
    core::PassEvent(event);
    return;
  }
  create->Form = std::make_unique<TForm_Decision>(*this, *decision_, *event_);
  event.Handled = true;
}

// Makes the dialog and connects the parts of it that depend on the chosen kind. The decision
// record must already be in insert state with its event preset, because the detail browsers are
// linked to its event field.
std::unique_ptr<TForm_Decision> TDecisionMaker::BuildDialog() {
  // The dialog is made as the decision record's card, so the card's preparation (its edit
  // frames, the SB_RESH card rules of the prepare-form dispatcher) runs on it.
  core::InstallAppEventHandler(ui::evCreateDataChangeForm, formHandler_);
  std::unique_ptr<ui::tCommonViewEditForm> card;
  try {
    card = ui::CreateFormByCommand(*decision_, event_.get(), {}, ui::rcInsert);
  } catch (...) {
    // The handler has to come off on failure too, so that it does not stay installed after the
    // exception leaves this function.
    core::RemoveAppEventHandler(ui::evCreateDataChangeForm, formHandler_);
    throw;
  }
  core::RemoveAppEventHandler(ui::evCreateDataChangeForm, formHandler_);
  // For a moment both pointers refer to the same form. If the cast fails, the dialog pointer is
  // null and the card still frees the form when the contract throws; if it succeeds, the release
  // below leaves the dialog as the only owner.
  std::unique_ptr<TForm_Decision> dialog(dynamic_cast<TForm_Decision*>(card.get()));
  core::Contract(dialog != nullptr, "the decision dialog was not made");
  card.release();
  // The event's administrative-practice entry, edited in the dialog and written by the save.
  adm_ = OpenRows(connection_, snSB_ADMN, EventIs(EventField(fDecisionMakerEvent)));
  ui::TDataSetRecordController& admController = ui::CreateRecordController(*adm_);
  // Being required and being enabled depend on two different algorithm codes, so each is set under
  // its own reason key.
  admController.SetFieldRequiredByAlg(this, kProtocolRequiredReason, fDecisionMakerProtocolNumber,
                                      KindHas(kAlgProtocolNumberRequired));
  admController.SetFieldEnabled(this, kProtocolEnabledReason, fDecisionMakerProtocolNumber,
                                KindHas(kAlgAdmProceedings));
  // Validated with the decision record: the decision is not written while the entry is refused.
  new TRCHJointValidation(*ui::GetRecordController(decision_.get()), admController);
  // The data source only refers to the entry, which stays owned by the maker; this is one more
  // reason why the maker has to outlive the dialog.
  if (auto* source = dialog->FindComponentAs<ui::TDataSourceComponent>(kAdmDataSource)) source->SetLinkedDataSet(adm_.get());
  // The operations on criminal cases of the event (CR_OPR holds no link to a decision, so
  // the card's own detail binding would list none).
  if (ui::TTableBrowser* operations =
          ShowRowsOfTheEvent(*dialog, "TableBrowser_CrimeOper", snCR_OPR, "КодОбъекта", *decision_)) {
    // The kind's own operations first; the rest open the criminal case behind the row.
    new TTBHCrimOper_EditCrimCase(*operations);
    new TTabBrHCrimOperList(*operations, *decision_, *event_);
  }
  // The event's relations to other events; a new one attaches the event to another.
  if (ui::TTableBrowser* browser =
          ShowRowsOfTheEvent(*dialog, "TableBrowser_RelationsWithEvents", snA_RELAT, "Связь от", *decision_)) {
    ui::TDataSet* relations = browser->DataSet();
    relations->AddAttr(kRelationsChangeableAttr, core::Variant(true));
    relations->AddAttr(kDecisionMakerRelationOwnerTableAttr, core::Variant(std::string(snO_SOBIT)));
    relations->AddAttr(kDecisionMakerRelationRelatedTableAttr, core::Variant(std::string(snO_SOBIT)));
    // A relation added in this browser gets the attached type as a fixed preset, so no other type
    // can be entered here.
    ui::CreateRecordController(*relations).AddPreset({"ТипСвязи", core::Variant(kAttachedToKuspRelationType), ui::fpkFixed});
  }
  ShowRowsOfTheEvent(*dialog, "TableBrowser_PassToProsecutor", snSB_PASS, fDecisionMakerEvent, *decision_);
  // Sent by territoriality: only to the user's territorial organ.
  if (KindHas(kAlgTransferByTerritory))
    if (auto* depart = dialog->FindComponentAs<ui::TDBObjectChoice>("dbedit_NapravlenoOVD"))
      depart->SetRequest(kDestDepartRequest, Compare(QRName("t", "КодОМ"), coEqual,
                                                     Value(GetCurrentUserTerritorialDepartCode(connection_))));
  // The unified number's parts, kept in step with the decision and checked with it.
  if (KindHas(kAlgUnifiedNumber)) {
    // The number's parts live in a dataset of their own, shared by the handler that keeps them in
    // step, by their validator and by the check of material type against article, which sits on
    // the decision's controller.
    ui::TDataSet& parts = PrepareUnifiedNumberVirtualFields(*dialog);
    new TFHUnifiedCriminalCaseNumber(*decision_, *event_, parts);
    ui::CreateValidator<TFVUnifiedCriminalCaseNumberVirtualFields>(ui::CreateRecordController(parts), *decision_, *kind_);
    new TRCHMaterialTypeAndArticleCorrespondence(*ui::GetRecordController(decision_.get()), *kind_, parts);
  }
  if (KindHas(kAlgLeadingKusp))
    if (auto* leading = dialog->FindComponentAs<ui::TDBObjectChoice>("dbedit_AddedToKUSP"))
      InstallLeadingKuspChoice(*leading, *event_);
  // The subdivision of the employee who took the decision.
  new TFHSubdivByEmployee(*dialog, kDecidedByField, "ПодрПринРш");
  // The department sent to, named after its code while the name is still empty.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *dialog, *decision_, "КодОМКуда", ui::FieldChangeKinds({ui::fvcEdited}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) {
        ui::TField& name = decision_->FieldByName("КудаНаправ");
        // A name that is already there is kept, whether it was typed or filled in here earlier.
        // Changing the code a second time therefore does not replace the name until it has been
        // cleared.
        if (field.IsNull() || !name.IsNull()) return;
        auto departs = ui::CreateDataSetSelector(connection_, std::string(snS_OVD), {"ОтдМилиции"},
                                                 {{"КодОМ", field.Value()}});
        // An unknown code finds no department and leaves the name empty.
        if (!departs->IsEmpty()) name.set_Value(departs->Fields(0).Value());
      });
  return dialog;
}

// ---- the dialog

TForm_Decision::TForm_Decision(TDecisionMaker& maker, ui::TDataSet& decision, ui::TDataSet& event)
    : ui::tCommonViewEditForm(&decision, &event, ui::rcInsert), maker_(maker) {
  Caption = kDecisionFormCaption;
  // The frame is read separately from being loaded into the form because its designed width and
  // height are needed for the resize below.
  const std::unique_ptr<ui::TFrame> design = ui::ReadFrameResource(kDecisionFormResource);
  ui::LoadFrameInto(kDecisionFormResource, Root());
  // The panel is the host for the decision card's frame, so a design without it, or a missing card
  // frame, stops the construction with an error instead of showing an incomplete dialog.
  ui::TComponent* panel = FindComponent("Panel_Main");
  if (!panel) throw ui::EFormError(std::string("В форме \"") + kDecisionFormCaption + "\" нет компонента \"Panel_Main\"");
  if (!ui::LoadFrameResource(kDecisionCardFrame, *panel))
    throw ui::EFormError(core::Format("Ресурс \"%s\" (frame) не найден", {kDecisionCardFrame}));
  Sizeable = true;
  Resize(design->Width, design->Height);
  ui::InstallFormKeyboardCloser(*this);
  // Installed after the card's own close helper, so it runs first: the decision record
  // itself is never posted.
  core::InstallEventHandler(this, ui::evFormCloseQuery, core::EventMethod(this, &TForm_Decision::OnCloseQuery));
  core::InstallEventHandler(this, ui::evFormShow, core::EventMethod(this, &TForm_Decision::OnShow));
}

TForm_Decision::~TForm_Decision() = default;

// Saves the decision when the dialog is closed with OK. Closing in any other way, or a close that
// has already been refused, is passed on without saving.
void TForm_Decision::OnCloseQuery(core::TComEvent& event) {
  auto* query = event.DataAs<ui::TCloseQueryEvent>();
  if (query && query->CanClose && query->ModalResult == ui::mrOk) {
    if (!maker_.Save()) {
      // A failed save keeps the dialog open with what was entered. The event is marked handled and
      // not passed on, so the card's own close helper does not act on the record.
      query->CanClose = false;
      event.Handled = true;
      return;
    }
    // Written as a new row: the record the dialog edited goes.
    if (DataSet() && DataSet()->State() == ui::dsInsert) DataSet()->Cancel();
  }
  core::PassEvent(event);
}

// Passes the event on first, so the focus set here comes after whatever the other show handlers
// do. For kinds with a unified number the entry starts at the employee who took the decision; for
// the others the focus is left alone.
void TForm_Decision::OnShow(core::TComEvent& event) {
  core::PassEvent(event);
  ui::TDataSet* decision = DataSet();
  if (decision && HasDecisionAlgorithm(*decision, kAlgUnifiedNumber))
    if (ui::TDBEditFrame* decidedBy = FindEditFrame(kDecidedByField)) SetFocus(decidedBy);
}

}  // namespace qel
