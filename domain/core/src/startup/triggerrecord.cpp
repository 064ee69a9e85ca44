/*
 * Turns the pointers a trigger gets from its event and dataset into references, with a contract
 * check before each dereference.
 */
#include "qel/core/triggerrecord.h"

#include "core/exceptions.h"
#include "ui/dataset.h"

namespace qel {

ui::TTriggerEventData& TriggerEventRecord(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TTriggerEventData>();
  // The order of the two tests matters: DataSet can be read only once data is known not to be
  // null.
  core::Contract(data != nullptr && data->DataSet != nullptr, "Триггер получил событие без набора данных");
  return *data;
}

ui::TDravoConnection& TriggerConnection(const ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr, "Набор данных триггера не связан с соединением");
  return *connection;
}

}  // namespace qel
