#include "qel/core/mainformstatusbar.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "core/exceptions.h"
#include "core/format.h"
#include "core/log.h"
#include "core/strutils.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/qeldbc.h"
#include "ui/authorization.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/displaycontrols.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/selector.h"

namespace qel {

const char* const evMainFormShown = "KQ57V87TC";
const char* const kMainStatusBarName = "MainStatusBar";
const char* const SStatusEmployee = "Сотрудник: %s %s %s";
const char* const SStatusDepartment = "Отдел полиции: \"%s\"";

namespace {

std::mutex g_statusBarMutex;
bool g_installed = false;

void OnMainFormShown(void*, core::TComEvent& event) {
  ui::TForm* form = event.DataAs<ui::TForm>();
  if (!form) return;
  // The object hangs on the main form and goes with it.
  form->set_Attr("TQelMainFormStatusBar", new TQelMainFormStatusBar(*form), true);
}

const core::TEventHandler& ShownHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnMainFormShown);
  return handler;
}

}  // namespace

void InstallExtendedInfoToStatusBar() {
  std::lock_guard lock(g_statusBarMutex);
  if (g_installed) return;
  g_installed = true;
  core::InstallAppEventHandler(evMainFormShown, ShownHandler());
}

void RemoveExtendedInfoToStatusBar() {
  std::lock_guard lock(g_statusBarMutex);
  if (!g_installed) return;
  g_installed = false;
  core::RemoveAppEventHandler(evMainFormShown, ShownHandler());
}

TQelMainFormStatusBar::TQelMainFormStatusBar(ui::TForm& mainForm) {
  ui::TComponent* component = mainForm.FindComponent(kMainStatusBarName);
  if (!component) return;
  auto* bar = dynamic_cast<ui::TTBXStatusBar*>(component);
  if (!bar) {
    core::EError error(
        core::Format("Компонент \"%s\" должен быть типа \"%s\".", {kMainStatusBarName, "TTBXStatusBar"}));
    core::LogException(error);
    throw error;
  }
  bar_ = bar;
  employeePanel_ = std::min<int>(2, static_cast<int>(bar->Panels.size()));
  bar->Panels.insert(bar->Panels.begin() + employeePanel_, 2, std::string());
  loginHandler_ = core::EventMethod(this, &TQelMainFormStatusBar::OnLogIn);
  logoutHandler_ = core::EventMethod(this, &TQelMainFormStatusBar::OnLogOut);
  core::InstallAppEventHandler(ui::evAfterLogIn, loginHandler_);
  core::InstallAppEventHandler(ui::evAfterLogOut, logoutHandler_);
}

TQelMainFormStatusBar::~TQelMainFormStatusBar() {
  if (loginHandler_.IsAssigned()) core::RemoveAppEventHandler(ui::evAfterLogIn, loginHandler_);
  if (logoutHandler_.IsAssigned()) core::RemoveAppEventHandler(ui::evAfterLogOut, logoutHandler_);
}

void TQelMainFormStatusBar::SetPanels(const std::string& employee, const std::string& department) {
  ui::TTBXStatusBar* bar = bar_.Get();
  if (!bar || static_cast<int>(bar->Panels.size()) < employeePanel_ + 2) return;
  bar->Panels[employeePanel_] = employee;
  bar->Panels[employeePanel_ + 1] = department;
}

void TQelMainFormStatusBar::OnLogIn(core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TAuthorizationEventData>();
  if (!data || !data->Connection) return;
  ui::TDravoConnection& connection = *data->Connection;
  std::string employee, department;
  const dataschema::TFieldValue employeeCode = GetCurrentEmployeeCode(connection);
  if (employeeCode.HasData()) {
    auto row = ui::CreateDataSetSelector(connection, std::string(snSO_OPER), {"ФИО опера", "Имя", "Отчество"},
                                         {{"КодСотрудн", employeeCode.AsVariant()}});
    if (!row->IsEmpty())
      employee =
          core::Format(SStatusEmployee, {core::Trim(row->Fields(0).AsString()), core::Trim(row->Fields(1).AsString()),
                                         core::Trim(row->Fields(2).AsString())});
  }
  const dataschema::TFieldValue departCode = GetCurrentUserDepartCode(connection);
  if (departCode.HasData()) {
    auto row = ui::CreateDataSetSelector(connection, std::string(snS_OVD), {"ОтдМилиции"},
                                         {{"КодОМ", departCode.AsVariant()}});
    if (!row->IsEmpty()) department = core::Format(SStatusDepartment, {core::Trim(row->Fields(0).AsString())});
  }
  SetPanels(employee, department);
}

void TQelMainFormStatusBar::OnLogOut(core::TComEvent& event) {
  core::PassEvent(event);
  SetPanels({}, {});
}

}  // namespace qel
