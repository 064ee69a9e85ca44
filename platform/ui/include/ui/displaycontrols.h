// Controls that only show something: a progress bar, a rich-text view and the main
// window's status bar with its panels. Like the other component kinds they hold their
// properties for the tests and the shell to read; RegisterFormComponentClasses registers
// them.
#pragma once

#include <string>
#include <vector>

#include "ui/form.h"

namespace ui {

class TProgressBar : public TComponent {
 public:
  using TComponent::TComponent;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  int Min = 0;
  int Max = 100;
  int Position = 0;
};

// Shows a rich text (RTF) as it is stored.
class TRichView : public TComponent {
 public:
  using TComponent::TComponent;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string Text;
};

// The status bar of the main window: panels of text, left to right.
class TTBXStatusBar : public TComponent {
 public:
  using TComponent::TComponent;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::vector<std::string> Panels;  // each panel's text
};

}  // namespace ui
