// The wanted-list section "Rozisk" of the cards of searchable accounting objects: the
// section's datasets know the card they belong to ("H8VSY55O"), and an OB_P_ROZ browser
// laid out for an accounting-object table shows the wanted cases with the columns of the
// person layout ("OB_P_ROZ: O_LICO") or the default one ("OB_P_ROZ: DEFAULT"), its dataset
// marked with the search context ("APIVV6XKP" = the layout kind).
//
//   new qel::tfhObjectSearchSection(card);  // the prepare-form dispatcher's search slot
#pragma once

#include <string>

#include "core/events.h"
#include "core/wbase.h"

namespace ui {
class TDataSet;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

inline constexpr const char* kSearchContextAttr = "APIVV6XKP";
inline constexpr const char* kSearchFormAttr = "H8VSY55O";
inline constexpr const char* kSearchSection = "Rozisk";

class tfhObjectSearchSection : public core::TWBaseClass {
 public:
  explicit tfhObjectSearchSection(ui::tCommonViewEditForm& form);
  ~tfhObjectSearchSection() override;
  const char* ClassName() const override { return "tfhObjectSearchSection"; }
  void PrepareSectionDataSet(ui::TDataSet& dataSet);

  // The search context of a dataset ("" when it has none).
  static std::string GetSearchContext(const ui::TDataSet& dataSet);
  // The card a search-section dataset belongs to; false when it has none (or it is gone).
  static bool TryGetObjectForm(const ui::TDataSet& dataSet, ui::tCommonViewEditForm*& form);

 private:
  void OnApplyLayout(core::TComEvent& event);
  ui::tCommonViewEditForm& form_;
  core::TEventHandler layoutHandler_;
};

}  // namespace qel
