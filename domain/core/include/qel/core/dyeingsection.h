// The colourings section of a card: before each colouring is added, the user picks the
// colouring category among those the card allows (the category query over S_KT_OKR), and
// the colouring choice then lists only that category's colourings. With one category
// nothing is asked and one insert is made; with several the section goes on inserting,
// asking "Выберите категорию окраски" each time, until the question is cancelled.
//
//   new qel::THDyeingSection(section, categories);   // freed with the section
#pragma once

#include "core/events.h"
#include "core/saferef.h"
#include "core/wbase.h"
#include "sqlmodel/fluent.h"

namespace ui {
class TDataSet;
class TSection_Browser;
class TTableBrowser;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

inline constexpr const char* kDyeingCategoryCaption = "Выберите категорию окраски";
// The request under which the colouring choice is narrowed to the category.
inline constexpr const char* kDyeingCategoryRequest = "Request_DyeingCategory";

class THDyeingSection : public core::TWBaseClass {
 public:
  THDyeingSection(ui::TSection_Browser& section, const stmtree::ISelectPtr& categorySelect);
  ~THDyeingSection() override;
  const char* ClassName() const override { return "THDyeingSection"; }

 private:
  void OnPrepareForm(core::TComEvent& event);
  void OnPrepareChoiceBrowser(core::TComEvent& event);
  void OnRowCommand(core::TComEvent& event);
  void Watch(ui::TTableBrowser& browser);
  stmtree::ICursorSpecificationPtr categories_;
  bool repeat_ = false;
  bool repeating_ = false;
  core::TSafeRef<ui::TDataSet> dataSet_;
  core::TEventHandler choiceHandler_;
};

// The slot of the card dispatcher: a colourings section of that name on the card.
void InstallDyeingSection(ui::tCommonViewEditForm& card, const std::string& sectionName,
                          const stmtree::ICursorSpecificationPtr& categories);

}  // namespace qel
