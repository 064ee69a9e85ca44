/*
 * Keeps named providers of write rules for the process and runs statements that carry guards.
 * MakeSessionWriteRules asks each provider for a session's rule. ExecuteGuarded compares, for each
 * guard, how many rows match with how many of them are allowed, before the statement or on both
 * sides of it; a refusal rolls the transaction back and raises the guard's own text.
 */
#include "appserver/writerules.h"

#include <mutex>
#include <utility>
#include <vector>

#include "appserver/javaerrors.h"

namespace appserver {

namespace {

struct TWriteRuleSlot {
  std::mutex Mutex;
  std::vector<std::pair<std::string, TWriteRuleProvider>> Providers;
};

TWriteRuleSlot& WriteRuleSlot() {
  static TWriteRuleSlot slot;
  return slot;
}

// Reads the first column of the first row. No row, an empty row and a null or empty value all
// count as 0.
long long Count(IEngineSession& db, const TEngineStatement& query, const std::atomic<bool>& cancel) {
  std::unique_ptr<IEngineCursor> cursor = db.OpenCursor(query, cancel);
  bool finished = false;
  const std::vector<core::Variant> rows = cursor->Fetch(1, finished, cancel);
  if (rows.empty() || rows[0].Type() != core::VarType::Array || rows[0].AsArray().empty()) return 0;
  const core::Variant& value = rows[0].AsArray()[0];
  return value.IsEmptyOrNull() ? 0 : value.AsInt64();
}

// The rollback comes before the raise, since nothing after the raise runs; it also undoes a
// statement that has already been executed.
[[noreturn]] void Refuse(IEngineSession& db, const TWriteGuard& guard) {
  db.Rollback();
  RaiseJava(ServiceErrorText(guard.Refusal));
}

}  // namespace

void AddProcessWriteRule(const std::string& name, TWriteRuleProvider provider) {
  // Handled before the lock is taken, because RemoveProcessWriteRule locks the same mutex and
  // would deadlock.
  if (!provider) return RemoveProcessWriteRule(name);
  TWriteRuleSlot& slot = WriteRuleSlot();
  std::lock_guard<std::mutex> lock(slot.Mutex);
  for (auto& [n, existing] : slot.Providers)
    if (n == name) {
      // Replaced in place, so the rule keeps its position in the order in which providers are
      // asked.
      existing = std::move(provider);
      return;
    }
  slot.Providers.emplace_back(name, std::move(provider));
}

void RemoveProcessWriteRule(const std::string& name) {
  TWriteRuleSlot& slot = WriteRuleSlot();
  std::lock_guard<std::mutex> lock(slot.Mutex);
  std::erase_if(slot.Providers, [&](const auto& entry) { return entry.first == name; });
}

TSessionWriteRules MakeSessionWriteRules(const TSessionInfo& session, IEngine& engine, IEngineSession& db) {
  std::vector<TWriteRuleProvider> providers;
  {
    TWriteRuleSlot& slot = WriteRuleSlot();
    std::lock_guard<std::mutex> lock(slot.Mutex);
    // Providers are copied out and called after the lock is released, so a slow one does not block
    // registration and one may change the list itself.
    for (const auto& entry : slot.Providers) providers.push_back(entry.second);
  }
  TSessionWriteRules rules;
  // A provider that returns null has no rule for this session and is skipped.
  for (const TWriteRuleProvider& provider : providers)
    if (std::shared_ptr<const ISessionWriteRule> rule = provider(session, engine, db)) rules.push_back(std::move(rule));
  return rules;
}

TExecuteResult ExecuteGuarded(IEngineSession& db, const TEngineStatement& statement, const std::atomic<bool>& cancel) {
  if (statement.Guards.empty()) return db.Execute(statement, cancel);
  // The guards' counts run in the write transaction (their statements ask for it), so no
  // other writer changes the rows between the counts and the change.
  std::vector<long long> failingBefore(statement.Guards.size(), 0);
  for (size_t i = 0; i < statement.Guards.size(); ++i) {
    const TWriteGuard& guard = statement.Guards[i];
    const long long matching = Count(db, guard.Matching, cancel);
    const long long allowed = Count(db, guard.Allowed, cancel);
    // A guard on existing rows is settled here, before anything changes: one matching row that is
    // not allowed refuses the whole statement.
    if (!guard.OnNewRows && matching != allowed) Refuse(db, guard);
    failingBefore[i] = matching - allowed;
  }
  TExecuteResult done = db.Execute(statement, cancel);
  for (size_t i = 0; i < statement.Guards.size(); ++i) {
    const TWriteGuard& guard = statement.Guards[i];
    if (!guard.OnNewRows) continue;
    // Rows that failed before the statement are not held against it; only a rise is. With 5
    // matching and 3 allowed before, 2 fail; 6 and 4 afterwards still leave 2 and pass, while 6
    // and 3 make 3 and are refused.
    if (Count(db, guard.Matching, cancel) - Count(db, guard.Allowed, cancel) > failingBefore[i]) Refuse(db, guard);
  }
  return done;
}

}  // namespace appserver
