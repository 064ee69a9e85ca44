/*
 * Runs the background executor process from its inherited channel to its exit code. A static table
 * of slots names the install functions in start order, and the same table is walked forwards to
 * install and backwards to uninstall. Between the two walks an interaction port, a headless form
 * and the executor live in nested scopes, joined by one pointer to the running executor that their
 * callbacks read by reference. The libraries are initialized before the first walk and finalized
 * in reverse order after the second, when all those objects are gone. The exit code is 2 without a
 * channel, 1 when the run throws a standard exception, otherwise 0.
 */
#include "bkgexecutor/bkgstartup.h"

#include <iostream>
#include <memory>

#include "bkgexecutor/bkgappmainform.h"
#include "bkgexecutor/bkgexecutorport.h"
#include "bkgexecutor/bkglog.h"
#include "appserverbridge/init.h"
#include "bkgexecutor/bkgprocexecutor.h"
#include "bkgexecutor/bkgrwfreportjob.h"
#include "report/docxtemplate.h"
#include "report/reportserverrunner.h"
#include "core/events.h"
#include "core/log.h"
#include "mwclient/init.h"
#include "os/process.h"
#include "qel/background/bkgcommonsupport.h"
#include "qel/background/bkgcomponents.h"
#include "qel/core/objectdescriptionrules.h"
#include "qel/core/selectrestrictions.h"
#include "qel/incidents/crimeobjectdescription.h"
#include "qel/qel.h"
#include "sqlmodel/init.h"
#include "ui/connection.h"
#include "ui/interaction.h"
#include "ui/selectrestriction.h"

namespace bkgexec {

namespace {

void RegisterDBCParams(bool install) { qel::RegisterBkgExecutorComponentClasses(install); }

// Row-level select restrictions on every connection the executor opens.
const core::TEventHandler& SelectRestrictionsHandler() {
  // Built once, so installing and uninstalling hand over the same handler object. The event is
  // passed on in every case, so other handlers of it still get their turn.
  static const core::TEventHandler handler([](core::TComEvent& event) {
    auto* feature = event.DataAs<ui::TDBFeature>();
    if (feature && feature->Code() == ui::kSelectRestrictionFeature) qel::InstallQelSelectRestrictions(*feature);
    core::PassEvent(event);
  });
  return handler;
}
void InstallSelectRestrictionsOnFeatures(bool install) {
  core::SetupAppEventHandler(ui::evDBFeatureCreate, SelectRestrictionsHandler(), install);
}

}  // namespace

// The order is the install order. An entry with a null function holds its place in the list and is
// skipped in both directions.
const std::vector<TBkgStartupSlot>& BkgStartupSlots() {
  static const std::vector<TBkgStartupSlot> slots = {
      {"RegisterBkgDBCJavaServerParams", RegisterDBCParams},
      {"DBFeatureSelectRestrictions", InstallSelectRestrictionsOnFeatures},
      {"InstallGetQelObjDescrRuleHandler", qel::InstallGetQelObjDescrRuleHandler},
      {"InstallGetQelCrimeObjDescrRuleHandler", qel::InstallGetQelCrimeObjDescrRuleHandler},
      {"InputControllerSupport", nullptr},
      {"GraphMapJobHandler", nullptr},
      {"ReportRuntime", report::InstallReportRuntime},
      {"InstallRWFLibPython", report::InstallRWFLibPython},
      {"ReportJobHandlerAndServerFunctions", InstallBkgRWFReportJob},
      {"RegisterBkgDownloadUpdateProcess", nullptr},
      {"ClearPendingInstallerCommand", nullptr},
      {"UpdateJobHandler", nullptr},
  };
  return slots;
}

void InstallBkgExecutorUnits(bool install) {
  const std::vector<TBkgStartupSlot>& slots = BkgStartupSlots();
  if (install) {
    for (const TBkgStartupSlot& slot : slots)
      if (slot.Install) slot.Install(true);
  } else {
    for (auto it = slots.rbegin(); it != slots.rend(); ++it)
      if (it->Install) it->Install(false);
  }
}

int RunBkgExecutorProgram() {
  // Taken before any library is initialized, so the refusal below can return with nothing to
  // finalize.
  std::unique_ptr<os::TChannel> channel = os::TakeInheritedChannel();
  if (!channel) {
    std::cerr << "Nax_Bkg: запускается только основным приложением" << std::endl;
    return 2;
  }
  // The libraries the job's own connection stands on (the middleware client and the
  // bridge's embedded server), then the domain library.
  stmtree::Initialize();
  apsbridge::Initialize();
  mwclient::Initialize();
  qel::Initialize();
  InstallBkgExecutorUnits(true);
  int code = 0;
  {
    auto port = std::make_shared<TBkgExecutorPort>();
    std::shared_ptr<ui::IInteractionPort> previous = ui::SetInteractionPort(port);
    TABkgProcExecutor* running = nullptr;
    // Reads the pointer at the time of the question: before the executor exists and after its run,
    // the policy answers instead of the customer.
    const auto ask = [&running](const qel::TBkgQuestion& question) {
      return running ? running->AskCustomer(question) : qel::BkgQuestionPolicyAnswer(question);
    };
    port->SetAsker(ask);
    TBkgAppMainForm form(
        [&running] {
          if (running) running->ProcessMessages(0);
        },
        [&ask](const std::string& text) { return ask({qel::kBkgQuestionConfirm, text}) == ui::mrYes; });
    // The person watching a terminal sees each status line.
    form.OnStatusShown = [&form](const std::string& text) {
      std::cout << form.Caption() << ": " << text;
      if (text.empty() || text.back() != '\n') std::cout << '\n';
      std::cout.flush();
    };
    {
      TABkgProcExecutor executor(std::move(channel), form);
      running = &executor;
      try {
        executor.Run();
      } catch (const std::exception& e) {
        core::LogException(e);
        code = 1;
      }
      // Cleared while the executor still exists, so no callback can reach it during or after its
      // destruction.
      running = nullptr;
    }
    // The asker refers to locals of this block, so it is dropped before they go out of scope.
    port->SetAsker({});
    ui::SetInteractionPort(previous);
  }
  InstallBkgExecutorUnits(false);
  qel::Finalize();
  mwclient::Finalize();
  apsbridge::Finalize();
  stmtree::Finalize();
  ResetBkgLog();
  return code;
}

}  // namespace bkgexec
