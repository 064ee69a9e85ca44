/*
 * Ties the emergency event card to its save check and gives event rows their access checkers.
 * RegisterEmergencyServiceEventCard hands both to the common code as callbacks, which run later,
 * when a card is prepared or checkers are collected.
 */
#include "qel/incidents/emergencyservicecard.h"

#include <memory>

#include "qel/core/cardsavechecks.h"
#include "qel/core/domainpredicates.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/rowcommandcheckers.h"
#include "ui/card.h"
#include "ui/components.h"

namespace qel {

const char* const SEmergencyEventPlotRequired = "Необходимо заполнить фабулу события.";

namespace {
const char* const kEmergencyPlotFrame = "DBEditFrame_Plot";
// The nickname card, where an event is shown as a detail of the nickname.
const char* const kNicknameTable = "SO_KLCHK";
}  // namespace

void InstallFormHandlers_EmergencyServiceEvent(ui::tCommonViewEditForm& form) {
  auto* plot = form.FindComponentAs<ui::TEditFrame>(kEmergencyPlotFrame);
  // A card without the plot frame breaks the contract here, before the pointer is dereferenced for
  // the save check.
  core::Contract(plot != nullptr, "На карточке SOURC_SB нет поля фабулы DBEditFrame_Plot");
  form.AddHandler(std::make_unique<TFH_CheckIsExternalFieldEmptyOnSave>(form, *plot, SEmergencyEventPlotRequired));
}

void TRCAC_Event::CheckAccess(ui::TDataSet& dataSet, ui::TRowCommand command, bool) {
  // Only modification of an event added to another KUSP is refused; other commands pass this
  // checker.
  if (command == ui::rcModify && IsEventAddedToAnotherKUSP(dataSet)) RaiseCheckerAccessDenied({});
}

void AddRowCommandAccessCheckers_EventRows(ui::TRowCommandAccessCheckerList& list) {
  AddContextRowCommandAccessChecker(list, FormContextRule_DenyChange,
                                    {TObjectsContextRule::Create({kNicknameTable}, FormContext_EntityDetail)});
  list.push_back(std::make_unique<TRCAC_Event>());
}

void RegisterEmergencyServiceEventCard(bool install) {
  if (!install) {
    SetEventRowCommandCheckersSource(nullptr);
    return;
  }
  // The row command is dropped, so the plot is checked on saving however the card was opened.
  SetFormHandlersInstaller(snSOURC_SB, [](ui::tCommonViewEditForm& form, ui::TRowCommand) {
    InstallFormHandlers_EmergencyServiceEvent(form);
  });
  SetEventRowCommandCheckersSource(AddRowCommandAccessCheckers_EventRows);
}

}  // namespace qel
