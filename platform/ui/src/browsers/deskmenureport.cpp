/*
 * Holds one process-wide report runner behind a mutex and forwards desk menu reports to it,
 * raising EError when none is installed.
 */
#include "ui/deskmenureport.h"

#include <mutex>
#include <utility>

#include "core/exceptions.h"

namespace ui {

const char* const SReportRuntimeNotBuilt =
    "Печать по шаблону отчёта невозможна: в программе нет среды выполнения отчётов (report runtime not built).";

namespace {

std::mutex g_reportRunnerMutex;
TDeskMenuReportRunner g_reportRunner;

}  // namespace

// The swap hands the previous runner back, so a caller can restore it later. Passing an empty
// runner uninstalls the current one.
TDeskMenuReportRunner SetDeskMenuReportRunner(TDeskMenuReportRunner runner) {
  std::lock_guard lock(g_reportRunnerMutex);
  std::swap(g_reportRunner, runner);
  return runner;
}

bool HasDeskMenuReportRunner() {
  std::lock_guard lock(g_reportRunnerMutex);
  return static_cast<bool>(g_reportRunner);
}

void ExecReportByTemplateFromDeskMenuStorage(const core::Variant& storageCode, TDataSet& dataSet,
                                             const std::string& folder) {
  TDeskMenuReportRunner runner;
  {
    // The runner is copied under the lock and called outside it. It may therefore install or query
    // a runner itself without deadlocking on the mutex.
    std::lock_guard lock(g_reportRunnerMutex);
    runner = g_reportRunner;
  }
  if (!runner) throw core::EError(SReportRuntimeNotBuilt);
  runner(storageCode, dataSet, folder);
}

}  // namespace ui
