#include "bkgtestprocess.h"

#include <chrono>
#include <thread>

#include "core/events.h"
#include "dataschema/component_stream.h"
#include "qel/background/bkgexecutorsupport.h"
#include "ui/application.h"
#include "ui/progress.h"

namespace bkgexec {

const char* const SBkgTestDone = "Выполнено шагов: ";

const dataschema::TComponentClass& TBkgTestSleepProcess::StaticClass() {
  static const dataschema::TComponentClass& cls = []() -> const dataschema::TComponentClass& {
    static dataschema::TComponentClass c("TBkgTestSleepProcess", &qel::TABkgProcess::StaticClass(),
                                         &dataschema::TComponentClass::Make<TBkgTestSleepProcess>);
    c.AddInteger("Steps", &TBkgTestSleepProcess::Steps);
    c.AddInteger("StepMs", &TBkgTestSleepProcess::StepMs);
    c.AddString("FailText", &TBkgTestSleepProcess::FailText);
    return c;
  }();
  return cls;
}

namespace {

void RunTestJob(core::TComEvent& event) {
  auto* data = event.DataAs<qel::TBkgProcessEventData>();
  if (!data->Process || &data->Process->ClassInfo() != &TBkgTestSleepProcess::StaticClass())
    return core::PassEvent(event);
  auto* process = static_cast<TBkgTestSleepProcess*>(data->Process);
  for (int step = 0; step < process->Steps; ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(process->StepMs));
    if (data->Progress) {
      data->Progress->SetMaximum(process->Steps);
      data->Progress->SetPosition(step + 1);
      data->Progress->SetText("Шаг " + std::to_string(step + 1));
      if (!data->Progress->Update()) throw ui::EAbort();
    }
  }
  if (!process->FailText.empty()) throw core::EError(process->FailText);
  data->Result = std::make_unique<qel::TABkgResult>();
  data->Result->BkgResultMessageTitle = process->BkgProcTitle;
  data->Result->BkgResultTextInfo = SBkgTestDone + std::to_string(process->Steps);
  event.Handled = true;
}

const core::TEventHandler& TestJobHandler() {
  static const core::TEventHandler handler(RunTestJob);
  return handler;
}

}  // namespace

void InstallBkgTestJobs(bool install) {
  if (install)
    dataschema::RegisterComponentClass(TBkgTestSleepProcess::StaticClass());
  else
    dataschema::UnregisterComponentClass(TBkgTestSleepProcess::StaticClass());
  core::SetupAppEventHandler(qel::evPerformBkgProcess, TestJobHandler(), install);
}

}  // namespace bkgexec
