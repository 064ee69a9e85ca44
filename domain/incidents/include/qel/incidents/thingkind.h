// The kind panels of a thing card (OBJECT_THING): a thing whose "Окраска" OK_VD_OR lists
// is a weapon, else one of record group 124 of S_GROKR is an antique, else a standard
// thing; the card shows "pnlWeaponFields", "pnlAntiqueFields" or "pnlStandartFields" for
// it, and follows every change of "Окраска". A change to an antique marks the field of
// "DBEditFrame_Antique_UnitOfMeasure" modified at the card's record controller, so its
// validators check it at the save although its value stayed.
//
//   new qel::tfhThingKind(card);  // the prepare-form dispatcher's thing slot
#pragma once

#include "core/wbase.h"

namespace ui {
class tCommonViewEditForm;
}

namespace qel {

class tfhThingKind : public core::TWBaseClass {
 public:
  enum TKind { tkStandard = 0, tkWeapon = 1, tkAntique = 2 };
  explicit tfhThingKind(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "tfhThingKind"; }
  TKind Kind() const { return kind_; }
  void CheckThingKind(bool initial);

 private:
  void MarkUnitOfMeasureModified();
  ui::tCommonViewEditForm& form_;
  TKind kind_ = tkStandard;
};

}  // namespace qel
