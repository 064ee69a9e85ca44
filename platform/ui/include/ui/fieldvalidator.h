// Field validators: checks a record controller runs on the fields and the record of its
// dataset (recordcontroller.h). A validator is made with its controller and belongs to
// it from then on; a refusal raises EAbortValidation with the text the person sees, and
// the record is not written.
//
//   class TAgeValidator : public ui::TFieldValidator {
//    public:
//     using TFieldValidator::TFieldValidator;
//     void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override {
//       if (field.FieldName() == "Рост" && !onLeave && field.AsInteger() < 0)
//         throw ui::EAbortValidation("Рост не может быть отрицательным.");
//       TFieldValidator::DoValidateField(field, inserting, onLeave);
//     }
//   };
//   ui::CreateValidator<TAgeValidator>(controller);  // recordcontroller.h
//
// When the operations run:
// - DoValidateField (field, inserting, onLeave). onLeave is true when the person leaves
//   the field's control (the card reports the change: the validator may inform or ask,
//   and a refusal keeps the person in the field); it is false at the final check before
//   the record is written, where the validator corrects or refuses. inserting is true
//   while the record is a new one. At the final check an edited record has its changed
//   fields validated; a new record has every field validated unless the controller's
//   "8NIB8UW2Q" answers no for it.
// - DoValidateRecord (dataset): once per final check, after the field checks.
// - IsValidationNeededDuringPrepost: false keeps a validator out of the provisional save
//   of a new record (pre-post state 1); it runs at the final post. The default is true.
#pragma once

#include <string>

#include "core/exceptions.h"
#include "core/wbase.h"

namespace ui {

class TDataSet;
class TField;
class TDataSetRecordController;

// A validator's refusal: the text is shown to the person and the record stays unwritten.
class EAbortValidation : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EAbortValidation"; }
};

// The text of a required field left empty ("%s": the field's display name).
extern const char* const SRequiredFieldEmpty;

class TFieldValidator : public core::TWBaseClass {
 public:
  explicit TFieldValidator(TDataSetRecordController& controller) : controller_(controller) {}
  const char* ClassName() const override { return "TFieldValidator"; }

  TDataSetRecordController& Controller() const { return controller_; }

  virtual bool IsValidationNeededDuringPrepost() const { return true; }
  virtual void DoValidateField(TField& field, bool inserting, bool onLeave) {}
  virtual void DoValidateRecord(TDataSet& dataSet) {}

 private:
  TDataSetRecordController& controller_;
};

// The framework's check of a required field.
class TRequiredFieldValidator {
 public:
  // Refuses an empty field (the null test of its connection) with SRequiredFieldEmpty
  // naming the field's display name.
  static void ValidateField(const TField& field);
};

// The name a person sees for a field: its caption, or its name when it has none.
std::string FieldDisplayName(const TField& field);

}  // namespace ui
