// The checks the bridge's resolver runs on each row a client sends as a data change,
// before the row's triggers, on the server-side connection. A check raises to refuse the
// row (the change is then reported as failed and nothing of the request is written). They
// are the early, friendlier check on the client's side: the bridge runs in the client's
// process, so they guard only clients that go through it. What must hold against any client
// is the application server's: its table-access rules and row rules for writes
// (appserver/writerules.h), which the engine applies to every statement.
//
//   apsbridge::AddClientRowCheck("depart lock", [](const apsbridge::TClientRowChange& row) {...});
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/triggers.h"

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace apsbridge {

struct TClientRowChange {
  ui::TDravoConnection& Connection;  // the server-side connection
  std::string TableName;
  ui::TTriggerOperation Operation = ui::toInsert;
  // The record as the triggers get it: on an update the stored values as its record and
  // the client's in the edit buffer; the client's dataset attributes on it.
  ui::TDataSet& Record;
  // Update: the fields whose value the client changed.
  std::vector<std::string> ChangedFields;
  // Update and delete: the record-id fields with their stored values.
  std::vector<std::pair<std::string, core::Variant>> StoredKey;
};

using TClientRowCheck = std::function<void(const TClientRowChange& change)>;

// A name added again replaces its check; an empty check removes the name.
void AddClientRowCheck(const std::string& name, TClientRowCheck check);
void RemoveClientRowCheck(const std::string& name);
// Runs every check in the order they were added.
void CheckClientRow(const TClientRowChange& change);

}  // namespace apsbridge
