// The panels of a weapon control card follow its kind (a weapon, ammunition, substances)
// and its owner (a person or an organisation), and a chosen owner brings the residence or
// the organisation its relations name.
#pragma once

#include "ui/card.h"

namespace qel::controlcard {

void InstallPanelsByKindAndOwner(ui::tCommonViewEditForm& form);
void InstallOwnerFinder(ui::tCommonViewEditForm& form);

}  // namespace qel::controlcard
