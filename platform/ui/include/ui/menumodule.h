// TMenuDataModule: a data module that adds actions to the main window's menu. A module
// names its class id and the actions it knows ("\rName\r...", the names without the
// "Action_" prefix) and answers, per action, its update check (enabled or not) and its
// execution. Execute re-runs the update check first, so a disabled action never runs.
//
//   class TMyMenu : public ui::TMenuDataModule {
//     bool DoActionUpdate(const std::string& action, bool& handled) override;
//     bool DoActionExecute(const std::string& action) override;
//   };
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/wbase.h"

namespace ui {

// One action of a module's action list.
struct TMenuAction {
  std::string Name;  // "Action_" + the known name
  std::string Caption;
  int ShortCut = 0;
  bool Enabled = false;
};

class EMenuError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EMenuError"; }
};

class TMenuDataModule : public core::TWBaseClass {
 public:
  TMenuDataModule() = default;
  const char* ClassName() const override { return "TMenuDataModule"; }

  virtual std::string GetClassId() const { return {}; }
  virtual std::string GetKnownActions() const { return {}; }

  void AddAction(const std::string& name, const std::string& caption, int shortCut = 0);
  TMenuAction* FindAction(const std::string& name);
  const std::vector<TMenuAction>& Actions() const { return actions_; }
  // The known names, in the order GetKnownActions lists them.
  std::vector<std::string> KnownActionNames() const;

  // Runs the update check of the action (a known name) and answers Enabled.
  bool UpdateAction(const std::string& name);
  // Re-runs the update check; a disabled action answers false without running.
  // An unknown name raises EMenuError.
  bool ExecuteAction(const std::string& name);

 protected:
  // The update check; the base answers false (a module's own actions are its business).
  virtual bool DoActionUpdate(const std::string& name) { return false; }
  // Runs the action; answers whether it was this module's. The base runs nothing.
  virtual bool DoActionExecute(const std::string& name) { return false; }

 private:
  TMenuAction& Known(const std::string& name);
  std::vector<TMenuAction> actions_;
};

}  // namespace ui
