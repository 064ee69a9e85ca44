/*
 * Connects the access-control code to the slots and sources through which the rest of the library
 * asks for it. Installing fills the slots for creating checkers, adding event checkers and
 * preparing them, plus the relations check of the table browser and the access-level source;
 * removing empties them again. The two factories adapt functions that append to a list into ones
 * that hand over a single checker.
 */
#include "qel/core/accesscontrolwiring.h"

#include <optional>

#include "qel/core/checkerrights.h"
#include "access/rowcommandresponsibleuser.h"
#include "qel/core/rowcommandaccesscheckers.h"
#include "qel/core/rowcommandcheckerbinding.h"
#include "qel/core/rowcommandcheckers.h"
#include "qel/core/tablebrowserplugins.h"
#include "qel/core/useraccesslevel.h"

namespace qel {

namespace {

// Lets the registry append to a temporary list and moves the new checker out; a class name it does
// not accept gives nullptr.
std::unique_ptr<ui::TRowCommandAccessChecker> CheckerOfClass(const std::string& className) {
  ui::TRowCommandAccessCheckerList made;
  if (!AddRowCommandAccessChecker(made, className)) return nullptr;
  return std::move(made.back());
}

std::unique_ptr<ui::TRowCommandAccessChecker> ContextChecker(TFormContextRule rule,
                                                             const std::vector<TObjectsContextRule>& rules) {
  ui::TRowCommandAccessCheckerList made;
  if (!AddContextRowCommandAccessChecker(made, rule, rules)) return nullptr;
  return std::move(made.back());
}

// A level the server cannot tell reads as unknown, which the checkers treat as not held.
std::optional<int> SessionLevel(ui::TDravoConnection& connection) {
  try {
    return GetUserAccessLevel(connection);
  } catch (const std::exception&) {
    // With nullopt, IsUserOfAccessLevelZero answers false, so a failed query never counts as level
    // 0.
    return std::nullopt;
  }
}

}  // namespace

void InstallAccessControlWiring(bool install) {
  TRowCommandCheckerSlots& slots = RowCommandCheckerSlots();
  if (!install) {
    // Assigning a fresh struct clears every checker slot at once, including any filled from
    // elsewhere.
    slots = TRowCommandCheckerSlots();
    TableBrowserPlugInSlots().RelationsDataSetIsChangeAllowed = nullptr;
    SetUserAccessLevelSource(nullptr);
    return;
  }
  slots.CreateChecker = CheckerOfClass;
  slots.CreateContextChecker = ContextChecker;
  slots.AddEventCheckers = AddRowCommandAccessCheckers_Event;
  slots.PrepareCheckers = QelPrepareRowCommandAccessCheckers;
  TableBrowserPlugInSlots().RelationsDataSetIsChangeAllowed = RelationsDataSet_IsChangeAllowed;
  SetUserAccessLevelSource(SessionLevel);
}

}  // namespace qel
