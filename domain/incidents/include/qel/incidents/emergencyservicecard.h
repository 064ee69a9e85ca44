// The card of an event received from an emergency service (SOURC_SB) and the row-command
// checkers every event dataset gets.
//
// The SOURC_SB card is not saved without its plot ("DBEditFrame_Plot", field Text of the
// data source "SOURCFAB"). An event's rows: the context checker (an event shown as a detail
// of a nickname card, SO_KLCHK, may not be inserted, changed or deleted there), then
// TRCAC_Event (an event added to another КУСП record, decision 26, may not be modified).
// TRCAC_Event is a client check: the decision maker itself changes such events.
#pragma once

#include "ui/rowcommand.h"

namespace ui {
class tCommonViewEditForm;
}

namespace qel {

extern const char* const SEmergencyEventPlotRequired;  // "Необходимо заполнить фабулу события."

void InstallFormHandlers_EmergencyServiceEvent(ui::tCommonViewEditForm& form);

class TRCAC_Event : public ui::TRowCommandAccessChecker {
 public:
  const char* ClassName() const override { return "TRCAC_Event"; }
  void CheckAccess(ui::TDataSet& dataSet, ui::TRowCommand command, bool flag) override;
};

// Appends the event rows' checkers to the list (the list's owner frees them).
void AddRowCommandAccessCheckers_EventRows(ui::TRowCommandAccessCheckerList& list);

// Fills the SOURC_SB card's entry and the event rows' checker source (true), or empties the
// checker source (false).
void RegisterEmergencyServiceEventCard(bool install);

}  // namespace qel
