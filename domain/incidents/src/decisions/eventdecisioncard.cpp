/*
 * Adapts a decision card to the kind of decision chosen: it shows or hides parts of the form and
 * marks fields as required. A common base keeps a list of conditions, each tied to a component or
 * a field, and caches the flags and algorithm codes of the current kind. After a scroll of the
 * dataset the states are checked again, and the two derived handlers apply their conditions only
 * if the cached values have changed. The installer adds both handlers to the form and then the one
 * for the unified case number; registration ties it to the snSB_RESH table.
 */
#include "qel/incidents/eventdecisioncard.h"

#include <algorithm>
#include <initializer_list>

#include "core/events.h"
#include "core/exceptions.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/selectfirst.h"
#include "qel/incidents/unifiedcasenumber.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

// Each code becomes the index of a bit, so sets can be joined, masked and intersected with bit
// operators.
TSetOfByte Codes(std::initializer_list<int> codes) {
  TSetOfByte set;
  for (int code : codes) set.set(static_cast<std::size_t>(code));
  return set;
}

// Whether some edit frame at any depth below (or at) component is editable.
bool HasEditableEditFrame(ui::TComponent& component) {
  // The component itself is tested before its children, and the search stops at the first editable
  // frame.
  if (auto* frame = dynamic_cast<ui::TDBEditFrame*>(&component); frame && !frame->ReadOnly) return true;
  for (ui::TComponent* child : component.Children())
    if (HasEditableEditFrame(*child)) return true;
  return false;
}

}  // namespace

// ---- the common base

TFHEventDecision_CustomFields::TFHEventDecision_CustomFields(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {}

TFHEventDecision_CustomFields::~TFHEventDecision_CustomFields() = default;

// Called from the constructors of the derived classes and not from the base one: do_FindItems is
// theirs, and during the base constructor a virtual call would not reach them yet.
void TFHEventDecision_CustomFields::Start() {
  do_FindItems();
  if (ui::TDataSet* dataSet = GetDataSet())
    core::InstallEventHandler(dataSet, ui::evDataSetAfterScroll,
                              core::EventMethod(this, &TFHEventDecision_CustomFields::OnAfterScroll));
}

void TFHEventDecision_CustomFields::OnAfterScroll(core::TComEvent& event) {
  core::PassEvent(event);
  do_CheckStates();
}

void TFHEventDecision_CustomFields::do_AddCondItemRec(TCondType type, TDecisionFlag flag, ui::TComponent* component) {
  TCondItemRec item;
  item.CondType = type;
  item.Flag = flag;
  item.Component = component;
  items_.push_back(item);
}

void TFHEventDecision_CustomFields::do_AddCondItemRec(TCondType type, const TSetOfByte& algorithms,
                                                      ui::TComponent* component, bool inverse) {
  TCondItemRec item;
  item.CondType = type;
  item.Algorithms = algorithms;
  item.Component = component;
  item.Inverse = inverse;
  items_.push_back(item);
}

void TFHEventDecision_CustomFields::do_AddCondItemRec(ui::TComponent* component) {
  TCondItemRec item;
  item.CondType = TCondType::ctAlways;
  item.Component = component;
  items_.push_back(item);
}

// Joins the codes of all algorithm conditions. Codes outside this set cannot alter the card, so
// do_RenewDecisionInfo masks them out before comparing.
TSetOfByte TFHEventDecision_CustomFields::get_AlgorithmsChangingState() const {
  TSetOfByte all;
  for (const TCondItemRec& item : items_)
    if (item.CondType == TCondType::ctAlgorithms) all |= item.Algorithms;
  return all;
}

// Reports whether anything the conditions depend on has changed since the last call. Without an
// open dataset it reports no change and keeps the cached state. Moving from kind 5 to kind 9 with
// equal flags and equal masked codes also gives false, though 9 is remembered.
void TFHEventDecision_CustomFields::do_RenewDecisionInfo(bool& changed) {
  changed = false;
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet || !dataSet->Active()) return;
  const ui::TField& kindField = dataSet->FieldByName("КодРешения");
  // Zero stands for a record without a kind, which skips the lookup and leaves all flags off.
  const std::int64_t kind = kindField.IsNull() ? 0 : kindField.AsInteger();
  if (initialized_ && kind == lastDecisionCode_) return;
  TDecisionFlagSet flags;
  if (kind != 0) {
    bool found = false;
    // The position in this column list is the bit number in flags, and Holds tests the same bit by
    // casting a TDecisionFlag. The columns and the enumerators must therefore stay in the same
    // order.
    const auto row = detail::SelectFirstRow(*dataSet->GetDBConnection(), snS_RESH, {"УК", "УПК", "Адм"},
                                            "КодРешения", core::Variant(kind), &found);
    for (std::size_t i = 0; found && i < row.size(); ++i) {
      const core::Variant& value = row[i].AsVariant();
      if (!value.IsEmptyOrNull() && value.AsBool()) flags.set(i);
    }
  }
  const TSetOfByte algorithms = GetDecisionAlgorithmCodes(dataSet) & get_AlgorithmsChangingState();
  // The first evaluation counts as a change whatever it finds, which makes the handlers set up
  // their initial state.
  changed = !(initialized_ && flags == lastFlags_ && algorithms == lastAlgorithms_);
  lastDecisionCode_ = kind;
  lastFlags_ = flags;
  lastAlgorithms_ = algorithms;
  initialized_ = true;
}

bool TFHEventDecision_CustomFields::Holds(const TCondItemRec& item) const {
  switch (item.CondType) {
    case TCondType::ctFlag: return lastFlags_.test(static_cast<std::size_t>(item.Flag));
    // One common code is enough. With Inverse the result flips: for a kind with kAlgUnifiedNumber
    // "Main" fails and "MainUD" holds, and for a kind without it the two change places.
    case TCondType::ctAlgorithms: return (item.Algorithms & lastAlgorithms_).any() != item.Inverse;
    case TCondType::ctAlways: return true;
  }
  return false;
}

// ---- visibility

TFHEventDecision_ShowFields::TFHEventDecision_ShowFields(ui::tCommonViewEditForm& form)
    : TFHEventDecision_CustomFields(form) {
  Start();
  groupBox_ = Find("OsnDataGroupBox");
  groupBox_->Align = ui::alNone;
  // The first pass sets visibility but leaves the card's own position and height alone.
  CheckVisible(false);
}

// A missing component raises an error at once, while the handler is being built, so the conditions
// never hold a null component.
ui::TComponent* TFHEventDecision_ShowFields::Find(const std::string& name) const {
  ui::TComponent* component = Form().FindComponent(name);
  if (!component) throw ui::EFormError("На форме нет компонента \"" + name + "\"");
  return component;
}

// The search begins with the control itself, so a panel is its own answer. A control with no panel
// above it, or a null one, breaks the contract.
ui::TPanel* TFHEventDecision_ShowFields::get_PanelFor(ui::TComponent* control) const {
  for (ui::TComponent* c = control; c; c = c->Parent())
    if (auto* panel = dynamic_cast<ui::TPanel*>(c)) return panel;
  core::ContractFailed("Компонент \"" + (control ? control->Name() : std::string()) + "\" не лежит на панели");
}

// Several entries for one component work as alternatives: "dbedit_Napravleno" appears for
// kAlgDestName or for kAlgTransferByTerritory, since CheckVisible shows an item as soon as one
// entry holds.
void TFHEventDecision_ShowFields::do_FindItems() {
  const auto algorithms = [&](std::initializer_list<int> codes, const char* name, bool inverse = false) {
    do_AddCondItemRec(TCondType::ctAlgorithms, Codes(codes), Find(name), inverse);
  };
  const auto flag = [&](TDecisionFlag f, const char* name) { do_AddCondItemRec(TCondType::ctFlag, f, Find(name)); };
  algorithms({kAlgUnifiedNumber}, "Main", true);
  algorithms({kAlgUnifiedNumber}, "MainUD");
  flag(TDecisionFlag::dfUK, "STAT_UK");
  flag(TDecisionFlag::dfUPK, "STAT_UPK");
  flag(TDecisionFlag::dfAdm, "STAT_KOAP");
  do_AddCondItemRec(Find("UVEDOML_ZAYAV"));
  algorithms({kAlgCrimeOperations}, "OPERAC_UD");
  algorithms({kAlgRelations}, "SVYAZI");
  algorithms({kAlgPassToProsecutor}, "P_PROKURORU");
  algorithms({kAlgAdmProtocols}, "ADMPROTOCOL");
  algorithms({kAlgAdmProceedings, kAlgAdmTermSet}, "ADMPROIZVODSTVO");
  algorithms({kAlgAcceptedRegistration}, "REGISTR_PRINYAT");
  algorithms({kAlgDestName}, "dbedit_Napravleno");
  algorithms({kAlgTransferByTerritory}, "dbedit_Napravleno");
  algorithms({kAlgTransferByTerritory}, "dbedit_NapravlenoOVD");
  algorithms({kAlgDestDepart}, "dbedit_NapravlenoOVD");
  algorithms({kAlgTransferByTerritory}, "PEREDACHA_KUSP_PO_TERR");
  algorithms({kAlgCoveringLetter}, "dbedit_LetterDate");
  algorithms({kAlgCoveringLetter}, "dbedit_LetterDate");
  algorithms({kAlgCoveringLetter}, "dbedit_OutNumber");
  algorithms({kAlgNomenclatureCase}, "DELO");
  algorithms({kAlgRemark}, "REMARK");

  panels_.clear();
  for (const TCondItemRec& item : Items()) {
    ui::TPanel* panel = get_PanelFor(item.Component);
    if (std::find(panels_.begin(), panels_.end(), panel) == panels_.end()) panels_.push_back(panel);
  }
  // The order is taken now, while Top still has the design positions; CheckVisible overwrites Top
  // later. Panels with equal Top keep the order of their conditions.
  std::stable_sort(panels_.begin(), panels_.end(), [](const ui::TPanel* a, const ui::TPanel* b) { return a->Top < b->Top; });
}

// ReadOnly doubles as the mark of a hidden frame. On a panel with two frames, hiding one leaves
// the panel visible and hiding the second removes it, so ReadOnly has to be set before this is
// called.
void TFHEventDecision_ShowFields::RecomputePanelOfEditFrame(ui::TComponent* frame) {
  ui::TPanel* panel = get_PanelFor(frame);
  panel->Visible = HasEditableEditFrame(*panel);
}

void TFHEventDecision_ShowFields::HideItem(const TCondItemRec& item) {
  if (auto* frame = dynamic_cast<ui::TDBEditFrame*>(item.Component)) {
    frame->ReadOnly = true;
    RecomputePanelOfEditFrame(frame);
  } else {
    get_PanelFor(item.Component)->Visible = false;
  }
}

void TFHEventDecision_ShowFields::ShowItem(const TCondItemRec& item) {
  if (auto* frame = dynamic_cast<ui::TDBEditFrame*>(item.Component)) {
    frame->ReadOnly = false;
    RecomputePanelOfEditFrame(frame);
  } else {
    get_PanelFor(item.Component)->Visible = true;
  }
}

void TFHEventDecision_ShowFields::CheckVisible(bool afterChange) {
  bool changed = false;
  do_RenewDecisionInfo(changed);
  if (!changed) return;
  // Everything is hidden first and then shown where a condition holds. Deciding both in one pass
  // would let a later failing entry hide a component that an earlier one had shown.
  for (const TCondItemRec& item : Items()) HideItem(item);
  for (const TCondItemRec& item : Items())
    if (Holds(item)) ShowItem(item);
  // The visible panels stack in design order whatever their places were before.
  int top = 0;
  for (ui::TPanel* panel : panels_) panel->Top = top++;
  for (ui::TPanel* panel : panels_) panel->Realign();
  // The group box takes the height of what it shows.
  const bool autoSize = groupBox_->AutoSize;
  // Automatic sizing is switched on just for this realignment; the box then gets its former
  // setting back.
  groupBox_->AutoSize = true;
  groupBox_->Realign();
  groupBox_->AutoSize = autoSize;
  if (afterChange) {
    // The card grows upwards by what the group box gained, never above the screen.
    ui::TComponent& root = Form().Root();
    const int oldTop = root.Top;
    const int oldHeight = root.Height;
    int contents = 0;
    for (const ui::TComponent* child : root.Children())
      if (child->Visible) contents = std::max(contents, child->Top + child->Height);
    if (contents > 0) {
      // With top 200, height 400 and contents 460 the card becomes 460 high at top 140, so its
      // lower edge stays at 600. From top 30 the result would be -30 and is cut to 0. Smaller
      // contents never shrink the card.
      root.Height = std::max(root.Height, contents);
      root.Top = std::max(oldTop + oldHeight - root.Height, 0);
    }
  }
}

// ---- required fields

TFHEventDesision_RequiredFields::TFHEventDesision_RequiredFields(ui::tCommonViewEditForm& form)
    : TFHEventDecision_CustomFields(form) {
  Start();
  if (ui::TDataSet* dataSet = GetDataSet())
    core::InstallEventHandler(dataSet, ui::evDataSetAfterOpen,
                              core::EventMethod(this, &TFHEventDesision_RequiredFields::OnAfterOpen));
  do_CheckStates();
}

TFHEventDesision_RequiredFields::~TFHEventDesision_RequiredFields() = default;

void TFHEventDesision_RequiredFields::do_FindItems() {
  // Unlike the visibility handler's list, this one is rebuilt at each opening of the dataset, so
  // the old entries must go or they would pile up.
  ClearItems();
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  const auto add = [&](const char* fieldName, int code) {
    // A field the dataset does not have is left out, so no condition names a missing field.
    if (!dataSet->FindField(fieldName)) return;
    TCondItemRec item;
    item.FieldName = fieldName;
    item.CondType = TCondType::ctAlgorithms;
    item.Algorithms = Codes({code});
    do_AddCondItemRec(item);
  };
  add("КодОМКуда", kAlgDestDepartRequired);
  add("ДатаПисьма", kAlgLetterDateRequired);
  add("N дела", kAlgCaseFileRequired);
  add("N тома", kAlgVolumeRequired);
  add("СтраницаС", kAlgVolumeRequired);
  add("СтраницаПо", kAlgVolumeRequired);
}

void TFHEventDesision_RequiredFields::OnAfterOpen(core::TComEvent& event) {
  core::PassEvent(event);
  // Only the list is renewed here; applying it remains the work of do_CheckStates.
  do_FindItems();
}

void TFHEventDesision_RequiredFields::do_CheckStates() {
  bool changed = false;
  do_RenewDecisionInfo(changed);
  if (!changed) return;
  ui::TDataSetRecordController* controller = GetRecordController();
  if (!controller) return;
  for (const TCondItemRec& item : Items())
    if (Holds(item)) controller->SetFieldRequiredByAlg(this, kDecisionRequiredReason, item.FieldName, true);
}

// ---- installers

void InstallFormHandlers_SB_RESH(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHEventDecision_ShowFields>(form));
  form.AddHandler(std::make_unique<TFHEventDesision_RequiredFields>(form));
  // The parts of the unified number are the handler of the card's virtual-fields link.
  core::Contract(form.FindComponent(kUnifiedNumberLink) != nullptr,
                 "На форме нет компонента \"VirtualFieldsLink_UnifiedCriminalCaseNumber\"");
  // The link was checked just above because the parts are the virtual fields behind it. They are
  // prepared before the handler is made, as its constructor takes them.
  ui::TDataSet& parts = PrepareUnifiedNumberVirtualFields(form);
  form.AddHandler(std::make_unique<TFVH_UnifiedCriminalCaseNumber>(form, parts))->SetVirtualFields();
}

void RegisterEventDecisionCard() {
  // The row command is ignored, so the card gets the same handlers whichever command opens it.
  SetFormHandlersInstaller(snSB_RESH,
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_SB_RESH(form); });
}

}  // namespace qel
