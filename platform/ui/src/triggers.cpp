#include "ui/triggers.h"

#include <optional>

#include "core/casefold.h"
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
  // A chain of its own per write: handlers registered later run first, the write last.
  core::TEventList chain;
  for (const TTableTrigger& t : triggers_)
    if (t.FoldedTable.empty() || t.FoldedTable == table) chain.Install(kTriggerEvent, t.Handler);
  bool written = false;
  // The handlers are the server's rules; the write itself belongs to whoever writes (a
  // client's save, or a rule's own dataset).
  const TTreeOrigin writer = CurrentTreeOrigin();
  TTreeOriginScope rules(TTreeOrigin::ServerRules);
  // The write counts as done only once it succeeded: a handler that catches its failure
  // and lets the chain end (after mending the record) gets it tried again below, and a
  // failure that nobody mends reaches the caller from there.
  auto doWrite = [&](core::TComEvent&) {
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
  chain.Send(event, doWrite);
  // A handler that set Handled ended the chain early, or one caught the write's failure:
  // the write still belongs to it.
  if (!written) {
    TTreeOriginScope asWriter(writer);
    write();
    written = true;
  }
}

}  // namespace ui
