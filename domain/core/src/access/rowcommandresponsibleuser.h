// Who is responsible for a record of an accounting-object table: the framework's checker
// of the user's own records asks "4HHEDF97", and the object's A_OBJEKT row answers with
// its "Ответств.".
//
//   qel::QelPrepareRowCommandAccessCheckers(payload);   // after the binding passed the event on
#pragma once

#include "ui/rowcommand.h"

namespace qel {

// For a dataset of an accounting-object table, hooks every user-right checker of the list:
// after the other handlers, a check that found nobody responsible (0 or nothing) takes
// "Ответств." of the object's A_OBJEKT row.
void QelPrepareRowCommandAccessCheckers(ui::TGetRowCommandAccessCheckersEvent& payload);

}  // namespace qel
