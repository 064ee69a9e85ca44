/*
 * Sets the rules of the supervision card: which fields are enabled, which person may be chosen and
 * what a newly entered decision starts with. Two handlers attach themselves to events of the
 * card's choice frames when they are built and detach when they are destroyed. In both, the event
 * goes to the other handlers first, and the card's own step follows on their result.
 * InstallFormHandlers_AdmSupervision puts the parts together.
 */
#include "core/events.h"
#include "protocolcard/dependentfieldsenable.h"
#include "qel/admpractice/admprotocol.h"
#include "qel/admpractice/smalladmcards.h"
#include "qel/core/domainpredicates.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "triggers/triggerkit.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/fieldvalidator.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/tablebrowser.h"

namespace qel {

const char* const kSupervisionDecisionCode = "01.48";
const char* const SNadzorOverMinor =
    "Административный надзор не может быть установлен в отношении несовершеннолетнего лица.";

namespace {

// The ground of supervision is asked for only by a category whose S_KTNADZ row demands it.
bool IsGroundRequiredByCategory(const ui::TField& category) {
  if (!detail::HasData(category)) return false;
  bool found = false;
  const auto row = detail::SelectFirstRow(detail::ConnectionOf(category.DataSet()), snS_KTNADZ, {"ОбязОснов"},
                                          "КодКатНадз", category.get_Value(), &found);
  const core::Variant required = row[0].AsVariant();
  return found && !required.IsEmptyOrNull() && required.AsBool();
}

}  // namespace

TFHSelectPerson::TFHSelectPerson(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  // The frame may be absent from the card; the handler then exists but listens to nothing.
  frame_ = form.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Person");
  if (ui::TDBObjectChoice* frame = frame_.Get())
    core::InstallEventHandler(frame, ui::evChoiceValidateField,
                              core::EventMethod(this, &TFHSelectPerson::OnValidateChosen));
}

TFHSelectPerson::~TFHSelectPerson() {
  // The frame is asked for again because it can be gone by now. Removal names the same event and
  // method as the installation, so the two must be changed together.
  if (ui::TDBObjectChoice* frame = frame_.Get())
    core::RemoveEventHandler(frame, ui::evChoiceValidateField,
                             core::EventMethod(this, &TFHSelectPerson::OnValidateChosen));
}

// Refuses nobody by itself. It lets the other handlers validate and steps in when they refuse, to
// put the reason about age in place of a general message.
void TFHSelectPerson::OnValidateChosen(core::TComEvent& event) {
  try {
    core::PassEvent(event);
  } catch (const ui::EAbortValidation&) {
    // The person refused is the one being chosen: a minor is told why.
    auto* data = event.DataAs<ui::TChoiceValidateFieldEvent>();
    // Without event data, a chosen row or a person field the age cannot be judged, and the first
    // refusal goes on unchanged.
    const ui::TField* person = data && data->Chosen ? data->Chosen->FindField("КодЛица") : nullptr;
    if (person && !IsPersonMajorAge(*person)) throw ui::EAbortValidation(SNadzorOverMinor);
    // A bare throw passes on the original exception with its own message, for a refusal that has
    // nothing to do with age.
    throw;
  }
}

TFHSelectAdmNadzorDecision::TFHSelectAdmNadzorDecision(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {
  frame_ = form.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_DecNadzor");
  if (ui::TDBObjectChoice* frame = frame_.Get())
    core::InstallEventHandler(frame, ui::evChoicePrepareChoiceBrowser,
                              core::EventMethod(this, &TFHSelectAdmNadzorDecision::OnPrepareBrowser));
}

TFHSelectAdmNadzorDecision::~TFHSelectAdmNadzorDecision() {
  if (ui::TDBObjectChoice* frame = frame_.Get())
    core::RemoveEventHandler(frame, ui::evChoicePrepareChoiceBrowser,
                             core::EventMethod(this, &TFHSelectAdmNadzorDecision::OnPrepareBrowser));
}

// The other handlers prepare the browser first; its dataset is then given a preset for new rows.
// The preset is of the if-empty kind, so it is meant for a decision field that has no value yet.
void TFHSelectAdmNadzorDecision::OnPrepareBrowser(core::TComEvent& event) {
  core::PassEvent(event);
  auto* prepared = event.DataAs<ui::TPrepareChoiceBrowserEvent>();
  ui::TDataSet* decisions = prepared && prepared->Browser ? prepared->Browser->DataSet() : nullptr;
  if (!decisions) return;
  // A decision entered in the list is taken for the supervision's by default.
  ui::CreateRecordController(*decisions)
      .AddPreset({"РешСуда", CodeFromDecimalLevels(kSupervisionDecisionCode).AsVariant(), ui::fpkIfEmpty});
}

void InstallFormHandlers_AdmSupervision(ui::tCommonViewEditForm& form) {
  // No rule is passed, so the termination ground opens as soon as the termination date is filled.
  admcards::InstallDependentFieldsEnable(form, "ДатаПрекр.", {"КодПркНадз"});
  // Here a filled category is not enough: the rule looks the category up and enables the ground if
  // its row asks for one.
  admcards::InstallDependentFieldsEnable(form, "КодКатНадз", {"КодОснНадз"}, IsGroundRequiredByCategory);
  form.AddHandler(std::make_unique<TFHSelectAdmNadzorDecision>(form));
  form.AddHandler(std::make_unique<TFHSelectPerson>(form));
}

}  // namespace qel
