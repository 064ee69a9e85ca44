/*
 * Passes a background job to the handlers of evPerformBkgProcess and gives the caller the result
 * left in the event data.
 */
#include "qel/background/bkgexecutorsupport.h"

#include "core/events.h"

namespace qel {

const char* const evPerformBkgProcess = "175CPVI0W";

std::unique_ptr<TABkgResult> PerformBkgProcess(TABkgCommonProcExecutor* executor, ui::TDravoConnection* connection,
                                               ui::TProgressWindow* progress, TBkgParams* params,
                                               TABkgProcess* process) {
  TBkgProcessEventData data;
  data.Executor = executor;
  data.Connection = connection;
  data.Progress = progress;
  data.Params = params;
  data.Process = process;
  core::SendEvent(nullptr, evPerformBkgProcess, &data);
  // Ownership moves to the caller; the result stays empty if no handler set one.
  return std::move(data.Result);
}

}  // namespace qel
