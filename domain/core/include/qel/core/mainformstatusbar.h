// Two panels of the main window's status bar show who works: the logged-in employee and
// the department. The administrator utility calls InstallExtendedInfoToStatusBar once;
// when its main form is shown ("KQ57V87TC") a TQelMainFormStatusBar attaches to the form
// (and goes with it), fills the panels after each login and empties them at logout.
#pragma once

#include "core/events.h"
#include "core/saferef.h"
#include "core/wbase.h"

namespace ui {
class TForm;
class TTBXStatusBar;
}  // namespace ui

namespace qel {

// Application event: the main form is shown; payload ui::TForm* (the main form).
extern const char* const evMainFormShown;     // "KQ57V87TC"
extern const char* const kMainStatusBarName;  // "MainStatusBar"
extern const char* const SStatusEmployee;     // "Сотрудник: %s %s %s"
extern const char* const SStatusDepartment;   // "Отдел полиции: "%s""

// Installs the "KQ57V87TC" handler (once, however often called).
void InstallExtendedInfoToStatusBar();
// Removes it (the utility's end; tests).
void RemoveExtendedInfoToStatusBar();

class TQelMainFormStatusBar : public core::TWBaseClass {
 public:
  // Finds "MainStatusBar" on the form: none, nothing more; not a TTBXStatusBar, core::EError
  // (logged) "Компонент "MainStatusBar" должен быть типа "TTBXStatusBar"."; otherwise two
  // panels at positions 2 and 3 and the login and logout handlers.
  explicit TQelMainFormStatusBar(ui::TForm& mainForm);
  ~TQelMainFormStatusBar() override;
  const char* ClassName() const override { return "TQelMainFormStatusBar"; }
  // Indexes of the employee's and the department's panel (-1 without a status bar).
  int EmployeePanel() const { return bar_ ? employeePanel_ : -1; }
  int DepartmentPanel() const { return bar_ ? employeePanel_ + 1 : -1; }

 private:
  void OnLogIn(core::TComEvent& event);
  void OnLogOut(core::TComEvent& event);
  void SetPanels(const std::string& employee, const std::string& department);

  core::TSafeRef<ui::TTBXStatusBar> bar_;
  int employeePanel_ = 2;
  core::TEventHandler loginHandler_, logoutHandler_;
};

}  // namespace qel
