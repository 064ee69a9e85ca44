// The telephone number card (OBJECT_PHONE): choosing the town puts its telephone code in
// front of a local number, so that the number has the ten digits of the national plan; a
// town without its federal (FIAS) id is pointed out once the card shows.
//
//   qel::InstallPhoneCard();   // the OBJECT_PHONE entry of the prepare-form dispatcher
#pragma once

#include "ui/card.h"

namespace qel {

extern const char* const kPhoneTownFrame;      // "DBEditFrame_Town"
extern const char* const SPhoneTownCodeAdded;  // "В номер телефона добавлен межрегиональный код."
extern const char* const SPhoneFIASTownNeeded;  // "Укажите населённый пункт по классификатору ФИАС."

void InstallFormHandlers_Phone(ui::tCommonViewEditForm& form);
void InstallPhoneCard();

}  // namespace qel
