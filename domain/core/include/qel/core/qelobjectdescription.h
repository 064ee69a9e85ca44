// The domain library's answer to "8Y3NRH0Z0" (the description of a record, payload
// ui::TEvent_GetObjectDescription; see ui/objectdescription.h), installed by the second
// start-up:
//
//   std::string text;
//   ui::TryGetObjectDescription(connection, "A_OBJEKT", "КодОбъекта", 1001, text);
//   // the description of the person, event ... the abstract object 1001 stands for
//
// - A_OBJEKT (any letter case): found := the A_OBJEKT row whose key field equals the key
//   value exists. Without a row the question is answered (handled, not found). With one,
//   the description is the framework's description of the row's concrete accounting-object
//   table (by its category) for "КодОбъекта" = the key value; when the category names no
//   table or that table has no description, the question goes on unanswered.
// - O_ADRESS asked by "КодАдреса" or "КодОбъекта" (exactly): the address description
//   reader's answer, handled. The reader is a slot of the address records; without it
//   such questions go on unanswered.
// - Any other table: unanswered (no table has a report-form description).
// A failing read raises into the description request.
#pragma once

#include <functional>
#include <string>

#include "core/variant.h"

namespace core {
struct TComEvent;
}

namespace ui {
class TDravoConnection;
}

namespace qel {

void OnGetObjectDescription(void* data, core::TComEvent& event);

// TryGetAddressDescription(connection, key value, out description) -> found.
using TAddressDescriptionReader = std::function<bool(ui::TDravoConnection&, const core::Variant&, std::string&)>;
void SetAddressDescriptionReader(TAddressDescriptionReader reader);

}  // namespace qel
