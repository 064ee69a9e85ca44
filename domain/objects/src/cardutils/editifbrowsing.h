// Puts a card's dataset into edit state before a handler writes into it, unless it is
// being edited or inserted already.
#pragma once

#include "ui/dataset.h"

namespace qel {

inline void EditIfBrowsing(ui::TDataSet& data) {
  if (data.State() != ui::dsEdit && data.State() != ui::dsInsert) data.Edit();
}

}  // namespace qel
