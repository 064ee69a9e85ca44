// The appearance-photo section of the photo (OB_PHOTO) and appearance (OB_P_VN) cards: the
// section list SectionList_279FRG6O1 is visible exactly while the card's object category
// (DBEditFrame_ObjectCategory) is one of ObjectCategoriesForPhoto(). Re-evaluated when the
// record controller prepares a record and when the category is changed. Nothing is
// installed on a card without that section list; a card with it but without the category
// frame raises core::EError.
//
//   qel::InstallHandler_Section_VN_PHOTO(card);
#pragma once

#include "core/saferef.h"
#include "ui/card.h"

namespace core {
struct TComEvent;
}

namespace ui {
class TComponent;
class TDBEditFrame;
}  // namespace ui

namespace qel {

class TFHSection_VN_PHOTO : public ui::TCommonViewEditFormHandler {
 public:
  TFHSection_VN_PHOTO(ui::tCommonViewEditForm& form, ui::TComponent& sections);
  const char* ClassName() const override { return "TFHSection_VN_PHOTO"; }
  void Update();

 private:
  void OnPrepareRecord(core::TComEvent& event);
  core::TSafeRef<ui::TComponent> sections_;
  core::TSafeRef<ui::TDBEditFrame> category_;
};

void InstallHandler_Section_VN_PHOTO(ui::tCommonViewEditForm& form);

}  // namespace qel
