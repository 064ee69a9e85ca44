// What a command shell (and the tests standing in for one) drives: the open cards and
// browsers, menu modules with each action's updated state, a form's components (name,
// kind, caption, state, text), and the steps a person takes: open a table browser, run
// a row command on it, type a value into an edit frame, click a button, execute an
// action, post, cancel or close a card. Typing goes through the control path: the value
// is written through the frame's field and the frame's exit event "CKWMMZ487" is sent
// on it, where change notifiers listen (its enter event "C858GSLYF" before the write); then the validators of the
// dataset's record controller check the field as left (a refusal raises to the caller). Prompts are the interaction
// port's (the scripted answerer lists and answers them).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/card.h"
#include "ui/interaction.h"
#include "ui/menumodule.h"
#include "ui/tablebrowser.h"

namespace ui {

class TDravoConnection;

extern const char* const evEditEnter;  // "C858GSLYF"
extern const char* const evEditExit;   // "CKWMMZ487"

// One component as the shell lists it. State is "visible"/"hidden", then ",disabled"
// and ",read-only" when they hold; Text is an edit's field text.
struct TComponentView {
  std::string Name;
  std::string Kind;
  std::string Caption;
  std::string State;
  std::string Text;
};

struct TActionView {
  std::string Name;
  std::string Caption;
  bool Enabled = false;
};

// One item of a browser's pop-up menu. Path is the captions from the top of the menu
// down to the item, joined by "/"; a sub-menu has no action and lists its items after
// it; Enabled is its action's state updated now (a sub-menu: true).
struct TMenuItemView {
  std::string Name;
  std::string Path;
  std::string Caption;
  bool SubMenu = false;
  bool Enabled = false;
};

class EShellError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EShellError"; }
};

// Types text into the named edit frame of form as the shell does ("" clears the field);
// EShellError as TShellSurface::SetEditText says.
void TypeEditText(TForm& form, const std::string& frameName, const std::string& text);

// Object event of a grid double-clicked; no payload.
extern const char* const evGridDoubleClick;  // "BT2YMJEAV"

class TShellSurface {
 public:
  TShellSurface() = default;
  ~TShellSurface();
  TShellSurface(const TShellSurface&) = delete;
  TShellSurface& operator=(const TShellSurface&) = delete;

  // Opens a browser of table on a dataset of the connection and announces it
  // ("GFQK08AMF"); the shell keeps it until CloseBrowser.
  TTableBrowser& OpenBrowser(TDravoConnection& connection, const std::string& table);
  void CloseBrowser(TTableBrowser& browser);
  std::vector<TTableBrowser*> Browsers() const;
  // The open cards' captions, oldest first.
  std::vector<std::string> ListForms() const;
  std::vector<TComponentView> ListComponents(TForm& form) const;
  // Each action of the module with its update check run now.
  std::vector<TActionView> ListMenu(TMenuDataModule& module) const;
  // The browser's pop-up menu (its own items and its plug-ins'), sub-menus included, each
  // item's action updated now. Hidden items (or items whose action is hidden) are left out.
  std::vector<TMenuItemView> ListBrowserMenu(TTableBrowser& browser) const;
  // Clicks the pop-up item of that name: its action runs when enabled (update first);
  // answers whether it ran. EShellError when the item is missing, hidden, a sub-menu or
  // runs no action.
  bool ClickMenuItem(TTableBrowser& browser, const std::string& itemName);

  // Runs the row command (0-4) through the browser ("GUNZWWEUG"); answers the modal result.
  int RowCommand(TTableBrowser& browser, int command, const std::string& frameGuid = {});
  // Types text into the named edit frame; EShellError when it is missing, hidden,
  // disabled or read-only, or the card is read-only.
  void SetEditText(TForm& form, const std::string& frameName, const std::string& text) {
    TypeEditText(form, frameName, text);
  }
  // Clicks a button: "Button_OK" posts and closes the card, "Button_Cancel" cancels it;
  // another button executes its action through module. Answers whether anything ran.
  bool Click(tCommonViewEditForm& card, const std::string& buttonName, TMenuDataModule* module = nullptr);
  bool Execute(TMenuDataModule& module, const std::string& action);
  // Double-clicks the named component of the form (a grid): it gets its object event
  // "BT2YMJEAV". EShellError when the form has no such component.
  void DoubleClick(TForm& form, const std::string& componentName);
  bool Post(tCommonViewEditForm& card) { return card.CloseCard(mrOk); }
  bool Cancel(tCommonViewEditForm& card) { return card.CloseCard(mrCancel); }
  bool Close(tCommonViewEditForm& card) { return card.CloseCard(mrCancel); }

 private:
  std::vector<std::unique_ptr<TTableBrowser>> browsers_;
};

}  // namespace ui
