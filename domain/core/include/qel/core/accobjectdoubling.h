// The source of a doubled accounting object: when a record of an accounting object is
// copied ("G2LP038KB"), the new dataset remembers the source record's "КодОбъекта" in its
// attribute kSourceObjectCodeAttr until it next stands on another record (or is freed),
// so that what is saved with the copy can refer to the original.
//
//   qel::InstallAccObjectDoubleHandler(true);
//   core::Variant source;
//   if (qel::AccObjectDoubling_TryGetSourceObjectCode(&copy, source)) ...
#pragma once

#include <string>
#include <vector>

#include "core/variant.h"
#include "core/wbase.h"
#include "ui/recorddouble.h"

namespace core {
struct TComEvent;
}

namespace qel {

// The copy event is the framework's (ui/recorddouble.h).
using ui::evRecordDoubleExcludedFields;  // "G2LP038KB"
using ui::TRecordDoubleEvent;

inline constexpr const char* kSourceObjectCodeAttr = "D9EPAU42J";

// Installs (true) or removes (false) the application handler of "G2LP038KB".
void InstallAccObjectDoubleHandler(bool install);

// Sets the attribute on the dataset and the object that deletes it at the next scroll.
void AccObjectDoubling_SetSourceObjectCode(ui::TDataSet& dataSet, const core::Variant& code);
// True when the dataset is given and carries a source code (not Null); code is cleared
// first and then receives it.
bool AccObjectDoubling_TryGetSourceObjectCode(ui::TDataSet* dataSet, core::Variant& code);

// Deletes the source code at the dataset's next scroll ("DLNHWO289") and frees itself;
// freed with the dataset too.
class TDSHSourceObjectCodeClear : public core::TWBaseClass {
 public:
  explicit TDSHSourceObjectCodeClear(ui::TDataSet& dataSet);
  ~TDSHSourceObjectCodeClear() override;
  const char* ClassName() const override { return "TDSHSourceObjectCodeClear"; }

 private:
  void OnScroll(core::TComEvent& event);
  ui::TDataSet& dataSet_;
};

}  // namespace qel
