// A validator that hands one field to a procedure, with a text fixed when it is made; the
// procedure refuses by raising ui::EAbortValidation.
//
//   ui::CreateValidator<qel::TCallbackFieldValidator>(controller, "ИНН",
//       [](ui::TField& field, const std::string& kind) { ... }, "организации");
#pragma once

#include <functional>
#include <string>

#include "ui/fieldvalidator.h"

namespace qel {

using TFieldCheckProc = std::function<void(ui::TField& field, const std::string& text)>;

class TCallbackFieldValidator : public ui::TFieldValidator {
 public:
  TCallbackFieldValidator(ui::TDataSetRecordController& controller, std::string fieldName, TFieldCheckProc proc,
                          std::string text);
  const char* ClassName() const override { return "TCallbackFieldValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;

 private:
  std::string fieldName_;
  TFieldCheckProc proc_;
  std::string text_;
};

}  // namespace qel
