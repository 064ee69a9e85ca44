/*
 * Implements a sleeping test job that takes the same road as a real one: a streamable class
 * describes its fields, and an application event handler performs it. The handler takes only
 * events carrying exactly this class, asks the optional question, sleeps through the steps while
 * reporting progress, and then fails, asks about the limit or goes straight to the result. Class
 * and handler are installed and removed together, since the handler recognizes a job by its class
 * description.
 */
#include "bkgtestprocess.h"

#include <chrono>
#include <thread>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/events.h"
#include "dataschema/component_stream.h"
#include "bkgexecutor/bkgexecutorport.h"
#include "qel/background/bkgexecutorsupport.h"
#include "ui/application.h"
#include "ui/interaction.h"
#include "ui/progress.h"

namespace bkgexec {

const char* const SBkgTestDone = "Выполнено шагов: ";

const dataschema::TComponentClass& TBkgTestSleepProcess::StaticClass() {
  // The lambda runs once, so the fields are added a single time and no caller sees a half-filled
  // description.
  static const dataschema::TComponentClass& cls = []() -> const dataschema::TComponentClass& {
    static dataschema::TComponentClass c("TBkgTestSleepProcess", &qel::TABkgProcess::StaticClass(),
                                         &dataschema::TComponentClass::Make<TBkgTestSleepProcess>);
    c.AddInteger("Steps", &TBkgTestSleepProcess::Steps);
    c.AddInteger("StepMs", &TBkgTestSleepProcess::StepMs);
    c.AddString("FailText", &TBkgTestSleepProcess::FailText);
    c.AddString("Question", &TBkgTestSleepProcess::Question);
    c.AddString("ResultTitle", &TBkgTestSleepProcess::ResultTitle);
    c.AddBoolean("ReportClock", &TBkgTestSleepProcess::ReportClock);
    c.AddInteger("LimitCount", &TBkgTestSleepProcess::LimitCount);
    c.AddInteger("Limit", &TBkgTestSleepProcess::Limit);
    return c;
  }();
  return cls;
}

namespace {

void RunTestJob(core::TComEvent& event) {
  auto* data = event.DataAs<qel::TBkgProcessEventData>();
  // Compares the address of the class description, so a job of a derived class is passed on too,
  // just like a foreign one or a missing one.
  if (!data->Process || &data->Process->ClassInfo() != &TBkgTestSleepProcess::StaticClass())
    return core::PassEvent(event);
  auto* process = static_cast<TBkgTestSleepProcess*>(data->Process);
  std::string answer;
  if (!process->Question.empty())
    answer = "; ответ: " + std::to_string(ui::MessageDlg(ui::mtConfirmation, process->Question, {ui::mrYes, ui::mrNo}, ui::mrNo));
  for (int step = 0; step < process->Steps; ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(process->StepMs));
    if (data->Progress) {
      data->Progress->SetMaximum(process->Steps);
      data->Progress->SetPosition(step + 1);
      data->Progress->SetText("Шаг " + std::to_string(step + 1));
      // A false return is the request to stop: the job leaves by exception at this step, with no
      // result set and the event not marked as handled.
      if (!data->Progress->Update()) throw ui::EAbort();
    }
  }
  // Raised after the last step, so a failing job still shows its whole progress first.
  if (!process->FailText.empty()) throw core::EError(process->FailText);
  if (process->LimitCount > 0)
    answer += "; ограничение: " + std::to_string(AskBkgLimit(process->LimitCount, process->Limit));
  data->Result = std::make_unique<qel::TABkgResult>();
  data->Result->BkgResultMessageTitle = process->ResultTitle;
  data->Result->BkgResultTextInfo = SBkgTestDone + std::to_string(process->Steps) + answer;
  if (process->ReportClock) data->Result->BkgResultTextInfo += "; время: " + core::FormatStorageDateTime(core::Now());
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
