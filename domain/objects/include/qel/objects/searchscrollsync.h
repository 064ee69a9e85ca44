// The scrolling synchroniser of a wanted-object list (LC_P_ROZ, TR_P_ROZ, OR_P_ROZ) and the
// card opened from it: the card stands on the wanted case ("OB_P_ROZ") of the list's current
// row, and the list is brought back to the row of the card's case when the card moves.
// Both go by the case's "КодРозДела". The card-dataset question of the row commands
// ("16W9E8GST") makes one through CardPreparationSlots().SearchScrollingSynchronizer.
#pragma once

#include "ui/scrollsync.h"

namespace qel {

class TSearchScrollingSynchronizer : public ui::TScrollingSynchronizer {
 public:
  TSearchScrollingSynchronizer(ui::TDataSet& list, ui::TDataSet& card);
  const char* ClassName() const override { return "TSearchScrollingSynchronizer"; }

 protected:
  void DoDirectSynchronization() override;
  void DoReverseSynchronization() override;
};

}  // namespace qel
