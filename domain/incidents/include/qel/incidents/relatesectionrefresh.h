// The statuses of a card's link sections: before a section is opened it shows whether the
// card's object has relations of its kind (2) or not (1), judged by the categories the
// relation types of the object's relations join, not by counting rows. A new record's
// sections stay without status. The statuses are computed once per record and refresh of
// the section list; a move of the card to another record computes them anew.
//
//   new qel::tfhRelateSectionRefreshHandler(card);  // every accounting-object card
#pragma once

#include <cstdint>

#include "core/saferef.h"
#include "core/wbase.h"

namespace core {
struct TComEvent;
}

namespace ui {
class TComponent;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

class tfhRelateSectionRefreshHandler : public core::TWBaseClass {
 public:
  explicit tfhRelateSectionRefreshHandler(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "tfhRelateSectionRefreshHandler"; }
  // Sets the status of every section with a category.
  void FillData();

 private:
  void OnCheckDataExists(core::TComEvent& event);
  void OnEndRefreshSections(core::TComEvent& event);
  void OnDataSourceScrolled(core::TComEvent& event);
  ui::tCommonViewEditForm& form_;
  core::TSafeRef<ui::TComponent> list_;
  std::uint8_t category_ = 0;
  bool computed_ = false;
  bool answering_ = true;
};

}  // namespace qel
