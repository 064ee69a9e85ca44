// A radio button of a frame: it runs its action when clicked, and of the buttons of one
// group the checked one shows the choice in force (whoever serves the actions keeps
// Checked true on one button). Registered with the other frame components.
#pragma once

#include <string>

#include "ui/form.h"

namespace ui {

class TRadioButton : public TComponent {
 public:
  using TComponent::TComponent;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string Caption;
  std::string Action;
  bool Checked = false;
};

}  // namespace ui
