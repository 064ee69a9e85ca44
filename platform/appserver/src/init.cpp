/*
 * Registers the two database engines and the CSV report runner for the process, and later replaces
 * them with null. Calls are counted under a mutex: only the first Initialize and the last matching
 * Finalize do the work.
 */
#include "appserver/init.h"

#include <mutex>

#include "appserver/engine.h"
#include "appserver/pg_engine.h"
#include "appserver/reports.h"
#include "sqlite/sqlite_engine.h"

namespace appserver {

namespace {
std::mutex initMutex;
int initCount = 0;
}  // namespace

void Initialize() {
  std::lock_guard<std::mutex> lock(initMutex);
  if (initCount++ > 0) return;
  RegisterEngine(kSqliteEngineId, [](const TEngineSettings& settings) { return OpenSqliteEngine(settings); });
  RegisterEngine(kPgEngineId, [](const TEngineSettings& settings) { return OpenPgEngine(settings); });
  RegisterReportRunner(kCsvReportKind, MakeCsvReportRunner());
}

void Finalize() {
  std::lock_guard<std::mutex> lock(initMutex);
  // A Finalize without an Initialize stops at the zero test, so the count cannot go negative.
  if (initCount == 0 || --initCount > 0) return;
  RegisterEngine(kSqliteEngineId, nullptr);
  RegisterEngine(kPgEngineId, nullptr);
  RegisterReportRunner(kCsvReportKind, nullptr);
}

}  // namespace appserver
