// The service fields of a table: fields the program keeps (the department code, the object
// code of an accounting object, a state the program sets), which the framework treats
// apart from what the person enters ("BV4S6FA70"): a copied record does not take them.
//
//   std::vector<std::string> fields = ui::CollectServiceFields(dataSet);
#pragma once

#include "ui/servicefields.h"

namespace core {
struct TComEvent;
}

namespace qel {

// The event is the framework's (ui/servicefields.h).
using ui::evCollectServiceFields;  // "BV4S6FA70"
using ui::TCollectServiceFieldsData;

// Appends, in order: "КодОМ" when the table has it; "КодОбъекта" for an accounting-object
// table or A_OBJEKT; then the state field of the table, when it has one. Neither answers
// nor passes the event on.
void OnCollectServiceFields(core::TComEvent& event);

}  // namespace qel
