// The validators of the address directories and of the small cards around accounting
// objects: house ranges of an administrative site (RIFLING), location coordinates
// (LOC_CRDN), weapon control cards (KART_OR), house passports (BUILDPAS) and appearance
// descriptions (OB_P_VN). Refusals raise ui::EAbortValidation.
//
//   ui::CreateValidator<qel::TLocationCoordinateValidator>(controller);
//
// The cutting validator reads two attributes a site card puts on its dataset: the AOID of
// the settlement the ranges belong to ("D5PDX9EF0") and the house-number modifiers the card
// edits ("H7ORHYIIK").
#pragma once

#include "ui/fieldvalidator.h"

namespace qel {

extern const char* const kAttrCuttingSettlementAOID;  // "D5PDX9EF0"

class TAdmSiteCuttingFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TAdmSiteCuttingFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

// "Широта" from -90 to 90, "Долгота" from -180 to 180, bounds included.
class TLocationCoordinateValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TLocationCoordinateValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

// The weapon is required on a card of the weapon's own kind ("КодТипаУч" 1).
class TWeaponControlCardFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TWeaponControlCardFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

class THousePassportFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "THousePassportFieldsValidator"; }
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

// The object described must be of a category whose tables include OB_P_VN.
class TAppearanceObjectCodeValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TAppearanceObjectCodeValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

}  // namespace qel
