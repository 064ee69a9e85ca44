// The executor's dispatch of a job: the application event "175CPVI0W" carries the job to
// the handler of its exact process class, which runs it, puts its new result into Result and
// marks the event handled; the other handlers pass it on.
//
//   std::unique_ptr<qel::TABkgResult> result =
//       qel::PerformBkgProcess(executor, connection, progress, params, process);
#pragma once

#include <memory>

#include "qel/background/bkgcomponents.h"

namespace ui {
class TDravoConnection;
class TProgressWindow;
}  // namespace ui

namespace qel {

extern const char* const evPerformBkgProcess;  // "175CPVI0W"

// The event's payload, in its fixed order; Result starts empty.
struct TBkgProcessEventData {
  TABkgCommonProcExecutor* Executor = nullptr;
  ui::TDravoConnection* Connection = nullptr;
  ui::TProgressWindow* Progress = nullptr;
  TBkgParams* Params = nullptr;
  TABkgProcess* Process = nullptr;
  std::unique_ptr<TABkgResult> Result;
};

// Sends the event and hands back the result a handler stored (null when none ran the job).
std::unique_ptr<TABkgResult> PerformBkgProcess(TABkgCommonProcExecutor* executor, ui::TDravoConnection* connection,
                                               ui::TProgressWindow* progress, TBkgParams* params,
                                               TABkgProcess* process);

}  // namespace qel
