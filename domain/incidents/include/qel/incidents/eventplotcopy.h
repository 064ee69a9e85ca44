// The event card's "Перенести содержимое из основной фабулы" button ("SpeedButton1"):
// appends the event's plot to the regional summary's text (FAB3_SB.Text) after one
// carriage return, or puts it there when the text is empty. Only duty users of status 7
// may press it.
//
//   form.AddHandler(std::make_unique<qel::TFHEvent_Button_CopyFabula>(form));
#pragma once

#include <string>

#include "core/saferef.h"
#include "ui/card.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDataSet;
class TWActionsButton;
}  // namespace ui

namespace qel {

inline constexpr const char* kCopyPlotButton = "SpeedButton1";

// The summary text after the copy of plot.
std::string SummaryWithPlot(const std::string& summary, const std::string& plot);

class TFHEvent_Button_CopyFabula : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHEvent_Button_CopyFabula(ui::tCommonViewEditForm& form);
  ~TFHEvent_Button_CopyFabula() override;
  const char* ClassName() const override { return "TFHEvent_Button_CopyFabula"; }

 private:
  void OnClick(core::TComEvent& event);
  core::TSafeRef<ui::TWActionsButton> button_;
  core::TSafeRef<ui::TDataSet> summary_;
  core::TSafeRef<ui::TDataSet> plot_;
};

}  // namespace qel
