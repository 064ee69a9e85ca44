// Work that needs a dataset's records: CallWhenActive runs it at once when the dataset is
// open, otherwise once, right after the dataset next opens ("74WDSJ22H"). The call is
// dropped when its owner (may be null) or the dataset is gone first.
//
//   ui::CallWhenActive(*plotSource, this, [](ui::TDataSet& ds) { ds.Insert(); ... });
#pragma once

#include <functional>

#include "core/wbase.h"

namespace ui {

class TDataSet;

void CallWhenActive(TDataSet& dataSet, core::TWBaseClass* owner, std::function<void(TDataSet&)> call);

}  // namespace ui
