// The weapon card (OBJECT_WEAPON): the weapon's number split into one number per barrel
// and joined back on saving, the barrel numbers and calibres kept to the number of barrels
// and to whether the weapon is combined, the model's fields copied and locked while a
// model is chosen, the shooting capabilities asked for before a weapon of a kind that needs
// them is saved, and a new wanted record of its search section preset from the model.
//
//   qel::InstallWeaponCard();   // the OBJECT_WEAPON entry of the prepare-form dispatcher
#pragma once

#include <string>

#include "ui/card.h"
#include "ui/fieldvalidator.h"

namespace qel {

extern const char* const kWeaponNumbersLink;  // "VirtualFieldsLink_WeaponNumbers"
extern const char* const kWeaponNumbersLock;  // "5I6WBW0GC"
extern const char* const kWeaponModelLock;    // "6X3VMVC5O"
extern const char* const kWeaponCalibreLock;  // "AGC17GAQ4"
extern const char* const SWeaponNumberBlanksRemoved;
extern const char* const SWeaponWithoutNumber;
extern const char* const SWeaponSurplusCombined;
extern const char* const SWeaponSurplusNotCombined;
extern const char* const SWeaponClearSurplus;
// "Внимание! Данный вид оружия подразумевает указание возможностей стрельбы, ..."
extern const char* const SWeaponCapabilitiesRequired;

// The barrel numbers of a joined number: the first three parts, the fourth the rest.
void SplitWeaponNumber(const std::string& number, std::string (&barrels)[4]);

namespace weapon {

// The barrel numbers of the card's memory dataset: ";" is never taken, a blank only
// when the person leaves the field (it is removed on saving).
class TWeaponFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TWeaponFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

}  // namespace weapon

void InstallFormHandlers_Weapon(ui::tCommonViewEditForm& form, ui::TRowCommand command);
void InstallWeaponCard();

}  // namespace qel
