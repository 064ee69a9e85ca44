// What the reliability units share: the OBJ_ASSE row of a record, the user's code, the
// regional body named in the messages.
#pragma once

#include <memory>
#include <string>

#include "core/events.h"
#include "core/variant.h"

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel::detail {

extern const char* const kAssessmentTable;  // "OBJ_ASSE"
extern const char* const kObjectIdField;    // "КодОбъекта"

// The record's "КодОбъекта" (a record without one fails the contract).
core::Variant ObjectIdOf(ui::TDataSet& dataSet);
// The object's OBJ_ASSE row (or none), each post written at once.
std::unique_ptr<ui::TDataSet> OpenAssessmentRow(ui::TDravoConnection& connection, const core::Variant& objectId);
// The signed-in user's personal code, Null when unknown.
core::Variant CurrentUserCode(ui::TDravoConnection& connection);
// The project parameter "Назв.ГУВД".
std::string RegionalBodyName();

// An installer's application handler, counted: installing twice installs once, and the
// handler goes with the last removal.
void SetupCountedAppHandler(int& installs, const char* eventId, const core::TEventHandler& handler, bool install);

}  // namespace qel::detail
