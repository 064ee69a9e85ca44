// The parts of the acceptance by territoriality the units of this folder share.
#pragma once

#include <memory>

#include "core/variant.h"

namespace ui {
class TDataSet;
class TDravoConnection;
class TProgressWindow;
}  // namespace ui

namespace qel::acceptance {

// The process-wide count of live acceptors and fillers (the running acceptance).
void EnterAcceptance();
void LeaveAcceptance();

// Copies the sent event's relations the stored request selects to the new event.
void CopyRelations(ui::TDravoConnection& connection, const core::Variant& sentEvent, const core::Variant& newEvent);
// Deletes every relation from or to the event.
void DeleteRelations(ui::TDravoConnection& connection, const core::Variant& event);
void RegisterCopiedRelationsRequest(bool install);
void InstallEventMovementProcedure(bool install);
void RegisterAcceptPlugIn(bool install);

// The link step: the relation 700, the movement's receiving event (by the engine), the
// acceptance data; with merge, the movement groups of the chosen event join. One
// transaction; false when the movement was accepted before (shown, nothing changed).
bool LinkMovement(ui::TDravoConnection& connection, const core::Variant& sentEvent, const core::Variant& movement,
                  ui::TDataSet& receivingEvent, bool merge);

// Attaches the filler of the new event to the insert's dataset; it lives on that dataset.
void AttachNewEventFiller(ui::TDataSet& newEvent, ui::TDataSet& sentEvent, const core::Variant& movement,
                          std::shared_ptr<ui::TProgressWindow> progress);

}  // namespace qel::acceptance
