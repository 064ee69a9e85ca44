// TMainForm: the administrator utility's main window. Its constructor answers the main
// connection ("6F47VFBTK"), the window being shown ("KQ57V87TC": caption, then the stop when
// no schema was given) and the program code ("F1U8ASIKC": "008"), sets up the menu modules
// in menu order and lets the main connection's user edit input formats ("D18IP5TJ"). The
// connection is the embedded server's, on the schema given on the command line.
//
//   adminutil::TMainForm form("NAX");
//   form.MainConnection()->get_Param("Schema");   // "NAX"
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/events.h"
#include "ui/menumodule.h"
#include "ui/stdmainform.h"

namespace mwclient {
class TEmbeddedJavaDBServer;
}

namespace adminutil {

extern const char* const SNoOracleDatabase;    // "Не указана база данных Oracle"
extern const char* const kProgramCode;         // "008"
extern const char* const kExportLogsAction;    // "ExportDBLogs"

// "Выгрузка тех. информации": runs and enables through the main window's callbacks.
class TExportLogsMenu : public ui::TMenuDataModule {
 public:
  TExportLogsMenu(std::function<bool(const std::string&)> execute, std::function<bool()> update);
  const char* ClassName() const override { return "TExportLogsMenu"; }
  std::string GetClassId() const override;
  std::string GetKnownActions() const override;

 protected:
  bool DoActionUpdate(const std::string& name) override;
  bool DoActionExecute(const std::string& name) override;

 private:
  std::function<bool(const std::string&)> execute_;
  std::function<bool()> update_;
};

class TMainForm : public ui::TStdMainForm {
 public:
  // schema: the first command-line argument ("" when none was given).
  explicit TMainForm(std::string schema);
  ~TMainForm() override;
  const char* ClassName() const override { return "TMainForm"; }

  // Told the caption once it is set (the shell prints it).
  std::function<void(const std::string&)> OnCaption;
  bool IsMainConnectionOpen();
  ui::TComponent* MaintenanceDeskMenu() const { return deskMenu_.get(); }

 protected:
  std::unique_ptr<ui::TDravoConnection> CreateMainConnection() override;
  void BuildMaintenanceDeskMenu() override;
  void RemoveMaintenanceDeskMenu() override;

 private:
  void OnApplicationReady(core::TComEvent& event);
  void AnswerApplicationCode(core::TComEvent& event);
  void AllowInputFormats(core::TComEvent& event);
  bool ExecuteExportLogs(const std::string& action);

  std::string schema_;
  std::unique_ptr<mwclient::TEmbeddedJavaDBServer> server_;
  std::unique_ptr<ui::TMenuItemComponent> deskMenu_;
  std::unique_ptr<core::TWBaseClass> deskRefresher_;
  core::TEventHandler connectionHandler_, readyHandler_, codeHandler_, inputFormatsHandler_;
};

}  // namespace adminutil
