// TStdMainForm: the framework's main window, headless. A program derives its main window
// from it and overrides the connection slot and the desk-menu slots; ExecuteMainForm makes
// the window, announces it ("KQ57V87TC"), signs in on the main connection, runs the
// program's loop and frees everything in reverse order.
//
//   class TMainForm : public ui::TStdMainForm { ... CreateMainConnection() override; };
//   return ui::ExecuteMainForm([] { return std::make_unique<TMainForm>(); }, "");
//
// The main menu bar is a list of named places ("SubmenuItem_Help", "Item_OpenWorkDir"...);
// a menu module is set up at one of them (TMenuDataModule placed there) and the shell lists
// the modules in menu order. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "ui/form.h"
#include "ui/menumodule.h"

namespace ui {

class TDravoConnection;
class TMenuItemComponent;

// Application events of the main window.
extern const char* const evGetDataBaseConnection;  // "6F47VFBTK": payload TGetDataBaseConnectionData*
extern const char* const evMainFormShown;          // "KQ57V87TC": payload TForm* (the main window)
extern const char* const evGetProgramCode;         // "F1U8ASIKC": payload TGetProgramCodeData*
extern const char* const evUserAuthenticated;      // "8BE7ER5FE": payload TUserAuthenticatedData*
extern const char* const evShowAbout;              // "DZB9VDRN0": payload nullptr
// Object event of a connection: may its user edit input formats? payload bool*.
extern const char* const evGetInputFormatRight;  // "D18IP5TJ"

struct TGetDataBaseConnectionData {
  TDravoConnection* Connection = nullptr;  // out
};
struct TGetProgramCodeData {
  std::string Code;  // out
};
// Sent by a connection once the server has accepted the login, before its database session
// opens: a handler that raises refuses the sign-in, and the connection disconnects.
struct TUserAuthenticatedData {
  TDravoConnection* Connection = nullptr;
  TDataSet* UserRecord = nullptr;  // the signed-in user's record (may be null)
};

// The connection the application's main window works on ("6F47VFBTK"; null when none).
TDravoConnection* GetDataBaseConnection();
// The program code a handler of "F1U8ASIKC" gives ("" when none).
std::string GetProgramCode();

// One place of the main menu bar and the modules set up at it, in setup order.
struct TMainMenuPlace {
  std::string ItemName;
  std::vector<TMenuDataModule*> Modules;
};

class TStdMainForm : public TForm {
 public:
  TStdMainForm();
  ~TStdMainForm() override;
  const char* ClassName() const override { return "TStdMainForm"; }

  // The main connection (made by CreateMainConnection on first use; owned).
  TDravoConnection* MainConnection();
  // Answers "6F47VFBTK" with the main connection.
  void hnd_GetDataBaseConnection(core::TComEvent& event);

  // Sets module up at the named place of the menu bar (joinerMode as the framework's menu
  // joiner takes it); the form owns it. Answers the module.
  template <class M>
  M* SetupMenu(std::unique_ptr<M> module, const std::string& itemName, int joinerMode = 0) {
    M* raw = module.get();
    AddMenuModule(std::move(module), itemName, joinerMode);
    return raw;
  }
  void AddMenuModule(std::unique_ptr<TMenuDataModule> module, const std::string& itemName, int joinerMode = 0);
  // Every module in menu order (places in the order first used, modules in setup order).
  std::vector<TMenuDataModule*> MenuModules() const;
  const std::vector<TMainMenuPlace>& MenuPlaces() const { return places_; }
  // The module that knows the action (its name without "Action_"), or null.
  TMenuDataModule* FindMenuModuleByAction(const std::string& action) const;
  // The main toolbar's items (the desk menu's item goes to position 0).
  std::vector<TMenuItemComponent*>& ToolbarItems() { return toolbar_; }

  // Signs in on the main connection through the connection's login dialog. False when the
  // person cancels or the sign-in is refused (the refusal is shown at the port).
  bool SignIn();
  // Logs the main connection out and removes the desk menu.
  void SignOut();

  // The program's loop (ExecuteMainForm runs it once the person has signed in).
  std::function<int()> OnRun;

 protected:
  virtual std::unique_ptr<TDravoConnection> CreateMainConnection() = 0;
  virtual void BuildMaintenanceDeskMenu() {}
  virtual void RemoveMaintenanceDeskMenu() {}
  // Frees the main connection (a derived destructor calls it before its own members go).
  void FreeMainConnection();

 private:
  std::unique_ptr<TDravoConnection> connection_;
  std::vector<std::unique_ptr<TMenuDataModule>> modules_;
  std::vector<TMainMenuPlace> places_;
  std::vector<TMenuItemComponent*> toolbar_;
};

// What ExecuteMainForm answers when the program ended before its loop ran.
inline constexpr int kMainFormNotRun = 1;

// Makes the main window, puts it on the screen as the main form and sends "KQ57V87TC";
// when the application has not been terminated by then, signs in and runs OnRun. Answers
// OnRun's code, or kMainFormNotRun when the program ended before (no argument, sign-in
// cancelled or refused). The window is freed before this returns.
int ExecuteMainForm(const std::function<std::unique_ptr<TStdMainForm>()>& makeForm, const std::string& argument);

}  // namespace ui
