// The position rule of desk-menu items (the DESKMENU card, field "КодМеню"): the item
// R = "007.255.000.000.000" holds the users' own menu. A developer item may not lie under R
// and its last non-zero group may not exceed 150 (R itself is a developer item); a user
// item lies under R or its last non-zero group exceeds 150. A new item is a developer
// item exactly in the developer's database (region id 0); a stored one by its
// "КодМенюОбс" (0..999999: developer). Refusals raise ui::EAbortValidation.
//
//   qel::InstallFormHandlers_DeskMenu(card);  // the prepare-form dispatcher's DESKMENU entry
#pragma once

#include "ui/fieldvalidator.h"

namespace ui {
class tCommonViewEditForm;
}

namespace qel {

inline constexpr const char* kUserMenuRoot = "007.255.000.000.000";
inline constexpr int kDeveloperMenuLastGroup = 150;

class TFVDeskMenuUserItems : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVDeskMenuUserItems"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

// Attaches the validator to the record controller of the card's main dataset.
void InstallFormHandlers_DeskMenu(ui::tCommonViewEditForm& form);

}  // namespace qel
