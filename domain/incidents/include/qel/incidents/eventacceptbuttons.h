// The event card's acceptance by territoriality: the buttons-panel frame with the button
// "Принять по территориальности" and its two actions (register a new КУСП, link with a
// registered one). The button is enabled while the record is not being entered and the
// event may be accepted; executing an action saves pending edits first, when the person
// agrees.
//
//   form.AddHandler(std::make_unique<qel::TFHAcceptKUSPByTerritoriality_Button>(form));
#pragma once

#include "core/saferef.h"
#include "ui/card.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TActionComponent;
class TWActionsButton;
}  // namespace ui

namespace qel {

inline constexpr const char* kAcceptButtonsFrame = "{7D12034D-E326-4253-8A70-0AD650EF27FE}";
inline constexpr const char* kAcceptByTerritorialityButton = "Button_AcceptByTerritoriality";
inline constexpr const char* kAcceptRegisterNewAction = "Action_RegisterNew";
inline constexpr const char* kAcceptLinkToExistingAction = "Action_LinkToExisting";
extern const char* const SAcceptSavesTheEventFirst;

class TFHAcceptKUSPByTerritoriality_Button : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHAcceptKUSPByTerritoriality_Button(ui::tCommonViewEditForm& form);
  ~TFHAcceptKUSPByTerritoriality_Button() override;
  const char* ClassName() const override { return "TFHAcceptKUSPByTerritoriality_Button"; }
  void UpdateButton();

 private:
  void OnPrepareRecord(core::TComEvent& event);
  void OnActionUpdate(core::TComEvent& event);
  void OnActionExecute(core::TComEvent& event);
  bool CanAccept();
  core::TSafeRef<ui::TWActionsButton> button_;
  core::TSafeRef<ui::TActionComponent> registerNew_;
  core::TSafeRef<ui::TActionComponent> linkToExisting_;
};

}  // namespace qel
