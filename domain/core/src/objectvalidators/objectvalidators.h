// The validators of the accounting-object cards: things, documents, weapons, handsets and
// vehicles. Refusals raise ui::EAbortValidation; a question the person answers No ends the
// post with the silent ui::EAbort.
//
//   ui::CreateValidator<qel::TDocumentFieldsValidator>(controller);
//
// Thing: a thing without a number is stored only after the person confirms it.
// Document: the issue date (not later than today, from 1917, required for a valid document
// of most types), the number and series forms of passport-like types, the end of validity
// after the issue, the passport blank's year against its number, and the issuing
// subdivision against the document type.
// Weapon: the production year and the calibre that follows the last barrel of a weapon
// without a model.
// Handset and vehicle: the number forms, and the name field kept beginning with the name
// of the chosen brand or model.
#pragma once

#include "ui/fieldvalidator.h"

namespace qel {

class TThingFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TThingFieldsValidator"; }
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

class TDocumentFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TDocumentFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

// Kept apart from the weapon card validator of the weapons unit, which has the same name.
namespace objectcards {

class TWeaponFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TWeaponFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

}  // namespace objectcards

class THandsetFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "THandsetFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  // A model that does not begin with the brand's name is only warned about.
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

class TAvtoFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TAvtoFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

}  // namespace qel
