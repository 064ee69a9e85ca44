// Records to correct before an action may go on: the rows of a query are shown in a modal
// form (captioned kCorrectRecordsCaption) with a message; the user opens and fixes them and
// presses "Продолжить", and the form comes back while rows are left ("Отказ" gives up). A
// query without rows answers true at once. The form's message is its label "Label_Message".
//
//   if (!qel::AskForCorrectRecords(connection, select, "Исправьте записи", &card)) throw ui::EAbort();
#pragma once

#include <string>

#include "sqlmodel/fluent.h"

namespace core {
class TWBaseClass;
}

namespace ui {
class TDravoConnection;
}

namespace qel {

inline constexpr const char* kCorrectRecordsCaption = "Внимание!";

// True when no row of select is (or is left) to correct; false when the user gives up.
bool AskForCorrectRecords(ui::TDravoConnection& connection, const stmtree::ISelectPtr& select,
                          const std::string& message, core::TWBaseClass* begetter);

}  // namespace qel
