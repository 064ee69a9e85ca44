#include "ui/triggers.h"

#include <cstddef>
#include <optional>
#include <vector>

#include "core/casefold.h"
#include "core/eventretry.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/sessionconfig.h"
#include "ui/treeorigin.h"

namespace ui {

namespace {
const char* const kTriggerEvent = "TRIGGER";
}

void TTriggerRegistry::RegisterAllTablesTrigger(const core::TEventHandler& handler) {
  core::Contract(handler.IsAssigned(), "Обработчик триггера не задан");
  triggers_.push_back({std::string(), handler});
}

void TTriggerRegistry::RegisterTableTrigger(const std::string& tableName, const core::TEventHandler& handler) {
  core::Contract(handler.IsAssigned(), "Обработчик триггера не задан");
  core::Contract(!tableName.empty(), "Таблица триггера не задана");
  triggers_.push_back({core::FoldCase(tableName), handler});
}

void TTriggerRegistry::ExecuteWithTriggers(TDataSet& dataSet, TTriggerOperation operation,
                                           const std::function<void()>& write) {
  const std::string table = core::FoldCase(dataSet.GetTableName());
  // Triggers are code of the server side: they see the configuration defaults of the
  // connection's session, never another session's.
  std::optional<TSessionConfigScope> configScope;
  if (TDravoConnection* connection = dataSet.GetDBConnection()) configScope.emplace(*connection);
  // The handlers in running order: those registered later run first, the write last.
  std::vector<core::TEventHandler> handlers;
  for (auto t = triggers_.rbegin(); t != triggers_.rend(); ++t)
    if (t->FoldedTable.empty() || t->FoldedTable == table) handlers.push_back(t->Handler);
  bool written = false;
  // The handlers are the server's rules; the write itself belongs to whoever writes (a
  // client's save, or a rule's own dataset).
  const TTreeOrigin writer = CurrentTreeOrigin();
  TTreeOriginScope rules(TTreeOrigin::ServerRules);
  // Once written, a record is not written again: a pass after a later handler's failure
  // reruns the handlers, not the write.
  auto doWrite = [&] {
    if (written) return;
    TTreeOriginScope asWriter(writer);
    write();
    written = true;
  };
  TTriggerEventData data{&dataSet, operation};
  core::TComEvent event;
  event.Id = kTriggerEvent;
  event.Data = &data;
  event.EventObject = &dataSet;
  // Each handler is a chain of one whose end is the rest of the chain: a pass of the
  // handler runs the handlers after it and the write once, and when the rest raised, the
  // next pass of the same handler runs it again (a handler that mends the record and retries).
  std::function<void(std::size_t)> runFrom = [&](std::size_t at) {
    if (at == handlers.size()) {
      doWrite();
      return;
    }
    core::TEventList level;
    level.Install(kTriggerEvent, handlers[at]);
    core::SendRetryingDefault(level, event, [&runFrom, at](core::TComEvent&) { runFrom(at + 1); });
  };
  runFrom(0);
  // A handler that set Handled ended the chain early, or one caught the write's failure
  // and returned: the write still belongs to it, tried once more with the record as left.
  if (!written) doWrite();
}

}  // namespace ui
