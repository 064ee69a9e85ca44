// The object-category pair of cards whose record points to an accounting object of any
// kind ("КодОбъекта"): the category frame (bound to a scratch row holding "КатгОбъект",
// not to the card's record) decides which table the object choice offers; picking another
// category clears the object; a loaded record sets the category from its object. The
// object can be picked only once a category is chosen (lock "B0HX8KKE7"), and the category
// is editable exactly while the object is (lock "CX13HLXDR").
//
//   new qel::TFHObjectCategory(card, "DBEditFrame_ObjectCategory", "DBEditFrame_Object");
//
// It lives as long as the card. Frames that are not edit frames fail the core framework's
// contract.
#pragma once

#include <string>

#include "core/variant.h"
#include "ui/card.h"

namespace core {
struct TComEvent;
}

namespace ui {
class TDBEditFrame;
class TDBObjectChoice;
class TField;
}  // namespace ui

namespace qel {

// The request of the category choice: the categories KT_OB_TAB allows for the card's
// table and the object's field.
inline constexpr const char* kObjectCategoryRequest = "CFAB86HPD";

class TFHObjectCategory : public ui::TCommonViewEditFormHandler {
 public:
  TFHObjectCategory(ui::tCommonViewEditForm& form, const std::string& categoryFrame, const std::string& objectFrame);
  ~TFHObjectCategory() override;
  const char* ClassName() const override { return "TFHObjectCategory"; }

  void OnObjectCategoryChanged(ui::TField& field, const core::Variant& oldValue, int changeKind);
  void OnObjectChanged(ui::TField& field, const core::Variant& oldValue, int changeKind);
  void SetObjectFieldEnabled(bool force);

 private:
  void OnNeedValidateFieldForInsert(core::TComEvent& event);
  ui::TDataSet* CategoryData() const;
  ui::TDBObjectChoice* object_;
  ui::TDBEditFrame* category_;
  bool reentry_ = false;
};

}  // namespace qel
