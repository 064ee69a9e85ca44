/*
 * Switches dependent fields on and off by the value of a leading field, and finds the card from
 * which another card was opened. The handler evaluates its rule once for a dataset that is already
 * open, then again whenever the leading field is edited or the record is replaced. SurroundingCard
 * searches the component trees of the open cards for the form's datasets, and falls back on the
 * order in which the cards stand.
 */
#include "dependentfieldsenable.h"

#include "triggerkit.h"
#include "ui/dataset.h"
#include "ui/fieldnotifier.h"
#include "ui/recordcontroller.h"
#include "ui/tablebrowser.h"

namespace qel::admcards {

TFHBaseDependentFieldsEnable::TFHBaseDependentFieldsEnable(ui::tCommonViewEditForm& form, std::string leading,
                                                           std::vector<std::string> dependents,
                                                           TDependentFieldsRule rule, bool clearOnDisable)
    : ui::TCommonViewEditFormHandler(form),
      leading_(std::move(leading)),
      dependents_(std::move(dependents)),
      rule_(std::move(rule)),
      clearOnDisable_(clearOnDisable) {
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *dataSet, leading_, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind kind) {
        // Only an edit may clear dependents. A replaced record re-evaluates the enabled state and
        // leaves stored values alone.
        Apply(field, kind == ui::fvcEdited);
      });
  // An open dataset may raise no change for a while, so the first state is set here. Passing false
  // keeps opening a card from clearing anything.
  if (dataSet->Active()) Apply(dataSet->FieldByName(leading_), false);
}

void TFHBaseDependentFieldsEnable::Apply(const ui::TField& leading, bool edited) {
  ui::TDataSetRecordController* controller = GetRecordController();
  if (!controller) return;
  // Without a rule, a filled leading field enables the dependents and an empty one disables them.
  const bool enabled = rule_ ? rule_(leading) : detail::HasData(leading);
  for (const std::string& name : dependents_) {
    // The reason text carries the leading field's name, so two leading fields acting on one
    // dependent give different reasons.
    controller->SetFieldEnabled(this, "DEPENDENT_ON_" + leading_, name, enabled);
    // Clearing needs an edit, the clearing option and a dataset in input mode. A dependent that
    // the dataset lacks or that is already empty is passed over.
    if (!enabled && edited && clearOnDisable_ && detail::IsDataSetInInputMode(leading.DataSet()))
      if (ui::TField* dependent = leading.DataSet().FindField(name); dependent && !dependent->IsNull())
        dependent->Clear();
  }
}

void InstallDependentFieldsEnable(ui::tCommonViewEditForm& form, const std::string& leading,
                                  std::vector<std::string> dependents, TDependentFieldsRule rule, bool clearOnDisable) {
  form.AddHandler(std::make_unique<TFHBaseDependentFieldsEnable>(form, leading, std::move(dependents), std::move(rule),
                                                                 clearOnDisable));
}

// Emptiness is tested first, so an empty field gives false without being read as a boolean.
bool IsTrue(const ui::TField& field) { return detail::HasData(field) && field.AsBoolean(); }

namespace {

// Walks the tree depth first, starting with the component itself. Datasets are compared by
// address, so another dataset over the same table does not match.
bool ShowsDataSet(ui::TComponent& component, const ui::TDataSet* dataSet) {
  if (auto* browser = dynamic_cast<ui::TTableBrowser*>(&component); browser && browser->DataSet() == dataSet)
    return true;
  for (ui::TComponent* child : component.Children())
    if (ShowsDataSet(*child, dataSet)) return true;
  return false;
}

}  // namespace

ui::tCommonViewEditForm* SurroundingCard(const ui::tCommonViewEditForm& form) {
  const std::vector<ui::tCommonViewEditForm*> cards = ui::OpenCards();
  // Goes from the end of the list, so of several cards showing the dataset the last one wins.
  for (auto card = cards.rbegin(); card != cards.rend(); ++card) {
    if (*card == &form) continue;
    ui::TComponent& root = (*card)->Root();
    if ((form.DataSet() && ShowsDataSet(root, form.DataSet())) ||
        (form.SourceDataSet() && ShowsDataSet(root, form.SourceDataSet())))
      return *card;
  }
  // Opened from elsewhere on a card (a choice list): the card shown just before it.
  ui::tCommonViewEditForm* before = nullptr;
  // With cards A, B and this form in the list the answer is B. If the form stands first the answer
  // is null, and if it is not in the list yet the last card is returned.
  for (ui::tCommonViewEditForm* card : cards) {
    if (card == &form) return before;
    before = card;
  }
  return before;
}

}  // namespace qel::admcards
