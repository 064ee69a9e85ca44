// The component kinds frames and data modules are made of, beside the basic ones of
// ui/form.h: captioned panels, labels (with the control they name), data-aware edits,
// edit frames bound to a field, record choices, action buttons, and the non-visual
// kinds of data modules (actions, menus and their items, contexts). Each is a class of
// the persistent component model; RegisterFormComponentClasses registers them all.
// What these components do beyond holding their properties belongs to their users.
#pragma once

#include <string>
#include <vector>

#include "ui/form.h"

namespace ui {

// A panel with a caption over its controls; grey caption text when read-only.
class TCaptionedPanel : public TPanel {
 public:
  using TPanel::TPanel;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string Caption;
  std::uint32_t FontColor = 0;  // RGB, 0 black
};

// A static text; FocusControl names the control it labels.
class TLabel : public TComponent {
 public:
  using TComponent::TComponent;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string Caption;
  std::string FocusControl;
};

// A plain text edit bound to a field through its data link (DataSource, DataField).
class TDBEdit : public TComponent {
 public:
  using TComponent::TComponent;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string DataSource;
  std::string DataField;
  bool ReadOnly = false;
};

// The framework's edit frame: a caption and an edit of one field of a data source.
class TDBEditFrame : public TEditFrame {
 public:
  using TEditFrame::TEditFrame;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  bool ReadOnly = false;
};

// A record choice: the field holds a key of TableName's KeyField, chosen in the browser
// form BrowserFormId.
class TDBObjectChoice : public TDBEditFrame {
 public:
  using TDBEditFrame::TDBEditFrame;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string TableName;
  std::string KeyField;
  std::string BrowserFormId;
};

// A button running an action of the form or a data module.
class TWActionsButton : public TComponent {
 public:
  using TComponent::TComponent;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string Caption;
  std::string Action;
};

// The root of a data module resource.
class TDataModule : public TComponent {
 public:
  using TComponent::TComponent;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
};

// An action: what buttons and menu items run.
class TActionComponent : public TComponent {
 public:
  using TComponent::TComponent;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string Caption;
  int ShortCut = 0;
};

// A pop-up or main menu; its children are menu items (items nest for sub-menus).
class TMenuComponent : public TComponent {
 public:
  using TComponent::TComponent;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
};

class TMenuItemComponent : public TComponent {
 public:
  using TComponent::TComponent;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string Caption;
  std::string Action;
};

// A context that travels with the requests of a data source ("name=value" lines).
class TContextComponent : public TComponent {
 public:
  using TComponent::TComponent;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string ContextId;
  std::string DataSource;
  std::vector<std::string> Values;
};

}  // namespace ui
