// Card rules of the criminal police's pseudonym covers (PSVD_COV): a cover of a dismissed
// pseudonym ends, and not after the dismissal. The edition's dispatcher calls the factory
// when the cover's record controller is set up:
//
//   qel::CreateFieldValidators_PSVD_COV(controller);
#pragma once

#include "ui/fieldvalidator.h"

namespace ui {
class TDataSetRecordController;
}

namespace qel {

inline constexpr const char* SCoverEndAfterDismissal =
    "Дата окончания прикрытия должна быть заполнена и быть не более даты увольнения псевдонима.";

void CreateFieldValidators_PSVD_COV(ui::TDataSetRecordController& controller);

// "ДатаОконч." at the final check: when the pseudonym (SO_PSEVD "КодПсевд" = the cover's
// "КодПсевдн") has a dismissal date, the end is filled and not later than it.
class TFVEndDate : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVEndDate"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

}  // namespace qel
