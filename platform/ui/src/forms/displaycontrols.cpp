/*
 * Describes three display controls to the component class system: each StaticClass names the
 * class, its parent, a factory and the properties that can be set by name. The descriptor is a
 * function-local static, built on the first call and shared afterwards, so the returned reference
 * stays valid.
 */
#include "ui/displaycontrols.h"

namespace ui {

using dataschema::TComponentClass;

const TComponentClass& TProgressBar::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TProgressBar", &TComponent::StaticClass(), &TComponentClass::Make<TProgressBar>);
    c.AddInteger("Min", &TProgressBar::Min);
    c.AddInteger("Max", &TProgressBar::Max);
    c.AddInteger("Position", &TProgressBar::Position);
    return c;
  }();
  return cls;
}

const TComponentClass& TRichView::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TRichView", &TComponent::StaticClass(), &TComponentClass::Make<TRichView>);
    c.AddString("Text", &TRichView::Text);
    return c;
  }();
  return cls;
}

const TComponentClass& TTBXStatusBar::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TTBXStatusBar", &TComponent::StaticClass(), &TComponentClass::Make<TTBXStatusBar>);
    c.AddStringList("Panels", &TTBXStatusBar::Panels);
    return c;
  }();
  return cls;
}

}  // namespace ui
