// The card's bottom buttons: one panel per card, in the card's bottom area to the left of
// the standard buttons, into which handlers add their own controls. Each control added
// stands to the left of the one added before it, and tabbing runs from left to right.
// Buttons are as wide as their caption (ui/textmetric.h) plus kButtonCaptionRoom.
//
//   ui::TWActionsButton& b = qel::TButtonsPanel::GetButtonsPanel(card).AddButton("Квитанция");
//
// TFHBottomButton is the base of a card handler owning one such button: the button's click
// ("CWRY5CV7Q") runs DoClick, and UpdateButtonState runs once made and after every record
// the card's record controller prepares ("5S5EFRTA1").
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "core/wbase.h"
#include "ui/card.h"

namespace ui {
class TWActionsButton;
class TComponent;
}  // namespace ui

namespace qel {

// The card attribute holding the panel.
inline constexpr const char* kButtonsPanelAttr = "3ATQXWFGV";
// The card's bottom area (its standard buttons stand at its right edge).
inline constexpr const char* kCardBottomArea = "Panel_Buttons";
inline constexpr int kButtonCaptionRoom = 20;

class TButtonsPanel : public core::TWBaseClass {
 public:
  // The card's panel, made at the first request and freed with the card. A card without a
  // bottom area fails the contract.
  static TButtonsPanel& GetButtonsPanel(ui::tCommonViewEditForm& card);
  const char* ClassName() const override { return "TButtonsPanel"; }

  ui::TWActionsButton& AddButton(const std::string& caption);
  // A control built from a stored frame (by resource id), made a component of the card.
  ui::TComponent& AddFromResource(const std::string& resourceId);
  // Takes the control into the current container; answers it.
  ui::TComponent& AddControl(std::unique_ptr<ui::TComponent> control);
  // The panel the controls are added into, and the place of the next one.
  ui::TComponent& Root() const { return *root_; }
  ui::TComponent& Container() const { return *container_; }

 private:
  explicit TButtonsPanel(ui::tCommonViewEditForm& card);
  ui::tCommonViewEditForm& card_;
  ui::TComponent* root_;
  ui::TComponent* container_;
  int made_ = 0;
};

class TFHBottomButton : public ui::TCommonViewEditFormHandler {
 public:
  // Makes the handler B(card, args...) owned by the card and runs UpdateButtonState once.
  template <class B, class... A>
  static B* Create(ui::tCommonViewEditForm& card, A&&... args) {
    B* handler = card.AddHandler(std::make_unique<B>(card, std::forward<A>(args)...));
    handler->UpdateButtonState();
    return handler;
  }
  TFHBottomButton(ui::tCommonViewEditForm& card, const std::string& caption);
  ~TFHBottomButton() override;
  const char* ClassName() const override { return "TFHBottomButton"; }
  ui::TWActionsButton& Button() const { return *button_; }
  // The button's action.
  virtual void DoClick() = 0;
  // Enables, disables or recaptions the button; nothing here.
  virtual void UpdateButtonState() {}

 private:
  void OnClick(core::TComEvent& event);
  void OnPrepareRecord(core::TComEvent& event);
  ui::TWActionsButton* button_;
};

}  // namespace qel
