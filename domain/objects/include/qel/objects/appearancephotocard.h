// The appearance-photo link card (VN_PHOTO): opened from an appearance card (OB_P_VN) or,
// failing that, a photo card (OB_PHOTO), its photo choice ("Код фото", choice form
// "WithFrame", request "C78U9F2PT") and appearance choice (КодВнешн, request "CJR6MQ7PD")
// offer only the records of the object that card stands on, following it as it moves.
// Without such a card, or where a field's frame is no record choice, nothing is limited.
// The handler lives as long as the link card.
//
//   qel::InstallFormHandlers_VN_PHOTO(card);
#pragma once

#include <string>
#include <vector>

#include "core/saferef.h"
#include "ui/card.h"

namespace ui {
class TDBObjectChoice;
}

namespace qel {

inline constexpr const char* kAppearancePhotoRequest = "C78U9F2PT";
inline constexpr const char* kAppearanceRequest = "CJR6MQ7PD";
inline constexpr const char* kAppearanceContextParam = "GQYWNP18H";

// The latest other open card whose table is one of tables, tried in their order; null
// when none is open.
ui::tCommonViewEditForm* FindContextCard(const ui::tCommonViewEditForm& form, const std::vector<std::string>& tables);

class TFHAppearancePhotoChoice : public ui::TCommonViewEditFormHandler {
 public:
  TFHAppearancePhotoChoice(ui::tCommonViewEditForm& form, ui::tCommonViewEditForm& context);
  const char* ClassName() const override { return "TFHAppearancePhotoChoice"; }

 private:
  void Bind();
  core::TSafeRef<ui::TDataSet> context_;
  std::vector<std::pair<ui::TDBObjectChoice*, std::string>> choices_;
};

void InstallFormHandlers_VN_PHOTO(ui::tCommonViewEditForm& form);

}  // namespace qel
