// The card of SOOP_ADM: its address sections reuse one address layout under the prefix their
// name gives: in a section "Address_<prefix>" a field "P10_4<rest>" becomes "<prefix><rest>",
// each time the section prepares its form; other sections' forms are searched for section
// lists of their own.
//
//   qel::InstallSoopAdmCard();   // the prepare-form entry of SOOP_ADM
#pragma once

#include "ui/card.h"
#include "ui/rowcommand.h"

namespace qel {

void InstallFormHandlers_SOOP_ADM(ui::tCommonViewEditForm& form, ui::TRowCommand command);

void InstallSoopAdmCard();

}  // namespace qel
