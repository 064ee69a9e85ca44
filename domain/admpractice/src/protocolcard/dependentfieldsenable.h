// A field (or several) editable only while the leading field of the card's dataset meets
// a rule (by default: holds a value), through the framework's enabler (ui/dependentfields.h):
// the rule is asked again at every change of the leading field, by the person or by a move
// to another record; when the person's change disables the dependent fields they may be
// cleared. The cards of this area share it, with the card they were opened from.
//
//   admcards::InstallDependentFieldsEnable(card, "ОтмВыдачи", {"РезлтРеал."},
//       [](const ui::TField& f) { return !admcards::IsTrue(f); });
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/card.h"

namespace ui {
class TField;
}

namespace qel::admcards {

using TDependentFieldsRule = std::function<bool(const ui::TField& leading)>;

// The framework's dependent-fields enabler on fields of the card's dataset, switched on at
// once; an empty rule enables the dependent fields while the leading field holds a value.
void InstallDependentFieldsEnable(ui::tCommonViewEditForm& form, const std::string& leading,
                                  std::vector<std::string> dependents, TDependentFieldsRule rule = {},
                                  bool clearOnDisable = false);

// A Boolean field holding true.
bool IsTrue(const ui::TField& field);

// The card the given one was opened from: the newest other open card one of whose
// browsers (a section) shows the card's dataset or its source; else the card shown just
// before it (cards are modal: a card opened from a choice list lies on the one below);
// nullptr when it stands alone.
ui::tCommonViewEditForm* SurroundingCard(const ui::tCommonViewEditForm& form);

}  // namespace qel::admcards
