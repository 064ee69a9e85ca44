// The ammunition of a weapon control card: the card's SU_AMMUN row and its AMM_TXT
// appearance text shown in a virtual record (the link VFLink_SU_AMMUN), handed to the
// card's save trigger through dataset attributes; the fields a kind of card requires; the
// colourings of the ammunition (TableBrowser_Dye) and the card's operations
// (TableBrowser_KAR_OPR), each saving the card before a row of theirs is made.
#pragma once

#include "ui/card.h"

namespace qel::controlcard {

class TVFH_SU_AMMUN;

// The ammunition record and its validator; nullptr when the card has no link.
TVFH_SU_AMMUN* InstallAmmunitionRecord(ui::tCommonViewEditForm& form);
// The card's kind of ammunition (КодТипаУч 2 to 4).
bool HasAmmunition(const ui::TDataSet& card);
// Remembers, on the dataset of a copied card, the card it was copied from (application
// handler of the framework's record copy).
void InstallCopiedCardWatch(bool install);
void InstallDyePreset(ui::tCommonViewEditForm& form);
void InstallOperationBrowserHandler(ui::tCommonViewEditForm& form, TVFH_SU_AMMUN* ammunition);

}  // namespace qel::controlcard
