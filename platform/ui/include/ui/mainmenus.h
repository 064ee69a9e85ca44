// The framework's menu modules of the main window. Each names its class id and the actions
// it brings; those with no action of their own only reserve their place in the menu bar
// (their items are the framework's, which a headless program has no use for).
//
//   form.SetupMenu(std::make_unique<ui::TServiceMenu>(), "SubmenuItem_Help");
//
// TServiceMenu: "About" ("О программе") sends "DZB9VDRN0"; enabled while a handler listens.
// TFileMenu: "Exit" ("Выход") terminates the application.
#pragma once

#include <string>

#include "ui/menumodule.h"

namespace ui {

// A module with a fixed class id and action list, and no action of its own.
class TFrameworkMenu : public TMenuDataModule {
 public:
  TFrameworkMenu(std::string classId, std::string knownActions)
      : classId_(std::move(classId)), knownActions_(std::move(knownActions)) {}
  std::string GetClassId() const override { return classId_; }
  std::string GetKnownActions() const override { return knownActions_; }

 private:
  std::string classId_;
  std::string knownActions_;
};

class TServiceMenu : public TFrameworkMenu {
 public:
  TServiceMenu();
  const char* ClassName() const override { return "TServiceMenu"; }

 protected:
  bool DoActionUpdate(const std::string& name) override;
  bool DoActionExecute(const std::string& name) override;
};

class TWindowsMenu : public TFrameworkMenu {
 public:
  TWindowsMenu();
  const char* ClassName() const override { return "TWindowsMenu"; }
};

class TFileMenu : public TFrameworkMenu {
 public:
  TFileMenu();
  const char* ClassName() const override { return "TFileMenu"; }

 protected:
  bool DoActionUpdate(const std::string& name) override { return name == "Exit"; }
  bool DoActionExecute(const std::string& name) override;
};

class TDeskMenuMenu : public TFrameworkMenu {
 public:
  TDeskMenuMenu();
  const char* ClassName() const override { return "TDeskMenuMenu"; }
};

class TConfigMenu : public TFrameworkMenu {
 public:
  TConfigMenu();
  const char* ClassName() const override { return "TConfigMenu"; }
};

class TReportsMenu : public TFrameworkMenu {
 public:
  TReportsMenu();
  const char* ClassName() const override { return "TReportsMenu"; }
};

class TSPReportMenu : public TFrameworkMenu {
 public:
  TSPReportMenu();
  const char* ClassName() const override { return "TSPReportMenu"; }
};

}  // namespace ui
