// The address card (O_ADRESS, opened as OBJECT_ADDRESS): the address kind (federal,
// Russian outside the federal classifier, foreign), the house number typed as one text,
// the house-number modifiers, the settlement and street moves, the district by street,
// and the validators of its fields. InstallAddressCard fills the prepare-form and
// validator-factory entries of the domain core (qel::Initialize) and empties them.
//
//   qel::InstallAddressCard(true);
//   ui::PerformRowCommand(addresses, ui::rcModify);   // the card with its handlers
#pragma once

#include <string>

#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/fieldvalidator.h"
#include "ui/rowcommand.h"

namespace ui {
class TDataSet;
class TDataSetRecordController;
}

namespace qel {

// The messages of the card.
extern const char* const SHouseNumberTooLarge;    // "Указано слишком большое значение номера дома."
extern const char* const SHouseNumberNoDigit;     // "Номер дома должен начинаться с цифры."
extern const char* const SAdmSiteContradiction;   // "Адм. участок в адресе не установлен, ..."
extern const char* const SStreetMissingCaption;   // "Возможно, адрес указан неполностью"
extern const char* const SForeignWithRussianDistrict;  // "... не может быть указан район Российской Федерации"

// The hints of an address of the home country kept outside the federal classifier.
extern const char* const SNotByFederalClassifier;  // neither settlement nor street
extern const char* const SFederalTownNeeded;       // no federal settlement
extern const char* const SFederalStreetNeeded;     // no federal street, an old one given

// The virtual fields of the card.
extern const char* const kRussianAddressField;  // "Адрес на территории Российской Федерации"
extern const char* const kHouseNumberField;     // "НомерДома"

void InstallFormHandlers_Address(ui::tCommonViewEditForm& form, ui::TRowCommand command);
// The address fields validator, then the street requirement.
void CreateFieldValidators_Address(ui::TDataSetRecordController& controller);

void InstallAddressCard(bool install);

// The settlement and street moves on any dataset with "НаселПункт" and "Улица": a
// settlement chosen clears the street (a planning structure without streets of a town
// becomes the street of that town); a street that has streets of its own becomes the
// settlement.
void InstallTownChangeHandler(ui::tCommonViewEditForm& form, ui::TDataSet& dataSet);
void InstallNonTerminalStreetToTown(ui::tCommonViewEditForm& form, ui::TDataSet& dataSet);
// The memory dataset behind a virtual-fields link of the card, open on one record; the
// link is given the dataset of fields when it has none.
ui::TDataSet& VirtualDataSet(ui::tCommonViewEditForm& form, const std::string& linkName,
                             const ui::TFieldInfoList& fields);

// Checks one house-number text field of its dataset ("НомерДома" on the card): spaces and
// leading zeros go, and a text that does not start with a number in 1..65000 is refused.
class TCompositeHouseNumberFieldValidator : public ui::TFieldValidator {
 public:
  TCompositeHouseNumberFieldValidator(ui::TDataSetRecordController& controller, std::string fieldName);
  const char* ClassName() const override { return "TCompositeHouseNumberFieldValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;

 private:
  std::string fieldName_;
};

}  // namespace qel
