/*
 * Assembles the behaviour of an event card by attaching handlers to its form in a fixed sequence.
 * Some handlers are created directly; others go through a shared store of replaceable slots, which
 * registration fills and unregistration empties. When a card is prepared, the installer reads the
 * store as it stands and runs each filled slot. The code also holds the handler that empties the
 * decision fields of a new record.
 */
#include "qel/incidents/eventcard.h"

#include "qel/core/detailrefresh.h"
#include "qel/core/cardsavechecks.h"
#include "qel/core/fieldnotrequired.h"
#include "core/events.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/regiondatacache.h"
#include "qel/incidents/decisionfields.h"
#include "qel/incidents/eventcolouring.h"
#include "qel/incidents/eventdecisionbutton.h"
#include "qel/incidents/eventdecisiongroups.h"
#include "qel/incidents/eventpatrolcrew.h"
#include "qel/incidents/eventacceptbuttons.h"
#include "qel/incidents/eventaddition.h"
#include "qel/incidents/eventplace.h"
#include "qel/incidents/eventplotcopy.h"
#include "qel/incidents/eventprotocolnumber.h"
#include "qel/incidents/eventdeclarer.h"
#include "qel/incidents/dutycontrols.h"
#include "qel/incidents/eventplot.h"
#include "qel/incidents/eventregistration.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

const char* const kVerificationsBrowser = "TableBrowser_SB_VERIF";

TEventCardHandlerSlots& EventCardSlotsStore() {
  // The store is created on first use and deliberately has no delete, so references to it stay
  // valid until the process ends, even during the destruction of other statics.
  static auto* slots = new TEventCardHandlerSlots;
  return *slots;
}

void RunEventCardSlot(const TEventCardHandlerInstaller& slot, ui::tCommonViewEditForm& form) {
  // An empty slot is skipped, so a card can still be built after the slots are cleared; it merely
  // lacks those handlers.
  if (slot) slot(form);
}

// The plot virtual field: its handler, the link, the "|" rule on its record, validated with
// the card's record; the two save hooks of the handler tell the trigger how to store it.
void InstallEventPlot(ui::tCommonViewEditForm& form) {
  // A form without the plot link gets neither the virtual fields nor their validation.
  if (!form.FindComponent(kPlotLink)) return;
  ui::TDataSet& plot = PreparePlotVirtualFields(form);
  // The controller must exist before the validator and the joint validation, which both attach to
  // it.
  ui::TDataSetRecordController& plotController = ui::CreateRecordController(plot);
  ui::CreateValidator<TFVEventPlot>(plotController);
  if (ui::TDataSet* event = form.DataSet()) new TRCHJointValidation(ui::CreateRecordController(*event), plotController);
  // The form takes ownership of the handler; the returned pointer serves just to set up the
  // virtual fields once the handler is attached.
  form.AddHandler(std::make_unique<TVFH_Plot>(form, plot))->SetVirtualFields();
}

template <class H>
TEventCardHandlerInstaller HandlerOf() {
  // The lambda captures nothing, so one slot value can serve any number of cards, each call making
  // a new handler owned by that card's form. H must be constructible from the form alone.
  return [](ui::tCommonViewEditForm& form) { form.AddHandler(std::make_unique<H>(form)); };
}

// The handlers of the card's colouring, decision and summary built so far.
void FillBuiltEventCardSlots() {
  // Plain assignment, so a repeated call replaces whatever was in these slots, including an
  // installer put there through EventCardHandlerSlots.
  TEventCardHandlerSlots& slots = EventCardSlotsStore();
  slots.Addition = HandlerOf<TFHEvent_Addition>();
  slots.Dye = HandlerOf<TFHEvent_Dye>();
  slots.CommitPlaceDyeing = HandlerOf<TFHEvent_CommitPlaceDyeing>();
  slots.IncidentDyeing = HandlerOf<TFEvent_IncidentDyeing>();
  slots.DecisionButton = HandlerOf<TFHEvent_DecisionButton>();
  slots.EventPlace = HandlerOf<TFHEvent_EventPlace>();
  slots.DeclarerNotification = HandlerOf<TFHEvent_DeclarerNotification>();
  slots.IncomingRegisterDataEnabled = HandlerOf<TFHIncomingRegisterDataEnabled>();
  slots.ProtocolNumber = HandlerOf<TFHEvent_ProtocolNumber>();
  slots.ButtonCopyFabula = HandlerOf<TFHEvent_Button_CopyFabula>();
  slots.EmployeesInDetachments = HandlerOf<TFHEmployeesInDetachments>();
  slots.AcceptKUSPByTerritoriality = HandlerOf<TFHAcceptKUSPByTerritoriality_Button>();
}

}  // namespace

// Gives out the live store, not a copy: a change affects cards whose handlers are installed later,
// while cards already built keep theirs.
TEventCardHandlerSlots& EventCardHandlerSlots() { return EventCardSlotsStore(); }
void ClearEventCardHandlerSlots() { EventCardSlotsStore() = TEventCardHandlerSlots{}; }

// ---- defaults on insert

TFHClearDecisionFieldsForNewRecord::TFHClearDecisionFieldsForNewRecord(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  core::InstallEventHandler(dataSet, ui::evDataSetNewRecord,
                            core::EventMethod(this, &TFHClearDecisionFieldsForNewRecord::OnNewRecord));
  // The handler may be created when the insert has already begun and its new-record event has
  // passed, so such a record is cleared at once.
  if (dataSet->State() == ui::dsInsert) ClearFields();
}

TFHClearDecisionFieldsForNewRecord::~TFHClearDecisionFieldsForNewRecord() {
  if (ui::TDataSet* dataSet = GetDataSet())
    core::RemoveEventHandler(dataSet, ui::evDataSetNewRecord,
                             core::EventMethod(this, &TFHClearDecisionFieldsForNewRecord::OnNewRecord));
}

void TFHClearDecisionFieldsForNewRecord::OnNewRecord(core::TComEvent& event) {
  // The event is passed on before clearing, so that decision values set further along the chain
  // are cleared too.
  core::PassEvent(event);
  ClearFields();
}

void TFHClearDecisionFieldsForNewRecord::ClearFields() {
  ui::TDataSet* dataSet = GetDataSet();
  ui::TDravoConnection* connection = GetConnection();
  if (!dataSet || !connection) return;
  // The list comes from the connection and may name fields this data set doesn't carry; those are
  // skipped.
  for (const std::string& name : GetDecisionFieldList(*connection))
    if (ui::TField* field = dataSet->FindField(name)) field->Clear();
}

// ---- the installer

void InstallFormHandlers_Event(ui::tCommonViewEditForm& form) {
  // The order of the calls below is the order in which handlers are constructed, and several
  // evaluate the card or hook its events in their constructors. Moving a line can therefore change
  // which of them acts first.
  const TEventCardHandlerSlots& slots = EventCardSlotsStore();
  ui::TDataSet* event = form.DataSet();
  // A duty service (02) registers events without the qualification of part 6.
  if (event && IsWorkingIn02System()) new TDSHFieldNotRequired(*event, "КодКв6глУК");
  form.AddHandler(std::make_unique<TFHEvent_RegistrationNumber>(form));
  RunEventCardSlot(slots.Addition, form);
  RunEventCardSlot(slots.Dye, form);
  // The check for an empty plot on save is tied to the plot frame, so a card without that frame
  // can be saved without it.
  if (auto* plotFrame = form.FindComponentAs<ui::TEditFrame>(kPlotFrame))
    form.AddHandler(std::make_unique<TFH_CheckIsExternalFieldEmptyOnSave>(form, *plotFrame, SPlotRequired));
  RunEventCardSlot(slots.CommitPlaceDyeing, form);
  RunEventCardSlot(slots.IncidentDyeing, form);
  RunEventCardSlot(slots.DecisionButton, form);
  RunEventCardSlot(slots.EventPlace, form);
  RunEventCardSlot(slots.DeclarerNotification, form);
  RunEventCardSlot(slots.IncomingRegisterDataEnabled, form);
  RunEventCardSlot(slots.ProtocolNumber, form);
  form.AddHandler(std::make_unique<TFHEventDeclarerHandler>(form));
  form.AddHandler(std::make_unique<TFHEvent_FillCauseCodeRequest>(form));
  form.AddHandler(std::make_unique<TFHEvent_DeclarerCategoryCodePreset>(form));
  InstallEventPlot(form);
  RunEventCardSlot(slots.ButtonCopyFabula, form);
  form.AddHandler(std::make_unique<TFHValidateDutiesFields>(form));
  form.AddHandler(std::make_unique<TFHDutiesFields_Preset>(form));
  form.AddHandler(std::make_unique<TFHEvent_AnonymousDeclarer>(form));
  RunEventCardSlot(slots.EmployeesInDetachments, form);
  form.AddHandler(std::make_unique<TFHShowMessageIfRelationCreated>(form));
  form.AddHandler(std::make_unique<TFHDeclarerSectionUpdate>(form));
  form.AddHandler(std::make_unique<TFHClearDecisionFieldsForNewRecord>(form));
  RunEventCardSlot(slots.AcceptKUSPByTerritoriality, form);
  // Both the browser and its data set must be there. Handlers installed earlier have run by now,
  // so a data set one of them supplied is seen.
  if (auto* browser = form.FindComponentAs<ui::TTableBrowser>(kVerificationsBrowser); browser && browser->DataSet())
    form.AddHandler(
        std::make_unique<TFHDoNotUpdateTableBrowserIfFieldNotChanged>(form, kVerificationsBrowser, "КодСобытия"));
  form.AddHandler(std::make_unique<TFHRequiredFields>(form));
  form.AddHandler(std::make_unique<TFHDutyControlEnable>(form));
  form.AddHandler(std::make_unique<TFHRegistrationDataEnable>(form));
}

void RegisterEventCard(bool install) {
  if (install) {
    // The row command is ignored: the same handlers are installed whichever command opens the
    // card.
    SetFormHandlersInstaller("OBJECT_EVENT",
                             [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_Event(form); });
    // Slots are read when a card is prepared, not when the installer is registered, so filling
    // them after the registration is enough.
    FillBuiltEventCardSlots();
  } else
    ClearEventCardHandlerSlots();
  // These two take the flag themselves and so run in both directions, unlike the branches above.
  InstallDutyControlServerCheck(install);
  InstallEventCopyWatch(install);
}

}  // namespace qel
