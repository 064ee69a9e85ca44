// The validators of wanted-object cards: wanted cases (OB_P_ROZ) and the wanted persons,
// vehicles and weapons (OBJECT_SEARCH_PERSON, _TRANSPORT, _WEAPON). Refusals raise
// ui::EAbortValidation; the question about a date more than ten years back, asked when
// the person leaves the field, ends the post silently (ui::EAbort) unless confirmed.
//
//   ui::CreateValidator<qel::TWeaponSearchFieldsValidator>(controller);
//
// The moment of the loss (theft by default; a person's disappearance) starts two date
// sequences: loss, registration, end of the search; and loss, registration, sending to
// the information centre, sending there for removal from the register.
#pragma once

#include <string>
#include <vector>

#include "qel/core/datetimesequence.h"
#include "ui/fieldvalidator.h"

namespace qel {

class TSearchFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TSearchFieldsValidator"; }
  // The moment of the loss: "ДатаХищен.", "хищения".
  virtual TDateTimeFieldsRec GetLossDateFields() const;
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  void DoValidateRecord(ui::TDataSet& dataSet) override;

 protected:
  bool documentNumberRequired_ = true;
};

class TPersonSearchFieldsValidator : public TSearchFieldsValidator {
 public:
  using TSearchFieldsValidator::TSearchFieldsValidator;
  const char* ClassName() const override { return "TPersonSearchFieldsValidator"; }
  // The disappearance, from the wanted person's part.
  TDateTimeFieldsRec GetLossDateFields() const override;
};

// Closing the search of a vehicle needs where, when and why it ended; some reasons need
// who found the vehicle and how.
class TTransportSearchFieldsValidator : public TSearchFieldsValidator {
 public:
  explicit TTransportSearchFieldsValidator(ui::TDataSetRecordController& controller);
  const char* ClassName() const override { return "TTransportSearchFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;

 private:
  std::vector<std::string> stopRequired_;
  std::vector<std::string> reasonRequired_;
};

// A wanted weapon needs its category, and for a lost-weapon category who lost it and whom
// it belongs to; its document number is optional.
class TWeaponSearchFieldsValidator : public TSearchFieldsValidator {
 public:
  explicit TWeaponSearchFieldsValidator(ui::TDataSetRecordController& controller);
  const char* ClassName() const override { return "TWeaponSearchFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;

 private:
  struct TCaption {
    std::string Field;
    std::string Caption;
    bool LostOnly;
  };
  std::vector<TCaption> captions_;
};

}  // namespace qel
