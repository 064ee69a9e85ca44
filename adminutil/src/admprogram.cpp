/*
 * Takes the utility from its command line to its exit code. The arguments and the script file are
 * checked first, while nothing needs undoing yet; then the libraries are initialised, the units
 * installed, and the main window run with a command shell inside its OnRun callback. What was set
 * up on the way is taken down in the opposite order, so a step added to the start needs its
 * counterpart at the mirrored place in the end.
 */
#include "adminutil/admprogram.h"

#include <charconv>
#include <unistd.h>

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
#include "qel/audit/multiiplogincheck.h"
#include "qel/qel.h"
#include "sqlmodel/init.h"
#include "ui/application.h"
#include "ui/interaction.h"
#include "ui/stdmainform.h"

#ifdef NAX_TEST_HOOKS
#include "core/commandline.h"
#include "core/testclock.h"
#endif

#ifndef NAX_PROGRAM_VERSION
#define NAX_PROGRAM_VERSION "0.0.0"
#endif

namespace adminutil {

namespace {

const char* const kRegServer = "/regserver";

// A function-local static is created on first use, so the hook can be set during another unit's
// static initialisation without depending on the order.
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
    // The two-address rule holds for the sessions of this program.
    if (!regServer) qel::InstallUserMultiIpLoginCheck(true);
    // Calling an empty std::function throws std::bad_function_call, so a hook that was not set is
    // skipped.
    if (ExecutorCustomerHook()) ExecutorCustomerHook()(true);
    // The technical-information export and the clipboard viewer have nothing to install here.
  } else {
    if (ExecutorCustomerHook()) ExecutorCustomerHook()(false);
    // Runs after a "/regserver" start too, although that start skipped the installation.
    qel::InstallUserMultiIpLoginCheck(false);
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
  core::TCommandLine line("usage: nax_adm SCHEMA [--script FILE] [--password-fd N]\n       nax_adm /regserver",
                          "exit: 0 normal; 1 start-up refused; 2 script or command-line error");
  std::string scriptFile, passwordFdText;
  line.Option("--script", scriptFile, "файл команд", "FILE");
  line.Option("--password-fd", passwordFdText, "дескриптор, из которого читается пароль", "N");
  std::string schema;
  int passwordFd = -1;
  try {
    if (line.Parse(argc, argv)) {
      std::cout << line.Help();
      return kExitOk;
    }
    if (line.Positionals().size() > 1) throw core::ECommandLine("Лишний аргумент " + line.Positionals()[1]);
    if (!line.Positionals().empty()) schema = line.Positionals()[0];
    if (line.Given("--password-fd")) {
      const char* first = passwordFdText.data();
      const char* last = first + passwordFdText.size();
      // The whole text must be consumed: "3" gives 3, "3x" stops before the x so end differs from
      // last, "-1" parses but is negative, and an empty value sets error.
      auto [end, error] = std::from_chars(first, last, passwordFd);
      if (error != std::errc() || end != last || passwordFd < 0)
        throw core::ECommandLine("Ключ --password-fd требует номера дескриптора");
    }
  } catch (const core::ECommandLine& e) {
    std::cerr << "nax_adm: " << e.what() << std::endl;
    return kExitScriptError;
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
  // Commands piped into standard input count as a script even without --script, so they are echoed
  // and the first error ends the run.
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
    // The login is asked on descriptor 0 even when the commands come from a script file. The port
    // keeps a reference to input, so input is declared before it and outlives its use.
    auto port = std::make_shared<TAdmInteraction>(input, std::cout, 0, passwordFd);
    std::shared_ptr<ui::IInteractionPort> previous = ui::SetInteractionPort(port);
    // The lambda shares ownership of the port; setting an empty source after the run drops that
    // share.
    SetModalLevelSource([port] { return port->ModalLevel(); });
    TAdmShell* running = nullptr;
    code = ui::ExecuteMainForm(
        [&]() -> std::unique_ptr<ui::TStdMainForm> {
          auto form = std::make_unique<TMainForm>(schema);
          form->OnCaption = [](const std::string& caption) { std::cout << "Заголовок: " << caption << std::endl; };
          // form is a local of this factory and is moved out on return, so OnRun captures the
          // plain pointer by value.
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
