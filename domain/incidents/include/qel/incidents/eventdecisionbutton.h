// The event card's "Принять решение" button ("btnResh"): enabled while the card and its
// three duty-control datasets are open, the record may be changed (or the event was
// added to another КУСП) and the user holds the table right kEventDecisionTableRight on
// O_SOBIT (qel/core/checkerrights.h); a click posts pending edits and takes a decision.
//
//   form.AddHandler(std::make_unique<qel::TFHEvent_DecisionButton>(form));
#pragma once

#include <vector>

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

inline constexpr const char* kDecisionButton = "btnResh";
inline constexpr const char* kEventDecisionTableRight = "{B8F05B0D-3227-4A17-ADF0-B339F3225BE1}";

class TFHEvent_DecisionButton : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHEvent_DecisionButton(ui::tCommonViewEditForm& form);
  ~TFHEvent_DecisionButton() override;
  const char* ClassName() const override { return "TFHEvent_DecisionButton"; }
  void Evaluate();

 private:
  void OnClick(core::TComEvent& event);
  void OnChanged(core::TComEvent& event);
  core::TSafeRef<ui::TWActionsButton> button_;
  std::vector<core::TSafeRef<ui::TDataSet>> duties_;
};

}  // namespace qel
