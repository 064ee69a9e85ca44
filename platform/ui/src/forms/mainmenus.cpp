/*
 * Defines the standard menus of the main window, each with its own class id. Only the service and
 * file menus add an action here: About is announced by an event that others answer, and Exit
 * terminates the application directly.
 */
#include "ui/mainmenus.h"

#include "core/events.h"
#include "ui/application.h"
#include "ui/stdmainform.h"

namespace ui {

// Class ids of our own: the modules' component resources are the framework's.
TServiceMenu::TServiceMenu() : TFrameworkMenu("{NAX-UI-SERVICE-MENU}", "\rAbout\r") {
  AddAction("About", "О программе");
}

bool TServiceMenu::DoActionUpdate(const std::string& name) {
  // About is enabled only while something handles evShowAbout, since executing it does nothing but
  // send that event.
  return name == "About" && core::AppEventList().HasHandlers(evShowAbout);
}

bool TServiceMenu::DoActionExecute(const std::string& name) {
  if (name != "About") return false;
  core::SendEvent(nullptr, evShowAbout, nullptr);
  return true;
}

TWindowsMenu::TWindowsMenu() : TFrameworkMenu("{NAX-UI-WINDOWS-MENU}", {}) {}

TFileMenu::TFileMenu() : TFrameworkMenu("{NAX-UI-FILE-MENU}", "\rExit\r") { AddAction("Exit", "Выход"); }

bool TFileMenu::DoActionExecute(const std::string& name) {
  // False tells the caller that the name is not one this menu carries out.
  if (name != "Exit") return false;
  Application().Terminate();
  return true;
}

TDeskMenuMenu::TDeskMenuMenu() : TFrameworkMenu("{NAX-UI-DESKMENU-MENU}", {}) {}
TConfigMenu::TConfigMenu() : TFrameworkMenu("{NAX-UI-CONFIG-MENU}", {}) {}
TReportsMenu::TReportsMenu() : TFrameworkMenu("{NAX-UI-REPORTS-MENU}", {}) {}
TSPReportMenu::TSPReportMenu() : TFrameworkMenu("{NAX-UI-SPREPORT-MENU}", {}) {}

}  // namespace ui
