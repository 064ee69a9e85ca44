// The component kinds frames and data modules are made of, beside the basic ones of
// ui/form.h: captioned panels, labels (with the control they name), data-aware edits,
// edit frames bound to a field, record choices, action buttons, and the non-visual
// kinds of data modules (actions, menus and their items, contexts). Each is a class of
// the persistent component model; RegisterFormComponentClasses registers them all.
// What these components do beyond holding their properties belongs to their users.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sqlmodel/fluent.h"
#include "ui/form.h"

namespace ui {

class TDBInputController;

// A panel with a caption over its controls; grey caption text when read-only.
// The frame of a card's record-keeping data (who entered and changed the record, and the
// record's own services). Every card of a database-object dataset has one ("Panel_TechData"
// at the foot of "Panel_Main", unless its frame places its own), and the card raises
// "DASWT14AI" for it once its edit frames are prepared (card.h).
class TTechDataFrame : public TFrame {
 public:
  using TFrame::TFrame;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
};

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

// A data-aware check box of a Boolean field. Click ticks or clears it and sends
// "CWRY5CV7Q" on it; unless a handler answers, the state goes into the field while its
// dataset is being edited or inserted.
extern const char* const evControlClick;  // "CWRY5CV7Q"

class TDBCheckBox : public TComponent {
 public:
  using TComponent::TComponent;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string Caption;
  std::string DataSource;
  std::string DataField;
  bool ReadOnly = false;
  bool Checked = false;
  void Click();
};

// A character typed into a control: "WMCHAR" goes out on the control (payload
// TKeyPressEvent) before the character reaches the text; a handler refuses it by
// clearing Key. Control characters such as Backspace (8) go out as well.
extern const char* const evKeyPress;  // "WMCHAR"

struct TKeyPressEvent {
  std::string Key;  // one character, UTF-8
};

// Sends one typed character; answers what stays of it ("" when refused).
std::string KeyPress(TComponent& control, std::string key);
// Types text into control character by character; answers the characters let through.
std::string FilterTypedText(TComponent& control, std::string_view text);

// The framework's edit frame: a caption and an edit of one field of a data source. Its
// input controller (objectchoice.h) holds the control the person types into; the
// frame makes it anew in ResetControl (the card does so once its record controller
// exists) and then announces "3DVQ3H8SQ" on itself.
class TDBEditFrame : public TEditFrame {
 public:
  explicit TDBEditFrame(std::string name = {});
  ~TDBEditFrame() override;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  bool ReadOnly = false;

  // nullptr until the first ResetControl.
  TDBInputController* InputController() const { return controller_.get(); }
  void ResetControl();
  // A key pressed in the frame's edit: "AOVBOTQZQ" goes out on the frame (objectchoice.h).
  virtual void KeyDown(int key, int shift = 0);

 protected:
  virtual std::unique_ptr<TDBInputController> MakeController();

 private:
  std::unique_ptr<TDBInputController> controller_;
};

// A record choice: the field holds a key of TableName's KeyField, chosen in the browser
// form BrowserFormId among the rows the named requests leave (objectchoice.h has its
// events and how a choice runs).
class TDBObjectChoice : public TDBEditFrame {
 public:
  using TDBEditFrame::TDBEditFrame;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string TableName;
  std::string KeyField;
  std::string BrowserFormId;
  // The stored layout of TableName (ui/browserlayout.h) the choice dialog's list shows;
  // "" leaves the list's columns to the dialog's handlers.
  std::string ChoiceLayout;
  // True: change notifiers do not watch the key-down event of the inner edit.
  bool SuppressKeyDownNotify = false;

  // Named requests: conditions on the choice's table (alias "t") joined by AND. A
  // second request of a name replaces the first; a null condition removes it.
  void SetRequest(const std::string& name, stmtree::IPredicatePtr condition);
  bool RemoveRequest(const std::string& name);
  void ClearRequests() { requests_.clear(); }
  stmtree::IPredicatePtr GetRequest(const std::string& name) const;
  const std::vector<std::pair<std::string, stmtree::IPredicatePtr>>& Requests() const { return requests_; }
  // Every named request joined by AND; nullptr when there is none.
  stmtree::IPredicatePtr CompositeRequest() const;
  // Binds value to the parameter paramName of the named request: every list and lookup
  // made from the request from now on carries it, as a value of the statement. Raises
  // core::EError when the choice has no such request or the request no such parameter.
  // A request set again under its name starts without values.
  void SetRequestParam(const std::string& requestName, const std::string& paramName, const core::Variant& value);

  // The record the field's current value names ("1I4AVSJHI", objectchoice.h); nullptr
  // when the field is empty.
  std::unique_ptr<TDataSet> ValueRecord();

  // The person clicks the ellipsis: "1UVP1Z1RA" goes out, and unless a handler answers
  // it the choice dialog runs (objectchoice.h). Answers whether a record was chosen.
  bool EllipsisClick();
  // A key pressed in the inner edit ("AOVBOTQZQ"); Delete (46) without a modifier
  // clears the value unless a handler answers.
  void KeyDown(int key, int shift = 0) override;
  // A key typed into the choice: checked as a chosen record is, then written.
  void EnterKeyValue(const core::Variant& key);

 protected:
  std::unique_ptr<TDBInputController> MakeController() override;

 private:
  std::vector<std::pair<std::string, stmtree::IPredicatePtr>> requests_;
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
