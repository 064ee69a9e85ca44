/*
 * Puts the framework's dependent-fields enabler on a card's own dataset, and works out which open
 * card another card was launched from by searching the list of open cards. Neither task keeps
 * state here: the enabler is handed over to the form.
 */
#include "protocolcard/dependentfieldsenable.h"

#include "triggers/triggerkit.h"
#include "ui/dataset.h"
#include "ui/dbformutils.h"
#include "ui/dependentfields.h"

namespace qel::admcards {

void InstallDependentFieldsEnable(ui::tCommonViewEditForm& form, const std::string& leading,
                                  std::vector<std::string> dependents, TDependentFieldsRule rule, bool clearOnDisable) {
  ui::TDataSet* dataSet = form.DataSet();
  // A form without a dataset gets no handler and no error.
  if (!dataSet) return;
  std::vector<ui::TDependentField> fields;
  for (std::string& name : dependents) fields.push_back({dataSet, std::move(name)});
  auto* handler = form.AddHandler(std::make_unique<ui::TFHBaseDependentFieldsEnable>(
      form, *dataSet, leading, std::move(fields), std::move(rule), clearOnDisable));
  handler->SetEnabled(true);
}

// HasData is asked first, so a field without data counts as false and AsBoolean is not reached.
bool IsTrue(const ui::TField& field) { return detail::HasData(field) && field.AsBoolean(); }

ui::tCommonViewEditForm* SurroundingCard(const ui::tCommonViewEditForm& form) {
  const std::vector<ui::tCommonViewEditForm*> cards = ui::OpenCards();
  for (auto card = cards.rbegin(); card != cards.rend(); ++card) {
    if (*card == &form) continue;
    ui::TComponent& root = (*card)->Root();
    if ((form.DataSet() && ui::ShowsDataSetInBrowser(root, form.DataSet())) ||
        (form.SourceDataSet() && ui::ShowsDataSetInBrowser(root, form.SourceDataSet())))
      return *card;
  }
  // Opened from elsewhere on a card (a choice list): the card shown just before it.
  ui::tCommonViewEditForm* before = nullptr;
  for (ui::tCommonViewEditForm* card : cards) {
    if (card == &form) return before;
    before = card;
  }
  // Reached when the form is not in the list: the last open card, or nullptr when none is open.
  return before;
}

}  // namespace qel::admcards
