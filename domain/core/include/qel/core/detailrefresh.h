// Keeping detail data in step with a card:
// - TFHDoNotUpdateTableBrowserIfFieldNotChanged: a detail browser of the card answers that
//   it needs no update after the card's post ("73D4BEI4N", ui/tablebrowser.h) while the card's watched field
//   still holds the value it had when the browser's rows were last read;
// - TRefreshDataSetOnFieldChange: a dataset is read again whenever a field of another
//   dataset is edited.
//
//   card.AddHandler(std::make_unique<qel::TFHDoNotUpdateTableBrowserIfFieldNotChanged>(card, "Browser_Links",
//   "КодЛица")); new qel::TRefreshDataSetOnFieldChange(links, persons, "КодЛица");
#pragma once

#include <string>

#include "core/events.h"
#include "core/saferef.h"
#include "core/variant.h"
#include "core/wbase.h"
#include "ui/card.h"

namespace ui {
class TDataSet;
}

namespace qel {

class TFHDoNotUpdateTableBrowserIfFieldNotChanged : public ui::TCommonViewEditFormHandler {
 public:
  // A browser the form lacks, or one without a dataset, fails the core framework's contract.
  TFHDoNotUpdateTableBrowserIfFieldNotChanged(ui::tCommonViewEditForm& form, const std::string& browserName,
                                              const std::string& fieldName);
  ~TFHDoNotUpdateTableBrowserIfFieldNotChanged() override;
  const char* ClassName() const override { return "TFHDoNotUpdateTableBrowserIfFieldNotChanged"; }

 private:
  void Remember();
  void OnCardOpened(core::TComEvent& event);
  void OnBrowserRead(core::TComEvent& event);
  void OnNeedUpdate(core::TComEvent& event);

  std::string fieldName_;
  core::Variant remembered_;
  core::TSafeRef<ui::TDataSet> browserData_;
};

// Freed with the dataset to refresh.
class TRefreshDataSetOnFieldChange : public core::TWBaseClass {
 public:
  TRefreshDataSetOnFieldChange(ui::TDataSet& toRefresh, ui::TDataSet& watched, const std::string& fieldName);
  const char* ClassName() const override { return "TRefreshDataSetOnFieldChange"; }

 private:
  ui::TDataSet* toRefresh_;
};

}  // namespace qel
