// What the browsers of accounting objects need of the graph-map export, a background job
// built elsewhere: the unit that runs the export fills these slots at start-up and empties
// them when it unloads. While a slot is empty the browser commands that need it are not
// offered.
//
//   qel::TGXBkgTicket ticket;
//   if (qel::GXExportSlots().TryGetGXBkgTicket(ticket))
//     qel::GXExportSlots().CreateBkgGXExportOrder(connection, ticket, objects, parameters);
#pragma once

#include <functional>
#include <memory>

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel {

// The single ticket of the graph-map export: held by the export while it runs, free again
// once the last holder lets it go.
using TGXBkgTicket = std::shared_ptr<const void>;

struct TGXExportSlots {
  // Takes the ticket; false (ticket left empty) while an export runs.
  std::function<bool(TGXBkgTicket& ticket)> TryGetGXBkgTicket;
  // Starts the export job with the parameters (one row) over the objects of the dataset.
  std::function<void(ui::TDravoConnection& connection, const TGXBkgTicket& ticket, ui::TDataSet& objects,
                     ui::TDataSet& parameters)>
      CreateBkgGXExportOrder;
  // Lets the person pick a graph-map base and restricts the dataset to the objects stored in it.
  std::function<void(ui::TDataSet& dataSet)> AddSelectGXBaseObjects;
};
TGXExportSlots& GXExportSlots();
void ClearGXExportSlots();

}  // namespace qel
