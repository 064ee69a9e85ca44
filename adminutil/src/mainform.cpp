/*
 * Builds the utility's main window with its menus, event hooks and main database connection. The
 * constructor installs the hooks and menus; the destructor removes the application hooks before it
 * releases the connection and then the embedded server. CreateMainConnection makes that server on
 * first use and passes the schema on, while an empty schema is reported only once the form is
 * shown, and then ends the program. The maintenance desk menu is built and removed by separate
 * calls and needs an open connection.
 */
#include "adminutil/mainform.h"

#include "appserverbridge/consts.h"
#include "core/exceptions.h"
#include "mwclient/changepasswordmenu.h"
#include "mwclient/connection.h"
#include "mwclient/embedded.h"
#include "os/process.h"
#include "qel/core/qelformcreate.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/deskmenubuild.h"
#include "ui/displaycontrols.h"
#include "ui/interaction.h"
#include "ui/mainmenus.h"

namespace adminutil {

const char* const SNoOracleDatabase = "Не указана база данных Oracle";
const char* const kProgramCode = "008";
const char* const kExportLogsAction = "ExportDBLogs";

namespace {
const char* const kExportLogsClassId = "{DB19700D-2A93-4C6E-BC1F-2EBB9B247BDE}";
const char* const kMaintenanceDeskMenuTitle = "&Регламентные работы";
}  // namespace

// The menu knows nothing of the form and works through two callbacks. Without an update callback
// the action is unavailable; without an execute callback it reports itself as not handled.
TExportLogsMenu::TExportLogsMenu(std::function<bool(const std::string&)> execute, std::function<bool()> update)
    : execute_(std::move(execute)), update_(std::move(update)) {
  AddAction(kExportLogsAction, "Выгрузка тех. информации");
}

std::string TExportLogsMenu::GetClassId() const { return kExportLogsClassId; }
std::string TExportLogsMenu::GetKnownActions() const { return std::string("\r") + kExportLogsAction + "\r"; }
bool TExportLogsMenu::DoActionUpdate(const std::string& name) {
  return name == kExportLogsAction && update_ && update_();
}
// The name is not checked here; the callback must refuse foreign actions, as ExecuteExportLogs
// does.
bool TExportLogsMenu::DoActionExecute(const std::string& name) { return execute_ && execute_(name); }

TMainForm::TMainForm(std::string schema) : schema_(std::move(schema)) {
  Caption = "nax_adm";
  // The status bar the extended user information fills (panels 2 and 3).
  auto* bar = Root().Add(std::make_unique<ui::TTBXStatusBar>("MainStatusBar"));
  // Four panels are created so that indexes 2 and 3 exist.
  bar->Panels.assign(4, std::string());

  // The method belongs to the base class, so this is cast to that class to make the object and
  // method types agree. The handlers are kept in fields because the destructor must remove the
  // same ones.
  connectionHandler_ = core::EventMethod(static_cast<ui::TStdMainForm*>(this), &ui::TStdMainForm::hnd_GetDataBaseConnection);
  readyHandler_ = core::EventMethod(this, &TMainForm::OnApplicationReady);
  codeHandler_ = core::EventMethod(this, &TMainForm::AnswerApplicationCode);
  core::InstallAppEventHandler(ui::evGetDataBaseConnection, connectionHandler_);
  core::InstallAppEventHandler(ui::evMainFormShown, readyHandler_);
  core::InstallAppEventHandler(ui::evGetProgramCode, codeHandler_);

  SetupMenu(std::make_unique<ui::TServiceMenu>(), "SubmenuItem_Help");
  SetupMenu(std::make_unique<ui::TWindowsMenu>(), "SubmenuItem_Help");
  SetupMenu(std::make_unique<ui::TFileMenu>(), "SubmenuItem_Help");
  SetupMenu(std::make_unique<ui::TDeskMenuMenu>(), "Item_OpenWorkDir");
  SetupMenu(std::make_unique<ui::TConfigMenu>(), "Item_ArchivateLogFile");
  SetupMenu(std::make_unique<ui::TReportsMenu>(), "Item_OpenWorkDir");
  SetupMenu(std::make_unique<mwclient::TChangePasswordMenu>(), "Item_OpenWorkDir");
  SetupMenu(std::make_unique<ui::TSPReportMenu>(), "SubmenuItem_RWFReport", 1);
  // Both lambdas capture this, so the menu must not be used after the form is gone. The action is
  // offered only while the main connection is open.
  SetupMenu(std::make_unique<TExportLogsMenu>([this](const std::string& a) { return ExecuteExportLogs(a); },
                                              [this] { return IsMainConnectionOpen(); }),
            "Item_OpenTable");
  // The input-format editor's menu comes with its subsystem.

  inputFormatsHandler_ = core::EventMethod(this, &TMainForm::AllowInputFormats);
  // This handler is attached to the connection, not to the application, so the permission it
  // grants applies to that connection's event.
  if (ui::TDravoConnection* connection = MainConnection())
    core::InstallEventHandler(connection, ui::evGetInputFormatRight, inputFormatsHandler_);
}

TMainForm::~TMainForm() {
  core::RemoveAppEventHandler(ui::evGetDataBaseConnection, connectionHandler_);
  core::RemoveAppEventHandler(ui::evMainFormShown, readyHandler_);
  core::RemoveAppEventHandler(ui::evGetProgramCode, codeHandler_);
  // The refresher was built on the main connection, so it goes before that connection is freed.
  // The server is released last, after the connection that was created through it.
  deskRefresher_.reset();
  deskMenu_.reset();
  FreeMainConnection();
  server_.reset();
}

std::unique_ptr<ui::TDravoConnection> TMainForm::CreateMainConnection() {
  apsbridge::GLOBAL_ServiceJarFileName = "nax-kbmmw-service.jar";
  // A server made earlier is reused if the connection has to be created again.
  if (!server_) server_ = std::make_unique<mwclient::TEmbeddedJavaDBServer>();
  const std::string folder = os::OwnExecutableDir();
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> connection =
      mwclient::TEmbeddedJavaDBServer::CreateConnection(folder, folder, folder, apsbridge::GLOBAL_ServiceJarFileName);
  // The schema may be empty at this point; OnApplicationReady deals with that later.
  connection->set_Param(mwclient::kParamSchema, schema_);
  // "2UCW5CVBY" stands twice, as the utility has always listed it; the connection makes
  // one feature of it.
  connection->set_Param(ui::kParamDBFeatures, "J58HZ07FI|2UCW5CVBY|JLYCNBCNY|4Z6RUMXAP|2UCW5CVBY|KNCII2A3I");
  connection->set_Param(mwclient::kParamDBFeaturesServer, "6I20RFMOV|DWDLZQQHQ");
  return connection;
}

void TMainForm::OnApplicationReady(core::TComEvent& event) {
  core::PassEvent(event);
  qel::UpdateMainFormCaption();
  // Copied after UpdateMainFormCaption has run, so the form and the OnCaption listener get the
  // same refreshed text.
  Caption = ui::Application().MainFormCaption;
  if (OnCaption) OnCaption(Caption);
  // Without a schema there is nothing to administer: the person gets a warning and, after closing
  // it, the application is told to terminate.
  if (schema_.empty()) {
    ui::MessageDlg(ui::mtWarning, SNoOracleDatabase, {ui::mrOk});
    ui::Application().Terminate();
  }
}

void TMainForm::AnswerApplicationCode(core::TComEvent& event) {
  if (auto* data = event.DataAs<ui::TGetProgramCodeData>()) data->Code = kProgramCode;
  // Marked handled even if the event carries no data of the expected type; in that case no code is
  // written.
  event.Handled = true;
}

// Grants the right unconditionally by writing true into the event's flag, when it carries one.
void TMainForm::AllowInputFormats(core::TComEvent& event) {
  if (auto* allowed = event.DataAs<bool>()) *allowed = true;
  event.Handled = true;
}

bool TMainForm::IsMainConnectionOpen() {
  ui::TDravoConnection* connection = MainConnection();
  return connection && connection->Connected();
}

bool TMainForm::ExecuteExportLogs(const std::string& action) {
  // Returning false tells the caller that the action was not handled here.
  if (action != kExportLogsAction) return false;
  // The technical-information export comes with its subsystem; until then the action says
  // so rather than looking done.
  throw core::EError("Выгрузка технической информации в этой сборке недоступна");
}

// Does nothing while the connection is closed, so it has to be called after connecting.
void TMainForm::BuildMaintenanceDeskMenu() {
  ui::TDravoConnection* connection = MainConnection();
  if (!connection || !connection->Connected()) return;
  deskRefresher_ = std::make_unique<ui::TIdleDeskMenuCacheRefresher>(*connection, nullptr);
  deskMenu_ = ui::BuildDeskMenu(*connection, kMaintenanceDeskMenuTitle, 4);
  // The toolbar gets a plain pointer while deskMenu_ stays the owner. BuildDeskMenu may return
  // nothing, and then the toolbar is left as it was.
  if (deskMenu_) ToolbarItems().insert(ToolbarItems().begin(), deskMenu_.get());
}

void TMainForm::RemoveMaintenanceDeskMenu() {
  // Taken off the toolbar before the menu is destroyed; the other order would leave a dangling
  // pointer in the list.
  std::erase(ToolbarItems(), deskMenu_.get());
  deskMenu_.reset();
  deskRefresher_.reset();
}

}  // namespace adminutil
