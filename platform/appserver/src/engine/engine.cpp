/*
 * Keeps the process's engine factories by driver id, registered and looked up under one mutex, and
 * gives cursors a batch-based default for visiting rows.
 */
#include "appserver/engine.h"

#include <map>
#include <mutex>

#include "core/format.h"

namespace appserver {

namespace {
// Function-local statics are built at first use, so registrations during static initialization
// find them ready.
std::mutex& FactoriesMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, TEngineFactory>& Factories() {
  static std::map<std::string, TEngineFactory> f;
  return f;
}
}  // namespace

std::size_t IEngineCursor::Visit(int count, bool& finished, const std::atomic<bool>& cancel,
                                const TEngineRowVisitor& visit) {
  // The whole batch is in memory before the first visit.
  const std::vector<core::Variant> rows = Fetch(count, finished, cancel);
  for (const core::Variant& row : rows) visit(row.AsArray());
  return rows.size();
}

void RegisterEngine(const std::string& driverId, TEngineFactory factory) {
  std::lock_guard<std::mutex> lock(FactoriesMutex());
  if (factory)
    Factories()[driverId] = std::move(factory);
  else
    Factories().erase(driverId);
}

std::unique_ptr<IEngine> CreateEngine(const std::string& driverId, const TEngineSettings& settings) {
  TEngineFactory factory;
  {
    // The factory is copied under the lock but called after its release, so a slow one blocks no
    // other lookup.
    std::lock_guard<std::mutex> lock(FactoriesMutex());
    auto it = Factories().find(driverId);
    if (it != Factories().end()) factory = it->second;
  }
  if (!factory)
    throw core::EError(core::Format("Сервер приложений не работает с базами данных вида \"%s\"", {driverId}));
  return factory(settings);
}

}  // namespace appserver
