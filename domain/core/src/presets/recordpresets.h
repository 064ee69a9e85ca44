// The presets a card's record controller gets when the framework makes it: the access
// category of an accounting object, the department fields the user's department fills,
// then the values of the table (and of the card the user came from): an address
// belonging of a district or settlement entered from an address card (2) or a person card
// (4), the current employee of a report source or a prevention check, today's date of a
// detention, and so on. A few tables get object-event handlers on the controller instead
// (fields not checked on insert, fields the program sets); the cards of protocols and of
// site cuttings switch the controller's option on.
//
//   qel::AddRecordPresets(controller);   // after the controller's validators
#pragma once

#include <string>
#include <string_view>

#include "core/variant.h"

namespace ui {
class TDataSetRecordController;
class TDravoConnection;
}  // namespace ui

namespace qel {

// Steps after the validators of "I4CW6EQWP": nothing for a dataset without a table name.
// A failing read (the current employee, a prevention row, an SO_OPER row) raises.
void AddRecordPresets(ui::TDataSetRecordController& controller);

// "КодСотрудн" of the USERS row of the signed-in user's private code ("ЛичныйКод" of the
// session's user record); false when there is no such row or the field is Null.
bool TryGetEmployeeCodeOfUser(ui::TDravoConnection& connection, core::Variant& code);

// The check of a prevention record: employee := the signed-in user's employee (or Null).
// When the controller's dataset lies in a PRA_L_A card whose idField is filled, the row of
// table with that id presets "ДатаПровер" and "ВремяПров." and its "КодСотрудн" becomes
// the employee. A non-Null employee presets "КодСотрудн". Answers the employee.
core::Variant PresetCheckFromPreventionCard(ui::TDataSetRecordController& controller, std::string_view table,
                                            const std::string& idField);

}  // namespace qel
