// A drop-down list of fixed items. ItemIndex is the item shown (-1: none); code sets it
// silently, while the person's choice (Select) sends "CBNSELCHANGE" on the box so that
// handlers follow it. Registered with the other frame components.
#pragma once

#include <string>
#include <vector>

#include "ui/form.h"

namespace ui {

extern const char* const evComboBoxChange;  // "CBNSELCHANGE" (on the box; no payload)

class TComboBox : public TComponent {
 public:
  using TComponent::TComponent;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::vector<std::string> Items;
  int ItemIndex = -1;

  // The text of the item shown; "" when none.
  std::string Text() const;
  // The person picks item index (-1 clears the choice): raises EFormError for an index
  // outside the items, else takes it and, when it differs, sends "CBNSELCHANGE".
  void Select(int index);
};

}  // namespace ui
