/*
 * Carries the main form from creation to shutdown: it owns the main connection, groups menu
 * modules by menu place, and signs the user in and out around the program's run function.
 * ExecuteMainForm sets the order: register the form, announce it, sign in, run, sign out, destroy.
 * GetDataBaseConnection and GetProgramCode get their answers by sending an event with a record for
 * a handler to fill, so their callers need no pointer to the form.
 */
#include "ui/stdmainform.h"

#include <algorithm>

#include "core/log.h"
#include "ui/application.h"
#include "ui/authorization.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/interaction.h"
#include "ui/screen.h"

namespace ui {

const char* const evGetDataBaseConnection = "6F47VFBTK";
const char* const evMainFormShown = "KQ57V87TC";
const char* const evGetProgramCode = "F1U8ASIKC";
const char* const evUserAuthenticated = "8BE7ER5FE";
const char* const evShowAbout = "DZB9VDRN0";
const char* const evGetInputFormatRight = "D18IP5TJ";

TDravoConnection* GetDataBaseConnection() {
  TGetDataBaseConnectionData data;
  core::SendEvent(nullptr, evGetDataBaseConnection, &data);
  return data.Connection;
}

std::string GetProgramCode() {
  TGetProgramCodeData data;
  core::SendEvent(nullptr, evGetProgramCode, &data);
  return data.Code;
}

TStdMainForm::TStdMainForm() : TForm("MainForm") {}

TStdMainForm::~TStdMainForm() { FreeMainConnection(); }

void TStdMainForm::FreeMainConnection() {
  if (!connection_) return;
  // The destructor comes through here too, so a standard exception from the disconnect is logged
  // instead of leaving it, and the connection is released all the same.
  try {
    connection_->Disconnect();
  } catch (const std::exception& e) {
    core::LogException(e);
  }
  connection_.reset();
}

TDravoConnection* TStdMainForm::MainConnection() {
  // Created on first use. If creation yields null, the next call tries again.
  if (!connection_) connection_ = CreateMainConnection();
  return connection_.get();
}

void TStdMainForm::hnd_GetDataBaseConnection(core::TComEvent& event) {
  if (auto* data = event.DataAs<TGetDataBaseConnectionData>()) {
    data->Connection = MainConnection();
    event.Handled = true;
  }
}

void TStdMainForm::AddMenuModule(std::unique_ptr<TMenuDataModule> module, const std::string& itemName,
                                 int /*joinerMode*/) {
  auto place = std::find_if(places_.begin(), places_.end(),
                            [&](const TMainMenuPlace& p) { return p.ItemName == itemName; });
  // The first module for a place fixes its position: adding for A, B, A makes MenuModules list
  // both A modules before the B one.
  if (place == places_.end()) {
    places_.push_back({itemName, {}});
    place = places_.end() - 1;
  }
  // The place keeps a raw pointer while modules_ owns the object, so the pointer must be taken
  // before the move empties the unique_ptr.
  place->Modules.push_back(module.get());
  modules_.push_back(std::move(module));
}

std::vector<TMenuDataModule*> TStdMainForm::MenuModules() const {
  std::vector<TMenuDataModule*> out;
  for (const TMainMenuPlace& place : places_) out.insert(out.end(), place.Modules.begin(), place.Modules.end());
  return out;
}

TMenuDataModule* TStdMainForm::FindMenuModuleByAction(const std::string& action) const {
  for (TMenuDataModule* module : MenuModules()) {
    const std::vector<std::string> names = module->KnownActionNames();
    // When several modules know the action, the first in menu order wins.
    if (std::find(names.begin(), names.end(), action) != names.end()) return module;
  }
  return nullptr;
}

bool TStdMainForm::SignIn() {
  TDravoConnection* connection = MainConnection();
  if (!connection) return false;
  TCommonAuthorization* authorization = connection->GetAuthorization();
  std::string login, password;
  if (!authorization->AskUserPassword(login, password)) return false;
  try {
    authorization->LogIn(login, password);
  } catch (const EAbort&) {
    return false;
  } catch (std::exception& e) {
    Application().HandleException(e);
    return false;
  }
  // The password is of no use once the server has taken it.
  std::fill(password.begin(), password.end(), '\0');
  BuildMaintenanceDeskMenu();
  // A handler of the log-in event may have logged out again, so the answer is the connection's
  // present state.
  return connection->Connected();
}

void TStdMainForm::SignOut() {
  RemoveMaintenanceDeskMenu();
  if (!connection_ || !connection_->Connected()) return;
  try {
    connection_->GetAuthorization()->LogOut();
  } catch (const std::exception& e) {
    core::LogException(e);
  }
}

int ExecuteMainForm(const std::function<std::unique_ptr<TStdMainForm>()>& makeForm, const std::string& /*argument*/) {
  std::unique_ptr<TStdMainForm> form = makeForm();
  Screen().SetMainForm(form.get());
  Screen().AddForm(form.get());
  core::SendEvent(nullptr, evMainFormShown, static_cast<TForm*>(form.get()));
  int code = kMainFormNotRun;
  // A handler of the shown event may have terminated the application, so that is checked before
  // the user is asked to sign in. When either test fails, kMainFormNotRun is returned.
  if (!Application().Terminated() && form->SignIn()) {
    code = form->OnRun ? form->OnRun() : 0;
    form->SignOut();
  }
  // The screen lets go of the form before it is destroyed, which also closes the main connection.
  Screen().SetMainForm(nullptr);
  form.reset();
  return code;
}

}  // namespace ui
