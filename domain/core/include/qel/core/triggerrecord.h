// What every application trigger starts with: the record of its event and the connection
// that writes it (a trigger runs on the server's connection, inside the write).
//
//   ui::TTriggerEventData& data = qel::TriggerEventRecord(event);
//   ui::TDravoConnection& connection = qel::TriggerConnection(*data.DataSet);
#pragma once

#include "core/events.h"
#include "ui/triggers.h"

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel {

// The event's payload; an event without a dataset fails the contract.
ui::TTriggerEventData& TriggerEventRecord(core::TComEvent& event);
// The dataset's connection; a dataset without one fails the contract.
ui::TDravoConnection& TriggerConnection(const ui::TDataSet& dataSet);

}  // namespace qel
