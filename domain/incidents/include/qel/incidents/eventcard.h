// The event card (O_SOBIT, database object OBJECT_EVENT): its installer creates the card's
// handlers in a fixed order; the handlers of the card's colouring, decision and buttons
// come with their own unit and are skipped until it is built.
//
//   qel::InstallFormHandlers_Event(card);   // the prepare-form dispatcher's OBJECT_EVENT entry
#pragma once

#include <functional>

#include "ui/card.h"

namespace core {
struct TComEvent;
}

namespace qel {

// Clears the decision fields an event mirrors on a new or copied event.
class TFHClearDecisionFieldsForNewRecord : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHClearDecisionFieldsForNewRecord(ui::tCommonViewEditForm& form);
  ~TFHClearDecisionFieldsForNewRecord() override;
  const char* ClassName() const override { return "TFHClearDecisionFieldsForNewRecord"; }
  void ClearFields();

 private:
  void OnNewRecord(core::TComEvent& event);
};

// The card's handlers that other units make, in the installer's order; an empty slot is
// skipped.
using TEventCardHandlerInstaller = std::function<void(ui::tCommonViewEditForm& form)>;
struct TEventCardHandlerSlots {
  TEventCardHandlerInstaller Addition;                     // TFHEvent_Addition
  TEventCardHandlerInstaller Dye;                          // TFHEvent_Dye
  TEventCardHandlerInstaller CommitPlaceDyeing;            // TFHEvent_CommitPlaceDyeing
  TEventCardHandlerInstaller IncidentDyeing;               // TFEvent_IncidentDyeing
  TEventCardHandlerInstaller DecisionButton;               // TFHEvent_DecisionButton
  TEventCardHandlerInstaller EventPlace;                   // TFHEvent_EventPlace
  TEventCardHandlerInstaller DeclarerNotification;         // TFHEvent_DeclarerNotification
  TEventCardHandlerInstaller IncomingRegisterDataEnabled;  // TFHIncomingRegisterDataEnabled
  TEventCardHandlerInstaller ProtocolNumber;               // TFHEvent_ProtocolNumber
  TEventCardHandlerInstaller ButtonCopyFabula;             // TFHEvent_Button_CopyFabula
  TEventCardHandlerInstaller EmployeesInDetachments;       // TFHEmployeesInDetachments
  TEventCardHandlerInstaller AcceptKUSPByTerritoriality;   // TFHAcceptKUSPByTerritoriality_Button
};
TEventCardHandlerSlots& EventCardHandlerSlots();
void ClearEventCardHandlerSlots();

void InstallFormHandlers_Event(ui::tCommonViewEditForm& form);
// Fills the OBJECT_EVENT entry of the card installers and the server's duty-control check
// (true), or removes the check (false).
void RegisterEventCard(bool install);

}  // namespace qel
