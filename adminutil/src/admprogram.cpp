#include "adminutil/admprogram.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>

#include "adminutil/admshell.h"
#include "adminutil/comserver.h"
#include "adminutil/mainform.h"
#include "adminutil/prjabout.h"
#include "adminutil/prjcnstr.h"
#include "appserverbridge/init.h"
#include "mwclient/init.h"
#include "qel/core/qelformcreate.h"
#include "qel/qel.h"
#include "sqlmodel/init.h"
#include "ui/application.h"
#include "ui/interaction.h"
#include "ui/stdmainform.h"

#ifdef NAX_TEST_HOOKS
#include "core/testclock.h"
#endif

#ifndef NAX_PROGRAM_VERSION
#define NAX_PROGRAM_VERSION "0.0.0"
#endif

namespace adminutil {

namespace {

const char* const kRegServer = "/regserver";

std::function<void(bool)>& ExecutorCustomerHook() {
  static std::function<void(bool)> hook;
  return hook;
}

// The utility's units in initialisation order; finalised in reverse.
void InstallUnits(bool install, bool regServer) {
  if (install) {
    ArmRunningObjectRegistration(!regServer);
    InstallAboutBox(true);
    // The scheduler hooks come with their subsystem.
    InstallAdminHandlers(true);
    if (ExecutorCustomerHook()) ExecutorCustomerHook()(true);
    // The technical-information export and the clipboard viewer have nothing to install here.
  } else {
    if (ExecutorCustomerHook()) ExecutorCustomerHook()(false);
    InstallAdminHandlers(false);
    InstallAboutBox(false);
    ArmRunningObjectRegistration(false);
  }
}

}  // namespace

void SetExecutorCustomerHook(std::function<void(bool install)> hook) { ExecutorCustomerHook() = std::move(hook); }

int RunNaxAdm(int argc, char** argv) {
#ifdef NAX_TEST_HOOKS
  core::InstallTestClockFromEnvironment();
#endif
  CLI::App app{"nax_adm: администрирование базы данных", "nax_adm"};
  std::string schema, scriptFile;
  int passwordFd = -1;
  app.add_option("schema", schema, "схема базы данных");
  app.add_option("--script", scriptFile, "файл команд");
  app.add_option("--password-fd", passwordFd, "дескриптор, из которого читается пароль")->check(CLI::NonNegativeNumber);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitScriptError;
  }
  std::ifstream script;
  if (!scriptFile.empty()) {
    script.open(scriptFile);
    if (!script) {
      std::cerr << "nax_adm: файл команд не открыт: " << scriptFile << std::endl;
      return kExitScriptError;
    }
  }
  // Every line reaches a watching program (a pipe) at once, prompts included.
  std::cout << std::unitbuf;
  const bool regServer = schema == kRegServer;
  const bool scriptMode = !scriptFile.empty() || !isatty(0);

  stmtree::Initialize();
  apsbridge::Initialize();
  mwclient::Initialize();
  qel::Initialize();
  // The caption names this program and its own version.
  qel::FormCreateSlots().ProgramVersion = [] { return qel::TProgramVersionInfo{"nax_adm", NAX_PROGRAM_VERSION, ""}; };
  InstallUnits(true, regServer);
  int code = kExitOk;
  if (!regServer) {
    TPollingInputBuf inputBuf(0);
    std::istream input(&inputBuf);
    auto port = std::make_shared<TAdmInteraction>(input, std::cout, 0, passwordFd);
    std::shared_ptr<ui::IInteractionPort> previous = ui::SetInteractionPort(port);
    SetModalLevelSource([port] { return port->ModalLevel(); });
    TAdmShell* running = nullptr;
    code = ui::ExecuteMainForm(
        [&]() -> std::unique_ptr<ui::TStdMainForm> {
          auto form = std::make_unique<TMainForm>(schema);
          form->OnCaption = [](const std::string& caption) { std::cout << "Заголовок: " << caption << std::endl; };
          TMainForm* raw = form.get();
          form->OnRun = [&, raw] {
            std::cout << "Вход выполнен" << std::endl;
            TAdmShell shell(*raw, *port, scriptFile.empty() ? input : script, std::cout, scriptMode);
            running = &shell;
            const int result = shell.Run();
            running = nullptr;
            return result;
          };
          return form;
        },
        "");
    if (code == ui::kMainFormNotRun) code = kExitRefused;
    SetModalLevelSource({});
    port->AttachShell(nullptr);
    ui::SetInteractionPort(previous);
  }
  InstallUnits(false, regServer);
  qel::FormCreateSlots().ProgramVersion = nullptr;
  qel::Finalize();
  mwclient::Finalize();
  apsbridge::Finalize();
  stmtree::Finalize();
  std::cout.flush();
  return code;
}

}  // namespace adminutil
