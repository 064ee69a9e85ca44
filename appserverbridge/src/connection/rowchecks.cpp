/*
 * Keeps a process-wide list of named client row checks and runs them on a row change in the order
 * they were added. Adding under a known name replaces the check in its place, and one mutex guards
 * the list.
 */
#include "appserverbridge/rowchecks.h"

#include <mutex>

namespace apsbridge {

namespace {

struct TRegistry {
  std::mutex Mutex;
  std::vector<std::pair<std::string, TClientRowCheck>> Checks;
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

}  // namespace

void AddClientRowCheck(const std::string& name, TClientRowCheck check) {
  // An empty check means removal. This comes before the lock because RemoveClientRowCheck takes
  // the same non-recursive mutex.
  if (!check) return RemoveClientRowCheck(name);
  TRegistry& r = Registry();
  std::lock_guard lock(r.Mutex);
  for (auto& [n, c] : r.Checks)
    if (n == name) {
      c = std::move(check);
      return;
    }
  r.Checks.emplace_back(name, std::move(check));
}

void RemoveClientRowCheck(const std::string& name) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.Mutex);
  std::erase_if(r.Checks, [&](const auto& entry) { return entry.first == name; });
}

void CheckClientRow(const TClientRowChange& change) {
  // The checks are copied so that they run unlocked and may themselves add or remove checks. The
  // first one to throw stops the rest.
  std::vector<TClientRowCheck> checks;
  {
    TRegistry& r = Registry();
    std::lock_guard lock(r.Mutex);
    for (const auto& entry : r.Checks) checks.push_back(entry.second);
  }
  for (const TClientRowCheck& check : checks) check(change);
}

}  // namespace apsbridge
