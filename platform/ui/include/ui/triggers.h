// Application triggers: handlers a connection runs around every post and delete of a
// record, and the registry that holds them.
//
// Registry contract (interface id {7353A99D-590F-42B6-A566-503334F49D4A}):
// - `RegisterTableTrigger`(table, handler) runs the handler for writes of that table
//   (names compared without regard to case); `RegisterAllTablesTrigger`(handler) for
//   writes of every table. Registrations last as long as the registry (the connection);
//   nothing is unregistered, and one table may carry several handlers.
// - A write runs the handlers of its table and the all-tables handlers as one event chain
//   whose end is the write itself. The handler receives a core event whose data is a
//   `TTriggerEventData` (the dataset, positioned on the record, in insert or edit state
//   with the new values for an insert or update; the operation 0/1/2). Code before
//   `core::PassEvent` runs before the write, code after it after the write.
// - A handler that returns without passing the event on does not cancel the write: the
//   next handler and the write still run. Setting Handled does not skip the write either.
// - A handler that raises stops the chain: the write does not run (or, raised after
//   passing on, is undone by the caller's transaction), and the exception reaches the
//   caller unchanged.
// - A handler that catches the failure raised from `core::PassEvent` (the write's, or a
//   later handler's) may pass the event on again: each such pass runs the handlers after
//   it and the write once more, so a handler retries a write after mending the record
//   (a number taken twice). A record once written is not written again: a pass after a
//   later handler failed behind a successful write reruns the handlers only.
// - A handler that catches that failure and returns without passing again does not make
//   it a success: the write is tried once more when the chain ends, with the record as the
//   handler left it, and a second failure reaches the caller.
// - The handlers run as the server's rules (ui/treeorigin.h); the write runs with the
//   origin of the thread that asked for it.
//
// Only the server-side connection offers the registry; a dataset of a connection that
// offers none writes without triggers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/events.h"

namespace ui {

class TDataSet;

enum TTriggerOperation : std::uint8_t { toInsert = 0, toUpdate = 1, toDelete = 2 };

struct TTriggerEventData {
  TDataSet* DataSet = nullptr;
  std::uint8_t Operation = toInsert;
};

class ITriggerRegistry {
 public:
  static constexpr const char* kIID = "{7353A99D-590F-42B6-A566-503334F49D4A}";
  virtual ~ITriggerRegistry() = default;
  virtual void RegisterAllTablesTrigger(const core::TEventHandler& handler) = 0;
  virtual void RegisterTableTrigger(const std::string& tableName, const core::TEventHandler& handler) = 0;
  // Runs the triggers of the dataset's table around write (what the dataset's post and
  // delete call); write runs exactly once unless a handler raises before it.
  virtual void ExecuteWithTriggers(TDataSet& dataSet, TTriggerOperation operation,
                                   const std::function<void()>& write) = 0;
};

// The registry a connection holds and answers under ITriggerRegistry::kIID.
class TTriggerRegistry : public ITriggerRegistry {
 public:
  void RegisterAllTablesTrigger(const core::TEventHandler& handler) override;
  void RegisterTableTrigger(const std::string& tableName, const core::TEventHandler& handler) override;
  void ExecuteWithTriggers(TDataSet& dataSet, TTriggerOperation operation, const std::function<void()>& write) override;

 private:
  struct TTableTrigger {
    std::string FoldedTable;  // empty: every table
    core::TEventHandler Handler;
  };
  std::vector<TTableTrigger> triggers_;
};

}  // namespace ui
